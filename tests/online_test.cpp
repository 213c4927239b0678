// Online play from the inside: the protocol's strict parsing, room codes,
// the rules of a match with several people, the online options and the
// recorded bundles.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/LobbyRun.h"
#include "app/Options.h"
#include "content/Modes.h"
#include "content/Tuning.h"
#include "match/Match.h"
#include "net/Frames.h"
#include "net/Protocol.h"

namespace {

using net::Bytes;

// Hands the whole buffer to the client parser. A caller that passes why has its string replaced on
// success as well as on refusal, so a reason from an earlier call cannot linger there.
std::optional<net::ClientMessage> Client(const Bytes& b, std::string* why = nullptr) {
  std::string w;
  auto m = net::ParseClient(b.data(), b.size(), w);
  if (why) *why = w;
  return m;
}

TEST(Protocol, EveryMessageReadsBackAsItWasWritten) {
  net::Join j{"ABCD2345", 2, 4, 15};
  auto m = Client(net::Encode(j));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->join.code, "ABCD2345");
  EXPECT_EQ(m->join.mode, 2);
  EXPECT_EQ(m->join.seats, 4);
  EXPECT_EQ(m->join.skin, 15);

  net::CommandMsg c{77, {net::Command{-1.f, 0.25f, 5}, net::Command{0.5f, 1.f, 2}}};
  m = Client(net::Encode(c));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->command.frame, 77u);
  EXPECT_EQ(m->command.commands, c.commands);

  net::BundleMsg b{1235, 0x5, {}};
  b.commands[0] = {{0.5f, -0.5f, 1}, {0, 0, 0}, {1.f, 1.f, 7}};
  b.commands[1] = {{0.25f, -0.5f, 3}, {0, 1, 0}, {-1.f, 1.f, 4}};
  std::string why;
  const Bytes bytes = net::Encode(b);
  auto s = net::ParseServer(bytes.data(), bytes.size(), why);
  ASSERT_TRUE(s) << why;
  EXPECT_EQ(s->bundle.frame, 1235u);
  EXPECT_EQ(s->bundle.gone, 0x5);
  EXPECT_EQ(s->bundle.commands, b.commands);
  // The simulation takes it a frame at a time, the gone mask from the first.
  const auto frames = s->bundle.Frames();
  EXPECT_EQ(frames[0].frame, 1235u);
  EXPECT_EQ(frames[1].frame, 1236u);
  EXPECT_EQ(frames[1].commands, b.commands[1]);
  EXPECT_EQ(frames[1].gone, 0x5);

  net::Begin begin{(1ull << 62) + 3, 1, 4, 2, {0, 3, 15}};
  const Bytes bb = net::Encode(begin);
  s = net::ParseServer(bb.data(), bb.size(), why);
  ASSERT_TRUE(s) << why;
  EXPECT_EQ(s->begin.seed, begin.seed);
  EXPECT_EQ(s->begin.you, 2);
  EXPECT_FALSE(s->begin.running);
  EXPECT_EQ(s->begin.skins, begin.skins);
  // A device that watches a running match: no seat, and the log follows.
  const Bytes watch = net::Encode(net::Begin{7, 0, 4, net::kNoSeat, {1, 2}, true});
  s = net::ParseServer(watch.data(), watch.size(), why);
  ASSERT_TRUE(s) << why;
  EXPECT_EQ(s->begin.you, net::kNoSeat);
  EXPECT_TRUE(s->begin.running);

  net::Claim claim{net::NewToken(), 4321};
  m = Client(net::Encode(claim));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->claim.token, claim.token);
  EXPECT_EQ(m->claim.held, 4321u);
  const Bytes lh = net::Encode(net::LogHash{600, 0x1234567890abcdefull});
  s = net::ParseServer(lh.data(), lh.size(), why);
  ASSERT_TRUE(s) << why;
  EXPECT_EQ(s->logHash.frame, 600u);
  EXPECT_EQ(s->logHash.hash, 0x1234567890abcdefull);
}

// Tokens: drawn fresh each time, and compared whole (a token that differs
// in its last byte only is as different as one that differs in its first).
TEST(Protocol, SeatTokens) {
  const net::Token a = net::NewToken(), b = net::NewToken();
  EXPECT_NE(a, b);
  EXPECT_TRUE(net::SameToken(a, a));
  for (size_t i : {size_t{0}, net::kTokenBytes / 2, net::kTokenBytes - 1}) {
    net::Token c = a;
    c[i] ^= 1;
    EXPECT_FALSE(net::SameToken(a, c)) << "byte " << i;
  }
}

