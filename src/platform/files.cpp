#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fl {

int (*gCloseFile)(int fd) = ::close;

namespace {

// Writes all of `text` to `fd`, retrying short writes and interruptions.
bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Closes `fd` and, when `ok` is false, keeps the errno of the first failure.
bool CloseKeepingErrno(int fd, bool ok) {
  int saved = errno;
  bool closed = gCloseFile(fd) == 0;
  if (!ok) errno = saved;
  return ok && closed;
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, std::string& out, std::string& why, size_t limit) {
  // Non-blocking, so a pipe or device put in the file's place cannot hang the read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ReadResult::Missing;
    why = std::strerror(errno);
    return ReadResult::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    ::close(fd);
    return ReadResult::Failed;
  }
  out.clear();
  char buf[8192];
  for (;;) {
    if (out.size() > limit) {
      out.resize(limit);
      ::close(fd);
      return ReadResult::TooLarge;
    }
    // One byte past the limit tells a file that is exactly at it from a larger one.
    size_t want = limit - out.size() < sizeof buf ? limit - out.size() + 1 : sizeof buf;
    ssize_t n = ::read(fd, buf, want);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      ::close(fd);
      return ReadResult::Failed;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadResult::Ok;
}

bool WriteFileAtomic(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  constexpr int kFresh = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(tmp.c_str(), kFresh, 0644);
  // A temporary left by a killed run (or a link put in its place) is never
  // written through: it goes, and the temporary is made new.
  if (fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0) fd = ::open(tmp.c_str(), kFresh, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  if (!CloseKeepingErrno(fd, ok) || std::rename(tmp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return false;
  }
  auto slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // The rename is durable only once the folder is: a folder that cannot be
  // opened or synced is a failed save like a file that cannot be.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  bool synced = ::fsync(dfd) == 0 || errno == EINVAL;
  return CloseKeepingErrno(dfd, synced);
}

AppendResult AppendWhole(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return AppendResult::Failed;
  struct stat st {};
  bool sized = ::fstat(fd, &st) == 0;
  // Synced before the close, so that what close() says afterwards cannot
  // leave it unknown whether the events are in: they are.
  bool ok = WriteAll(fd, text) && (::fsync(fd) == 0 || errno == EINVAL);
  if (!ok) {
    int saved = errno;
    if (sized && S_ISREG(st.st_mode)) {
      bool cutBack = ::ftruncate(fd, st.st_size) == 0;  // if not, the caller still reports the write
      (void)cutBack;
    }
    CloseKeepingErrno(fd, false);
    errno = saved;
    return AppendResult::Failed;
  }
  return CloseKeepingErrno(fd, true) ? AppendResult::Written : AppendResult::Unclosed;
}

bool WriteWhole(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  return CloseKeepingErrno(fd, WriteAll(fd, text));
}

bool CreateNew(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  if (!CloseKeepingErrno(fd, ok)) {
    int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
    return false;
  }
  return true;
}

FileLock::Result FileLock::Take(const std::string& path) {
  Release();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Result::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    CloseKeepingErrno(fd, false);
    return busy ? Result::Busy : Result::Failed;
  }
  fd_ = fd;
  return Result::Held;
}

void FileLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing the file lets the lock go
  fd_ = -1;
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace fl
