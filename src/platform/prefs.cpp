#include "platform/prefs.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/engine.h"

namespace fl {

namespace {

constexpr std::string_view kHeader = "floorless-prefs 1";
constexpr int kAsideNames = 100;  // .broken, .broken.2 ... .broken.100

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// "key=value" with a 32-bit decimal value; the key is everything before the
// last '=', so a key may hold one.
bool ParseLine(std::string_view line, std::string& key, int32_t& value) {
  auto eq = line.rfind('=');
  if (eq == std::string_view::npos) return false;
  std::string_view k = Trim(line.substr(0, eq)), v = Trim(line.substr(eq + 1));
  if (k.empty() || v.empty()) return false;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || end != v.data() + v.size()) return false;
  key.assign(k);
  return true;
}

// Keeps a copy of `text` beside `path` under the first free name, so an
// earlier copy is never replaced. Empty when none could be made.
std::string SetAside(const std::string& path, const std::string& text) {
  for (int i = 1; i <= kAsideNames; ++i) {
    std::string name = path + ".broken" + (i == 1 ? "" : "." + std::to_string(i));
    if (CreateNew(name, text)) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

std::string Prefs::Serialise(const std::map<std::string, int32_t>& v) {
  std::string out(kHeader);
  out += "\n";
  for (auto& [k, val] : v) out += k + "=" + std::to_string(val) + "\n";
  return out;
}

Prefs::ParseResult Prefs::Parse(const std::string& text, std::map<std::string, int32_t>& out) {
  ParseResult r;
  std::string_view rest(text);
  std::string key;
  for (int lineNo = 1; !rest.empty(); ++lineNo) {
    auto nl = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (line.empty() || (lineNo == 1 && line == kHeader)) continue;
    int32_t value = 0;
    if (!ParseLine(line, key, value)) {
      if (r.badLines++ == 0) r.firstBadLine = lineNo;
      continue;
    }
    out[key] = value;
    ++r.keys;
  }
  return r;
}

void Prefs::Open(const std::string& path) {
  path_ = path;
  values_.clear();
  writable_ = true;
  failed_ = reported_ = false;
  std::string text, why;
  switch (ReadWholeFile(path, text, why)) {
    case ReadResult::Missing:
      return;  // no file yet: a fresh installation
    case ReadResult::Failed:
      // Something is there that we cannot read: it may hold progress, so it
      // is neither a first launch nor ours to replace.
      Refuse("floorless: cannot read the preferences file " + path + " (" + why +
             "); playing without saving, the file is left as it is");
      return;
    case ReadResult::Ok:
      break;
  }
  ParseResult r = Parse(text, values_);
  if (r.badLines == 0) return;
  std::string aside = SetAside(path, text);
  std::string where = "line " + std::to_string(r.firstBadLine);
  if (aside.empty()) {
    values_.clear();
    Refuse("floorless: preferences file " + path + " is damaged at " + where +
           " and no copy could be set aside; playing without saving, the file is left as it is");
    return;
  }
  if (r.keys == 0) {
    ::unlink(path.c_str());
    std::fprintf(stderr, "floorless: preferences file %s is unreadable; moved it to %s and starting from defaults\n",
                 path.c_str(), aside.c_str());
    return;
  }
  // Keep what was read, and write it back at once so the damage is not
  // found (and copied aside) again at every launch.
  WriteFileAtomic(path, Serialise(values_));
  std::fprintf(stderr, "floorless: preferences file %s had %d damaged line%s (first at %s), skipped; kept %zu keys, the file as it was is in %s\n",
               path.c_str(), r.badLines, r.badLines == 1 ? "" : "s", where.c_str(), values_.size(), aside.c_str());
}

void Prefs::Refuse(const std::string& line) {
  writable_ = false;
  failed_ = reported_ = true;
  std::fprintf(stderr, "%s\n", line.c_str());
}

void Prefs::Reset(std::map<std::string, int32_t> values) {
  values_ = std::move(values);
  path_.clear();
  writable_ = true;
  failed_ = reported_ = false;
}

int32_t Prefs::Get(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? 0 : it->second;
}

void Prefs::Set(const std::string& key, int32_t value) {
  values_[key] = value;
  if (Engine* e = Engine::Current()) e->trace.Write("pref", JsonObject().Add("key", key).Add("value", value));
}

void Prefs::Flush() {
  if (!path_.empty() && writable_ && !WriteFileAtomic(path_, Serialise(values_))) {
    failed_ = true;
    if (!reported_)
      std::fprintf(stderr, "floorless: could not save preferences to %s: %s (later failures are not repeated)\n",
                   path_.c_str(), std::strerror(errno));
    reported_ = true;
  }
  if (Engine* e = Engine::Current()) e->trace.Write("flush", JsonObject());
}

}  // namespace fl