TEST(Protocol, WhatAClientMaySendIsParsedStrictly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Bytes join = net::Encode(net::Join{"ABCD2345", 0, 0, 0});
  Bytes longer = net::Encode(net::CommandMsg{1, {}});
  net::BundleMsg evenBundle{2, 0, {}};
  evenBundle.commands = {std::vector<net::Command>(1), std::vector<net::Command>(1)};
  longer.push_back(0);  // a seat byte: there is no such field
  Bytes oldVersion = join;
  oldVersion[1] = 9;
  const Bytes claim = net::Encode(net::Claim{});
  const struct {
    const char* what;
    Bytes bytes;
  } refused[] = {
      {"nothing", {}},
      {"an unknown type", {0x42}},
      {"a command cut short", {0x03, 1, 0, 0, 0}},
      {"one frame's command alone", Bytes(longer.begin(), longer.begin() + 14)},
      {"a command pair starting on an even frame", net::Encode(net::CommandMsg{2, {}})},
      {"a command with a seat byte", longer},
      {"a start with a payload", {0x02, 0}},
      {"another protocol version", oldVersion},
      {"a code with an O", net::Encode(net::Join{"ABCDO345", 0, 0, 0})},
      {"a code with a 1", net::Encode(net::Join{"ABCD1345", 0, 0, 0})},
      {"a lower-case code", net::Encode(net::Join{"abcd2345", 0, 0, 0})},
      {"a mode past 15", net::Encode(net::Join{"ABCD2345", net::kModeValues, 0, 0})},
      {"seventeen seats", net::Encode(net::Join{"ABCD2345", 0, 17, 0})},
      {"a skin past 15", net::Encode(net::Join{"ABCD2345", 0, 0, 16})},
      {"a NaN steer", net::Encode(net::CommandMsg{1, {net::Command{nan, 0, 0}}})},
      {"an infinite throttle", net::Encode(net::CommandMsg{1, {net::Command{0, inf, 0}}})},
      {"a steer of 2 in the second frame", net::Encode(net::CommandMsg{1, {net::Command{}, net::Command{2.f, 0, 0}}})},
      {"an unknown bit", net::Encode(net::CommandMsg{1, {net::Command{0, 0, 8}}})},
      {"a hash between seconds", net::Encode(net::HashMsg{61, 1})},
      {"a hash of frame 0", net::Encode(net::HashMsg{0, 1})},
      {"a huge message", Bytes(4096, 0x03)},
      {"a bundle (server to client only)", net::Encode(evenBundle)},
      {"a claim cut short", Bytes(claim.begin(), claim.end() - 1)},
  };
  for (const auto& r : refused) {
    std::string why;
    EXPECT_FALSE(Client(r.bytes, &why)) << r.what;
    EXPECT_FALSE(why.empty()) << r.what << ": a refusal says why";
  }
  EXPECT_TRUE(Client(net::Encode(net::CommandMsg{1, {net::Command{1.f, -1.f, 7}, net::Command{-1.f, 1.f, 0}}})));
  std::string why;
  EXPECT_FALSE(net::ParseServer(net::Encode(evenBundle).data(), net::Encode(evenBundle).size(), why))
      << "a bundle pair starting on an even frame";
  EXPECT_TRUE(Client(net::EncodeStart()));
  // A begin whose seat is past its people (other than the watcher's mark),
  // and a log hash of a frame that is never hashed.
  for (const Bytes& bad : {net::Encode(net::Begin{1, 0, 4, 3, {1, 2}, true}), net::Encode(net::LogHash{61, 1})})
    EXPECT_FALSE(net::ParseServer(bad.data(), bad.size(), why));
}

// ------------------------------------------------------------ WebSocket frames

