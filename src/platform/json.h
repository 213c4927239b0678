// A tiny JSON writer for the trace, the analytics log and the scene dump.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fl {

std::string JsonQuote(std::string_view s);
std::string JsonNumber(double v);

class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view v);
  // Needed for string literals: a pointer converts to bool by a standard conversion, which would
  // beat the user-defined one to string_view and write true.
  JsonObject& Add(std::string_view key, const char* v) { return Add(key, std::string_view(v)); }
  JsonObject& Add(std::string_view key, const std::string& v) { return Add(key, std::string_view(v)); }
  JsonObject& Add(std::string_view key, int64_t v);
  JsonObject& Add(std::string_view key, int v) { return Add(key, static_cast<int64_t>(v)); }
  JsonObject& Add(std::string_view key, double v);
  JsonObject& Add(std::string_view key, float v) { return Add(key, static_cast<double>(v)); }
  JsonObject& Add(std::string_view key, bool v);
  // Appends json verbatim, without quoting or checking, so it must already be a complete JSON
  // value such as a nested object's str().
  JsonObject& AddRaw(std::string_view key, std::string_view json);
  std::string str() const { return "{" + body_ + "}"; }

 private:
  void Key(std::string_view key);
  // The members without their outer braces. Empty means nothing was added yet, which is how Key
  // decides whether a comma is due.
  std::string body_;
};

// An analytics parameter value: integer, float or string.
using ParamValue = std::variant<int, float, std::string>;
struct Param {
  std::string key;
  ParamValue value;
};
using Params = std::vector<Param>;
std::string ParamsJson(const Params& p);

}  // namespace fl
