/*
 * Drives a battle bot over the floor tiles. Searches store a target point in `center`, on a timer
 * and when the bot enters a floor tile. Each frame turns that point into a steering command, and
 * `Run` turns the command into speed, heading and the check for having fallen out. `Started` has
 * to come first: it looks up the body that `Run` uses untested, and draws the `pace_` that caps
 * the speed.
 */
#include "bots/AIController.h"

#include <algorithm>
#include <cmath>

#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "bots/BotsSpawner.h"
#include "bots/FlagsAndNames.h"
#include "platform/physics.h"

namespace game {

namespace {
constexpr float kSpeedStep = 0.05f;
constexpr float kPanelOverStack = 0.7f;
}  // namespace

void AIController::Started() {
  fl::Engine& e = fl::E();
  animator = gameObject().GetInChildren<fl::Animator>();
  body = gameObject().Get<fl::Rigidbody>();
  arena = fl::Ref<GridGenerator>(e.FindBehaviour<GridGenerator>());
  if (fl::GameObject* canvas = nameCanvas.get()) {
    panelCanvas = nameCanvas;
    panelHeight = canvas->localPosition().y;
  }
  if (flagImage && flags) flagImage->sprite = flags->SelectFlag(e.random);
  pace_ = topSpeed;
  // A care of 0.5 with a `carefulPace` of 0.8 gives 0.85 * (1 - 0.5 * 0.2) = 0.765.
  if (careMax > 0) pace_ = topSpeed * (1 - e.random.Range(careMin, careMax) * (1 - carefulPace));
  StartRoutine(KeepRetargeting());
  StartGroundProbe();
  TakeStartStack();
  if (animator) animator->SetFloat("rnd", e.random.Value());
}

fl::Routine AIController::KeepRetargeting() {
  for (;;) {
    Retarget();
    co_await fl::Seconds{fl::E().random.Range(0.25f, 0.75f) + 0.5f};
  }
}

bool AIController::NearestTile(fl::Vec3 pos, int c, fl::Vec3& best) const {
  // Each widening looks one unit further on with a sphere two units larger.
  fl::GameObject& self = gameObject();
  // For `c` = 0 the centre lies 2 ahead and the radius is 4, so the search reaches 6 units ahead
  // and 2 behind; for `c` = 10 it reaches 36 and 12.
  fl::Vec3 q = pos + self.forward() * static_cast<float>(c + 2);
  float radius = static_cast<float>(c + 2) * 2;
  best = center;
  float m = fl::kInfinity;
  for (fl::Collider* col : fl::E().physics->OverlapSphere(q, radius, layers::FloorMask)) {
    fl::Vec3 p = col->gameObject().position();
    // The wider spheres reach into the layers 15 units above and below, whose tiles must not
    // become targets.
    if (std::fabs(p.y - pos.y) > kOtherLayer) continue;
    float d = fl::Distance(p, pos);
    if (d < m && d > kTooClose) {
      best = p;
      m = d;
    }
  }
  return m <= 1000;
}

void AIController::NewTarget(int c) {
  const fl::Vec3 pos = gameObject().position();
  fl::Vec3 best;
  // Each sphere holds the one before it (a unit further on, two units
  // wider), so once a search finds nothing, the widest tells whether any
  // of the rest can: a bot left alone on its layer asks twice, not ten times.
  for (bool widestAsked = false; c <= kWidestSearch; ++c) {
    if (NearestTile(pos, c, best)) {
      center = best;
      return;
    }
    // At 9 the next pass is the widest search itself, so asking ahead would save nothing.
    if (!widestAsked && c < kWidestSearch - 1) {
      widestAsked = true;
      if (!NearestTile(pos, kWidestSearch, best)) break;
    }
  }
  center = FallbackPoint(pos);
}

fl::Vec3 AIController::FallbackPoint(fl::Vec3 pos) const {
  // Nothing anywhere near: head back toward the middle of the arena.
  fl::Vec3 s = fl::E().random.OnUnitSphere();
  return {10 * s.x, pos.y, 10 * s.z};
}

void AIController::KeepPanelAboveStack() {
  if (!panelCanvas) return;
  float h = panelHeight;
  if (!tiles.empty() && tiles.back())
    h = std::max(h, tiles.back()->position().y - gameObject().position().y + kPanelOverStack);
  fl::Vec3 p = panelCanvas->localPosition();
  if (p.y != h) panelCanvas->SetLocalPosition({p.x, h, p.z});
}

void AIController::Frame() {
  KeepPanelAboveStack();

  if ((!MatchBegun() && !levelStarted) || MatchEnded()) {
    levelStarted = false;
    return;
  }
  levelStarted = true;
  // Sunk into a hole: let it drop instead of pressing it into the rim.
  if (Run(Steer(), pace_) && SunkIntoLayer()) body->SetVelocity({0, body->velocity().y, 0});
}

RunCommand AIController::Steer() const {
  // The height counts in the normalising, so a target 3 across and 4 below gives a command of
  // length 0.6 and a slower run.
  const fl::Vec3 n = (center - gameObject().position()).Normalized();
  return {{n.x, n.z}, true, false};
}

bool AIController::Run(const RunCommand& command, float topSpeed) {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();
  dir = command.steer;
  // The step is added per call, not per second, and may overshoot for one call: with a cap of 0.82
  // the factor goes from 0.80 to 0.85, then settles at 0.82.
  if (speedUp < topSpeed) speedUp += kSpeedStep;
  else speedUp = topSpeed;

  const fl::Vec3 look{4 * dir.x, 0, 4 * dir.y};
  if (dir.Length() > steerThreshold) {
    // The bot moves where it faces, not straight at its target, so it curves round as `SmoothLook`
    // turns it. Its vertical speed is put back unchanged, or running would cancel a fall.
    float vy = body->velocity().y;
    fl::Vec3 v = self.forward() * dir.Length() * kBattleSpeed * speedUp;
    body->SetVelocity({v.x, vy, v.z});
    SmoothLook(self.position() + look * 10.f, lookRate);
  }
  if (animator) animator->SetFloat("Blend", dir.Length() * speedUp);
  body->SetAngularVelocity({0, 0, 0});

  // The name is read and the fall reported before the object is destroyed; the false result keeps
  // `Frame` from touching the body afterwards.
  if (FellOut()) {
    LeaveDeathEffect(nameText ? nameText->text() : self.name);
    ReportOut();
    e.Destroy(&self);
    return false;
  }
  return true;
}

void AIController::SmoothLook(fl::Vec3 lookPos, float k) {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();
  // The sine swings the turn rate between half and one and a half times its middle value: with `k`
  // = 10 and a frame of 0.02 s, `t` runs from 0.025 to 0.075.
  float t = (0.5f * std::sin(e.time.time) + 1) * k * e.time.deltaTime * 0.25f;
  const fl::Quat toward = fl::Quat::LookRotation(lookPos - self.position(), fl::Vec3::Up());
  self.SetRotation(fl::Lerp(self.rotation(), toward, t));
}

}  // namespace game
