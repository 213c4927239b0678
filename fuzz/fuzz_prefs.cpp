// The preferences parser on any bytes: it never fails, what it reads
// survives saving (parse, save, parse gives the same keys, with no line lost
// and a check that holds), and judged by the keys a game writes it keeps
// only those, in range, unless the file's check holds.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fl::KnownKeys known{{"Money", {0, INT32_MAX}}, {"Level", {0, INT32_MAX}}, {"0", {0, 1}}, {"1", {0, 1}}};
  std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, int32_t> first, second, judged;
  fl::Prefs::ParseResult r = fl::Prefs::Parse(text, first);
  if (r.keys < static_cast<int>(first.size()) || (r.badLines > 0) != (r.firstBadLine > 0)) std::abort();
  std::string saved = fl::Prefs::Serialise(first);
  fl::Prefs::ParseResult again = fl::Prefs::Parse(saved, second);
  if (again.damaged() || again.check != fl::Prefs::Check::Holds || second != first ||
      fl::Prefs::Serialise(second) != saved)
    std::abort();
  fl::Prefs::ParseResult j = fl::Prefs::Parse(text, judged, &known);
  if (j.check != r.check) std::abort();
  for (const auto& [k, v] : judged) {
    if (first.count(k) == 0 || first.at(k) != v) std::abort();  // judging only ever drops keys
    auto it = known.find(k);
    if (j.check != fl::Prefs::Check::Holds && (it == known.end() || v < it->second.lo || v > it->second.hi))
      std::abort();
  }
  return 0;
}
