/*
 * Turns the command line into an Options, or into one line saying why it cannot be used.
 * ParseOptions takes the arguments from left to right; ReadArgument looks each up in the table of
 * flags, then in the table of options with a value, whose reader checks the text and stores it.
 * The clash checks run once all arguments are read, so the order in which options are typed does
 * not matter to them. They tell a given option from an absent one by negative numbers, empty
 * strings, zero seats or a separate "given" flag. The first problem ends the parsing, and the
 * Options may then be partly filled.
 */
#include "app/Options.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "app/NetLink.h"
#include "app/Parse.h"
#include "content/Modes.h"

namespace app {

namespace {

// The --mode line of the usage, from the mode table: the description
// starts in the usage's column, or on the next line when the names reach it.
std::string ModeOptionLine() {
  // The width of the left part in the usage text below: the descriptions there begin after 27
  // characters, so both have to move together.
  const size_t column = 27;
  std::string line = "  --mode " + content::ModeNames("|", "|");
  // A line of 20 characters gets 7 spaces; one of 27 or more gets a line break and 27 spaces,
  // since column - line.size() would wrap round as an unsigned number.
  line += line.size() < column ? std::string(column - line.size(), ' ') : "\n" + std::string(column, ' ');
  return line + "the match layout, kept as the menu's choice (" + content::Modes().front().name + ")\n";
}

}  // namespace

// The text is put together on the first call and kept in a static string, so the returned pointer
// stays good after the call and the caller must not free it.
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
          "  --replay-as SEAT         with --replay of an online match: play it back as that seat's\n"
          "                           device (with --autopilot, its player pressing through its screen)\n"
          "  --hashes FILE            online: write every frame's state hash (FRAME HASH a line):\n"
          "                           two devices' files part at the first frame they disagree on\n"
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
          "  --room CODE              with --server: join that room, which must exist; with --seats N too,\n"
          "                           open it under that code if there is none (no --room: host a new one)\n"
          "  --seats N                with --server or --friends: start the match once N people are in\n"
          "  --friends ws://HOST:PORT the room server of the menu's FRIENDS (ws://127.0.0.1:8765)\n"
          "  --share-link URL         the page address FRIENDS shares, with ?room=CODE added\n"
          "                           (http://HOST:8080/ of --friends)\n"
          "  --friends-room CODE      go straight into that room's lobby, as a friend's link does\n"
          "  --friends-screen         start on the friends screen (HOST or JOIN) instead of the menu\n"
          "  --help                   this text\n");
  return text.c_str();
}

namespace {

// An option's value: each reader checks it and sets what it stands for,
// or says in `error` what the option takes.
using ValueReader = bool (*)(const std::string& option, std::string& v, Options& o, std::string& error);

bool ReadNumber(const std::string& a, std::string& v, Options& o, std::string& error) {
  int64_t n = 0;
  // A seed may use the whole positive range. The match count stops at a million, which lets it fit
  // the int it is stored in. Frame numbers stop at half the range, so adding two of them cannot
  // overflow.
  int64_t hi = a == "--seed" ? INT64_MAX : (a == "--matches" ? 1000000 : INT64_MAX / 2);
  // Zero is a valid seed but not a valid frame or count. As nothing below 1 is stored for those,
  // the clash checks can read a negative value as "not given".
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
    // Kept apart from the value, because --seed 1 equals the default and ReplayClash still has to
    // refuse it.
    o.seedGiven = true;
  }
  return true;
}

bool ReadPath(const std::string& a, std::string& v, Options& o, std::string& error) {
  // An empty path is refused here because the clash checks take an empty string to mean that the
  // option was not given.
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
  else if (a == "--hashes") o.hashesFile = v;
  else o.dataDir = v;
  return true;
}

// The host and port are split only to check the address; the whole text is what gets stored.
bool ReadServer(const std::string&, std::string& v, Options& o, std::string& error) {
  std::string host, port;
  if (!ParseServerUrl(v, host, port)) {
    error = "option --server takes ws://HOST:PORT, not '" + v + "'";
    return false;
  }
  o.server = v;
  return true;
}

