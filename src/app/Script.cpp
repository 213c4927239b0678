/*
 * Reads and writes the text form of a recorded run, one setting or frame event a line. ParseScript
 * looks a line's first word up among the settings and otherwise takes the line for a frame's
 * event; the reader it finds checks the words and stores them in the Script, or fails with file,
 * line and reason. Rules that span lines rest on what earlier readers left there: 'people' has to
 * come before 'bundle', and 'end' closes the script. Clashes that show only once the whole text is
 * read are checked after the last line.
 */
#include "app/Options.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/Parse.h"
#include "app/SavedKeys.h"
#include "content/Modes.h"

namespace app {

namespace {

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

// Undoes EscapeKey, and takes lower-case hex too. False means a '%' without two hex digits after
// it; key then holds what was decoded up to there.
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
    // A digit past the end of the word counts as -1, so "ab%4" is refused rather than read out of
    // bounds. For "%2F" hi is 2 and lo is 15, which gives byte 47, a '/'.
    int hi = i + 1 < word.size() ? hex(word[i + 1]) : -1, lo = i + 2 < word.size() ? hex(word[i + 2]) : -1;
    if (hi < 0 || lo < 0) return false;
    key += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}  // namespace

// A negative end means that no 'end' line was read, and counts as 0. The maps are sorted by frame,
// so rbegin has the latest: with no end, input up to frame 40 and a screen size in frame 55, the
// result is 55.
int64_t Script::LastFrame() const {
  int64_t last = std::max<int64_t>(end, 0);
  if (!events.empty()) last = std::max(last, events.rbegin()->first);
  if (!screens.empty()) last = std::max(last, screens.rbegin()->first);
  return last;
}

// Writes the form that ReadFrameLine takes apart: a position for pointer events, a name for a
// click, nothing more for a lift. The words must match those in kEvents, or the line would not
// read back.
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

// Two commands make nine words, the count ReadBundle demands for two people. The frame written is
// the argument, not b.frame.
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

namespace {

// A script's line as it is read: its words, and where a fault in it is.
struct Line {
  std::vector<std::string> w;
  // fileName and error refer to ParseScript's arguments, so a Line must not outlive that call.
  // Fail can be const because it writes through the reference.
  const std::string& fileName;
  int number;
  std::string& error;
  bool Fail(const std::string& why) const {
    error = fileName + ":" + std::to_string(number) + ": " + why;
    return false;
  }
};

const char* const kOnlineInput = "an online recording ('people') plays its bundles only: this would never be played";

// A recording's settings, one reader a line's first word.
using SettingReader = bool (*)(const Line& l, Script& out);

bool ReadSeedLine(const Line& l, Script& out) {
  const auto& w = l.w;
  int64_t seed = 0;
  if (w.size() != 2 || !ParseInt(w[1], 0, INT64_MAX, seed)) return l.Fail("'seed' takes one whole number: seed N");
  if (out.hasSeed) return l.Fail("a second 'seed' line: a recording plays one seed");
  out.seed = static_cast<uint64_t>(seed);
  out.hasSeed = true;
  return true;
}

bool ReadModeLine(const Line& l, Script& out) {
  const auto& w = l.w;
  if (w.size() != 2 || !content::ParseMode(w[1], out.mode))
    return l.Fail("'mode' takes " + content::ModeNames(", ", " or ") + ": mode NAME");
  if (out.hasMode) return l.Fail("a second 'mode' line: a recording plays one mode");
  out.hasMode = true;
  return true;
}

bool ReadPeopleLine(const Line& l, Script& out) {
  const auto& w = l.w;
  int64_t v = 0;
  if (w.size() < 3 || w.size() > 2 + net::kMaxSeats || !ParseInt(w[1], 0, 255, v))
    return l.Fail("'people' takes the input delay and one skin a person: people DELAY SKIN...");
  if (out.online) return l.Fail("a second 'people' line: a recording holds one online match");
  out.inputDelay = static_cast<int>(v);
  out.skins.clear();
  for (size_t k = 2; k < w.size(); ++k) {
    if (!ParseInt(w[k], 0, 15, v)) return l.Fail("'" + w[k] + "' is not a skin of 0 to 15");
    out.skins.push_back(static_cast<uint8_t>(v));
  }
  // Set last, once the skins have passed, since ReadBundle then counts its words by skins.size().
  // The line number is kept for faults that ParseScript finds after the last line.
  out.online = true;
  out.peopleLine = l.number;
  return true;
}

bool ReadPrefLine(const Line& l, Script& out) {
  const auto& w = l.w;
  int64_t v = 0;
  std::string key;
  if (w.size() != 3 || !ParseInt(w[2], INT32_MIN, INT32_MAX, v))
    return l.Fail("'pref' takes a key and a 32-bit whole number: pref KEY VALUE");
  if (!UnescapeKey(w[1], key)) return l.Fail("'pref' key '" + w[1] + "' has a '%' not followed by two hex digits");
  // A key the game saves holds only what the game saves under it; one it
  // does not know (a later version's) is kept as it is, as the store does.
  const auto known = SavedKeys().find(key);
  if (known != SavedKeys().end() && (v < known->second.lo || v > known->second.hi))
    return l.Fail("'pref " + w[1] + " " + w[2] + "' is out of the range the game saves " + w[1] + " in (" +
                  std::to_string(known->second.lo) + " to " + std::to_string(known->second.hi) + ")");
  // The map holds decoded keys, so "a" and "%61" count as the same one. emplace leaves an existing
  // entry alone and reports false for it.
  if (!out.prefs.emplace(key, static_cast<int32_t>(v)).second)
    return l.Fail("a second 'pref' line for " + w[1] + ": a recording starts from one value of each");
  return true;
}

bool ReadSceneLine(const Line& l, Script& out) {
  const auto& w = l.w;
  if (w.size() != 2 || (w[1] != "drive" && w[1] != "lineup"))
    return l.Fail("'scene' takes drive or lineup: scene drive");
  if (!out.scene.empty()) return l.Fail("a second 'scene' line: a recording plays one scene");
  out.scene = w[1];
  return true;
}

const std::pair<const char*, SettingReader> kSettings[] = {
    {"seed", ReadSeedLine}, {"mode", ReadModeLine},   {"people", ReadPeopleLine},
    {"pref", ReadPrefLine}, {"scene", ReadSceneLine},
};

// What happens in a frame, one reader an event's word ("FRAME WORD ...").
using EventReader = bool (*)(const Line& l, int64_t frame, Script& out);

// Files one input event under its frame. events and eventLines grow together, so the line number
// at an index belongs to the event at that index; ReadEnd counts on this to name a line.
// firstInputLine is 0 until the first input, as lines are numbered from 1. Frames may come in any
// order, while events within one keep the order of the text.
void AddEvent(const Line& l, int64_t frame, const fl::InputEvent& ev, Script& out) {
  if (out.firstInputLine == 0) out.firstInputLine = l.number;
  out.events[frame].push_back(ev);
  out.eventLines[frame].push_back(l.number);
}

bool ReadPointer(const Line& l, int64_t frame, Script& out) {
  using K = fl::InputEvent::Kind;
  const auto& w = l.w;
  const std::string& kind = w[1];
  if (w.size() != 4) return l.Fail("'" + kind + "' takes two numbers: FRAME " + kind + " X Y");
  float xy[2];
  for (int k = 0; k < 2; ++k)
    if (!ParseFloat(w[2 + k], xy[k]))
      return l.Fail("'" + w[2 + k] + "' is not a finite decimal number (FRAME " + kind + " X Y)");
  fl::InputEvent ev;
  // kEvents sends just four words here, so what is left at the end of the chain is touch-move; a
  // fifth word in the table would need its own case.
  ev.kind = kind == "down" ? K::Down : kind == "move" ? K::Move : kind == "touch-begin" ? K::TouchBegin : K::TouchMove;
  ev.position = {xy[0], xy[1]};
  AddEvent(l, frame, ev, out);
  return true;
}

bool ReadLift(const Line& l, int64_t frame, Script& out) {
  const std::string& kind = l.w[1];
  if (l.w.size() != 2) return l.Fail("'" + kind + "' takes no arguments");
  fl::InputEvent ev;
  ev.kind = kind == "up" ? fl::InputEvent::Kind::Up : fl::InputEvent::Kind::TouchEnd;
  AddEvent(l, frame, ev, out);
  return true;
}

bool ReadClick(const Line& l, int64_t frame, Script& out) {
  if (l.w.size() != 3) return l.Fail("'click' takes one object name: FRAME click NAME");
  fl::InputEvent ev;
  ev.kind = fl::InputEvent::Kind::Click;
  ev.name = l.w[2];
  AddEvent(l, frame, ev, out);
  return true;
}

bool ReadScreen(const Line& l, int64_t frame, Script& out) {
  const auto& w = l.w;
  int64_t sw = 0, sh = 0;
  if (w.size() != 4 || !ParseInt(w[2], 1, 65536, sw) || !ParseInt(w[3], 1, 65536, sh))
    return l.Fail("'screen' takes a width and a height in pixels: FRAME screen W H");
  // A screen size counts as input for the online check but bypasses AddEvent, so it has no entry
  // in eventLines. A second size for the same frame replaces the first.
  if (out.firstInputLine == 0) out.firstInputLine = l.number;
  out.screens[frame] = {static_cast<int>(sw), static_cast<int>(sh)};
  return true;
}

bool ReadBundle(const Line& l, int64_t frame, Script& out) {
  const auto& w = l.w;
  int64_t gone = 0, bits = 0;
  if (!out.online) return l.Fail("'bundle' before the 'people' line");
  // Every frame of an online match has its bundle, one a frame in order: a
  // gap would end the replay there without a word.
  const int64_t expected = out.bundles.empty() ? 1 : out.bundles.rbegin()->first + 1;
  // After a bundle for frame 4, one for frame 8 is refused with "frames 5 to 7" missing and one
  // for frame 6 with "frame 5" missing; a second one for frame 4 fails the next check.
  if (frame > expected)
    return l.Fail("no bundle for frame" + (frame - 1 > expected ? "s " + std::to_string(expected) + " to " : " ") +
                  std::to_string(frame - 1) + ": an online recording holds every frame's");
  if (frame < expected)
    return l.Fail("a bundle for frame " + w[0] + " after frame " + std::to_string(expected - 1) +
                  "'s: an online recording holds one a frame, in order");
  // With two people the line has 3 + 3 * 2 = 9 words. This count is what keeps w[k + 1] and w[k +
  // 2] in range below.
  if (w.size() != 3 + 3 * out.skins.size() || !ParseInt(w[2], 0, 65535, gone))
    return l.Fail("'bundle' takes the seats gone and A B BITS for each of the " + std::to_string(out.skins.size()) +
                  " people");
  net::Bundle b;
  b.frame = static_cast<uint32_t>(frame);
  b.gone = static_cast<uint16_t>(gone);
  for (size_t k = 3; k < w.size(); k += 3) {
    net::Command c;
    if (!ParseFloat(w[k], c.a) || !ParseFloat(w[k + 1], c.b) || !ParseInt(w[k + 2], 0, net::kCommandBits, bits))
      return l.Fail("a command in 'bundle' is not A B BITS");
    c.bits = static_cast<uint8_t>(bits);
    if (!net::ValidCommand(c)) return l.Fail("a command in 'bundle' is out of range");
    b.commands.push_back(c);
  }
  out.bundles[frame] = std::move(b);
  return true;
}

// The run's last frame: nothing of the script may lie past it, and an
// online recording's bundles run up to it.
bool ReadEnd(const Line& l, int64_t frame, Script& out) {
  if (l.w.size() != 2) return l.Fail("'end' takes no arguments");
  // Nothing may follow 'end', so online and firstInputLine are final here. This comes before the
  // checks on frames so that input in an online recording is reported as such, at the line of the
  // input rather than at 'end'.
  if (out.online && out.firstInputLine > 0)
    return Line{l.w, l.fileName, out.firstInputLine, l.error}.Fail(kOnlineInput);
  const std::string past = "the run ends at frame " + l.w[0] + ", ";
  if (!out.events.empty() && out.events.rbegin()->first > frame) {
    const int64_t last = out.events.rbegin()->first;
    return l.Fail(past + "but line " + std::to_string(out.eventLines[last].front()) + " gives input in frame " +
                  std::to_string(last) + ", after it");
  }
  if (!out.screens.empty() && out.screens.rbegin()->first > frame)
    return l.Fail(past + "but a screen size is given for frame " + std::to_string(out.screens.rbegin()->first) +
                  ", after it");
  if (out.online) {
    // Bundles run from frame 1 without gaps, so the last one alone tells whether they reach the
    // end. With bundles up to 5 and 'end' at 9 the message names frames 6 to 9; with bundles up to
    // 8, just frame 9.
    const int64_t last = out.bundles.empty() ? 0 : out.bundles.rbegin()->first;
    if (last > frame) return l.Fail(past + "but bundles go on to frame " + std::to_string(last));
    if (last < frame)
      return l.Fail(past + "but there is no bundle for frame" +
                    (frame - 1 > last ? "s " + std::to_string(last + 1) + " to " : " ") + l.w[0]);
  }
  out.end = frame;
  return true;
}

const std::pair<const char*, EventReader> kEvents[] = {
    {"down", ReadPointer}, {"move", ReadPointer},   {"touch-begin", ReadPointer}, {"touch-move", ReadPointer},
    {"up", ReadLift},      {"touch-end", ReadLift}, {"screen", ReadScreen},       {"bundle", ReadBundle},
    {"end", ReadEnd},      {"click", ReadClick},
};

// "FRAME EVENT ...": what happens in that frame.
bool ReadFrameLine(const Line& l, Script& out) {
  const auto& w = l.w;
  int64_t frame = 0;
  // A misspelt setting ends up here too and is reported as a bad frame number. The wide bound
  // leaves a number that is merely too large to the next check's message.
  if (!ParseInt(w[0], 1, INT64_MAX, frame)) return l.Fail("expected a frame number of 1 or more, got '" + w[0] + "'");
  if (frame > kMaxScriptFrame)
    return l.Fail("frame " + w[0] + " is past the last frame a script may name (" + std::to_string(kMaxScriptFrame) +
                  ", a day at 60 frames a second)");
  if (w.size() < 2) return l.Fail("expected an event after the frame number");
  for (const auto& [kind, read] : kEvents)
    if (w[1] == kind) return read(l, frame, out);
  return l.Fail("unknown event '" + w[1] + "'");
}

}  // namespace

// Adds to out without resetting it, so out should come in fresh; after a false return it may hold
// part of the script, and error says why.
bool ParseScript(const std::string& text, const std::string& fileName, Script& out, std::string& error) {
  int lineNo = 0;
  for (size_t at = 0; at < text.size();) {
    // Without a final newline find gives npos, which min turns into the text's size; at then lies
    // past the end and the loop stops.
    size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const Line l{Words(line), fileName, lineNo, error};
    if (l.w.empty()) continue;
    if (out.end >= 0) return l.Fail("nothing may follow the 'end' line, the run's last frame");
    const auto setting =
        std::find_if(std::begin(kSettings), std::end(kSettings), [&](const auto& s) { return l.w[0] == s.first; });
    if (!(setting != std::end(kSettings) ? setting->second(l, out) : ReadFrameLine(l, out))) return false;
  }
  // An online recording plays its bundles and nothing else.
  auto fail = [&](int line, const std::string& why) {
    error = fileName + ":" + std::to_string(line) + ": " + why;
    return false;
  };
  if (out.online && out.firstInputLine > 0) return fail(out.firstInputLine, kOnlineInput);
  if (out.online && out.bundles.empty())
    return fail(out.peopleLine, "an online recording ('people') with no bundle: there would be nothing to play");
  // 'scene' may stand before or after 'people', so this clash can be judged only once the lines
  // are read.
  if (out.online && !out.scene.empty())
    return fail(out.peopleLine, "an online recording ('people') plays a match, not the test scene '" + out.scene + "'");
  return true;
}

// EscapeKey keeps blanks and '#' out of the key, which would split the line or cut it short when
// ReadPrefLine reads it back.
std::string PrefLine(const std::string& key, int32_t value) {
  return "pref " + EscapeKey(key) + " " + std::to_string(value);
}

}  // namespace app
