#include "match/ResultsLook.h"

namespace game {

void ResultsLook::Frame() {
  if (shown_ || !BattleController::hasEnded || !BC) return;
  shown_ = true;
  const bool win = BC->won;
  if (firstBanner) firstBanner->SetActive(win && BC->playerRank == 1);
  if (topBanner) topBanner->SetActive(win && BC->playerRank != 1);
  if (loseBanner) loseBanner->SetActive(!win);
  if (band) band->color = win ? winColour : loseColour;
  if (shade && win) shade->color.a = winShadeAlpha;
  if (win && onWin) onWin();
}

}  // namespace game
