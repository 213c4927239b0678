// The command line on any words (one argument per line): it accepts or
// refuses with a message, and what it accepts holds together.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Options.h"

// Turns the input's lines into arguments after a fixed program name, and aborts on a refusal
// without a message or on contradictory accepted options.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words{"floorless"};
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    words.push_back(text.substr(start, nl - start));
  // A trailing newline adds no empty word, though a blank line does.
  if (start < text.size()) words.push_back(text.substr(start));
  std::vector<const char*> argv;
  // These point into words, which must not change from here on; a zero byte cuts an argument
  // short.
  for (const std::string& w : words) argv.push_back(w.c_str());
  app::Options o;
  std::string error;
  if (!app::ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  // A file and its frame come together; negative means no frame.
  if (o.dumpFile.empty() != (o.dumpFrame < 0)) std::abort();
  if (o.screenshotFile.empty() != (o.screenshotFrame < 0)) std::abort();
  if (o.matches >= 0 && !o.autopilot) std::abort();
  if (o.windowW < 64 || o.windowH < 64 || o.windowW > 16384 || o.windowH > 16384) std::abort();
  if (!o.replayFile.empty() && (!o.inputFile.empty() || o.seedGiven || o.modeGiven || !o.dataDir.empty())) std::abort();
  return 0;
}
