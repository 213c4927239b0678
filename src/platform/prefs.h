// The preferences store: 32-bit integers by text key. Writes are visible at
// once; Flush() makes them durable (temporary file, fsync, rename), so a crash
// leaves the old file or the new one, never a torn one. The file ends with a
// check line (a CRC-32 of everything before it), so a file cut short, a
// flipped bit or a lost line is found out rather than read as less progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/files.h"

namespace fl {

// The values a game writes under one key, both ends included.
struct KeyRange {
  int32_t lo = INT32_MIN, hi = INT32_MAX;
};
// The keys a game writes. A file without a check line that holds (one from
// before check lines, or one whose check fails) is judged by them: a key not
// among them, or a value out of its range, is damage.
using KnownKeys = std::map<std::string, KeyRange>;

class Prefs {
 public:
  // In-memory store (tests, replays), or one backed by `path`.
  Prefs() = default;
  // Reads `path`. A damaged file (see Parse; or one over kMaxFileSize, of
  // which only the start is read) keeps the keys that read well, the file as
  // it was is kept beside it (`.broken`, `.broken.2`, ...) and the kept keys
  // are written back; a file that cannot be opened at all is left alone and
  // never written over, and so is a symbolic link, dangling or not (its
  // progress is read through it). Each says so in one line on stderr.
  // `known` judges a file without a check line that holds; null judges
  // nothing.
  void Open(const std::string& path, const KnownKeys* known = nullptr);
  // The keys of `path` that read well, the file left as it is whatever it
  // holds: the progress a run that saves nothing starts from (a spectator).
  static std::map<std::string, int32_t> Peek(const std::string& path, const KnownKeys* known = nullptr);
  // An in-memory store holding `values`, written nowhere (a replay).
  void Reset(std::map<std::string, int32_t> values);

  int32_t Get(const std::string& key) const;  // 0 when never written
  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  void Set(const std::string& key, int32_t value);
  // Saves every write so far; a failure is reported once per run.
  void Flush();
  // False when some save of this run failed or was refused (a file that
  // could not be read is not written over).
  bool saved() const { return !failed_; }

  const std::map<std::string, int32_t>& values() const { return values_; }
  const std::string& path() const { return path_; }

  // A file larger than this is damage: nothing the game writes comes near it.
  static constexpr size_t kMaxFileSize = 1 << 20;

  // Serialised form: a header line, one "key=value" line each, then the
  // check line "crc32 XXXXXXXX" over every byte before it.
  static std::string Serialise(const std::map<std::string, int32_t>& v);
  enum class Check { None, Holds, Fails };
  struct ParseResult {
    int keys = 0;               // lines read into the map
    int badLines = 0;           // lines skipped
    int firstBadLine = 0;       // 1-based, 0 when none
    std::string firstBadWhy;    // what is wrong with that line
    Check check = Check::None;  // Fails too when a header that promises a check line has none
    std::string checkWhy;       // how it fails
    bool empty = false;         // nothing but blanks: the game never writes that
    bool damaged() const { return badLines > 0 || check == Check::Fails || empty; }
    // The damage in a few words ("" when none).
    std::string Describe() const;
  };
  // Reads every "key=value" line it can into `out`. Lines end in LF, CRLF or
  // a lone CR; blanks around a line are allowed, the header is optional; a
  // file of nothing but blanks is damage (a file emptied by a crash). A
  // damaged line is one that is not "key=value" with a 32-bit decimal value,
  // a key read before, or, unless the check line holds, a key `known` does
  // not list or a value out of its range; the check line, when there is one,
  // must be the last and match.
  static ParseResult Parse(const std::string& text, std::map<std::string, int32_t>& out,
                           const KnownKeys* known = nullptr);

 private:
  void Refuse(const std::string& line);
  std::map<std::string, int32_t> values_;
  std::string path_;
  bool writable_ = true;  // false: the file on disk is never written over
  bool failed_ = false;
  bool reported_ = false;
};

}  // namespace fl