// A client's frame: masked (with a key that changes every byte), final unless told.
Bytes ClientFrame(uint8_t op, const Bytes& payload, bool fin = true) {
  // The top bit marks the last frame of a message and the low bits hold the opcode: a final binary
  // frame starts 0x82, a fragment to be continued 0x02.
  Bytes f{static_cast<uint8_t>((fin ? 0x80 : 0) | op)};
  // Lengths up to 125 fit beside the mask bit 0x80; from 126 on, the marker 126 is followed by two
  // bytes, high one first. A payload of 126 gives 0xfe, 0x00, 0x7e. Payloads must stay under 65536
  // here, as the eight-byte form is not written.
  if (payload.size() < 126) {
    f.push_back(static_cast<uint8_t>(0x80 | payload.size()));
  } else {
    f.push_back(0x80 | 126);
    f.push_back(static_cast<uint8_t>(payload.size() >> 8));
    f.push_back(static_cast<uint8_t>(payload.size()));
  }
  const uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
  f.insert(f.end(), mask, mask + 4);
  // The key starts again at its first byte in each frame. A continuation after a fragment of 5
  // bytes therefore begins with mask[0], not with mask[1] where the fragment stopped.
  for (size_t i = 0; i < payload.size(); ++i) f.push_back(payload[i] ^ mask[i % 4]);
  return f;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

using Got = net::ws::Reader::Got;
// One thing the reader reported, with its payload at that moment. The defaulted comparison lets
// whole lists be compared at once.
struct Read {
  Got got;
  Bytes payload;
  bool operator==(const Read&) const = default;
};

// Everything a reader makes of `stream` when it comes `chunk` bytes at a time.
std::vector<Read> ReadAll(const Bytes& stream, size_t chunk, size_t max = net::kMaxClientMessage) {
  // The reader lives across all chunks because it remembers a half-received message; the bytes it
  // has not yet used are kept here, in the buffer below.
  net::ws::Reader reader(max);
  std::vector<Read> out;
  Bytes in;
  // The chunk must be at least 1 or the loop would not advance. The last chunk is cut to what is
  // left of the stream.
  for (size_t at = 0; at < stream.size(); at += chunk) {
    in.insert(in.end(), stream.begin() + static_cast<long>(at),
              stream.begin() + static_cast<long>(std::min(stream.size(), at + chunk)));
    // One chunk can hold several frames, so read until Nothing. When the whole stream comes as one
    // chunk there is no later pass, so Nothing must mean that no complete frame is left, even just
    // after a fragment.
    for (;;) {
      size_t used = 0;
      std::string why;
      const Got got = reader.Next(in.data(), in.size(), used, why);
      EXPECT_LE(used, in.size());
      // Used bytes go before the result is looked at, since the reader may take bytes without
      // having anything to report yet.
      in.erase(in.begin(), in.begin() + static_cast<long>(used));
      if (got == Got::Nothing) break;
      out.push_back({got, reader.payload()});
      // Reading ends at a refusal, so it is the last entry in the list; the tests on bad frames
      // rely on that.
      if (got == Got::Bad || got == Got::TooBig) {
        EXPECT_FALSE(why.empty());
        return out;
      }
    }
  }
  return out;
}

TEST(Frames, AClientsFramesReadTheSameHoweverTheBytesCome) {
  const Bytes join = net::Encode(net::Join{"ABCD2345", 2, 4, 15});
  const Bytes command = net::Encode(net::CommandMsg{77, {}});
  // Two messages, a ping between them, and one message in fragments with a
  // pong inside it.
  const Bytes stream = Cat(
      {ClientFrame(net::ws::kBinary, join), ClientFrame(net::ws::kPing, {9, 8}), ClientFrame(net::ws::kBinary, command),
       ClientFrame(net::ws::kBinary, Bytes(command.begin(), command.begin() + 5), false),
       ClientFrame(net::ws::kPong, {}), ClientFrame(net::ws::kContinuation, Bytes(command.begin() + 5, command.end())),
       ClientFrame(net::ws::kClose, {0x03, 0xe8})});
  const std::vector<Read> want = {{Got::Message, join}, {Got::Ping, {9, 8}},     {Got::Message, command},
                                  {Got::Pong, {}},      {Got::Message, command}, {Got::Close, {0x03, 0xe8}}};
  for (size_t chunk : {stream.size(), size_t{1}, size_t{7}}) EXPECT_EQ(ReadAll(stream, chunk), want) << chunk;
}

TEST(Frames, ABadOrOversizedFrameIsRefusedBeforeItsPayloadIsHeld) {
  const Bytes ok = ClientFrame(net::ws::kBinary, {1, 2, 3});
  // Only its header is sent: the frame's first 8 bytes.
  const Bytes overBy1 = ClientFrame(net::ws::kBinary, Bytes(net::kMaxClientMessage + 1, 0));
  auto with = [](Bytes f, size_t at, uint8_t value) {
    f[at] = value;
    return f;
  };
  struct Case {
    const char* what;
    Bytes stream;
    Got got;
  };
  const Case cases[] = {
      {"unmasked", with(ok, 1, 3), Got::Bad},
      {"an extension bit", with(ok, 0, 0xc2), Got::Bad},
      {"an unknown opcode", with(ok, 0, 0x83), Got::Bad},
      {"a fragmented ping", ClientFrame(net::ws::kPing, {1}, false), Got::Bad},
      {"a ping of 126 bytes", ClientFrame(net::ws::kPing, Bytes(126, 0)), Got::Bad},
      {"a close of one byte", ClientFrame(net::ws::kClose, {3}), Got::Bad},
      {"a continuation first", ClientFrame(net::ws::kContinuation, {1}), Got::Bad},
      {"a message inside a fragmented one",
       Cat({ClientFrame(net::ws::kBinary, {1}, false), ClientFrame(net::ws::kBinary, {2})}), Got::Bad},
      {"a short length written long", {0x82, 0x80 | 126, 0, 5, 0, 0, 0, 0, 1, 2, 3, 4, 5}, Got::Bad},
      // Only the header has come: refused already.
      {"a header of 100000 bytes", {0x82, 0x80 | 127, 0, 0, 0, 0, 0, 1, 0x86, 0xa0}, Got::TooBig},
      {"one byte over", Bytes(overBy1.begin(), overBy1.begin() + 8), Got::TooBig},
      {"fragments together over",
       Cat({ClientFrame(net::ws::kBinary, Bytes(net::kMaxClientMessage, 0), false),
            ClientFrame(net::ws::kContinuation, {1})}),
       Got::TooBig},
  };
  for (const Case& c : cases) {
    const std::vector<Read> got = ReadAll(c.stream, c.stream.size());
    ASSERT_FALSE(got.empty()) << c.what;
    EXPECT_EQ(got.back().got, c.got) << c.what;
  }
  // At the limit exactly, a message is fine.
  EXPECT_EQ(ReadAll(ClientFrame(net::ws::kBinary, Bytes(net::kMaxClientMessage, 7)), 3).at(0).got, Got::Message);
}

TEST(Frames, TheServersFramesCarryTheirLengthInTheShortestForm) {
  struct Case {
    size_t size;
    Bytes head;
  };
  // 125 is the last size that fits in the second byte, 126 the first to need two more, and 70000
  // (0x11170) needs the eight-byte form. 0x0128 is 296, so this row has to change along with
  // kMaxServerMessage.
  const Case cases[] = {{0, {0x82, 0}},
                        {125, {0x82, 125}},
                        {126, {0x82, 126, 0, 126}},
                        {net::kMaxServerMessage, {0x82, 126, 0x01, 0x28}},
                        {70000, {0x82, 127, 0, 0, 0, 0, 0, 1, 0x11, 0x70}}};
  for (const Case& c : cases) {
    const Bytes payload(c.size, 0xab);
    const Bytes f = net::ws::Frame(payload);
    // The size has to be right before the frame is cut at the header's length: in a shorter one,
    // the iterators below would run past the end.
    ASSERT_EQ(f.size(), c.head.size() + c.size) << c.size;
    EXPECT_EQ(Bytes(f.begin(), f.begin() + static_cast<long>(c.head.size())), c.head) << c.size;
    EXPECT_EQ(Bytes(f.begin() + static_cast<long>(c.head.size()), f.end()), payload) << c.size;
  }
}

TEST(Protocol, RoomCodesAreFortyBitsOfUnmistakableSymbols) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string code = net::NewRoomCode();
    EXPECT_TRUE(net::ValidCode(code)) << code;
    EXPECT_EQ(code.find_first_of("01OI"), std::string::npos) << code;
    seen.insert(code);
  }
  // Eight symbols of five bits each make the 40. Among 200 codes there are 19900 pairs, so a
  // chance repeat comes about once in 55 million runs.
  EXPECT_EQ(seen.size(), 200u) << "40 bits do not repeat in 200 draws";
  EXPECT_EQ(net::kCodeAlphabet.size(), 32u);
}

