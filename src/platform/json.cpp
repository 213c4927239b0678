/*
 * Builds JSON text by appending to strings. An object gathers its members in call order in one
 * body string, with keys and text going through a shared quoting routine and floating values
 * through a shared number formatter. A parameter list is written through that same object builder.
 */
#include "platform/json.h"

#include <cmath>
#include <cstdio>

namespace fl {

std::string JsonQuote(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so UTF-8 bytes of 0x80 and up are not taken for negative control codes and pass
  // through unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonNumber(double v) {
  // JSON has no infinity: 1e999 overflows back to it in parsers that read doubles. NaN fails both
  // comparisons and becomes null.
  if (!std::isfinite(v)) return v > 0 ? "1e999" : (v < 0 ? "-1e999" : "null");
  char buf[32];
  // Nine significant digits bring any float back exactly: 0.1f prints as 0.100000001.
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

void JsonObject::Key(std::string_view key) {
  if (!body_.empty()) body_ += ",";
  body_ += JsonQuote(key);
  body_ += ":";
}
JsonObject& JsonObject::Add(std::string_view key, std::string_view v) {
  Key(key);
  body_ += JsonQuote(v);
  return *this;
}
JsonObject& JsonObject::Add(std::string_view key, int64_t v) {
  Key(key);
  body_ += std::to_string(v);
  return *this;
}
JsonObject& JsonObject::Add(std::string_view key, double v) {
  Key(key);
  body_ += JsonNumber(v);
  return *this;
}
JsonObject& JsonObject::Add(std::string_view key, bool v) {
  Key(key);
  body_ += v ? "true" : "false";
  return *this;
}
// The text goes in unquoted, so it must already be one complete JSON value.
JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
  Key(key);
  body_ += json;
  return *this;
}

std::string ParamsJson(const Params& params) {
  JsonObject o;
  for (const Param& p : params) {
    if (auto* i = std::get_if<int>(&p.value)) o.Add(p.key, *i);
    else if (auto* f = std::get_if<float>(&p.value)) o.Add(p.key, *f);
    else o.Add(p.key, std::get<std::string>(p.value));
  }
  return o.str();
}

}  // namespace fl
