// The input-script parser on any bytes: it accepts or names a line, and what
// it accepts is within bounds and reads back the same when written out as a
// recording writes it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size), error;
  app::Script s;
  if (!app::ParseScript(text, "f", s, error)) {
    if (error.rfind("f:", 0) != 0) std::abort();
    return 0;
  }
  std::string lines;
  for (const auto& [frame, events] : s.events) {
    if (frame < 1 || frame > app::kMaxScriptFrame) std::abort();
    for (const fl::InputEvent& ev : events) {
      if (!std::isfinite(ev.position.x) || !std::isfinite(ev.position.y)) std::abort();
      lines += app::ScriptLine(frame, ev) + "\n";
    }
  }
  app::Script back;
  if (!app::ParseScript(lines, "g", back, error)) std::abort();
  if (back.events.size() != s.events.size()) std::abort();
  for (const auto& [frame, events] : s.events) {
    const auto& other = back.events[frame];
    if (other.size() != events.size()) std::abort();
    for (size_t i = 0; i < events.size(); ++i)
      if (other[i].kind != events[i].kind || other[i].name != events[i].name ||
          other[i].position.x != events[i].position.x || other[i].position.y != events[i].position.y)
        std::abort();
  }
  return 0;
}
