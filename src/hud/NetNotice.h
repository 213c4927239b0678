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
  // This device's player is out and its camera watches `who`: said
  // whenever nothing else is, on to the results.
  void Watching(const std::string& who);
  // One frame of the match has run.
  void Frame();

  // Empty: nothing shown.
  const std::string& text() const { return text_.empty() ? watching_ : text_; }
  bool lost() const { return lost_; }

 private:
  std::string text_;
  std::string watching_;
  int left_ = 0;     // frames until the line goes
  int leftNow_ = 0;  // people said to have left since the last frame ran
  bool lost_ = false;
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
  void Watching(const std::string& who) {
    line.Watching(who);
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
