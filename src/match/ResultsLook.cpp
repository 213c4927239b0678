/*
 * Polls the match controller each frame and, on the first one that finds the match ended, sets the
 * result's look once; a win also starts the card's fade, which later frames carry on.
 */
#include "match/ResultsLook.h"

#include "platform/engine.h"

namespace game {

void ResultsLook::Frame() {
  if (holding_ && card) {
    since_ += fl::E().time.deltaTime;
    // With the defaults, alpha is 0 up to 1.2 s, 0.5 at 1.4 s and 1 at 1.6 s, which ends the hold.
    card->alpha = fl::Clamp01((since_ - winHold) / cardFade);
    holding_ = card->alpha < 1;
  }
  if (shown_ || !controller || !controller->hasEnded()) return;
  shown_ = true;
  const bool win = controller->won;
  const bool seated = controller->playerRank > 0;  // else a spectated match: nobody's headline
  if (firstBanner) firstBanner->SetActive(win && controller->playerRank == 1);
  if (topBanner) topBanner->SetActive(win && controller->playerRank != 1);
  if (loseBanner) loseBanner->SetActive(!win && seated);
  if (band) band->color = win ? winColour : loseColour;
  if (shade) shade->color.a = win ? winShadeAlpha : loseShadeAlpha;
  if (win && onWin) onWin();
  holding_ = win;
  if (holding_ && card) card->alpha = 0;
}

}  // namespace game
