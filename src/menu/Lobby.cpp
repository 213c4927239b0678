/*
 * Runs the lobby as a state machine that two sides drive. The player's calls check the phase, move
 * it on and queue a request where the server must hear of it; the caller collects these with
 * TakeRequests. Roster, Refused and Lost bring the server's answers back and settle the phase.
 * Most calls made in the wrong phase are dropped silently, so a late tap or message changes
 * nothing.
 */
#include "menu/Lobby.h"

#include <algorithm>
#include <cstdint>

#include "match/Match.h"

namespace game {

bool CodeKeypad::Press(char key) {
  if (complete() || alphabet_.find(key) == std::string_view::npos) return false;
  entered_.push_back(key);
  return true;
}

std::string CodeKeypad::Shown() const {
  std::string s = entered_;
  // With a length of 4 and "AB" typed this gives "AB--". The max matters because a negative count
  // cast to size_t would be enormous.
  s.append(static_cast<size_t>(std::max(0, length_ - static_cast<int>(entered_.size()))), '-');
  return s;
}

void LobbyModel::Host(const std::string& newCode) {
  if (phase_ != Phase::Choosing && phase_ != Phase::Failed) return;
  code_ = newCode;
  phase_ = Phase::Connecting;
  line_ = "Opening room...";
  Push({Ask::Host, newCode, mode_});
}

void LobbyModel::OpenKeypad() {
  if (phase_ != Phase::Choosing && phase_ != Phase::Failed) return;
  keypad.Clear();
  phase_ = Phase::Keypad;
  line_ = "Type your friend's code";
}

void LobbyModel::JoinTyped() {
  if (phase_ != Phase::Keypad || !keypad.complete()) return;
  code_ = keypad.entered();
  phase_ = Phase::Connecting;
  line_ = "Joining " + code_ + "...";
  Push({Ask::Join, code_, 0});
}

void LobbyModel::ChooseMode(int mode) {
  if (phase_ != Phase::Hosting && phase_ != Phase::Choosing) return;
  mode_ = mode;
  // Before a room exists the choice is only remembered; Host sends it along with the new code.
  if (phase_ == Phase::Hosting) Push({Ask::Mode, code_, mode});
}

void LobbyModel::Play() {
  if (phase_ != Phase::Hosting) return;
  phase_ = Phase::Starting;
  line_ = "Starting...";
  Push({Ask::Start, code_, mode_});
}

void LobbyModel::Leave() {
  // Read before the phase is reset below. Leaving from Starting queues no Leave request.
  const bool connected = phase_ == Phase::Connecting || phase_ == Phase::Hosting || phase_ == Phase::Joined;
  phase_ = Phase::Choosing;
  people_.clear();
  you_ = -1;
  line_.clear();
  if (connected) Push({Ask::Leave, code_, 0});
}

void LobbyModel::Roster(int you, int mode, std::vector<LobbyPerson> people) {
  // A roster still on its way when the player leaves must not pull them back into the room, nor
  // may one undo Starting.
  if (phase_ != Phase::Connecting && phase_ != Phase::Hosting && phase_ != Phase::Joined) return;
  // Taken before the phase is overwritten, as it alone tells a guest promoted to host from someone
  // who has just opened the room.
  const bool wasGuest = phase_ == Phase::Joined;
  people_ = std::move(people);
  you_ = you;
  mode_ = mode;
  if (you == 0) {
    phase_ = Phase::Hosting;
    // The server hands the room to the next in line when its host goes.
    line_ = wasGuest ? "The host left: you host now" : "Share the code, then tap PLAY";
  } else {
    phase_ = Phase::Joined;
    line_ = "Waiting for the host to start";
  }
}

int PersonFlag(int chosen, int seat, int count) {
  if (count <= 0) return -1;
  if (chosen >= 0 && chosen < count) return chosen;
  // A multiplicative hash of the seat: neighbouring seats far apart.
  uint32_t h = (static_cast<uint32_t>(seat) + 1) * 2654435761u;
  // Mixes the high half into the low bits, which the remainder depends on most when count is a
  // power of two. With 8 flags, seat 0 gets flag 6 and seat 1 gets flag 4.
  h ^= h >> 16;
  return static_cast<int>(h % static_cast<uint32_t>(count));
}

std::string RefusalLine(LobbyModel::Refusal why, const std::string& code) {
  using R = LobbyModel::Refusal;
  switch (why) {
    case R::NoRoom:
      return "No room " + code + ": check the code";
    case R::Full:
      return "Room " + code + " is full";
    case R::Running:
      return "Room " + code + " is playing: try after its match";
    case R::TooMany:
      return "Too many rooms or devices from this network: try again later";
    case R::TooSlow:
      return "This device fell too far behind: check the connection";
    case R::Silent:
      return "This device said nothing for too long: the server let it go";
    case R::BadMessage:
      return "The server could not read this device: is the game up to date?";
    case R::NotHost:
      return "Only the room's host can do that";
    case R::Other:
      break;
  }
  return "The server turned this device away";
}

void LobbyModel::Refused(Refusal why) {
  people_.clear();
  you_ = -1;
  // Built from the code that was asked for, which stays in code_ when the keypad is cleared below.
  line_ = RefusalLine(why, code_);
  // A code that found no room can be typed again at once.
  if (why == Refusal::NoRoom || why == Refusal::Full || why == Refusal::Running) {
    keypad.Clear();
    phase_ = Phase::Keypad;
  } else {
    phase_ = Phase::Failed;
  }
}

void LobbyModel::Lost() {
  // Once the match is starting, losing the lobby's connection is no failure to show; while
  // choosing or typing there is no room to lose.
  if (phase_ == Phase::Choosing || phase_ == Phase::Keypad || phase_ == Phase::Starting) return;
  phase_ = Phase::Failed;
  people_.clear();
  you_ = -1;
  line_ = "Lost the server: check the connection";
}

std::vector<std::string> LobbyModel::Rows() const {
  std::vector<std::string> rows;
  for (size_t i = 0; i < people_.size(); ++i) {
    std::string name = PersonCalled(people_[i].name, i);
    // The first person is the host, the same rule by which Roster treats place 0 as hosting.
    if (i == 0) name += " (host)";
    if (static_cast<int>(i) == you_) name += " - you";
    rows.push_back(name);
  }
  return rows;
}

std::vector<LobbyModel::Request> LobbyModel::TakeRequests() {
  std::vector<Request> r;
  // The swap leaves the queue empty, so each request is handed out once.
  r.swap(requests_);
  return r;
}

}  // namespace game