// The page checks a room link's code itself and says what a code is made
// of: its alphabet is the protocol's, and so is what it says of it.
TEST(Protocol, ThePageKnowsACodeAsTheProtocolDoes) {
  std::string page;
  std::FILE* f = std::fopen(FLOORLESS_TESTS_DIR "/../src/platform/web/index.html", "rb");
  ASSERT_TRUE(f);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) page.append(buf, n);
  std::fclose(f);
  const std::string alphabet = "CODE_ALPHABET = '" + std::string(net::kCodeAlphabet) +
                               "', CODE_LENGTH = " + std::to_string(net::kCodeLength) + ";";
  EXPECT_NE(page.find(alphabet), std::string::npos) << "the page's code alphabet is not " << net::kCodeAlphabet;
  std::string said;  // "the digits 2 to 9 and the letters A to Z but I and O"
  for (char c = '2'; c <= '9'; ++c) said += c;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (c != 'I' && c != 'O') said += c;
  EXPECT_EQ(said, net::kCodeAlphabet);
  EXPECT_NE(page.find("the digits 2 to 9 and the letters A to Z but I and O"), std::string::npos);
}

// Several people in one match: it waits for every person, and a person who
// leaves no longer holds it open.
TEST(OnlineRules, TheMatchWaitsForEveryPerson) {
  game::Match m(std::make_unique<game::BattleRules>());
  int ended = 0;
  m.on.ended = [&] { ++ended; };
  // The first to join gets seat 0. The local player takes seat 1 here, so a rule that took seat 0
  // for the local one would fail.
  m.Join("p1", false, true);
  m.StartCountdown();
  const game::Seat local = m.Join("p2", true, true);
  const game::Seat p3 = m.Join("p3", false, true);
  for (int i = 0; i < 5; ++i) m.Join("bot");
  m.Go();
  m.Out(local);
  EXPECT_FALSE(m.hasEnded()) << "the local player out, two people still in";
  m.Out(0);
  EXPECT_FALSE(m.hasEnded());
  // Five bots and p3 itself, now a bot, are still playing; the match ends because no person is
  // left in it, not because one player remains.
  m.TurnBot(p3);
  EXPECT_TRUE(m.hasEnded()) << "the last person left: nobody to wait for";
  // The callback fires once, though the match had three chances to end.
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(m.LocalOutcome(content::tuning::Rewards).place, 8) << "first out of eight: placed last, where it went out";
}

