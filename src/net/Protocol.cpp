/*
 * Turns the protocol's structs into byte messages, parses received bytes back into them, and draws
 * the random values used for room codes and tokens. Encoding goes through Writer, which starts
 * with the type byte and does not check values; the checks sit on the receiving side. ParseClient
 * and ParseServer test the overall size, switch on the type byte, and hand types they do not know
 * to the lobby parsers. Reader does no bounds checking, so each case must settle the length before
 * reading past it. Encoder and parser must keep the same field order, as nothing in the bytes
 * marks a field.
 */
#include "net/Protocol.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace net {

namespace {

// Builds one message: the constructor puts the type byte first, and the fields follow in call
// order. Shifting the low byte out first gives little-endian on any machine, so U16(0x0102)
// appends 02 then 01.
class Writer {
 public:
  explicit Writer(Type t) { out.push_back(static_cast<uint8_t>(t)); }
  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F32(float f) {
    uint32_t v;
    // Copies the bit pattern rather than converting the value, so the float arrives bit for bit.
    // 1.0f is 0x3F800000 and travels as 00 00 80 3F.
    std::memcpy(&v, &f, 4);
    U32(v);
  }
  void Cmd(const Command& c) {
    F32(c.a);
    F32(c.b);
    U8(c.bits);
  }
  Bytes out;
};

// Reads the fields in the order Writer wrote them, moving i_ along. It does not know the message's
// size, so the caller must have compared n with the length its reads will need.
class Reader {
 public:
  explicit Reader(const uint8_t* d) : d_(d) {}
  uint8_t U8() { return d_[i_++]; }
  uint16_t U16() {
    uint16_t v = static_cast<uint16_t>(d_[i_] | d_[i_ + 1] << 8);
    i_ += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = 0;
    // The cast comes before the shift: a uint8_t would be promoted to a signed int, and a high
    // byte shifted by 24 would run into its sign bit.
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(d_[i_ + k]) << (8 * k);
    i_ += 4;
    return v;
  }
  uint64_t U64() {
    uint64_t v = 0;
    // Widening to 64 bits first is essential here, as shifts of 32 and more are undefined on a
    // 32-bit int.
    for (int k = 0; k < 8; ++k) v |= static_cast<uint64_t>(d_[i_ + k]) << (8 * k);
    i_ += 8;
    return v;
  }
  float F32() {
    uint32_t v = U32();
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  Command Cmd() {
    Command c;
    // Separate statements fix the order of the reads, a, then b, then bits, to match Writer::Cmd.
    // Together they take 4 + 4 + 1 = 9 bytes, which is kCommandBytes.
    c.a = F32();
    c.b = F32();
    c.bits = U8();
    return c;
  }

 private:
  const uint8_t* d_;
  size_t i_ = 1;  // past the type byte; lengths are checked before reading
};

std::optional<ClientMessage> Fail(std::string& why, std::string reason) {
  why = std::move(reason);
  return std::nullopt;
}

}  // namespace

bool ValidCode(std::string_view code) {
  if (code.size() != kCodeLength) return false;
  for (char c : code)
    if (kCodeAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

// Both parsers apply this to each command they read. NaN and infinities are refused, both numbers
// must lie within -1.01 to 1.01, and a bit outside the three known ones, such as 0x08, refuses the
// command.
bool ValidCommand(const Command& c) {
  return std::isfinite(c.a) && std::isfinite(c.b) && std::fabs(c.a) <= kCommandLimit &&
         std::fabs(c.b) <= kCommandLimit && (c.bits & ~kCommandBits) == 0;
}

namespace {

// Bytes from the system's cryptographic source.
void Entropy(uint8_t* raw, size_t size) {
#ifdef __EMSCRIPTEN__
  // The page's crypto.getRandomValues, behind getentropy.
  if (getentropy(raw, size) != 0) throw std::runtime_error(std::string("getentropy failed: ") + std::strerror(errno));
#else
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so the loop asks for the rest until the buffer
  // is full.
  while (got < size) {
    ssize_t n = getrandom(raw + got, size - got, 0);
    // A signal interrupted the call before it gave any bytes; that is no failure, so it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // Zero is treated as an error too, as it would otherwise loop without progress. Throwing means
    // no caller goes on with a partly filled buffer.
    if (n <= 0) throw std::runtime_error(std::string("getrandom failed: ") + std::strerror(errno));
    got += static_cast<size_t>(n);
  }
#endif
}

}  // namespace

std::string NewRoomCode() {
  uint8_t raw[kCodeLength];
  Entropy(raw, sizeof raw);
  // 32 symbols: the low five bits of each byte are uniform.
  std::string code;
  // The mask gives 0 to 31, so the alphabet must keep exactly 32 symbols. Eight of the 256 byte
  // values lead to each one; 71 & 31 is 7, which picks '9'.
  for (uint8_t b : raw) code.push_back(kCodeAlphabet[b & 31]);
  return code;
}

uint32_t RandomWord() {
  uint8_t raw[4];
  Entropy(raw, sizeof raw);
  return static_cast<uint32_t>(raw[0]) | static_cast<uint32_t>(raw[1]) << 8 | static_cast<uint32_t>(raw[2]) << 16 |
         static_cast<uint32_t>(raw[3]) << 24;
}

Token NewToken() {
  Token t;
  Entropy(t.data(), t.size());
  return t;
}

bool SameToken(const Token& a, const Token& b) {
  uint8_t differ = 0;
  // Collects the differing bits of all the bytes with no early exit; once a bit is set, later
  // equal bytes cannot clear it.
  for (size_t i = 0; i < kTokenBytes; ++i) differ = static_cast<uint8_t>(differ | (a[i] ^ b[i]));
  return differ == 0;
}

// The switch has no default, so a compiler can warn when a new Refusal lacks its text. Values
// outside the enum, which ParseServer lets through, reach the return at the end.
const char* RefusalText(Refusal why) {
  switch (why) {
    case Refusal::BadMessage:
      return "it sent a message the server does not take";
    case Refusal::RoomFull:
      return "the room is full";
    case Refusal::MatchRunning:
      return "the room's match is running";
    case Refusal::TooMany:
      return "too many rooms or connections from this address";
    case Refusal::TooSlow:
      return "it did not read what the server sent";
    case Refusal::Silent:
      return "it said nothing for too long";
    case Refusal::NotHost:
      return "only the host may do that";
    case Refusal::NoRoom:
      return "the room does not exist (any more)";
  }
  return "a reason this version does not know";
}

Bytes Encode(const Join& j) {
  Writer w(Type::Join);
  w.U8(kVersion);
  for (int i = 0; i < kCodeLength; ++i) w.U8(i < static_cast<int>(j.code.size()) ? static_cast<uint8_t>(j.code[i]) : 0);
  w.U8(j.mode);
  w.U8(j.seats);
  w.U8(j.skin);
  return w.out;
}
Bytes EncodeStart() { return Writer(Type::Start).out; }
Bytes Encode(const CommandMsg& m) {
  Writer w(Type::Command);
  w.U32(m.frame);
  for (const Command& c : m.commands) w.Cmd(c);
  return w.out;
}
Bytes Encode(const HashMsg& m) {
  Writer w(Type::Hash);
  w.U32(m.frame);
  w.U64(m.hash);
  return w.out;
}
Bytes Encode(const Welcome& m) {
  Writer w(Type::Welcome);
  w.U8(m.seat);
  w.U8(m.host ? 1 : 0);
  return w.out;
}
Bytes Encode(const Begin& m) {
  Writer w(Type::Begin);
  w.U64(m.seed);
  w.U8(m.mode);
  w.U8(m.inputDelay);
  w.U8(m.you);
  w.U8(m.running ? 1 : 0);
  w.U8(static_cast<uint8_t>(m.skins.size()));
  for (uint8_t s : m.skins) w.U8(s);
  return w.out;
}
Bytes Encode(const BundleMsg& m) {
  Writer w(Type::Bundle);
  w.U32(m.frame);
  w.U16(m.gone);
  // The count comes from the first frame alone, so both frames must hold the same number of
  // commands. For three people the receiver expects 8 + 2 * 9 * 3 = 62 bytes.
  w.U8(static_cast<uint8_t>(m.commands[0].size()));
  for (const auto& frame : m.commands)
    for (const Command& c : frame) w.Cmd(c);
  return w.out;
}

std::array<Bundle, kFramesPerMessage> BundleMsg::Frames() const {
  std::array<Bundle, kFramesPerMessage> out;
  // The message for frame 7 yields bundles 7 and 8, each with its own commands and the same gone
  // mask.
  for (uint32_t k = 0; k < kFramesPerMessage; ++k) out[k] = {frame + k, gone, commands[k]};
  return out;
}
Bytes Encode(const Desync& m) {
  Writer w(Type::Desync);
  w.U32(m.frame);
  w.U16(m.seats);
  return w.out;
}
Bytes Encode(const Claim& m) {
  Writer w(Type::Claim);
  for (uint8_t b : m.token) w.U8(b);
  w.U32(m.held);
  return w.out;
}
Bytes Encode(const LogHash& m) {
  Writer w(Type::LogHash);
  w.U32(m.frame);
  w.U64(m.hash);
  return w.out;
}
Bytes Encode(Refusal r) {
  Writer w(Type::Refused);
  w.U8(static_cast<uint8_t>(r));
  return w.out;
}

// Checks run in an order that makes each read possible: overall size, type, exact length, then
// values. On a refusal the partly filled message is dropped and only `why` goes back.
std::optional<ClientMessage> ParseClient(const uint8_t* d, size_t n, std::string& why) {
  if (n == 0) return Fail(why, "empty message");
  if (n > kMaxClientMessage) return Fail(why, "message of " + std::to_string(n) + " bytes");
  ClientMessage m;
  m.type = static_cast<Type>(d[0]);
  Reader r(d);
  switch (m.type) {
    case Type::Join: {
      if (n != 1 + 1 + kCodeLength + 3) return Fail(why, "join of the wrong length");
      if (r.U8() != kVersion) return Fail(why, "join of another protocol version");
      for (int i = 0; i < kCodeLength; ++i) m.join.code.push_back(static_cast<char>(r.U8()));
      if (!ValidCode(m.join.code)) return Fail(why, "join with a malformed room code");
      m.join.mode = r.U8();
      m.join.seats = r.U8();
      m.join.skin = r.U8();
      if (m.join.mode >= kModeValues) return Fail(why, "join with an unknown mode");
      // Zero passes on purpose: it means that the host starts the match.
      if (m.join.seats > kMaxSeats) return Fail(why, "join asking for more than 16 seats");
      if (m.join.skin >= 16) return Fail(why, "join with an unknown skin");
      return m;
    }
    case Type::Start:
      if (n != 1) return Fail(why, "start of the wrong length");
      return m;
    case Type::Command:
      // The command is the longest client message, 1 + 4 + 2 * 9 = 23 bytes, so the upper limit
      // serves as its exact length.
      if (n != kMaxClientMessage) return Fail(why, "command of the wrong length");
      m.command.frame = r.U32();
      if (m.command.frame % 2 != 1) return Fail(why, "command for an even first frame");
      for (Command& c : m.command.commands) {
        c = r.Cmd();
        if (!ValidCommand(c)) return Fail(why, "command out of range");
      }
      return m;
    case Type::Hash:
      if (n != 13) return Fail(why, "hash of the wrong length");
      m.hash.frame = r.U32();
      m.hash.hash = r.U64();
      // Frame 0 needs its own test because 0 % 60 is 0 as well; 60 and 120 pass, 61 does not.
      if (m.hash.frame == 0 || m.hash.frame % kHashEvery != 0) return Fail(why, "hash for a frame that is not hashed");
      return m;
    case Type::Claim:
      if (n != 1 + kTokenBytes + 4) return Fail(why, "claim of the wrong length");
      // Any 16 bytes are accepted as a token here; comparing it with a known one is a separate
      // step, SameToken.
      for (uint8_t& b : m.claim.token) b = r.U8();
      m.claim.held = r.U32();
      return m;
    default:
      return ParseLobbyClient(d, n, why);
  }
}

std::optional<ServerMessage> ParseServer(const uint8_t* d, size_t n, std::string& why) {
  auto fail = [&](std::string reason) -> std::optional<ServerMessage> {
    why = std::move(reason);
    return std::nullopt;
  };
  if (n == 0 || n > kMaxServerMessage) return fail("message of " + std::to_string(n) + " bytes");
  ServerMessage m;
  m.type = static_cast<Type>(d[0]);
  Reader r(d);
  switch (m.type) {
    case Type::Welcome:
      if (n != 3) return fail("welcome of the wrong length");
      m.welcome.seat = r.U8();
      // Looks at the raw byte before Reader consumes it, since the `!= 0` below would turn a 2
      // into true.
      if (d[2] > 1) return fail("welcome with a host flag other than 0 or 1");
      m.welcome.host = r.U8() != 0;
      if (m.welcome.seat >= kMaxSeats) return fail("welcome to a seat past 16");
      return m;
    case Type::Begin: {
      // The fixed part, up to and including the count of people, is 14 bytes and must be present
      // before the count can be read. The full length is checked once that is known.
      if (n < 14) return fail("begin too short");
      m.begin.seed = r.U64();
      m.begin.mode = r.U8();
      m.begin.inputDelay = r.U8();
      m.begin.you = r.U8();
      const uint8_t running = r.U8();
      if (running > 1) return fail("begin with a running flag other than 0 or 1");
      m.begin.running = running != 0;
      const uint8_t people = r.U8();
      if (people == 0 || people > kMaxSeats || n != 14u + people) return fail("begin with a bad seat count");
      // kNoSeat is 255 and lies past any count, so it is let through separately for a device that
      // only watches.
      if (m.begin.you >= people && m.begin.you != kNoSeat) return fail("begin with a seat past the people in it");
      if (m.begin.mode >= kModeValues) return fail("begin with an unknown mode");
      for (int i = 0; i < people; ++i) {
        m.begin.skins.push_back(r.U8());
        if (m.begin.skins.back() >= 16) return fail("begin with an unknown skin");
      }
      return m;
    }
    case Type::Bundle: {
      if (n < 8) return fail("bundle too short");
      m.bundle.frame = r.U32();
      m.bundle.gone = r.U16();
      const uint8_t people = r.U8();
      // With the count read, the exact length guarantees that the loops below stay within the
      // message. The number of commands per frame is then the same for both frames.
      if (people == 0 || people > kMaxSeats || n != 8u + kFramesPerMessage * kCommandBytes * people)
        return fail("bundle with a bad seat count");
      if (m.bundle.frame % 2 != 1) return fail("bundle for an even first frame");
      for (auto& frame : m.bundle.commands)
        for (int i = 0; i < people; ++i) {
          frame.push_back(r.Cmd());
          if (!ValidCommand(frame.back())) return fail("bundle with a command out of range");
        }
      return m;
    }
    case Type::Desync:
      if (n != 7) return fail("desync of the wrong length");
      m.desync.frame = r.U32();
      m.desync.seats = r.U16();
      return m;
    case Type::LogHash:
      if (n != 13) return fail("log hash of the wrong length");
      m.logHash.frame = r.U32();
      m.logHash.hash = r.U64();
      if (m.logHash.frame == 0 || m.logHash.frame % kHashEvery != 0)
        return fail("log hash for a frame that is not hashed");
      return m;
    case Type::Refused:
      if (n != 2) return fail("refusal of the wrong length");
      // Any byte is taken, without a range check, so a refusal number this build does not know
      // still arrives as a refusal; RefusalText has a sentence for it.
      m.refusal = static_cast<Refusal>(r.U8());
      return m;
    default:
      return ParseLobbyServer(d, n, why);
  }
}

}  // namespace net
