#include "platform/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/engine.h"

namespace fl {

static const char* kHeader = "floorless-prefs 1";

std::string Prefs::Serialise(const std::map<std::string, int32_t>& v) {
  std::string out = kHeader;
  out += "\n";
  for (auto& [k, val] : v) out += k + "=" + std::to_string(val) + "\n";
  return out;
}

bool Prefs::Parse(const std::string& text, std::map<std::string, int32_t>& out) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    auto eq = line.rfind('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string key = line.substr(0, eq), num = line.substr(eq + 1);
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(num.c_str(), &end, 10);
    if (num.empty() || *end != '\0' || errno || v < INT32_MIN || v > INT32_MAX) return false;
    out[key] = static_cast<int32_t>(v);
  }
  return true;
}

void Prefs::Open(const std::string& path) {
  path_ = path;
  values_.clear();
  std::ifstream f(path, std::ios::binary);
  if (!f) return;  // no file yet: a fresh installation
  std::stringstream ss;
  ss << f.rdbuf();
  std::map<std::string, int32_t> parsed;
  if (Parse(ss.str(), parsed)) {
    values_ = std::move(parsed);
    return;
  }
  std::string aside = path + ".broken";
  std::rename(path.c_str(), aside.c_str());
  std::fprintf(stderr, "floorless: preferences file %s is unreadable; moved it to %s and starting from defaults\n",
               path.c_str(), aside.c_str());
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
  if (!path_.empty() && !WriteFileAtomic(path_, Serialise(values_)))
    std::fprintf(stderr, "floorless: could not save preferences to %s: %s\n", path_.c_str(), std::strerror(errno));
  if (Engine* e = Engine::Current()) e->trace.Write("flush", JsonObject());
}

bool WriteFileAtomic(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace fl