TEST(OnlineRules, AFinishedPersonWaitsForTheOthersInARace) {
  game::Match m(std::make_unique<game::RaceRules>());
  m.Join("p1", true, true);
  m.StartCountdown();
  m.Join("p2", false, true);
  m.Join("bot");
  m.Go();
  m.Finished(0);
  EXPECT_FALSE(m.hasEnded());
  // The bot has not finished either, but it is not waited for: once p2 is out, the one person left
  // has already finished.
  m.Out(1);
  EXPECT_TRUE(m.hasEnded());
  EXPECT_EQ(m.LocalOutcome(content::tuning::Rewards).place, 1);
}

// The race's time limit is the match's own rule: with people still running it
// ends them all at once, the clock wound alike on every device, and every
// person's place comes from the distances reported, the same on each.
TEST(OnlineRules, ARaceWithPeopleStillRunningEndsAtItsLimitPlacedByDistance) {
  game::Match m(content::SpecOf(content::Mode::Race).rules());
  m.Join("Ann", true, true);
  m.StartCountdown();
  m.Join("Ben", false, true);
  m.Join("bot");
  m.Go();
  m.ToGo(0, 40);
  m.ToGo(1, 25);
  m.ToGo(2, 60);
  int frames = 0;
  while (!m.hasEnded() && frames < 60 * 120) {
    m.Advance(1.f / 60);
    ++frames;
  }
  EXPECT_TRUE(m.hasEnded()) << "nobody done, the limit ends it";
  EXPECT_NEAR(frames / 60.f, content::tuning::RaceTimeLimit, 0.05f);
  const std::vector<game::PersonPlace> people = m.PeopleByPlace();
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].name, "Ben");
  EXPECT_EQ(people[0].place, 1);
  EXPECT_EQ(people[1].place, 2);
  EXPECT_EQ(m.LocalOutcome(content::tuning::Rewards).place, 2);
}

