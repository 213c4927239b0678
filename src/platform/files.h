// Whole-file reads and writes that say why they failed, for the files the
// game keeps (preferences, analytics) and the ones it is asked to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fl {

enum class ReadResult { Ok, Missing, Failed, TooLarge };
// Reads the regular file at `path` into `out`. Missing: nothing there yet;
// Failed: something is there that cannot be read (`why` says what);
// TooLarge: the file holds more than `limit` bytes, of which `out` has the
// first `limit` (the rest is never read).
ReadResult ReadWholeFile(const std::string& path, std::string& out, std::string& why, size_t limit = SIZE_MAX);

// Writes `text` to `path` atomically: temporary file, fsync, rename, fsync of
// the folder. Returns false with errno set on any failure: before the rename
// the old file is left as it was; a failed fsync of the folder comes after
// it, so the new file is in place but may not outlast a power cut. A
// filesystem that cannot sync folders at all (EINVAL) is not a failure.
bool WriteFileAtomic(const std::string& path, const std::string& text);

// Appends `text` to `path` whole or not at all: a write cut short (a full
// disk) is cut back off. Returns false with errno set.
bool AppendWhole(const std::string& path, const std::string& text);

// Writes `text` to `path` in place (a requested output, which may be a
// device). Returns false with errno set.
bool WriteWhole(const std::string& path, const std::string& text);

// Creates `path` with `text`, never replacing a file already there.
// Returns false with errno set (EEXIST when the name is taken).
bool CreateNew(const std::string& path, const std::string& text);

}  // namespace fl
