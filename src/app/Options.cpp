#include "app/Options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "app/NetLink.h"
#include "content/Modes.h"

namespace app {

namespace {

// The words of a line, split at white space as the C locale has it.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\n\v\f\r", at);
    if (at == std::string::npos) return w;
    size_t end = std::min(line.find_first_of(" \t\n\v\f\r", at), line.size());
    w.push_back(line.substr(at, end - at));
    at = end;
  }
}

// Decimal digits with an optional minus, nothing else: no blanks either
// side, no plus, no hex.
bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// A saved key as a recording writes it: bytes that would end the word or
// start a comment (blanks, '#', control and non-ASCII bytes) and '%' itself
// as %XX.
std::string EscapeKey(const std::string& key) {
  std::string out;
  for (unsigned char c : key) {
    if (c > ' ' && c < 0x7f && c != '#' && c != '%') {
      out += static_cast<char>(c);
      continue;
    }
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    out += buf;
  }
  return out;
}

bool UnescapeKey(const std::string& word, std::string& key) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
  };
  key.clear();
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      key += word[i];
      continue;
    }
    int hi = i + 1 < word.size() ? hex(word[i + 1]) : -1, lo = i + 2 < word.size() ? hex(word[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    key += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// A finite decimal number: an optional sign, digits with at most one point,
// an optional exponent. No hex, no "nan" or "inf"; a value too small for a
// float reads as 0, one too large is refused.
bool ParseFloat(const std::string& s, float& out) {
  size_t i = 0, digits = 0;
  auto isDigit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  for (; isDigit(i); ++i) ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; isDigit(i); ++i) ++digits;
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!isDigit(i)) return false;
    while (isDigit(i)) ++i;
  }
  if (i != s.size()) return false;
  double v = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;
  out = static_cast<float>(v);
  return true;
}

// The shortest text that reads back as the same float.
std::string FloatText(float v) {
  char buf[32];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return buf;
}

// The --mode line of the usage, from the mode table: the description
// starts in the usage's column, or on the next line when the names reach it.
std::string ModeOptionLine() {
  const size_t column = 27;
  std::string line = "  --mode " + content::ModeNames("|", "|");
  line += line.size() < column ? std::string(column - line.size(), ' ') : "\n" + std::string(column, ' ');
  return line + "the match layout, kept as the menu's choice (" + content::Modes().front().name + ")\n";
}

}  // namespace