TEST(OnlineOptions, RefusedWithOneLine) {
  const struct {
    std::vector<const char*> args;
    const char* says;
  } rows[] = {
      {{"--server", "http://127.0.0.1:9"}, "ws://HOST:PORT"},
      {{"--server", "ws://127.0.0.1"}, "ws://HOST:PORT"},
      {{"--server", "ws://127.0.0.1:99999"}, "ws://HOST:PORT"},
      {{"--server", "ws://127.0.0.1:9", "--room", "ABCDO234"}, "no 0, O, 1 or I"},
      {{"--server", "ws://127.0.0.1:9", "--seats", "17"}, "1 to 16"},
      {{"--room", "ABCD2345"}, "needs --server"},
      {{"--seats", "2"}, "needs --server"},
      {{"--server", "ws://127.0.0.1:9", "--replay", "x.rec"}, "--replay"},
      {{"--friends-screen", "--headless"}, "--friends-screen opens the friends screen: it needs a window"},
      {{"--friends-screen", "--server", "ws://127.0.0.1:9"}, "no --server"},
  };
  for (const auto& r : rows) {
    std::vector<const char*> argv{"floorless"};
    argv.insert(argv.end(), r.args.begin(), r.args.end());
    app::Options o;
    std::string error;
    EXPECT_FALSE(app::ParseOptions(static_cast<int>(argv.size()), argv.data(), o, error)) << r.says;
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
  }
  app::Options o;
  std::string error;
  const char* ok[] = {"floorless", "--server", "ws://localhost:8080/", "--room", "abcd2345", "--seats", "4"};
  ASSERT_TRUE(app::ParseOptions(7, ok, o, error)) << error;
  EXPECT_EQ(o.room, "ABCD2345") << "typed in lower case, read in upper";
}

// The page address a room's link is shared under: the one given, else the
// page beside the room server, on the address a phone on the network reaches.
TEST(OnlineOptions, TheShareLinkNamesAnAddressPhonesReach) {
  const struct {
    const char *shareLink, *friends, *lan, *shared;
  } rows[] = {
      {"", "ws://127.0.0.1:8765", "192.168.1.20", "http://192.168.1.20:8080/"},
      {"", "ws://localhost:8765", "192.168.1.20", "http://192.168.1.20:8080/"},
      {"", "ws://[::1]:8765", "10.0.0.3", "http://10.0.0.3:8080/"},
      {"", "ws://127.0.0.1:8765", "", "http://127.0.0.1:8080/"},  // no network: this machine only
      {"", "ws://10.0.0.7:8765", "192.168.1.20", "http://10.0.0.7:8080/"},
      {"", "ws://[fd00::7]:8765", "192.168.1.20", "http://[fd00::7]:8080/"},
      {"https://party.example/play/", "ws://127.0.0.1:8765", "192.168.1.20", "https://party.example/play/"},
  };
  for (const auto& r : rows) EXPECT_EQ(app::ShareBase(r.shareLink, r.friends, r.lan), r.shared) << r.friends;
}

TEST(OnlineRecording, BundlesReadBackAsWrittenAndBadOnesAreRefused) {
  net::Bundle b{5, 2, {{0.1f, -0.3333333f, 1}, {1.f, 0, 6}}};
  // The first frame's bundle: a recording holds every frame's from the first.
  std::string text = "seed 3\nmode car\n" + app::PeopleLine(4, {1, 2}) + "\n" + app::BundleLine(1, b) + "\n1 end\n";
  app::Script s;
  std::string error;
  ASSERT_TRUE(app::ParseScript(text, "r.rec", s, error)) << error;
  ASSERT_TRUE(s.online);
  EXPECT_EQ(s.inputDelay, 4);
  EXPECT_EQ(s.skins, (std::vector<uint8_t>{1, 2}));
  ASSERT_EQ(s.bundles.count(1), 1u);
  EXPECT_EQ(s.bundles[1].commands, b.commands) << "floats written to read back exactly";
  EXPECT_EQ(s.bundles[1].gone, 2);

  const char* bad[] = {
      "5 bundle 0 0 0 1\n",                        // before the people line
      "people 4 1 2\n5 bundle 0 0 0 1\n",          // one person's worth for two
      "people 4 1 2\n5 bundle 0 0 0 1 nan 0 0\n",  // not a number
      "people 4 1 2\n5 bundle 0 0 0 1 3 0 0\n",    // out of range
      "people 4 1 2\n5 bundle 0 0 0 9 0 0 0\n",    // an unknown bit
      "people 4 16\n",                             // no such skin
  };
  for (const char* t : bad) {
    app::Script r;
    EXPECT_FALSE(app::ParseScript(t, "r.rec", r, error)) << t;
  }
}

}  // namespace
