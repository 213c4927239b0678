// Whole-file reads and writes that say why they failed, for the files the
// game keeps (preferences, analytics) and the ones it is asked to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fl {

enum class ReadResult { Ok, Missing, Failed, TooLarge };
// Reads the regular file at `path` into `out`. Missing: nothing there yet;
// Failed: something is there that cannot be read (`why` says what);
// TooLarge: the file holds more than `limit` bytes, of which `out` has the
// first `limit` (the rest is never read).
ReadResult ReadWholeFile(const std::string& path, std::string& out, std::string& why, size_t limit = SIZE_MAX);

// Writes `text` to `path` atomically: the temporary `path`.tmp, fsync,
// rename, fsync of the folder. The temporary is made new (O_EXCL, never
// through a symlink); one already there was left by a run that was killed
// (the caller holds the folder's lock, so nobody else writes it) and is
// removed first, a link as a link. Returns false with errno set on any
// failure: before the rename the old file is left as it was; a failed fsync
// of the folder comes after it, so the new file is in place but may not
// outlast a power cut. A filesystem that cannot sync folders at all
// (EINVAL) is not a failure.
bool WriteFileAtomic(const std::string& path, const std::string& text);

enum class AppendResult {
  Written,   // all of it, synced
  Failed,    // none of it (a write cut short is cut back off); errno says why
  Unclosed,  // all of it, synced, but close() then failed (errno): written, not to be written again
};
// Appends `text` to `path` whole or not at all: write, fsync, close.
AppendResult AppendWhole(const std::string& path, const std::string& text);

// Writes `text` to `path` in place (a requested output, which may be a
// device). Returns false with errno set.
bool WriteWhole(const std::string& path, const std::string& text);

// Creates `path` with `text`, never replacing a file already there.
// Returns false with errno set (EEXIST when the name is taken).
bool CreateNew(const std::string& path, const std::string& text);

// An advisory lock (flock) on the file `path`, made if missing and never
// through a symlink, held until the lock is released or destroyed (or the
// process ends, however it ends). One game at a time per data folder.
class FileLock {
 public:
  enum class Result { Held, Busy, Failed };  // Busy: another process holds it; Failed: errno says why
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }
  Result Take(const std::string& path);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What close() is for the files above; a test puts one here that fails, to
// see what a failed close leaves behind.
extern int (*gCloseFile)(int fd);

// CRC-32 (the IEEE polynomial, as zlib and PNG): every flipped bit and
// every burst of up to 32 changes it.
uint32_t Crc32(std::span<const uint8_t> bytes);
inline uint32_t Crc32(std::string_view text) {
  return Crc32({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace fl
