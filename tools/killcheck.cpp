// killcheck START TRACE PREFS: after a run was killed, is the preferences
// file it left one the game wrote whole? START is the file the run began
// with ("-" for none), TRACE the run's trace. The file left must be absent
// (when the run began without one), the starting file, or the store as it
// stood at one of the trace's flushes, or with every write the trace shows
// (a kill between the rename and the flush's trace line); and it must read
// back without a damaged line. Prints what it found; exit 1 when it is none
// of those.
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/prefs.h"

namespace {
std::string Read(const std::string& path, bool& exists) {
  std::ifstream f(path, std::ios::binary);
  exists = static_cast<bool>(f);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: killcheck START|- TRACE PREFS\n");
    return 2;
  }
  bool startExists = false, traceExists = false, leftExists = false;
  std::string start = std::string(argv[1]) == "-" ? "" : Read(argv[1], startExists);
  std::string trace = Read(argv[2], traceExists);
  std::string left = Read(argv[3], leftExists);

  std::map<std::string, int32_t> store;
  if (startExists) fl::Prefs::Parse(start, store);
  std::set<std::string> whole;  // every file content the run may have left
  if (startExists) whole.insert(start);
  const std::regex pref("\"kind\":\"pref\",\"key\":\"([^\"\\\\]*)\",\"value\":(-?[0-9]+)");
  std::istringstream lines(trace);
  int flushes = 0;
  for (std::string line; std::getline(lines, line);) {
    if (lines.eof() && !trace.empty() && trace.back() != '\n') break;  // a line cut by the kill
    std::smatch m;
    if (std::regex_search(line, m, pref)) store[m[1]] = static_cast<int32_t>(std::stol(m[2]));
    else if (line.find("\"kind\":\"flush\"") != std::string::npos) {
      whole.insert(fl::Prefs::Serialise(store));
      ++flushes;
    }
  }
  whole.insert(fl::Prefs::Serialise(store));

  if (!leftExists) {
    if (startExists) {
      std::printf("BAD: the preferences file is gone\n");
      return 1;
    }
    std::printf("ok: no file yet (%d flushes traced)\n", flushes);
    return 0;
  }
  std::map<std::string, int32_t> back;
  if (fl::Prefs::Parse(left, back).damaged()) {
    std::printf("BAD: the file left does not read back whole\n");
    return 1;
  }
  if (!whole.count(left)) {
    std::printf("BAD: the file left is neither the old one nor one the run saved (%d flushes traced)\n", flushes);
    return 1;
  }
  std::printf("ok: %s (%d flushes traced)\n", left == start ? "the old file" : "a saved file", flushes);
  return 0;
}
