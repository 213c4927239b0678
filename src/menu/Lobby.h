// Playing with friends: the lobby as the player sees it. Hosting opens a
// room with a fresh code to share; joining takes a friend's code on a
// keypad. Who is in the room comes from the room server; the empty seats of
// the match are bots to come. The model knows no network: the program feeds
// it what the server said and carries out what the player asked.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace game {

// The code keypad: only the letters a code can hold, as many as a code has.
class CodeKeypad {
 public:
  CodeKeypad(std::string_view alphabet, int length) : alphabet_(alphabet), length_(length) {}
  // False (nothing entered) for a key that is not one of the code's, or
  // once the code is whole.
  bool Press(char key);
  void Back() {
    if (!entered_.empty()) entered_.pop_back();
  }
  void Clear() { entered_.clear(); }
  const std::string& entered() const { return entered_; }
  bool complete() const { return static_cast<int>(entered_.size()) == length_; }
  std::string_view alphabet() const { return alphabet_; }
  int length() const { return length_; }
  // What the code field shows: the letters so far, a mark for each to come.
  std::string Shown() const;

 private:
  std::string_view alphabet_;
  int length_;
  std::string entered_;
};

struct LobbyPerson {
  std::string name;  // empty: not told yet
  int skin = 0, flag = 0;
  bool operator==(const LobbyPerson&) const = default;
};

class LobbyModel {
 public:
  enum class Phase {
    Choosing,    // HOST or JOIN
    Keypad,      // typing a friend's code
    Connecting,  // asked the server, no answer yet
    Hosting,     // in the room as its host: the code to share, PLAY
    Joined,      // in a friend's room: waiting for the host's PLAY
    Starting,    // the match begins
    Failed,      // the server is gone: the line says so
  };
  // Why the server turned this device away: a join, or later.
  enum class Refusal { NoRoom, Full, Running, TooMany, TooSlow, Silent, BadMessage, NotHost, Other };
  // What the player asked for, for the program to carry out.
  enum class Ask { Host, Join, Start, Mode, Leave };
  struct Request {
    Ask ask;
    std::string code;  // Host: the room's new code; Join: the code typed
    int mode = 0;
  };

  LobbyModel(std::string_view alphabet, int codeLength, int seats) : keypad(alphabet, codeLength), seats_(seats) {}

  // The player.
  void Host(const std::string& newCode);
  void OpenKeypad();
  void Key(char key) {
    if (phase_ == Phase::Keypad) keypad.Press(key);
  }
  void JoinTyped();
  void ChooseMode(int mode);
  void Play();
  void Leave();

  // The room server.
  void Roster(int you, int mode, std::vector<LobbyPerson> people);
  void Refused(Refusal why);
  void Lost();
  void Began() { phase_ = Phase::Starting; }

  Phase phase() const { return phase_; }
  const std::string& code() const { return code_; }
  // One line under the title: what is going on, or what went wrong.
  const std::string& line() const { return line_; }
  bool hosting() const { return phase_ == Phase::Hosting; }
  int mode() const { return mode_; }
  const std::vector<LobbyPerson>& people() const { return people_; }
  int you() const { return you_; }
  // The lobby's rows: each person, the host first; and the seats left to
  // bots once the match starts.
  std::vector<std::string> Rows() const;
  int botsToCome() const { return people_.empty() ? 0 : std::max(0, seats_ - static_cast<int>(people_.size())); }
  // Who this player is to the others: chosen on the HOST/JOIN screen.
  LobbyPerson me;
  // What the player asked since the last call.
  std::vector<Request> TakeRequests();

  CodeKeypad keypad;

 private:
  void Push(Request r) { requests_.push_back(std::move(r)); }
  Phase phase_ = Phase::Choosing;
  std::string code_, line_;
  std::vector<LobbyPerson> people_;
  int you_ = -1, mode_ = 0, seats_;
  std::vector<Request> requests_;
};

// The flag a person shows, of `count`: the one they chose, else (never
// chosen: a number past the last flag) one drawn from their seat, the same
// on every device, so that those who never chose are not all alike.
int PersonFlag(int chosen, int seat, int count);

// What the player is told when the server turns this device away from room
// `code`: why, and what to do about it.
std::string RefusalLine(LobbyModel::Refusal why, const std::string& code);

}  // namespace game
