#include "app/Options.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace app {

namespace {

bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool ParseFloat(const std::string& s, float& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  float v = std::strtof(s.c_str(), &end);
  if (*end != '\0' || errno != 0) return false;
  out = v;
  return true;
}

}  // namespace

const char* Usage() {
  return "usage: floorless [options]\n"
         "  --headless               run without window, GL or audio at 1/60 s a frame\n"
         "  --frames N               stop after N frames\n"
         "  --input FILE             replay scripted input (FRAME down X Y | move X Y | up |\n"
         "                           touch-begin X Y | touch-move X Y | touch-end | click NAME)\n"
         "  --trace FILE             write what happened as JSON lines\n"
         "  --dump FILE --dump-frame N   write the scene tree at the end of frame N\n"
         "  --screenshot FILE --screenshot-frame N   save frame N as PNG (window) and exit\n"
         "  --seed N                 seed of the random generator (default 1)\n"
         "  --data-dir DIR           where preferences and analytics live\n"
         "  --mode battle|race|car   the match layout, kept as the menu's choice (battle)\n"
         "  --scene drive            the drive test scene: a car on a strip of tiles with a gap\n"
         "  --window WxH             window size in pixels (540x960)\n"
         "  --autopilot              a simple bot plays for you, through the screens too\n"
         "  --matches K              with --autopilot: stop after K matches\n"
         "  --social-fail            make the social service fail to initialise\n"
         "  --frame-time             show the smoothed frame time and rate, top left\n"
         "  --help                   this text\n";
}

bool ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  auto need = [&](int& i, std::string& v) {
    if (i + 1 >= argc) {
      error = std::string("option ") + argv[i] + " needs a value";
      return false;
    }
    v = argv[++i];
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i], v;
    int64_t n = 0;
    if (a == "--headless") o.headless = true;
    else if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--autopilot") o.autopilot = true;
    else if (a == "--social-fail") o.socialFail = true;
    else if (a == "--frame-time") o.frameTime = true;
    else if (a == "--frames" || a == "--dump-frame" || a == "--screenshot-frame" || a == "--matches" || a == "--seed") {
      if (!need(i, v)) return false;
      int64_t hi = a == "--seed" ? INT64_MAX : (a == "--matches" ? 1000000 : INT64_MAX / 2);
      if (!ParseInt(v, a == "--frames" || a == "--seed" ? 0 : (a == "--matches" ? 1 : 1), hi, n)) {
        error = "option " + a + " needs a whole number" + (a == "--matches" || a == "--dump-frame" || a == "--screenshot-frame" ? " of 1 or more" : "") + ", not '" + v + "'";
        return false;
      }
      if (a == "--frames") o.frames = n;
      else if (a == "--dump-frame") o.dumpFrame = n;
      else if (a == "--screenshot-frame") o.screenshotFrame = n;
      else if (a == "--matches") o.matches = static_cast<int>(n);
      else o.seed = static_cast<uint64_t>(n);
    } else if (a == "--input" || a == "--trace" || a == "--dump" || a == "--screenshot" || a == "--data-dir") {
      if (!need(i, v)) return false;
      if (v.empty()) {
        error = "option " + a + " needs a non-empty path";
        return false;
      }
      if (a == "--input") o.inputFile = v;
      else if (a == "--trace") o.traceFile = v;
      else if (a == "--dump") o.dumpFile = v;
      else if (a == "--screenshot") o.screenshotFile = v;
      else o.dataDir = v;
    } else if (a == "--mode") {
      if (!need(i, v)) return false;
      if (!content::ParseMode(v, o.mode)) {
        error = "option --mode takes battle, race or car, not '" + v + "'";
        return false;
      }
      o.modeGiven = true;
    } else if (a == "--scene") {
      if (!need(i, v)) return false;
      if (v != "drive") {
        error = "option --scene takes drive, not '" + v + "'";
        return false;
      }
      o.scene = v;
    } else if (a == "--window") {
      if (!need(i, v)) return false;
      auto x = v.find('x');
      int64_t w = 0, h = 0;
      if (x == std::string::npos || !ParseInt(v.substr(0, x), 64, 16384, w) || !ParseInt(v.substr(x + 1), 64, 16384, h)) {
        error = "option --window takes WIDTHxHEIGHT in pixels (64 to 16384), not '" + v + "'";
        return false;
      }
      o.windowW = static_cast<int>(w);
      o.windowH = static_cast<int>(h);
    } else {
      error = "unknown option '" + a + "' (see --help)";
      return false;
    }
  }
  if (!o.dumpFile.empty() && o.dumpFrame < 0) {
    error = "option --dump needs --dump-frame N";
    return false;
  }
  if (!o.screenshotFile.empty() && o.screenshotFrame < 0) {
    error = "option --screenshot needs --screenshot-frame N";
    return false;
  }
  return true;
}

bool ParseScript(const std::string& text, const std::string& fileName, Script& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  using K = fl::InputEvent::Kind;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string t; ls >> t;) w.push_back(t);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      error = fileName + ":" + std::to_string(lineNo) + ": " + why;
      return false;
    };
    int64_t frame = 0;
    if (!ParseInt(w[0], 1, INT64_MAX / 2, frame)) return fail("expected a frame number of 1 or more, got '" + w[0] + "'");
    if (w.size() < 2) return fail("expected an event after the frame number");
    const std::string& kind = w[1];
    fl::InputEvent ev;
    if (kind == "down" || kind == "move" || kind == "touch-begin" || kind == "touch-move") {
      float x, y;
      if (w.size() != 4 || !ParseFloat(w[2], x) || !ParseFloat(w[3], y))
        return fail("'" + kind + "' takes two numbers: FRAME " + kind + " X Y");
      ev.kind = kind == "down" ? K::Down : kind == "move" ? K::Move : kind == "touch-begin" ? K::TouchBegin : K::TouchMove;
      ev.position = {x, y};
    } else if (kind == "up" || kind == "touch-end") {
      if (w.size() != 2) return fail("'" + kind + "' takes no arguments");
      ev.kind = kind == "up" ? K::Up : K::TouchEnd;
    } else if (kind == "click") {
      if (w.size() != 3) return fail("'click' takes one object name: FRAME click NAME");
      ev.kind = K::Click;
      ev.name = w[2];
    } else {
      return fail("unknown event '" + kind + "'");
    }
    out[frame].push_back(ev);
  }
  return true;
}

std::string DataDir(const Options& o) {
  if (!o.dataDir.empty()) return o.dataDir;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/floorless";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/floorless";
  return "floorless-data";
}

}  // namespace app
