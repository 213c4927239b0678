// What the player sees of the network in an online match: one short line
// under the match's pills when a person left (a bot plays on for them) or
// when this device's frames come late, gone after a fixed count of frames.
// A lost connection stays said, on to the results. Once the player is out,
// whom the camera watches stands on the line between those. The line is this
// device's own screen: nothing here feeds the simulation.
#pragma once

#include <string>

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace game {

// The line itself, without a screen: what it says after what happened.
class NetLine {
 public:
  int showFrames = 180;  // frames a line stays up
  int lateFrames = 6;    // later than this is a slow connection

  // The person `who` left the match; `you`: this device's own seat.
  void Left(const std::string& who, bool you);
  // The frame about to run came (or still waits) `frames` late.
  void Late(int frames);
  // The room is gone: the others play on as bots here.
  void Lost();
  // The person `who` took its seat back from the bot; `you`: this device.
  void Back(const std::string& who, bool you);
  // The connection dropped and this device tries again: said until it is
  // back (or lost), over anything but a lost connection.
  void Reconnecting(bool trying);
  // This device runs `seconds` behind the room, catching up (0: not).
  void Behind(int seconds);
  // This device's player is out and its camera watches `who`: said
  // whenever nothing else is, on to the results.
  // `out`: this device's own player is out (else it has no seat and watches).
  void Watching(const std::string& who, bool out = true);
  // One frame of the match has run.
  void Frame();

  // Empty: nothing shown.
  const std::string& text() const { return !text_.empty() ? text_ : !behind_.empty() ? behind_ : watching_; }
  bool lost() const { return lost_; }

 private:
  std::string text_;
  std::string watching_;
  int left_ = 0;     // frames until the line goes
  int leftNow_ = 0;  // people said to have left since the last frame ran
  bool lost_ = false, reconnecting_ = false;
  std::string behind_;
  void Say(std::string text);
};

class NetNotice : public fl::Behaviour {
 public:
  NetLine line;
  fl::ObjectRef pill;             // the line's backing, shown while it says something
  fl::Ref<fl::Text> text;         // the line
  fl::Ref<fl::Text> resultsLine;  // on the results: why the others were bots

  void Left(const std::string& who, bool you) {
    line.Left(who, you);
    Show();
  }
  void Late(int frames) {
    line.Late(frames);
    Show();
  }
  void Lost() {
    line.Lost();
    Show();
  }
  void Back(const std::string& who, bool you) {
    line.Back(who, you);
    Show();
  }
  void Reconnecting(bool trying) {
    line.Reconnecting(trying);
    Show();
  }
  void Behind(int seconds) {
    line.Behind(seconds);
    Show();
  }
  void Watching(const std::string& who, bool out = true) {
    line.Watching(who, out);
    Show();
  }
  void Frame() override {
    line.Frame();
    Show();
  }

 private:
  // Puts the line on the screen; called as soon as it changes, since a
  // device waiting for its frames runs none and still draws.
  void Show();
};

}  // namespace game
