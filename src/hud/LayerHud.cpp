/*
 * Tallies the contestants still in on each layer every frame, from the match's own counts or from
 * the heights of runners found in the scene, and touches a text or colour only when its value
 * changes. Frame sizes the tally by `counts`, so the number of texts also sets the number of
 * layers. Count fills that zeroed tally and gives the player's layer, or -1 while the player is
 * not in.
 */
#include "hud/LayerHud.h"

#include <algorithm>
#include <cmath>

#include "arena/HexLattice.h"
#include "bots/AIController.h"
#include "platform/engine.h"
#include "player/PlayerController.h"

namespace game {

namespace {
constexpr int kGatherEvery = 12;  // frames: a bot comes in every 0.2 s
}  // namespace

// Rounding up moves a runner on as soon as it passes the half unit: y = -0.5 gives 0, anything
// just below gives 1. Heights beyond either end clamp to the first or last layer, so `layers` must
// be at least 1.
int LayerHud::LayerAt(float y, int layers) {
  const int layer = static_cast<int>(std::ceil((-y - 0.5f) / lattice::LayerSpacing));
  return std::clamp(layer, 0, layers - 1);
}

void LayerHud::Count(std::vector<int>& inOn, int& playerLayer) {
  const int layers = static_cast<int>(inOn.size());
  const Seat local = match->localSeat();
  const bool playerIn = local >= 0 && match->contestant(local).standing == Standing::In;
  if (!byHeight) {
    for (int i = 0; i < layers; ++i) inOn[static_cast<size_t>(i)] = match->leftOn(i);
    playerLayer = playerIn ? match->contestant(local).layer : -1;
    return;
  }
  // The bots come in one by one during the countdown: the scene is looked
  // through now and then until "GO!", once more at "GO!", then never again.
  const bool counting = match->phase() == Phase::Countdown;
  const bool atGo = !gatheredAtGo_ && match->phase() == Phase::Running;
  if ((counting && ++sinceGathered_ >= kGatherEvery) || atGo) {
    sinceGathered_ = 0;
    gatheredAtGo_ = gatheredAtGo_ || atGo;
    runners_.clear();
    for (fl::GameObject* o : fl::E().roots()) {
      auto* runner = o->Get<TileRunner>();
      if (!runner || o->destroyed()) continue;
      const Entrant* entrant = o->Get<PlayerController>();
      if (!entrant) entrant = o->Get<AIController>();
      if (entrant && entrant->match() == match.get() && entrant->seat() >= 0)
        runners_.push_back({fl::Ref<TileRunner>(runner), entrant->seat()});
    }
  }
  playerLayer = -1;
  for (const Runner& r : runners_) {
    // Standing is read afresh each frame, so a runner that goes out leaves the tally without a new
    // gathering.
    if (!r.runner || match->contestant(r.seat).standing != Standing::In) continue;
    const int layer = LayerAt(r.runner->gameObject().position().y, layers);
    ++inOn[static_cast<size_t>(layer)];
    if (r.seat == local) playerLayer = layer;
  }
}

void LayerHud::Frame() {
  if (!match) return;
  // New slots start at -1, which no tally equals, so even a 0 is written once.
  shown_.resize(counts.size(), -1);
  std::vector<int> inOn(counts.size(), 0);
  int layer = -1;
  Count(inOn, layer);
  for (size_t i = 0; i < counts.size(); ++i) {
    if (!counts[i] || inOn[i] == shown_[i]) continue;
    shown_[i] = inOn[i];
    counts[i]->SetText((i < captions.size() ? captions[i] + " " : "") + std::to_string(inOn[i]));
  }
  // The player's layer, while the player is in.
  if (layer == shownLayer_) return;
  // The initial -2 differs from -1 too, so the chips get their colours even if the player is not
  // in.
  shownLayer_ = layer;
  for (size_t i = 0; i < chips.size(); ++i) {
    const bool mine = static_cast<int>(i) == layer;
    if (chips[i]) chips[i]->color = mine ? here : elsewhere;
    if (i < counts.size() && counts[i]) counts[i]->color = mine ? hereText : elsewhereText;
  }
}

}  // namespace game
