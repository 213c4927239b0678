#include "hud/NetNotice.h"

namespace game {

void NetLine::Say(std::string text) {
  if (reconnecting_) return;  // said until it is over
  text_ = std::move(text);
  left_ = showFrames;
}

void NetLine::Left(const std::string& who, bool you) {
  if (lost_) return;  // everyone else turns bot at once then: the one line says it
  if (++leftNow_ > 1) Say(std::to_string(leftNow_) + " people left: bots play on");
  else Say(you ? "Dropped: a bot plays for you" : who + " left: a bot plays on");
}

void NetLine::Late(int frames) {
  if (!lost_ && !reconnecting_ && frames > lateFrames) Say("Slow connection");
}

void NetLine::Lost() {
  text_ = "Connection lost: bots play on";
  lost_ = true;
  reconnecting_ = false;
}

void NetLine::Back(const std::string& who, bool you) {
  if (lost_) return;
  if (you) reconnecting_ = false;
  Say(you ? "Back in" : who + " is back");
}

void NetLine::Reconnecting(bool trying) {
  if (lost_ || trying == reconnecting_) return;
  reconnecting_ = trying;
  if (trying) text_ = "Reconnecting\u2026";
  else Say("Reconnected");
}

void NetLine::Behind(int seconds) {
  behind_ = seconds > 0 ? "Catching up: " + std::to_string(seconds) + " s behind" : "";
}

void NetLine::Watching(const std::string& who, bool out) {
  watching_ = (out ? "You're out: watching " : "Watching ") + who;
}

void NetLine::Frame() {
  leftNow_ = 0;
  if (lost_ || reconnecting_ || text_.empty()) return;
  // Up for the frame it was said in and showFrames - 1 more.
  if (left_ == 0) text_.clear();
  else --left_;
}

void NetNotice::Show() {
  const bool on = !line.text().empty();
  // The text is set only when it changes: every setting is traced.
  if (text && text->text() != line.text()) text->SetText(line.text());
  if (pill && pill->activeSelf() != on) pill->SetActive(on);
  if (line.lost() && resultsLine && resultsLine->text().empty())
    resultsLine->SetText("Connection lost: the others played on as bots");
}

}  // namespace game
