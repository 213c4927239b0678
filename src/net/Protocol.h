// The online match protocol: small binary WebSocket messages, the same for
// the native client, a browser page and the server. Every message is one
// binary frame whose first byte is its type; each type has a fixed length
// (a start and a bundle a fixed length for their seat count), numbers are
// little-endian, and a message of any other length or with any value out of
// range is refused whole. Nothing here knows the game: a command is two
// numbers and three bits whose meaning belongs to the mode.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

inline constexpr uint8_t kVersion = 3;
inline constexpr int kMaxSeats = 16;   // people and bots together
inline constexpr int kCodeLength = 8;  // 8 symbols of 5 bits: 40 bits
// Room codes are typed by people: no 0/O or 1/I to mix up.
inline constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
// Commands and bundles travel two frames to a message, frames 2k+1 and
// 2k+2 together: half the messages (and the server's system calls) of one
// a frame, for at most a frame more of input delay.
inline constexpr uint32_t kFramesPerMessage = 2;
inline constexpr size_t kCommandBytes = 9;                                              // a, b, bits
inline constexpr size_t kMaxClientMessage = 1 + 4 + kFramesPerMessage * kCommandBytes;  // the longest a client may send
inline constexpr int kNameLength = 12;  // a person's name in the lobby, bytes
inline constexpr int kFlags = 64;       // flag numbers 0..63 (the game has fewer)
// The longest a server sends: a bundle, or a lobby of 16 people.
inline constexpr size_t kMaxServerMessage =
    std::max<size_t>(8 + kFramesPerMessage * kCommandBytes * kMaxSeats, 5 + (2 + kNameLength) * kMaxSeats);
inline constexpr int kHashEvery = 60;  // frames between state hashes: a second
// Mode values 0..15 may travel: the protocol carries a mode as the game's
// own number, and which numbers name a mode is the game's table, not the
// server's (a client told of one it lacks says so and leaves).
inline constexpr int kModeValues = 16;

enum class Type : uint8_t {
  // client -> server
  Join = 0x01,     // version, room code, mode, seats to start at, skin
  Start = 0x02,    // the host starts the match now
  Command = 0x03,  // frame F (odd), the sender's commands for F and F+1
  Hash = 0x04,     // frame, hash of the simulation after that frame
  // client -> server, the lobby (see below)
  Enter = 0x05,       // version, room code, skin: a room that exists, or refused
  Profile = 0x06,     // flag, name: who this person is, before or after joining
  ChooseMode = 0x07,  // mode: the host's choice, in the lobby
  Claim = 0x08,       // this device's seat token, and the frame it holds the match through
  // server -> client
  Welcome = 0x81,  // your place in the room so far, whether you host
  Begin = 0x82,    // seed, mode, input delay, your seat, one skin per person
  Bundle = 0x83,   // frame F (odd), seats gone, every person's command for F, then for F+1
  Desync = 0x84,   // frame, the seats whose hash disagreed with the first
  Refused = 0x85,  // why the server refuses or drops this connection
  Lobby = 0x86,    // you, mode, seats wanted, and who is in: skin, flag, name each
  LogHash = 0x87,  // frame, the hash every device agreed on there: in a running match's log
};

// One person's command for one frame. For a runner a = steer x, b = steer
// y, bit 0 run, bit 1 stop; for a car a = steer, b = throttle, bit 0 held,
// bit 1 jump, bit 2 touching. Bit 1 is an edge (this frame only): the
// server never repeats it.
struct Command {
  float a = 0, b = 0;
  uint8_t bits = 0;
  bool operator==(const Command&) const = default;
};
inline constexpr uint8_t kHoldBit = 0x01;   // a runner runs, a car's stick is held
inline constexpr uint8_t kEdgeBit = 0x02;   // a runner stops, a car jumps
inline constexpr uint8_t kTouchBit = 0x04;  // a car's stick is touched
inline constexpr uint8_t kCommandBits = kHoldBit | kEdgeBit | kTouchBit;
inline constexpr float kCommandLimit = 1.01f;  // |a|, |b| at most this (rounding above 1)

enum class Refusal : uint8_t {
  BadMessage = 1,  // a message that does not parse, or a command out of range
  RoomFull = 2,
  MatchRunning = 3,
  TooMany = 4,  // too many rooms or connections from one address
  TooSlow = 5,  // the connection did not read what it was sent
  Silent = 6,   // no command for too long
  NotHost = 7,  // a start from someone else
  NoRoom = 8,   // an enter to a room that does not exist
};
// What a refusal means, in words (for a line on stderr or the screen).
const char* RefusalText(Refusal why);

struct Join {
  std::string code;   // kCodeLength symbols of kCodeAlphabet
  uint8_t mode = 0;   // 0 battle, 1 race, 2 car (the host's counts)
  uint8_t seats = 0;  // start once this many people are in (0: the host starts)
  uint8_t skin = 0;   // 0..15
};
// The first frame of the message that carries `frame`: the odd one.
inline constexpr uint32_t FirstOfMessage(uint32_t frame) { return frame - (frame + 1) % 2; }

