// Whole-file reads and writes that say why they failed, for the files the
// game keeps (preferences, analytics) and the ones it is asked to write.
#pragma once

#include <string>

namespace fl {

enum class ReadResult { Ok, Missing, Failed };
// Reads the regular file at `path` into `out`. Missing: nothing there yet;
// Failed: something is there that cannot be read (`why` says what).
ReadResult ReadWholeFile(const std::string& path, std::string& out, std::string& why);

// Writes `text` to `path` atomically: temporary file, fsync, rename, fsync of
// the folder. Returns false (errno set, the old file left as it was) on any
// failure.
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
