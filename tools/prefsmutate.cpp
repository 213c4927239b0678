// prefsmutate [--legacy]: damages preferences files the game wrote, in
// every way a disk, an editor or a cut-off copy does (each bit flipped in
// turn, line ends turned into lone CRs, lines doubled with the same or
// another value, cuts at and between line boundaries, lines deleted), opens
// each as the game does and counts the outcomes. A loss is a key of the
// original that is gone or holds another value; it is silent unless the
// store said so in one line and kept the damaged file, byte for byte, as
// .broken. Exit 1 on any silent loss. --legacy runs the same over files
// without a check line (as written before it), where a cut at a line end
// cannot be told from a shorter file: its silent losses are counted, not
// failed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/SavedKeys.h"
#include "platform/prefs.h"

namespace fs = std::filesystem;

namespace {

using Store = std::map<std::string, int32_t>;

std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The progress of a few players, as the game keeps it.
std::vector<Store> Players() {
  Store fresh{{"First", 2}, {"Money", 0}, {"0", 0}};
  for (int i = 1; i < 16; ++i) fresh[std::to_string(i)] = 1;
  Store returning = fresh;
  returning.insert_or_assign("Money", 123456);
  returning["Level"] = 42;
  returning["Sound"] = 2;
  returning["Selected"] = 3;
  returning.insert_or_assign("3", 0);
  Store racer = returning;
  racer["Mode"] = 1;
  racer.insert_or_assign("Sound", 1);
  racer.insert_or_assign("Money", 2147483000);
  racer.insert_or_assign("Level", 2147483646);
  Store collector = returning;
  for (int i = 1; i < 16; i += 2) collector.insert_or_assign(std::to_string(i), 0);
  collector.insert_or_assign("Selected", 15);
  collector.insert_or_assign("Money", 31337);
  collector["Mode"] = 2;
  Store small{{"First", 2}, {"Level", 7}, {"Money", 750}};
  return {fresh, returning, racer, collector, small};
}

std::string Legacy(const Store& s) {
  std::string out = "floorless-prefs 1\n";
  for (const auto& [k, v] : s) out += k + "=" + std::to_string(v) + "\n";
  return out;
}

std::vector<std::string> Lines(const std::string& text) {  // each with its LF
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l + "\n");
  return out;
}

std::string Join(const std::vector<std::string>& lines, size_t skip = SIZE_MAX) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    if (i != skip) out += lines[i];
  return out;
}

struct Mutant {
  const char* kind;
  std::string text;
};

std::vector<Mutant> Mutants(const std::string& file) {
  std::vector<Mutant> m;
  for (size_t i = 0; i < file.size(); ++i)
    for (int b = 0; b < 8; ++b) {
      std::string t = file;
      t[i] = static_cast<char>(t[i] ^ (1 << b));
      m.push_back({file[i] == '\n' ? "flip in a line end" : "flip in a key, value or marker", t});
    }
  std::string allCr = file;
  for (char& c : allCr)
    if (c == '\n') c = '\r';
  m.push_back({"lone CR", allCr});
  const std::vector<std::string> lines = Lines(file);
  size_t at = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string t = file;
    t[at + lines[i].size() - 1] = '\r';
    m.push_back({"lone CR", t});
    std::vector<std::string> twice = lines;
    twice.insert(twice.begin() + static_cast<long>(i), lines[i]);
    m.push_back({"duplicated line", Join(twice)});
    auto eq = lines[i].rfind('=');
    if (eq != std::string::npos) {
      std::vector<std::string> other = lines;
      other.push_back(lines[i].substr(0, eq) + "=1\n");
      m.push_back({"duplicated key, another value", Join(other)});
      other = lines;
      other.insert(other.begin() + static_cast<long>(i), lines[i].substr(0, eq) + "=0\n");
      m.push_back({"duplicated key, another value", Join(other)});
    }
    m.push_back({"deleted line", Join(lines, i)});
    m.push_back({"cut at a line boundary", file.substr(0, at)});
    for (size_t k = 1; k < lines[i].size(); ++k) m.push_back({"cut inside a line", file.substr(0, at + k)});
    at += lines[i].size();
  }
  return m;
}

struct Tally {
  int files = 0, losses = 0, silent = 0, saidWithoutLoss = 0, unchanged = 0;
  std::map<std::string, int> byKind, silentByKind;
};

}  // namespace

int main(int argc, char** argv) {
  const bool legacy = argc > 1 && std::string(argv[1]) == "--legacy";
  // A folder in memory where there is one: thousands of saves need no disk.
  fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  fs::path dir = base / ("floorless-prefsmutate-" + std::to_string(::getpid()));
  fs::path errPath = base / ("floorless-prefsmutate-" + std::to_string(::getpid()) + ".err");
  Tally t;
  for (const Store& player : Players()) {
    const std::string file = legacy ? Legacy(player) : fl::Prefs::Serialise(player);
    for (const Mutant& m : Mutants(file)) {
      if (m.text == file) continue;
      fs::remove_all(dir);
      fs::create_directories(dir);
      const std::string path = (dir / "prefs.txt").string();
      std::ofstream(path, std::ios::binary) << m.text;
      // The store's one line goes to stderr: catch it.
      std::fflush(stderr);
      int saved = ::dup(2), errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(errFd, 2);
      fl::Prefs p;
      p.Open(path, &app::SavedKeys());
      std::fflush(stderr);
      ::dup2(saved, 2);
      ::close(saved);
      ::close(errFd);
      const std::string err = Read(errPath);
      bool lost = false;
      for (const auto& [k, v] : player) lost |= !p.Has(k) || p.Get(k) != v;
      const bool said = std::count(err.begin(), err.end(), '\n') == 1 && fs::exists(path + ".broken") &&
                        Read(path + ".broken") == m.text;
      ++t.files;
      ++t.byKind[m.kind];
      if (lost) ++t.losses;
      if (lost && !said) ++t.silentByKind[m.kind], ++t.silent;
      if (!lost && said) ++t.saidWithoutLoss;
      if (!lost && !said) ++t.unchanged;
    }
  }
  fs::remove_all(dir);
  fs::remove(errPath);
  std::printf("prefsmutate%s: %d mutated files of %zu players' progress\n", legacy ? " --legacy" : "", t.files,
              Players().size());
  for (const auto& [kind, n] : t.byKind)
    std::printf("  %-32s %5d, silent losses %d\n", kind.c_str(), n, t.silentByKind[kind]);
  std::printf(
      "  a key lost or changed: %d, each said in one line with a .broken copy but %d; damage said with "
      "nothing lost: %d; read the same, nothing to say: %d\n",
      t.losses, t.silent, t.saidWithoutLoss, t.unchanged);
  return legacy || t.silent == 0 ? 0 : 1;
}
