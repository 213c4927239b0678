// The preferences parser on any bytes: it never fails, and what it reads
// survives saving: parse, save, parse gives the same keys, with no line lost.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, int32_t> first, second;
  fl::Prefs::ParseResult r = fl::Prefs::Parse(text, first);
  if (r.keys < static_cast<int>(first.size()) || (r.badLines > 0) != (r.firstBadLine > 0)) std::abort();
  std::string saved = fl::Prefs::Serialise(first);
  fl::Prefs::ParseResult again = fl::Prefs::Parse(saved, second);
  if (again.badLines != 0 || second != first || fl::Prefs::Serialise(second) != saved) std::abort();
  return 0;
}