struct CommandMsg {
  uint32_t frame = 0;  // the first of the two, odd
  std::array<Command, kFramesPerMessage> commands;
};
struct HashMsg {
  uint32_t frame = 0;
  uint64_t hash = 0;
};
struct Welcome {
  uint8_t seat = 0;
  bool host = false;
};
inline constexpr uint8_t kNoSeat = 0xff;  // a Begin to a device that watches
struct Begin {
  uint64_t seed = 0;
  uint8_t mode = 0;
  uint8_t inputDelay = 0;
  uint8_t you = 0;             // the receiver's seat, final from here on (kNoSeat: it watches)
  std::vector<uint8_t> skins;  // one per person, seat 0 first
  bool running = false;        // the match is under way: its log from the start follows
};
// A seat's claim: drawn by the device when it joins a room (128 bits from
// the system's random source), kept with its saved progress, and shown to
// the server before a join or an enter; with it, a device whose connection
// dropped takes its seat back. `held` is the last frame whose bundle the
// device already holds (0: none), so only the rest of the log comes.
inline constexpr size_t kTokenBytes = 16;
using Token = std::array<uint8_t, kTokenBytes>;
struct Claim {
  Token token{};
  uint32_t held = 0;
};
// Equal in time independent of where they differ: a peer cannot learn a
// token byte by byte from how fast a wrong one is turned away.
bool SameToken(const Token& a, const Token& b);
Token NewToken();
// A hash the room's devices agreed on, in the log a device catching up is sent.
struct LogHash {
  uint32_t frame = 0;
  uint64_t hash = 0;
};
// One frame's bundle, as the simulation (and a recording) takes it.
struct Bundle {
  uint32_t frame = 0;
  // Seats that are bots from their first bundle with the bit on; a bit
  // that clears again is the person back in its seat from that frame.
  uint16_t gone = 0;
  std::vector<Command> commands;  // one per person, seat 0 first
};
// Two frames' bundles as they travel: frames F (odd) and F+1, one gone mask
// (a seat announced gone is a bot from F).
struct BundleMsg {
  uint32_t frame = 0;
  uint16_t gone = 0;
  std::array<std::vector<Command>, kFramesPerMessage> commands;  // per frame: one per person
  std::array<Bundle, kFramesPerMessage> Frames() const;
};
struct Desync {
  uint32_t frame = 0;
  uint16_t seats = 0;
};

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Join&);
Bytes EncodeStart();
Bytes Encode(const CommandMsg&);
Bytes Encode(const HashMsg&);
Bytes Encode(const Welcome&);
Bytes Encode(const Begin&);
Bytes Encode(const BundleMsg&);
Bytes Encode(const Desync&);
Bytes Encode(Refusal);
Bytes Encode(const Claim&);
Bytes Encode(const LogHash&);

// What a client may send, parsed strictly: the message, or none (with the
// reason in `why`) for anything else.
struct Enter {
  std::string code;
  uint8_t skin = 0;
};
struct Profile {
  uint8_t flag = 0;
  std::string name;  // 1..kNameLength of kNameChars, not starting with a blank
};
struct Person {
  uint8_t skin = 0, flag = 0;
  std::string name;  // empty: no profile came
  bool operator==(const Person&) const = default;
};
struct Lobby {
  uint8_t you = 0;  // the receiver's place; 0 hosts
  uint8_t mode = 0;
  uint8_t seatsWanted = 0;     // the match starts by itself at this many (0: at the host's start)
  std::vector<Person> people;  // in seat order, the host first
};

struct ClientMessage {
  Type type = Type::Start;
  Join join;
  Enter enter;
  Profile profile;
  uint8_t mode = 0;
  CommandMsg command;
  HashMsg hash;
  Claim claim;
};
std::optional<ClientMessage> ParseClient(const uint8_t* data, size_t size, std::string& why);

struct ServerMessage {
  Type type = Type::Welcome;
  Welcome welcome;
  Begin begin;
  BundleMsg bundle;
  Desync desync;
  Refusal refusal = Refusal::BadMessage;
  Lobby lobby;
  LogHash logHash;
};
std::optional<ServerMessage> ParseServer(const uint8_t* data, size_t size, std::string& why);

// The lobby's messages (src/net/Lobby.cpp): a room entered by its code, a
// person's name and flag, the host's mode, and who is in the room.
inline constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -_.";
bool ValidName(std::string_view name);
Bytes Encode(const Enter&);
Bytes Encode(const Profile&);
Bytes EncodeChooseMode(uint8_t mode);
Bytes Encode(const Lobby&);
// The lobby's types, after ParseClient and ParseServer found the type byte
// is not one of theirs: the message, or none with the reason.
std::optional<ClientMessage> ParseLobbyClient(const uint8_t* data, size_t size, std::string& why);
std::optional<ServerMessage> ParseLobbyServer(const uint8_t* data, size_t size, std::string& why);

bool ValidCode(std::string_view code);
bool ValidCommand(const Command& c);
// A fresh room code from the system's cryptographic source (getrandom).
std::string NewRoomCode();
// 32 bits from the same source, for what a device draws once for itself.
uint32_t RandomWord();

// FNV-1a, 64 bits: the state hash's mixing.
struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void Add(const void* data, size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  template <class T>
  void Add(const T& v) {
    Add(&v, sizeof v);
  }
};

}  // namespace net