// Serves two options, so each check names the one it belongs to. A share link is tested only for
// its beginning: rfind with position 0 finds a match at the very start or none.
bool ReadFriends(const std::string& a, std::string& v, Options& o, std::string& error) {
  std::string host, port;
  if (a == "--friends" && !ParseServerUrl(v, host, port)) {
    error = "option --friends takes ws://HOST:PORT, not '" + v + "'";
    return false;
  }
  if (a == "--share-link" && v.rfind("http://", 0) != 0 && v.rfind("https://", 0) != 0) {
    error = "option --share-link takes an http:// or https:// address, not '" + v + "'";
    return false;
  }
  // The extra flag tells an address typed by the user from a default one; OnlineClash needs it to
  // decide whether --seats has something to work on.
  if (a == "--friends") o.friends = v, o.friendsGiven = true;
  else o.shareLink = v;
  return true;
}

bool ReadRoom(const std::string& a, std::string& v, Options& o, std::string& error) {
  // Codes can be typed in small letters: abcd2345 is checked and stored as ABCD2345. The cast to
  // unsigned char is needed because toupper is undefined for negative values, which a plain char
  // can hold. The error message shows the code already in capitals.
  for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!net::ValidCode(v)) {
    error = "option " + a + " takes a room code of 8 letters and digits (no 0, O, 1 or I), not '" + v + "'";
    return false;
  }
  (a == "--room" ? o.room : o.friendsRoom) = v;
  return true;
}

bool ReadSeats(const std::string&, std::string& v, Options& o, std::string& error) {
  int64_t n = 0;
  // The lower bound of 1 leaves 0 free to mean "no --seats", which OnlineClash relies on. The
  // message spells out the upper bound, so it has to change along with kMaxSeats.
  if (!ParseInt(v, 1, net::kMaxSeats, n)) {
    error = "option --seats takes 1 to 16 people, not '" + v + "'";
    return false;
  }
  o.seats = static_cast<int>(n);
  return true;
}

bool ReadReplaySeat(const std::string&, std::string& v, Options& o, std::string& error) {
  int64_t n = 0;
  // Seats count from 0, so the last is one below kMaxSeats. Since 0 is a real seat, ReplayClash
  // tests for a negative number to find that none was given.
  if (!ParseInt(v, 0, net::kMaxSeats - 1, n)) {
    error = "option --replay-as takes a seat of 0 to 15, not '" + v + "'";
    return false;
  }
  o.replaySeat = static_cast<int>(n);
  return true;
}

bool ReadMode(const std::string&, std::string& v, Options& o, std::string& error) {
  if (!content::ParseMode(v, o.mode)) {
    error = "option --mode takes " + content::ModeNames(", ", " or ") + ", not '" + v + "'";
    return false;
  }
  // Lets ReplayClash refuse --mode even when the mode named is the one already in the options.
  o.modeGiven = true;
  return true;
}

bool ReadScene(const std::string&, std::string& v, Options& o, std::string& error) {
  if (v != "drive" && v != "lineup") {
    error = "option --scene takes drive or lineup, not '" + v + "'";
    return false;
  }
  o.scene = v;
  return true;
}

bool ReadWindow(const std::string&, std::string& v, Options& o, std::string& error) {
  // Splits at the first small x: 540x960 gives a width of 540 and a height of 960. Both sides must
  // lie within 64 to 16384, which also makes the casts to int below lossless.
  auto x = v.find('x');
  int64_t w = 0, h = 0;
  if (x == std::string::npos || !ParseInt(v.substr(0, x), 64, 16384, w) || !ParseInt(v.substr(x + 1), 64, 16384, h)) {
    error = "option --window takes WIDTHxHEIGHT in pixels (64 to 16384), not '" + v + "'";
    return false;
  }
  o.windowW = static_cast<int>(w);
  o.windowH = static_cast<int>(h);
  return true;
}

// The options without a value, and what each turns on.
struct Flag {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; whatever they
  // change is reached through the Options they are given.
  void (*set)(Options& o);
};
// --autopilot-eyes turns on the autopilot too, so it meets the need of --matches without a
// separate --autopilot. -h and --help set the same field, and ReadArgument counts them as one
// option.
const Flag kFlags[] = {
    {"--headless", [](Options& o) { o.headless = true; }},
    {"--help", [](Options& o) { o.help = true; }},
    {"-h", [](Options& o) { o.help = true; }},
    {"--autopilot", [](Options& o) { o.autopilot = true; }},
    {"--autopilot-eyes", [](Options& o) { o.autopilot = o.eyes = true; }},
    {"--hide-name-panels", [](Options& o) { o.hidePanels = true; }},
    {"--social-fail", [](Options& o) { o.socialFail = true; }},
    {"--frame-time", [](Options& o) { o.frameTime = true; }},
    {"--spectate", [](Options& o) { o.spectate = true; }},
    {"--uncapped", [](Options& o) { o.uncapped = true; }},
    {"--friends-screen", [](Options& o) { o.friendsScreen = true; }},
};

