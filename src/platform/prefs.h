// The preferences store: 32-bit integers by text key. Writes are visible at
// once; Flush() makes them durable (temporary file, fsync, rename), so a crash
// leaves the old file or the new one, never a torn one.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/files.h"

namespace fl {

class Prefs {
 public:
  // In-memory store (tests, replays), or one backed by `path`.
  Prefs() = default;
  // Reads `path`. Lines that cannot be read are skipped and the file as it
  // was is kept beside it (`.broken`, `.broken.2`, ...); a file that cannot
  // be opened at all is left alone and never written over. Each says so in
  // one line on stderr.
  void Open(const std::string& path);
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

  // Serialised form, one "key=value" line each after a header line.
  static std::string Serialise(const std::map<std::string, int32_t>& v);
  struct ParseResult {
    int keys = 0;          // lines read into the map
    int badLines = 0;      // lines skipped
    int firstBadLine = 0;  // 1-based, 0 when none
  };
  // Reads every "key=value" line it can into `out`; blanks and a CR around a
  // line are allowed, the header line is optional.
  static ParseResult Parse(const std::string& text, std::map<std::string, int32_t>& out);

 private:
  void Refuse(const std::string& line);
  std::map<std::string, int32_t> values_;
  std::string path_;
  bool writable_ = true;  // false: the file on disk is never written over
  bool failed_ = false;
  bool reported_ = false;
};

}  // namespace fl
