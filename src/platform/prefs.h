// The preferences store: 32-bit integers by text key. Writes are visible at
// once; Flush() makes them durable (temporary file, fsync, rename), so a crash
// leaves the old file or the new one, never a torn one.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace fl {

class Prefs {
 public:
  // In-memory store (tests), or one backed by `path`.
  Prefs() = default;
  // Reads `path`. A file that cannot be parsed is renamed aside with one line
  // on stderr, and the store starts empty.
  void Open(const std::string& path);

  int32_t Get(const std::string& key) const;  // 0 when never written
  bool Has(const std::string& key) const { return values_.count(key) != 0; }
  void Set(const std::string& key, int32_t value);
  void Flush();

  const std::map<std::string, int32_t>& values() const { return values_; }
  const std::string& path() const { return path_; }

  // Serialised form, one "key=value" line each after a header line.
  static std::string Serialise(const std::map<std::string, int32_t>& v);
  static bool Parse(const std::string& text, std::map<std::string, int32_t>& out);

 private:
  std::map<std::string, int32_t> values_;
  std::string path_;
};

// Writes `text` to `path` atomically: temporary file, fsync, rename, fsync of
// the folder. Returns false (and leaves the old file) on any failure.
bool WriteFileAtomic(const std::string& path, const std::string& text);

}  // namespace fl
