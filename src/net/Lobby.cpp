// The lobby's messages: entering a room by its code (never creating one),
// a person's name and flag, the host's mode, and the room's list of people.
// Fixed lengths as the rest of the protocol; names are zero-padded.
#include <string>

#include "net/Protocol.h"

namespace net {

namespace {

constexpr size_t kEnterLength = 1 + 1 + kCodeLength + 1;
constexpr size_t kProfileLength = 1 + 1 + kNameLength;
// A person's record is 2 + 12 = 14 bytes, so a lobby of 16 takes 5 + 14 * 16 = 229 bytes.
constexpr size_t kPersonLength = 2 + kNameLength;

// Appends exactly kNameLength bytes whatever the name's size, because the parsers find fields by
// fixed offsets. "Ann" becomes three letters and nine zeros; a name longer than 12 bytes is cut at
// 12.
void PutName(Bytes& out, const std::string& name) {
  for (int i = 0; i < kNameLength; ++i)
    out.push_back(i < static_cast<int>(name.size()) ? static_cast<uint8_t>(name[i]) : 0);
}

// A zero-padded name: its characters up to the first zero, nothing but
// zeros after it. False for anything else.
bool GetName(const uint8_t* d, std::string& name) {
  name.clear();
  int i = 0;
  for (; i < kNameLength && d[i] != 0; ++i) name.push_back(static_cast<char>(d[i]));
  // Goes on from the i where the first loop stopped, so a letter after a zero refuses the field.
  // Each accepted name thus has a single encoding.
  for (; i < kNameLength; ++i)
    if (d[i] != 0) return false;
  // Twelve zeros succeed with an empty name. Whether empty is allowed is left to the caller: a
  // profile refuses it, a lobby's person may have it.
  return true;
}

// M appears only in the return type and cannot be deduced, so callers spell it out. Setting `why`
// and returning the empty optional in one call keeps each refusal a single return statement.
template <class M>
std::optional<M> No(std::string& why, std::string reason) {
  why = std::move(reason);
  return std::nullopt;
}

}  // namespace

bool ValidName(std::string_view name) {
  // The empty test has to come first, since front() needs at least one character. A blank is in
  // kNameChars, so only this line keeps it from leading; "Al B" passes and " Al" does not.
  if (name.empty() || name.size() > static_cast<size_t>(kNameLength) || name.front() == ' ') return false;
  for (char c : name)
    if (kNameChars.find(c) == std::string_view::npos) return false;
  return true;
}

Bytes Encode(const Enter& m) {
  Bytes out{static_cast<uint8_t>(Type::Enter), kVersion};
  // A short code is padded with zeros to hold the message at 11 bytes. Zero is not in
  // kCodeAlphabet, so ParseLobbyClient refuses such a message.
  for (int i = 0; i < kCodeLength; ++i)
    out.push_back(i < static_cast<int>(m.code.size()) ? static_cast<uint8_t>(m.code[i]) : 0);
  out.push_back(m.skin);
  return out;
}

Bytes Encode(const Profile& m) {
  Bytes out{static_cast<uint8_t>(Type::Profile), m.flag};
  PutName(out, m.name);
  return out;
}

Bytes EncodeChooseMode(uint8_t mode) { return {static_cast<uint8_t>(Type::ChooseMode), mode}; }

Bytes Encode(const Lobby& m) {
  // The count travels in one byte and ParseLobbyServer takes only 1 to 16, so `people` must hold
  // that many for the message to be accepted.
  Bytes out{static_cast<uint8_t>(Type::Lobby), m.you, m.mode, m.seatsWanted, static_cast<uint8_t>(m.people.size())};
  for (const Person& p : m.people) {
    out.push_back(p.skin);
    out.push_back(p.flag);
    PutName(out, p.name);
  }
  return out;
}

// Reads d[0] before any length test, so n must be at least 1; ParseClient has made sure of that.
// Each case then compares the exact length before it touches a later byte.
std::optional<ClientMessage> ParseLobbyClient(const uint8_t* d, size_t n, std::string& why) {
  ClientMessage m;
  m.type = static_cast<Type>(d[0]);
  switch (m.type) {
    case Type::Enter:
      if (n != kEnterLength) return No<ClientMessage>(why, "enter of the wrong length");
      if (d[1] != kVersion) return No<ClientMessage>(why, "enter of another protocol version");
      // The explicit length copies all eight bytes, zeros included, where a plain C string would
      // stop at the first zero. ValidCode then sees the whole field.
      m.enter.code.assign(reinterpret_cast<const char*>(d + 2), kCodeLength);
      if (!ValidCode(m.enter.code)) return No<ClientMessage>(why, "enter with a malformed room code");
      m.enter.skin = d[2 + kCodeLength];
      if (m.enter.skin >= 16) return No<ClientMessage>(why, "enter with an unknown skin");
      return m;
    case Type::Profile:
      if (n != kProfileLength) return No<ClientMessage>(why, "profile of the wrong length");
      m.profile.flag = d[1];
      if (m.profile.flag >= kFlags) return No<ClientMessage>(why, "profile with an unknown flag");
      // GetName must run first because it fills the name that ValidName then checks.
      if (!GetName(d + 2, m.profile.name) || !ValidName(m.profile.name))
        return No<ClientMessage>(why, "profile with a name that is not one");
      return m;
    case Type::ChooseMode:
      if (n != 2) return No<ClientMessage>(why, "mode choice of the wrong length");
      m.mode = d[1];
      if (m.mode >= kModeValues) return No<ClientMessage>(why, "mode choice of an unknown mode");
      return m;
    default:
      return No<ClientMessage>(why, "unknown message type " + std::to_string(d[0]));
  }
}

std::optional<ServerMessage> ParseLobbyServer(const uint8_t* d, size_t n, std::string& why) {
  ServerMessage m;
  m.type = static_cast<Type>(d[0]);
  if (m.type != Type::Lobby) return No<ServerMessage>(why, "unknown message type " + std::to_string(d[0]));
  if (n < 5) return No<ServerMessage>(why, "lobby too short");
  m.lobby.you = d[1];
  m.lobby.mode = d[2];
  m.lobby.seatsWanted = d[3];
  const uint8_t people = d[4];
  // The exact length is what keeps the loop below within the buffer: three people need 5 + 14 * 3
  // = 47 bytes, and one more or less is refused.
  if (people == 0 || people > kMaxSeats || n != 5 + kPersonLength * people)
    return No<ServerMessage>(why, "lobby with a bad count of people");
  if (m.lobby.you >= people) return No<ServerMessage>(why, "lobby with a place past the people in it");
  if (m.lobby.mode >= kModeValues) return No<ServerMessage>(why, "lobby with an unknown mode");
  if (m.lobby.seatsWanted > kMaxSeats) return No<ServerMessage>(why, "lobby asking for more than 16 seats");
  for (int i = 0; i < people; ++i) {
    // Records follow the five header bytes back to back; the person at i = 2 starts at 5 + 14 * 2
    // = 33.
    const uint8_t* p = d + 5 + kPersonLength * static_cast<size_t>(i);
    Person person{p[0], p[1], {}};
    if (person.skin >= 16 || person.flag >= kFlags) return No<ServerMessage>(why, "lobby with an unknown skin or flag");
    // Unlike in a profile, an empty name is accepted here: it stands for a person whose profile
    // has not come.
    if (!GetName(p + 2, person.name) || (!person.name.empty() && !ValidName(person.name)))
      return No<ServerMessage>(why, "lobby with a name that is not one");
    m.lobby.people.push_back(std::move(person));
  }
  return m;
}

}  // namespace net
