// Playing with friends: the lobby's states as the player goes through them,
// the code keypad, and the lobby's messages on the wire.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "match/SavedProgress.h"
#include "menu/Lobby.h"
#include "menu/LobbyScreen.h"
#include "net/Protocol.h"
#include "platform/prefs.h"

namespace {

using game::LobbyModel;
using Phase = LobbyModel::Phase;
using Ask = LobbyModel::Ask;

// Plays taps and server answers into a fresh LobbyModel and compares what the player would see and
// what the model asks of the server, with no server running. Host, Join, Play and Leave leave
// requests behind that TakeRequests hands over, while Roster, Refused and Lost stand for the
// server's side. The 16 is the number of places to fill, so the bots to come are 16 less the
// people in the room. The other tests cover the keypad alone, the encoding and strict parsing of
// messages, and the name given to a player without one.
LobbyModel Fresh() { return LobbyModel(net::kCodeAlphabet, net::kCodeLength, 16); }

// The two numbers are the same for everybody, because the rows compared here show only the name,
// the host mark and "you".
std::vector<game::LobbyPerson> People(std::vector<std::string> names) {
  std::vector<game::LobbyPerson> p;
  for (auto& n : names) p.push_back({n, 3, 7});
  return p;
}

// Goes through the keypad as a player would. JoinTyped is called whatever was typed, so the model
// itself has to turn down a code that is too short.
void TypeCode(LobbyModel& m, const std::string& code) {
  m.OpenKeypad();
  for (char c : code) m.Key(c);
  m.JoinTyped();
}

// Each row: what happens, in order, and what the lobby shows after it.
TEST(Lobby, StatesAsThePlayerSeesThem) {
  // One story on a new model, with everything the lobby shows at its end. Outside a room, rows is
  // empty and bots is 0.
  struct Row {
    const char* what;
    std::function<void(LobbyModel&)> steps;
    Phase phase;
    std::string line;
    std::vector<std::string> rows;
    int bots;
    // Requests in the order they were made, by kind only: their contents are not compared.
    std::vector<Ask> asked;
  };
  const Row rows[] = {
      {"hosting: the room opened, the host alone in it",
       [](LobbyModel& m) {
         m.Host("ABCD2345");
         // The first argument is the reader's own place in the list, and the person at place 0 is
         // shown as host. One person of 16 leaves 15 bots.
         m.Roster(0, 0, People({"Ann"}));
       },
       Phase::Hosting,
       "Share the code, then tap PLAY",
       {"Ann (host) - you"},
       15,
       {Ask::Host}},
      {"hosting: a friend came in",
       [](LobbyModel& m) {
         m.Host("ABCD2345");
         m.Roster(0, 0, People({"Ann"}));
         // Each roster replaces the one before. Were it added on, Ann would be listed twice.
         m.Roster(0, 0, People({"Ann", "Bob"}));
       },
       Phase::Hosting,
       "Share the code, then tap PLAY",
       {"Ann (host) - you", "Bob"},
       14,
       {Ask::Host}},
      {"joined: in a friend's room, waiting for PLAY",
       [](LobbyModel& m) {
         TypeCode(m, "ABCD2345");
         m.Roster(1, 2, People({"Ann", "Bob"}));
       },
       Phase::Joined,
       "Waiting for the host to start",
       {"Ann (host)", "Bob - you"},
       14,
       {Ask::Join}},
      {"full: the room has no seat left, the code can be typed again",
       [](LobbyModel& m) {
         TypeCode(m, "ABCD2345");
         // A refusal that concerns the code (full, unknown, running) returns to the keypad and
         // names the code, so the player can type another.
         m.Refused(LobbyModel::Refusal::Full);
       },
       Phase::Keypad,
       "Room ABCD2345 is full",
       {},
       0,
       {Ask::Join}},
      {"host left: the next in line hosts",
       [](LobbyModel& m) {
         TypeCode(m, "ABCD2345");
         m.Roster(1, 0, People({"Ann", "Bob"}));
         // Bob moves from place 1 to place 0, and that alone makes him host. No Ask::Host follows:
         // the only request is still the Join.
         m.Roster(0, 0, People({"Bob"}));
       },
       Phase::Hosting,
       "The host left: you host now",
       {"Bob (host) - you"},
       15,
       {Ask::Join}},
      {"server gone while in the room",
       [](LobbyModel& m) {
         m.Host("ABCD2345");
         m.Roster(0, 0, People({"Ann", "Bob"}));
         m.Lost();
       },
       Phase::Failed,
       "Lost the server: check the connection",
       {},
       0,
       {Ask::Host}},
      {"server gone before it answered",
       [](LobbyModel& m) {
         m.Host("ABCD2345");
         // No roster came first, and the outcome is the same as when the server goes while in a
         // room.
         m.Lost();
       },
       Phase::Failed,
       "Lost the server: check the connection",
       {},
       0,
       {Ask::Host}},
      {"wrong code: no such room, the keypad again",
       [](LobbyModel& m) {
         TypeCode(m, "ZZZZ2345");
         m.Refused(LobbyModel::Refusal::NoRoom);
       },
       Phase::Keypad,
       "No room ZZZZ2345: check the code",
       {},
       0,
       {Ask::Join}},
      {"a room whose match is running",
       [](LobbyModel& m) {
         TypeCode(m, "ABCD2345");
         m.Refused(LobbyModel::Refusal::Running);
       },
       Phase::Keypad,
       "Room ABCD2345 is playing: try after its match",
       {},
       0,
       {Ask::Join}},
      {"turned away: too many rooms from this network, said as such",
       [](LobbyModel& m) {
         m.Host("ABCD2345");
         // Refusals that concern the device or network, not the code, end in Failed instead of the
         // keypad.
         m.Refused(LobbyModel::Refusal::TooMany);
       },
       Phase::Failed,
       "Too many rooms or devices from this network: try again later",
       {},
       0,
       {Ask::Host}},
      {"turned away after a long silence, said as such",
       [](LobbyModel& m) {
         m.Host("ABCD2345");
         m.Roster(0, 0, People({"Ann"}));
         // Comes after a roster, so it also has to clear the rows and the bots.
         m.Refused(LobbyModel::Refusal::Silent);
       },
       Phase::Failed,
       "This device said nothing for too long: the server let it go",
       {},
       0,
       {Ask::Host}},
      {"turned away for a message the server cannot read: an older game",
       [](LobbyModel& m) {
         TypeCode(m, "ABCD2345");
         // Fails although the player came by the keypad: another code would not help here.
         m.Refused(LobbyModel::Refusal::BadMessage);
       },
       Phase::Failed,
       "The server could not read this device: is the game up to date?",
       {},
       0,
       {Ask::Join}},
      {"the host picks a mode and taps PLAY",
       [](LobbyModel& m) {
         m.Host("ABCD2345");
         m.Roster(0, 0, People({"Ann", "Bob"}));
         // The mode request must come out before the start request. The roster stays on show while
         // starting.
         m.ChooseMode(2);
         m.Play();
       },
       Phase::Starting,
       "Starting...",
       {"Ann (host) - you", "Bob"},
       14,
       {Ask::Host, Ask::Mode, Ask::Start}},
      {"a guest cannot start or choose",
       [](LobbyModel& m) {
         TypeCode(m, "ABCD2345");
         m.Roster(1, 0, People({"Ann", "Bob"}));
         // The model drops both calls itself: the Join remains the only request.
         m.ChooseMode(2);
         m.Play();
       },
       Phase::Joined,
       "Waiting for the host to start",
       {"Ann (host)", "Bob - you"},
       14,
       {Ask::Join}},
      {"leaving the room is one tap",
       [](LobbyModel& m) {
         m.Host("ABCD2345");
         m.Roster(0, 0, People({"Ann"}));
         m.Leave();
       },
       Phase::Choosing,
       "",
       {},
       0,
       {Ask::Host, Ask::Leave}},
      {"leaving the keypad asks nothing of the server",
       [](LobbyModel& m) {
         m.OpenKeypad();
         m.Key('A');
         // Nothing was joined yet, so there is no room to leave and no Ask::Leave, unlike the row
         // above.
         m.Leave();
       },
       Phase::Choosing,
       "",
       {},
       0,
       {}},
      {"a code cut short does not join",
       [](LobbyModel& m) { TypeCode(m, "ABCD234"); },
       Phase::Keypad,
       "Type your friend's code",
       {},
       0,
       {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new model for each row, so no state or pending request carries over.
    LobbyModel m = Fresh();
    r.steps(m);
    EXPECT_EQ(m.phase(), r.phase);
    EXPECT_EQ(m.line(), r.line);
    EXPECT_EQ(m.Rows(), r.rows);
    EXPECT_EQ(m.botsToCome(), r.bots);
    std::vector<Ask> asked;
    // The whole list is compared, so one request too many fails a row just as a missing one does.
    for (const auto& q : m.TakeRequests()) asked.push_back(q.ask);
    EXPECT_EQ(asked, r.asked);
  }
}

TEST(Lobby, TheKeypadTakesOnlyACodesLettersAndAsManyAsACodeHas) {
  game::CodeKeypad k(net::kCodeAlphabet, net::kCodeLength);
  EXPECT_EQ(k.Shown(), "--------");
  // Letters a code never holds (0/O, 1/I, lower case) are no keys.
  for (char c : std::string("0O1Ia z")) EXPECT_FALSE(k.Press(c)) << c;
  EXPECT_EQ(k.entered(), "");
  for (char c : std::string("ABCD2345")) EXPECT_TRUE(k.Press(c));
  EXPECT_TRUE(k.complete());
  // 'Z' is a letter a code may hold. It is refused here only because all eight places are taken.
  EXPECT_FALSE(k.Press('Z'));
  EXPECT_EQ(k.Shown(), "ABCD2345");
  k.Back();
  k.Back();
  EXPECT_EQ(k.Shown(), "ABCD23--");
  EXPECT_FALSE(k.complete());
  k.Clear();
  k.Back();  // nothing to take back
  EXPECT_EQ(k.entered(), "");
  // What the keypad accepts is exactly what the server takes for a code.
  for (char c : net::kCodeAlphabet) EXPECT_TRUE(k.Press(c) || k.complete());
  EXPECT_TRUE(net::ValidCode(k.entered()));
}

TEST(Lobby, TheLobbysMessagesReadBackAndAreParsedStrictly) {
  std::string why;
  // The third person has an empty name: a lobby may carry one, while a Profile with one is refused
  // below.
  net::Lobby l{1, 2, 0, {{3, 7, "Ann"}, {15, 36, "Bob the 2nd"}, {0, 0, ""}}};
  const net::Bytes b = net::Encode(l);
  auto s = net::ParseServer(b.data(), b.size(), why);
  // Stops the test here, as the lines below dereference the result.
  ASSERT_TRUE(s) << why;
  EXPECT_EQ(s->type, net::Type::Lobby);
  EXPECT_EQ(s->lobby.you, 1);
  EXPECT_EQ(s->lobby.mode, 2);
  EXPECT_EQ(s->lobby.people, l.people);
  // Sixteen people with the longest names fit what a client reads.
  net::Lobby full{15, 0, 0, std::vector<net::Person>(16, {1, 2, "ABCDEFGHIJKL"})};
  const net::Bytes fb = net::Encode(full);
  EXPECT_LE(fb.size(), net::kMaxServerMessage);
  EXPECT_TRUE(net::ParseServer(fb.data(), fb.size(), why)) << why;

  auto client = [&](const net::Bytes& m) { return net::ParseClient(m.data(), m.size(), why); };
  auto e = client(net::Encode(net::Enter{"ABCD2345", 9}));
  ASSERT_TRUE(e) << why;
  EXPECT_EQ(e->enter.code, "ABCD2345");
  EXPECT_EQ(e->enter.skin, 9);
  auto p = client(net::Encode(net::Profile{5, "Kiwi88"}));
  ASSERT_TRUE(p) << why;
  EXPECT_EQ(p->profile.name, "Kiwi88");
  EXPECT_EQ(p->profile.flag, 5);
  EXPECT_TRUE(client(net::EncodeChooseMode(2)));

  net::Bytes badTail = net::Encode(net::Profile{5, "Kiwi"});
  badTail.back() = 'x';  // a byte after the name's end
  // Byte 0 is the message type and byte 1 is the receiver's place. With three people the places
  // are 0 to 2, so 3 is the first one outside.
  net::Bytes lobbyPastYou = b;
  lobbyPastYou[1] = 3;
  // What both parsers must turn down. Many rows sit right at a limit, such as mode kModeValues or
  // a lobby one byte short, and server picks which parser reads the row.
  const struct {
    const char* what;
    net::Bytes bytes;
    bool server;
  } refused[] = {
      {"an enter with a code with an O", net::Encode(net::Enter{"ABCDO345", 0}), false},
      {"an enter with skin 16", net::Encode(net::Enter{"ABCD2345", 16}), false},
      {"an enter cut short", {0x05, net::kVersion, 'A'}, false},
      {"a profile with no name", net::Encode(net::Profile{0, ""}), false},
      {"a profile with a name starting blank", net::Encode(net::Profile{0, " Ann"}), false},
      {"a profile with a quote in its name", net::Encode(net::Profile{0, "A\"nn"}), false},
      {"a profile with a byte after the name's end", badTail, false},
      {"a profile with flag 64", net::Encode(net::Profile{64, "Ann"}), false},
      {"a mode past 15", net::EncodeChooseMode(net::kModeValues), false},
      {"a lobby whose receiver is past its people", lobbyPastYou, true},
      {"a lobby of nobody", {0x86, 0, 0, 0, 0}, true},
      {"a lobby one byte short", net::Bytes(b.begin(), b.end() - 1), true},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    // Cleared first, or a reason left by the row before would satisfy the check that this refusal
    // gives one.
    why.clear();
    // The two parsers return different optional types, so each is reduced to a bool before the
    // choice.
    const bool parsed = r.server ? net::ParseServer(r.bytes.data(), r.bytes.size(), why).has_value()
                                 : net::ParseClient(r.bytes.data(), r.bytes.size(), why).has_value();
    EXPECT_FALSE(parsed);
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace

// A player who never chose a name is given one from the list, drawn once and
// kept; a chosen one is never drawn over.
TEST(Lobby, APlayerWithNoNameIsGivenOneDrawnOnceAndKept) {
  // Places in the name list count from 1, and 0 stands for no name, both in saved and in gives.
  // The draws are counted over two calls.
  const struct {
    const char* what;
    int saved;  // 0: no saved name
    int count;
    int gives;
    int draws;
  } rows[] = {
      {"none saved: drawn and kept", 0, 10, 8, 1},  // the draw is 17: 17 % 10 + 1
      {"a chosen name stays", 4, 10, 4, 0},
      {"a saved place past the list's end is drawn again", 11, 10, 8, 1},
      {"no names to draw from", 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fl::Prefs p;
    if (r.saved) p.Set(game::keys::PlayerName, r.saved);
    int draws = 0;
    // Always draws 17, so the place is known beforehand, and counts how often it is asked.
    auto draw = [&] {
      ++draws;
      return 17u;
    };
    EXPECT_EQ(game::SavedNameOrDrawn(p, r.count, draw), r.gives);
    // The second call has to find the place the first one saved: a second draw would show in the
    // count below.
    EXPECT_EQ(game::SavedNameOrDrawn(p, r.count, draw), r.gives) << "asked again, the same";
    EXPECT_EQ(draws, r.draws);
    // With an empty list nothing is drawn or saved, as 17 % 0 has no answer, and the key still
    // reads 0.
    EXPECT_EQ(p.Get(game::keys::PlayerName), r.count ? r.gives : r.saved) << "what is saved";
  }
}
