/*
 * Compares the match with what was last drawn and touches texts and colours only where something
 * changed.
 */
#include "hud/LayerHud.h"

namespace game {

void LayerHud::Frame() {
  if (!match) return;
  // A count is not -1, so a new entry gets its text on the first pass.
  shown_.resize(counts.size(), -1);
  for (size_t i = 0; i < counts.size(); ++i) {
    const int n = match->leftOn(static_cast<int>(i));
    if (!counts[i] || n == shown_[i]) continue;
    shown_[i] = n;
    counts[i]->SetText((i < captions.size() ? captions[i] + " " : "") + std::to_string(n));
  }
  // The player's layer, while the player is in.
  const Seat local = match->localSeat();
  // With -1 no chip matches and all take the elsewhere colours; shownLayer_ starts at -2, so even
  // that state is painted once.
  const int layer =
      local >= 0 && match->contestant(local).standing == Standing::In ? match->contestant(local).layer : -1;
  if (layer == shownLayer_) return;
  shownLayer_ = layer;
  for (size_t i = 0; i < chips.size(); ++i) {
    const bool mine = static_cast<int>(i) == layer;
    if (chips[i]) chips[i]->color = mine ? here : elsewhere;
    if (i < counts.size() && counts[i]) counts[i]->color = mine ? hereText : elsewhereText;
  }
}

}  // namespace game