const char* Usage() {
  static const std::string text =
      std::string(
          "usage: floorless [options]\n"
          "  --headless               run without window, GL or audio at 1/60 s a frame\n"
          "  --frames N               stop after N frames\n"
          "  --input FILE             replay scripted input (FRAME down X Y | move X Y | up |\n"
          "                           touch-begin X Y | touch-move X Y | touch-end | click NAME)\n"
          "  --record FILE            write the seed, mode, saved progress and input as a script\n"
          "  --replay FILE            play a recording back (its own seed, mode and progress)\n"
          "  --trace FILE             write what happened as JSON lines\n"
          "  --dump FILE --dump-frame N   write the scene tree at the end of frame N\n"
          "  --screenshot FILE --screenshot-frame N   save frame N as PNG (window) and exit\n"
          "  --seed N                 seed of the random generator (default 1)\n"
          "  --data-dir DIR           where preferences and analytics live\n") +
      ModeOptionLine() +
      std::string(
          "  --scene drive            the drive test scene: a car on a strip of tiles with a gap\n"
          "  --scene lineup           the player in every skin on every layer colour, on foot and\n"
          "                           in its car, one cell each (window 16 cells across, 10 down)\n"
          "  --window WxH             window size in pixels (540x960)\n"
          "  --uncapped               window: frames follow each other as fast as they are made,\n"
          "                           not held to the screen's rate (a screenshot run always is)\n"
          "  --autopilot              a simple bot plays for you, through the screens too\n"
          "  --matches K              with --autopilot: stop after K matches\n"
          "  --spectate               leave the player's seat empty: the bots play the match\n"
          "                           alone, the camera following the leader\n"
          "  --autopilot-eyes         the autopilot, but in a battle it heads for the nearest\n"
          "                           floor it sees on screen (window only): how well the floor reads\n"
          "  --hide-name-panels       draw the frame without the name panels over the contestants\n"
          "                           (window only; a picture to compare with the usual one)\n"
          "  --social-fail            make the social service fail to initialise\n"
          "  --frame-time             show the smoothed frame time and rate, top left\n"
          "  --server ws://HOST:PORT  play online on that server\n"
          "  --room CODE              with --server: join that room (none: host a new one)\n"
          "  --seats N                with --server or --friends: start the match once N people are in\n"
          "  --friends ws://HOST:PORT the room server of the menu's FRIENDS (ws://127.0.0.1:8765)\n"
          "  --share-link URL         the page address FRIENDS shares, with ?room=CODE added\n"
          "                           (http://HOST:8080/ of --friends)\n"
          "  --friends-room CODE      go straight into that room's lobby, as a friend's link does\n"
          "  --help                   this text\n");
  return text.c_str();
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
    else if (a == "--autopilot-eyes") o.autopilot = o.eyes = true;
    else if (a == "--hide-name-panels") o.hidePanels = true;
    else if (a == "--social-fail") o.socialFail = true;
    else if (a == "--frame-time") o.frameTime = true;
    else if (a == "--spectate") o.spectate = true;
    else if (a == "--uncapped") o.uncapped = true;
    else if (a == "--frames" || a == "--dump-frame" || a == "--screenshot-frame" || a == "--matches" || a == "--seed") {
      if (!need(i, v)) return false;
      int64_t hi = a == "--seed" ? INT64_MAX : (a == "--matches" ? 1000000 : INT64_MAX / 2);
      if (!ParseInt(v, a == "--seed" ? 0 : 1, hi, n)) {
        error = "option " + a + " needs a whole number" + (a == "--seed" ? "" : " of 1 or more") + ", not '" + v + "'";
        return false;
      }
      if (a == "--frames") o.frames = n;
      else if (a == "--dump-frame") o.dumpFrame = n;
      else if (a == "--screenshot-frame") o.screenshotFrame = n;
      else if (a == "--matches") o.matches = static_cast<int>(n);
      else {
        o.seed = static_cast<uint64_t>(n);
        o.seedGiven = true;
      }
    } else if (a == "--input" || a == "--trace" || a == "--dump" || a == "--screenshot" || a == "--data-dir" ||
               a == "--record" || a == "--replay") {
      if (!need(i, v)) return false;
      if (v.empty()) {
        error = "option " + a + " needs a non-empty path";
        return false;
      }
      if (a == "--input") o.inputFile = v;
      else if (a == "--trace") o.traceFile = v;
      else if (a == "--dump") o.dumpFile = v;
      else if (a == "--screenshot") o.screenshotFile = v;
      else if (a == "--record") o.recordFile = v;
      else if (a == "--replay") o.replayFile = v;
      else o.dataDir = v;
    } else if (a == "--server") {
      if (!need(i, v)) return false;
      std::string host, port;
      if (!ParseServerUrl(v, host, port)) {
        error = "option --server takes ws://HOST:PORT, not '" + v + "'";
        return false;
      }
      o.server = v;
    } else if (a == "--friends" || a == "--share-link") {
      if (!need(i, v)) return false;
      std::string host, port;
      if (a == "--friends" && !ParseServerUrl(v, host, port)) {
        error = "option --friends takes ws://HOST:PORT, not '" + v + "'";
        return false;
      }
      if (a == "--share-link" && v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0) {
        error = "option --share-link takes an http:// or https:// address, not '" + v + "'";
        return false;
      }
      if (a == "--friends") o.friends = v, o.friendsGiven = true;
      else o.shareLink = v;
    } else if (a == "--room" || a == "--friends-room") {
      if (!need(i, v)) return false;
      for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!net::ValidCode(v)) {
        error = "option " + a + " takes a room code of 8 letters and digits (no 0, O, 1 or I), not '" + v + "'";
        return false;
      }
      (a == "--room" ? o.room : o.friendsRoom) = v;
    } else if (a == "--seats") {
      if (!need(i, v)) return false;
      if (!ParseInt(v, 1, net::kMaxSeats, n)) {
        error = "option --seats takes 1 to 16 people, not '" + v + "'";
        return false;
      }
      o.seats = static_cast<int>(n);
    } else if (a == "--mode") {
      if (!need(i, v)) return false;
      if (!content::ParseMode(v, o.mode)) {
        error = "option --mode takes " + content::ModeNames(", ", " or ") + ", not '" + v + "'";
        return false;
      }
      o.modeGiven = true;
    } else if (a == "--scene") {
      if (!need(i, v)) return false;
      if (v != "drive" && v != "lineup") {
        error = "option --scene takes drive or lineup, not '" + v + "'";
        return false;
      }
      o.scene = v;
    } else if (a == "--window") {
      if (!need(i, v)) return false;
      auto x = v.find('x');
      int64_t w = 0, h = 0;
      if (x == std::string::npos || !ParseInt(v.substr(0, x), 64, 16384, w) ||
          !ParseInt(v.substr(x + 1), 64, 16384, h)) {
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
  // Options that would do nothing are refused rather than quietly ignored.
  auto refuse = [&](std::string why) {
    error = std::move(why);
    return false;
  };
  if (!o.dumpFile.empty() && o.dumpFrame < 0) return refuse("option --dump needs --dump-frame N");
  if (o.dumpFile.empty() && o.dumpFrame >= 0) return refuse("option --dump-frame needs --dump FILE");
  if (!o.screenshotFile.empty() && o.screenshotFrame < 0)
    return refuse("option --screenshot needs --screenshot-frame N");
  if (o.screenshotFile.empty() && o.screenshotFrame >= 0)
    return refuse("option --screenshot-frame needs --screenshot FILE");
  if (o.matches >= 0 && !o.autopilot) return refuse("option --matches needs --autopilot");
  if (o.eyes && o.headless) return refuse("option --autopilot-eyes looks at the drawn frame: it needs a window");
  if (o.hidePanels && o.headless) return refuse("option --hide-name-panels changes the drawn frame: it needs a window");
  if (o.frames >= 0 && o.dumpFrame > o.frames)
    return refuse("--dump-frame " + std::to_string(o.dumpFrame) + " is past --frames " + std::to_string(o.frames) +
                  ": nothing would be dumped");
  if (o.headless && !o.screenshotFile.empty())
    return refuse("option --screenshot needs a window: a headless run draws nothing to save");
  if (o.spectate && (!o.recordFile.empty() || !o.replayFile.empty()))
    return refuse("option --spectate cannot be recorded or replayed: a recording plays the player's seat");
  if (o.server.empty() && !o.room.empty()) return refuse("option --room needs --server ws://HOST:PORT");
  if (o.server.empty() && o.seats > 0 && !o.friendsGiven && o.friendsRoom.empty())
    return refuse("option --seats needs --server ws://HOST:PORT (or --friends, for hosting from the menu)");
  if (!o.friendsRoom.empty() && (!o.server.empty() || o.headless || !o.replayFile.empty() || !o.scene.empty()))
    return refuse(
        "option --friends-room opens the friends screen: it needs a window, and no --server, --replay or --scene");
  if (!o.server.empty() && !o.replayFile.empty())
    return refuse("option --replay plays a recording offline; it cannot be given with --server");
  if (!o.server.empty() && !o.scene.empty()) return refuse("option --scene cannot be given with --server");
  if (!o.server.empty() && o.headless && o.room.empty() && o.seats == 0)
    return refuse("a headless host has no tap to start with: give --seats N (or --room CODE to join)");
  if (!o.replayFile.empty()) {
    // Whatever would change what is played, or how far, belongs to the recording.
    const char* clash = !o.inputFile.empty()    ? "--input"
                        : o.seedGiven           ? "--seed"
                        : o.modeGiven           ? "--mode"
                        : !o.dataDir.empty()    ? "--data-dir"
                        : !o.recordFile.empty() ? "--record"
                        : o.autopilot           ? "--autopilot"
                        : !o.scene.empty()      ? "--scene"
                        : o.frames >= 0         ? "--frames"
                        : o.socialFail          ? "--social-fail"
                                                : nullptr;
    if (clash)
      return refuse(std::string("option --replay plays the recording's own input, seed, mode, scene, length and saved "
                                "progress; it cannot be given with ") +
                    clash);
  }
  return true;
}

int64_t Script::LastFrame() const {
  int64_t last = std::max<int64_t>(end, 0);
  if (!events.empty()) last = std::max(last, events.rbegin()->first);
  if (!screens.empty()) last = std::max(last, screens.rbegin()->first);
  return last;
}

std::string ScriptLine(int64_t frame, const fl::InputEvent& ev) {
  using K = fl::InputEvent::Kind;
  std::string line = std::to_string(frame) + " ";
  auto at = [&](const char* kind) {
    return line + kind + " " + FloatText(ev.position.x) + " " + FloatText(ev.position.y);
  };
  switch (ev.kind) {
    case K::Down:
      return at("down");
    case K::Move:
      return at("move");
    case K::TouchBegin:
      return at("touch-begin");
    case K::TouchMove:
      return at("touch-move");
    case K::Up:
      return line + "up";
    case K::TouchEnd:
      return line + "touch-end";
    case K::Click:
      return line + "click " + ev.name;
  }
  return line;
}

std::string BundleLine(int64_t frame, const net::Bundle& b) {
  std::string line = std::to_string(frame) + " bundle " + std::to_string(b.gone);
  for (const net::Command& c : b.commands)
    line += " " + FloatText(c.a) + " " + FloatText(c.b) + " " + std::to_string(c.bits);
  return line;
}

std::string PeopleLine(int inputDelay, const std::vector<uint8_t>& skins) {
  std::string line = "people " + std::to_string(inputDelay);
  for (uint8_t s : skins) line += " " + std::to_string(s);
  return line;
}

bool ParseScript(const std::string& text, const std::string& fileName, Script& out, std::string& error) {
  int lineNo = 0;
  using K = fl::InputEvent::Kind;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    auto fail = [&](const std::string& why) {
      error = fileName + ":" + std::to_string(lineNo) + ": " + why;
      return false;
    };
    // A recording's settings.
    if (w[0] == "seed") {
      int64_t seed = 0;
      if (w.size() != 2 || !ParseInt(w[1], 0, INT64_MAX, seed)) return fail("'seed' takes one whole number: seed N");
      out.seed = static_cast<uint64_t>(seed);
      out.hasSeed = true;
      continue;
    }
    if (w[0] == "mode") {
      if (w.size() != 2 || !content::ParseMode(w[1], out.mode))
        return fail("'mode' takes " + content::ModeNames(", ", " or ") + ": mode NAME");
      out.hasMode = true;
      continue;
    }
    if (w[0] == "people") {
      int64_t v = 0;
      if (w.size() < 3 || w.size() > 2 + net::kMaxSeats || !ParseInt(w[1], 0, 255, v))
        return fail("'people' takes the input delay and one skin a person: people DELAY SKIN...");
      out.inputDelay = static_cast<int>(v);
      out.skins.clear();
      for (size_t k = 2; k < w.size(); ++k) {
        if (!ParseInt(w[k], 0, 15, v)) return fail("'" + w[k] + "' is not a skin of 0 to 15");
        out.skins.push_back(static_cast<uint8_t>(v));
      }
      out.online = true;
      continue;
    }
    if (w[0] == "pref") {
      int64_t v = 0;
      std::string key;
      if (w.size() != 3 || !ParseInt(w[2], INT32_MIN, INT32_MAX, v))
        return fail("'pref' takes a key and a 32-bit whole number: pref KEY VALUE");
      if (!UnescapeKey(w[1], key)) return fail("'pref' key '" + w[1] + "' has a '%' not followed by two hex digits");
      out.prefs[key] = static_cast<int32_t>(v);
      continue;
    }
    if (w[0] == "scene") {
      if (w.size() != 2 || (w[1] != "drive" && w[1] != "lineup"))
        return fail("'scene' takes drive or lineup: scene drive");
      out.scene = w[1];
      continue;
    }
    int64_t frame = 0;
    if (!ParseInt(w[0], 1, INT64_MAX, frame)) return fail("expected a frame number of 1 or more, got '" + w[0] + "'");
    if (frame > kMaxScriptFrame)
      return fail("frame " + w[0] + " is past the last frame a script may name (" + std::to_string(kMaxScriptFrame) +
                  ", a day at 60 frames a second)");
    if (w.size() < 2) return fail("expected an event after the frame number");
    const std::string& kind = w[1];
    fl::InputEvent ev;
    if (kind == "down" || kind == "move" || kind == "touch-begin" || kind == "touch-move") {
      if (w.size() != 4) return fail("'" + kind + "' takes two numbers: FRAME " + kind + " X Y");
      float xy[2];
      for (int k = 0; k < 2; ++k)
        if (!ParseFloat(w[2 + k], xy[k]))
          return fail("'" + w[2 + k] + "' is not a finite decimal number (FRAME " + kind + " X Y)");
      ev.kind = kind == "down"          ? K::Down
                : kind == "move"        ? K::Move
                : kind == "touch-begin" ? K::TouchBegin
                                        : K::TouchMove;
      ev.position = {xy[0], xy[1]};
    } else if (kind == "up" || kind == "touch-end") {
      if (w.size() != 2) return fail("'" + kind + "' takes no arguments");
      ev.kind = kind == "up" ? K::Up : K::TouchEnd;
    } else if (kind == "screen") {
      int64_t sw = 0, sh = 0;
      if (w.size() != 4 || !ParseInt(w[2], 1, 65536, sw) || !ParseInt(w[3], 1, 65536, sh))
        return fail("'screen' takes a width and a height in pixels: FRAME screen W H");
      out.screens[frame] = {static_cast<int>(sw), static_cast<int>(sh)};
      continue;
    } else if (kind == "bundle") {
      int64_t gone = 0, bits = 0;
      if (!out.online) return fail("'bundle' before the 'people' line");
      if (w.size() != 3 + 3 * out.skins.size() || !ParseInt(w[2], 0, 65535, gone))
        return fail("'bundle' takes the seats gone and A B BITS for each of the " + std::to_string(out.skins.size()) +
                    " people");
      net::Bundle b;
      b.frame = static_cast<uint32_t>(frame);
      b.gone = static_cast<uint16_t>(gone);
      for (size_t k = 3; k < w.size(); k += 3) {
        net::Command c;
        if (!ParseFloat(w[k], c.a) || !ParseFloat(w[k + 1], c.b) || !ParseInt(w[k + 2], 0, net::kCommandBits, bits))
          return fail("a command in 'bundle' is not A B BITS");
        c.bits = static_cast<uint8_t>(bits);
        if (!net::ValidCommand(c)) return fail("a command in 'bundle' is out of range");
        b.commands.push_back(c);
      }
      out.bundles[frame] = std::move(b);
      continue;
    } else if (kind == "end") {
      if (w.size() != 2) return fail("'end' takes no arguments");
      out.end = out.end < 0 ? frame : std::min(out.end, frame);
      continue;
    } else if (kind == "click") {
      if (w.size() != 3) return fail("'click' takes one object name: FRAME click NAME");
      ev.kind = K::Click;
      ev.name = w[2];
    } else {
      return fail("unknown event '" + kind + "'");
    }
    out.events[frame].push_back(ev);
    out.eventLines[frame].push_back(lineNo);
  }
  return true;
}

std::string PrefLine(const std::string& key, int32_t value) {
  return "pref " + EscapeKey(key) + " " + std::to_string(value);
}

std::string DataDir(const Options& o) {
  if (!o.dataDir.empty()) return o.dataDir;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/floorless";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/floorless";
  return "floorless-data";
}

}  // namespace app