// The options with a value, and the reader of each.
struct Valued {
  const char* name;
  ValueReader read;
};
// Readers that serve several options choose the field by comparing the name, so a name here has to
// match the one its reader tests for.
const Valued kValued[] = {
    {"--frames", ReadNumber},
    {"--dump-frame", ReadNumber},
    {"--screenshot-frame", ReadNumber},
    {"--matches", ReadNumber},
    {"--seed", ReadNumber},
    {"--input", ReadPath},
    {"--trace", ReadPath},
    {"--dump", ReadPath},
    {"--screenshot", ReadPath},
    {"--data-dir", ReadPath},
    {"--record", ReadPath},
    {"--replay", ReadPath},
    {"--server", ReadServer},
    {"--friends", ReadFriends},
    {"--share-link", ReadFriends},
    {"--room", ReadRoom},
    {"--friends-room", ReadRoom},
    {"--seats", ReadSeats},
    {"--mode", ReadMode},
    {"--scene", ReadScene},
    {"--window", ReadWindow},
    {"--hashes", ReadPath},
    {"--replay-as", ReadReplaySeat},
};

// Options that would do nothing are refused rather than quietly ignored:
// why the options given do not go together, or empty when they do. The
// outputs and the frames they name first.
std::string OutputClash(const Options& o) {
  // The file and its frame are checked in both directions, as either one without the other would
  // write nothing.
  if (!o.dumpFile.empty() && o.dumpFrame < 0) return "option --dump needs --dump-frame N";
  if (o.dumpFile.empty() && o.dumpFrame >= 0) return "option --dump-frame needs --dump FILE";
  if (!o.screenshotFile.empty() && o.screenshotFrame < 0) return "option --screenshot needs --screenshot-frame N";
  if (o.screenshotFile.empty() && o.screenshotFrame >= 0) return "option --screenshot-frame needs --screenshot FILE";
  if (o.matches >= 0 && !o.autopilot) return "option --matches needs --autopilot";
  if (o.eyes && o.headless) return "option --autopilot-eyes looks at the drawn frame: it needs a window";
  if (o.hidePanels && o.headless) return "option --hide-name-panels changes the drawn frame: it needs a window";
  // The last frame itself is allowed: with --frames 100, a dump at 100 passes and one at 101 is
  // refused. Without --dump-frame the number is negative and cannot be past the limit.
  if (o.frames >= 0 && o.dumpFrame > o.frames)
    return "--dump-frame " + std::to_string(o.dumpFrame) + " is past --frames " + std::to_string(o.frames) +
           ": nothing would be dumped";
  if (o.headless && !o.screenshotFile.empty())
    return "option --screenshot needs a window: a headless run draws nothing to save";
  if (o.spectate && (!o.recordFile.empty() || !o.replayFile.empty()))
    return "option --spectate cannot be recorded or replayed: a recording plays the player's seat";
  return {};
}

// Online and friends.
std::string OnlineClash(const Options& o) {
  if (o.server.empty() && !o.room.empty()) return "option --room needs --server ws://HOST:PORT";
  // Any of three options gives --seats a room to act on: --server, a typed --friends address or
  // --friends-room.
  if (o.server.empty() && o.seats > 0 && !o.friendsGiven && o.friendsRoom.empty())
    return "option --seats needs --server ws://HOST:PORT (or --friends, for hosting from the menu)";
  const bool friendsFirst = !o.friendsRoom.empty() || o.friendsScreen;
  if (friendsFirst && (!o.server.empty() || o.headless || !o.replayFile.empty() || !o.scene.empty()))
    return std::string("option ") + (o.friendsScreen ? "--friends-screen" : "--friends-room") +
           " opens the friends screen: it needs a window, and no --server, --replay or --scene";
  if (!o.server.empty() && !o.replayFile.empty())
    return "option --replay plays a recording offline; it cannot be given with --server";
  if (!o.server.empty() && !o.scene.empty()) return "option --scene cannot be given with --server";
  // Joining with --room is allowed without --seats, as the start can then come from somebody else.
  // Seats of 0 means the option was not given.
  if (!o.server.empty() && o.headless && o.room.empty() && o.seats == 0)
    return "a headless host has no tap to start with: give --seats N (or --room CODE to join)";
  return {};
}

