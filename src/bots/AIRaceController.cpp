#include "bots/AIRaceController.h"

#include <cmath>

#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace game {

void AIRaceController::Retarget() {
  if (tileCount >= kCrossTiles && arena && arena->isRace) NewTargetCross(0);
  else NewTarget(0);
}

bool AIRaceController::Search(fl::Vec3 q, float radius, bool nearFinish) {
  fl::Engine& e = fl::E();
  const fl::Vec3 pos = gameObject().position();
  const fl::Vec3 finishPos = arena && arena->finishMarker ? arena->finishMarker->position() : fl::Vec3{};
  fl::Vec3 best = center, far = center;
  float m = fl::kInfinity;
  for (fl::Collider* col : e.physics->OverlapSphere(q, radius, layers::FloorMask)) {
    fl::Vec3 p = col->gameObject().position();
    if (std::fabs(p.y - pos.y) > kOtherLayer) continue;
    // A tile across open air (the far side of a bend) is no way to go: a
    // runner off the track is out. Asked only of a tile that would win.
    float d = fl::Distance(p, nearFinish ? finishPos : pos);
    if (d < m && d > kTooClose && p.z > pos.z && Reachable(pos, p)) {
      best = p;
      m = d;
    }
    if (tileCount >= kFarTiles && p.z > far.z && Reachable(pos, p)) far = p;
  }
  if (m > 1000) return false;
  center = tileCount >= kFarTiles ? far : best;
  if (arena && arena->finishMarker && pos.z > finishPos.z - kFinishApproach) {
    // Straight for the line, once the way there runs over the track.
    if (Reachable(pos, finishPos)) center = finishPos + fl::Vec3{0, 0, kPastFinish};
  }
  return true;
}

bool AIRaceController::Reachable(fl::Vec3 from, fl::Vec3 p) const {
  if (!arena || !arena->isRace) return true;
  // Every unit of the way, and the end, within reach of the track.
  if (!arena->OnTrack(p)) return false;
  const float d = fl::Distance(from, p);
  for (float s = 1.f; s < d; s += 1.f)
    if (!arena->OnTrack(fl::Lerp(from, p, s / d))) return false;
  return true;
}

void AIRaceController::NewTarget(int c) {
  // Only tiles ahead count; each widening looks one unit further on with a
  // sphere two units larger.
  const fl::GameObject& self = gameObject();
  for (; c <= kWidestSearch; ++c) {
    const float reach = static_cast<float>(c + 2);
    if (Search(self.position() + self.forward() * reach, reach * 2, false)) return;
  }
  center = FallbackPoint(self.position());
}

void AIRaceController::NewTargetCross(int c) {
  const fl::GameObject& self = gameObject();
  const float reach = static_cast<float>(c + 5);
  if (Search(self.position() + self.forward() * reach, reach * 4, true)) return;
  NewTarget(c + 1);
}

void AIRaceController::Frame() {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();
  KeepPanelAboveStack();

  if (!MatchBegun() && !levelStarted) {
    speedUp = 0;
    if (animator) animator->SetFloat("Blend", 0);
    return;
  }
  levelStarted = true;
  if (MatchEnded()) {
    // The race is over: stand frozen where the end found the bot.
    speedUp = 0;
    if (animator) animator->SetFloat("Blend", 0);
    levelStarted = false;
    body->SetKinematic(true);
    return;
  }
  if (!Run(Steer(), kTopSpeedFactor)) return;
  if (SunkBelowTrack()) body->SetVelocity({0, body->velocity().y, 0});

  if (arena && arena->isRace && arena->finishMarker) ReportToGo(arena->finishMarker->position().z - self.position().z);
  if (arena && arena->isRace && arena->finishMarker && self.position().z > arena->finishMarker->position().z) {
    // Over the line: the same effect and trace line as a drop-out, but
    // reported finished instead of out.
    LeaveDeathEffect(nameText ? nameText->text() : self.name);
    ReportFinished();
    e.Destroy(&self);
  }
}

}  // namespace game
