#include "platform/prefs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/files.h"

namespace fl {

namespace {

constexpr std::string_view kHeaderV1 = "floorless-prefs 1";  // no check line
constexpr std::string_view kHeader = "floorless-prefs 2";    // a check line ends the file
constexpr std::string_view kCheck = "crc32 ";
constexpr int kAsideNames = 100;  // .broken, .broken.2 ... .broken.100

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string CheckLine(std::string_view covered) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", Crc32(covered));
  return std::string(kCheck) + buf + "\n";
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

// The same for a file too large to copy: it is given the first free name as
// a second link, never read. Empty when that cannot be done.
std::string LinkAside(const std::string& path) {
  for (int i = 1; i <= kAsideNames; ++i) {
    std::string name = path + ".broken" + (i == 1 ? "" : "." + std::to_string(i));
    if (::link(path.c_str(), name.c_str()) == 0) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

std::string Prefs::Serialise(const std::map<std::string, int32_t>& v) {
  std::string out(kHeader);
  out += "\n";
  for (auto& [k, val] : v) out += k + "=" + std::to_string(val) + "\n";
  return out + CheckLine(out);
}

std::string Prefs::ParseResult::Describe() const {
  std::string d = empty ? "it is empty" : "";
  if (check == Check::Fails) d += checkWhy;
  if (badLines > 0) {
    if (!d.empty()) d += "; ";
    d += std::to_string(badLines) + " damaged line" + (badLines == 1 ? "" : "s") + ", the first at line " +
         std::to_string(firstBadLine) + ": " + firstBadWhy;
  }
  return d;
}

Prefs::ParseResult Prefs::Parse(const std::string& text, std::map<std::string, int32_t>& out, const KnownKeys* known) {
  // The lines, each with where it starts: LF, CRLF and a lone CR all end one.
  struct Line {
    std::string_view text;
    size_t start;
    bool ended;  // by a line break rather than the end of the file
  };
  std::vector<Line> lines;
  for (size_t at = 0; at < text.size();) {
    size_t brk = text.find_first_of("\r\n", at);
    if (brk == std::string::npos) {
      lines.push_back({std::string_view(text).substr(at), at, false});
      break;
    }
    lines.push_back({std::string_view(text).substr(at, brk - at), at, true});
    at = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
  }

  ParseResult r;
  auto bad = [&](int lineNo, const std::string& why) {
    if (r.badLines++ == 0) {
      r.firstBadLine = lineNo;
      r.firstBadWhy = why;
    }
  };
  size_t first = 0, last = lines.size();
  const bool promised = !lines.empty() && Trim(lines[0].text) == kHeader;
  if (!lines.empty() && (promised || Trim(lines[0].text) == kHeaderV1)) first = 1;
  // The check line is the file's very last line, in exactly the form written.
  if (last > first && lines[last - 1].text.substr(0, kCheck.size()) == kCheck) {
    const Line& c = lines[last - 1];
    --last;
    r.check = c.ended && c.start + c.text.size() + 1 == text.size() &&
                      CheckLine(std::string_view(text).substr(0, c.start)) == std::string(c.text) + "\n"
                  ? Check::Holds
                  : Check::Fails;
    if (r.check == Check::Fails) r.checkWhy = "its check line does not match: altered or cut short";
  } else if (promised) {
    r.check = Check::Fails;
    r.checkWhy = "its check line is missing: cut short";
  }
  r.empty = std::all_of(lines.begin(), lines.end(), [](const Line& l) { return Trim(l.text).empty(); });
  // A file whose check holds is one some version of the game wrote whole:
  // its keys stand even where this version does not know them.
  const KnownKeys* judge = r.check == Check::Holds ? nullptr : known;
  std::string key;
  std::map<std::string, int32_t> seen;
  for (size_t i = first; i < last; ++i) {
    const int lineNo = static_cast<int>(i) + 1;
    std::string_view line = Trim(lines[i].text);
    if (line.empty()) continue;
    int32_t value = 0;
    if (!ParseLine(line, key, value)) {
      bad(lineNo, "not a key=value line with a 32-bit whole number");
      continue;
    }
    if (!seen.emplace(key, value).second) {
      bad(lineNo, "a second line for a key already read");
      continue;
    }
    if (judge) {
      auto it = judge->find(key);
      if (it == judge->end()) {
        bad(lineNo, "a key the game never writes");
        continue;
      }
      if (value < it->second.lo || value > it->second.hi) {
        bad(lineNo, key + " is out of its range (" + std::to_string(it->second.lo) + " to " +
                        std::to_string(it->second.hi) + ")");
        continue;
      }
    }
    out[key] = value;
    ++r.keys;
  }
  return r;
}

std::map<std::string, int32_t> Prefs::Peek(const std::string& path, const KnownKeys* known) {
  std::map<std::string, int32_t> values;
  std::string text, why;
  const ReadResult read = ReadWholeFile(path, text, why, kMaxFileSize);
  if (read == ReadResult::Ok || read == ReadResult::TooLarge) Parse(text, values, known);
  return values;
}

void Prefs::Open(const std::string& path, const KnownKeys* known) {
  path_ = path;
  values_.clear();
  writable_ = true;
  failed_ = reported_ = false;
  std::string text, why;
  bool tooLarge = false;
  // A link may lead out of the folder, past its lock, to a file another
  // folder's game also saves to: it is neither replaced by a plain file
  // nor written through. Its progress plays; nothing is saved.
  if (struct stat st{}; ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    values_ = Peek(path, known);
    const bool dangling = ::stat(path.c_str(), &st) != 0;
    Refuse("floorless: the preferences file " + path + " is a symbolic link" +
           (dangling ? " to nothing that is there" : "") + "; playing " +
           (values_.empty() ? "from defaults" : "from its progress") +
           " without saving, the link and what it leads to are left as they are");
    return;
  }
  switch (ReadWholeFile(path, text, why, kMaxFileSize)) {
    case ReadResult::Missing:
      return;  // no file yet: a fresh installation
    case ReadResult::Failed:
      // Something is there that we cannot read: it may hold progress, so it
      // is neither a first launch nor ours to replace.
      Refuse("floorless: cannot read the preferences file " + path + " (" + why +
             "); playing without saving, the file is left as it is");
      return;
    case ReadResult::TooLarge:
      // Only the start is read: its whole lines may still hold the progress.
      tooLarge = true;
      text.resize(text.find_last_of("\r\n") == std::string::npos ? 0 : text.find_last_of("\r\n") + 1);
      break;
    case ReadResult::Ok:
      break;
  }
  ParseResult r = Parse(text, values_, known);
  if (!tooLarge && !r.damaged()) return;
  const std::string damage =
      tooLarge ? "it is larger than " + std::to_string(kMaxFileSize / 1024) + " KiB; only its start was read"
               : r.Describe();
  std::string aside = tooLarge ? LinkAside(path) : SetAside(path, text);
  if (aside.empty()) {
    values_.clear();
    Refuse("floorless: preferences file " + path + " is damaged (" + damage +
           ") and no copy could be set aside; playing without saving, the file is left as it is");
    return;
  }
  if (values_.empty()) {
    ::unlink(path.c_str());
    std::fprintf(stderr,
                 "floorless: preferences file %s is unreadable (%s); moved it to %s and starting from defaults\n",
                 path.c_str(), damage.c_str(), aside.c_str());
    return;
  }
  // Keep what was read, and write it back at once so the damage is not
  // found (and copied aside) again at every launch.
  WriteFileAtomic(path, Serialise(values_));
  std::fprintf(stderr, "floorless: preferences file %s is damaged (%s); kept %zu keys, the file as it was is in %s\n",
               path.c_str(), damage.c_str(), values_.size(), aside.c_str());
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