// A replay: whatever would change what is played, or how far, belongs to
// the recording.
std::string ReplayClash(const Options& o) {
  // Without a replay there is one thing to refuse, a seat to replay as; the rest of the checks are
  // skipped.
  if (o.replayFile.empty()) return o.replaySeat >= 0 ? "option --replay-as needs --replay FILE" : "";
  // The chain stops at its first hit, so one option is named at a time: --replay with both --seed
  // 3 and --frames 9 complains of --seed. The autopilot clashes only when no seat was chosen,
  // because with --replay-as it has a player's screen to press through.
  const char* clash = !o.inputFile.empty()              ? "--input"
                      : o.seedGiven                     ? "--seed"
                      : o.modeGiven                     ? "--mode"
                      : !o.dataDir.empty()              ? "--data-dir"
                      : !o.recordFile.empty()           ? "--record"
                      : o.autopilot && o.replaySeat < 0 ? "--autopilot"
                      : !o.scene.empty()                ? "--scene"
                      : o.frames >= 0                   ? "--frames"
                      : o.socialFail                    ? "--social-fail"
                                                        : nullptr;
  if (!clash) return {};
  return std::string(
             "option --replay plays the recording's own input, seed, mode, scene, length and saved "
             "progress; it cannot be given with ") +
         clash;
}

// One argument at argv[i] (and its value, which it steps past). Each option
// is given once: with two, one would be dropped without a word (which
// seed played, which folder kept the progress?). `given` holds the
// options read so far.
bool ReadArgument(int argc, const char* const* argv, int& i, Options& o, std::set<std::string>& given,
                  std::string& error) {
  const std::string a = argv[i];
  // insert reports whether the name was new, so a second use fails here. -h is stored as --help,
  // which makes the pair count as a repeat, while the message keeps the spelling that was typed.
  auto once = [&](const std::string& name) {
    if (given.insert(name == "-h" ? "--help" : name).second) return true;
    error = "option " + a + " is given twice: give each option once";
    return false;
  };
  // Names must match in full, so --seed=3 is found in neither table and ends as an unknown option;
  // the value has to be the next argument.
  for (const Flag& f : kFlags)
    if (a == f.name) {
      if (!once(a)) return false;
      f.set(o);
      return true;
    }
  for (const Valued& option : kValued)
    if (a == option.name) {
      // Tested before the repeat check, so a second --seed at the very end is told that it needs a
      // value, not that it is given twice.
      if (i + 1 >= argc) {
        error = std::string("option ") + argv[i] + " needs a value";
        return false;
      }
      if (!once(a)) return false;
      // Moves the caller's index on, so that the loop in ParseOptions does not read the value as
      // an option. The next argument is taken whatever it looks like: after --input, --headless
      // becomes a file name. The copy is the reader's to change, as ReadRoom does.
      std::string v = argv[++i];
      return option.read(a, v, o, error);
    }
  error = "unknown option '" + a + "' (see --help)";
  return false;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  std::set<std::string> given;
  // Starts at 1 because argv[0] is by convention the program's name.
  for (int i = 1; i < argc; ++i)
    if (!ReadArgument(argc, argv, i, o, given, error)) return false;
  // The order decides which reason is reported when several apply: outputs, then online, then
  // replay. --help gets no exception, so it too fails beside options that clash.
  for (auto clash : {OutputClash, OnlineClash, ReplayClash})
    if (std::string why = clash(o); !why.empty()) {
      error = std::move(why);
      return false;
    }
  return true;
}

// Tries four places in order: the option, XDG_DATA_HOME, HOME, then a relative folder, which
// depends on where the program was started. A variable that is set but empty counts as unset;
// otherwise the path would begin at the root. With XDG_DATA_HOME at /data the result is
// /data/floorless. Only the path is worked out here; no folder is made.
std::string DataDir(const Options& o) {
  if (!o.dataDir.empty()) return o.dataDir;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/floorless";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/floorless";
  return "floorless-data";
}

}  // namespace app
