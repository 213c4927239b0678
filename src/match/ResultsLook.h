// How the results screen looks for the way the match went: a headline over
// the card for a first place, another top-three finish or a loss, the card's
// band in gold or slate, and the scene's celebration on a win. It changes
// no text the match controller writes and no reward.
#pragma once

#include <functional>

#include "match/BattleController.h"
#include "platform/behaviour.h"
#include "platform/ui.h"

namespace game {

class ResultsLook : public fl::Behaviour {
 public:
  fl::Ref<BattleController> controller;
  fl::ObjectRef firstBanner, topBanner, loseBanner;
  fl::Ref<fl::Image> band;
  // The shade behind the card: lighter for a win, so the winner shows.
  fl::Ref<fl::Image> shade;
  float winShadeAlpha = 0.5f;
  float loseShadeAlpha = 0.45f;  // a loss too: the arena stays in view, dimmed
  // On a win the card waits a moment, so the winner is seen first, then
  // fades in over the results; its buttons and texts work meanwhile.
  fl::Ref<fl::CanvasGroup> card;
  float winHold = 1.2f, cardFade = 0.4f;
  fl::Color winColour{1, 0.79f, 0.18f, 1}, loseColour{0.45f, 0.5f, 0.62f, 1};
  std::function<void()> onWin;  // confetti and the like, set by the scene

  void Frame() override;

 private:
  bool shown_ = false;
  bool holding_ = false;
  float since_ = 0;
};

}  // namespace game
