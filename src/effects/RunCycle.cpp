#include "effects/RunCycle.h"

#include <cmath>

#include "platform/engine.h"

namespace game {
using namespace fl;

namespace {
GameObject* Deep(GameObject& root, const char* name) { return root.FindDeep(name); }
}  // namespace

void RunCycle::Created() {
  GameObject& self = gameObject();
  if (!body) body = ObjectRef(Deep(self, "Body"));
  if (!head) head = ObjectRef(Deep(self, "Head"));
  if (!legL) legL = ObjectRef(Deep(self, "LegL"));
  if (!legR) legR = ObjectRef(Deep(self, "LegR"));
  if (!armL) armL = ObjectRef(Deep(self, "ArmL"));
  if (!armR) armR = ObjectRef(Deep(self, "ArmR"));
  ObjectRef parts[6] = {body, head, legL, legR, armL, armR};
  for (int i = 0; i < 6; ++i)
    if (GameObject* part = parts[i].get())
      rest_[i] = {part->localPosition(), part->localRotation(), part->localScale()};
  haveRest_ = true;
  probe_ = Ref<MeshRenderer>(self.GetInChildren<MeshRenderer>(true));
}

void RunCycle::Frame() {
  auto* animator = gameObject().Get<Animator>();
  if (!animator || !haveRest_) return;
  float blend = Clamp(animator->GetFloat("Blend"), 0.f, 1.3f);
  float rnd = animator->GetFloat("rnd");
  // Without an "rnd" of its own, a character still gets a personal pace
  // from its identity, so that a crowd never moves in lockstep.
  if (rnd == 0) rnd = static_cast<float>((gameObject().slot() * 2654435761u) >> 8 & 0xffff) / 65535.f;
  float dt = E().time.deltaTime;
  // Cadence rises with speed; a standing character settles its legs.
  float cadence = stepsPerSecond * (0.55f + 0.45f * Clamp01(blend));
  if (blend > 0.02f) {
    animator->phase = std::fmod(animator->phase + dt * cadence * 2 * kPi, 2 * kPi);
  } else {
    // Ease back toward a neutral stance (phase 0 or pi: legs together).
    float target = animator->phase < kPi * 0.5f ? 0.f : animator->phase < kPi * 1.5f ? kPi : 2 * kPi;
    animator->phase += (target - animator->phase) * Clamp01(dt * 8);
  }
  // Posing limbs no camera sees is wasted work: the cadence keeps counting
  // and the pose catches up as soon as the character comes into view.
  if (probe_ && !E().render->cameras().empty() && !probe_->isVisible()) return;
  Pose(blend, animator->phase, E().time.time, rnd);
}

void RunCycle::Pose(float blend, float phase, float time, float rnd) {
  float run = Clamp01(blend / 1.0f) * (blend > 1.f ? 1.f + (blend - 1.f) * 0.6f : 1.f);
  const float swing = std::sin(phase), bounce = std::cos(phase);
  // Breathing: slow, each character at its own pace and phase.
  float breath = std::sin(time * (1.7f + rnd * 0.9f) + rnd * 2 * kPi);
  float idle = 1 - Clamp01(blend * 1.5f);

  if (GameObject* bodyPart = body.get()) {
    const Rest& rest = rest_[0];
    float bob = std::fabs(bounce) * 0.055f * run;
    bodyPart->SetLocalPosition(rest.pos + Vec3{0, bob + breath * 0.008f * idle, 0});
    // Lean into the run, with a little roll from step to step.
    bodyPart->SetLocalRotation(rest.rot * Quat::Euler(9 * run, swing * 4 * run, -swing * 3 * run));
    float squash = 1 + breath * 0.022f * idle;
    bodyPart->SetLocalScale(Vec3{rest.scale.x * (2 - squash), rest.scale.y * squash, rest.scale.z * (2 - squash)});
  }
  if (GameObject* headPart = head.get()) {
    const Rest& rest = rest_[1];
    // The head lags the bob a touch and looks around a little when idle.
    float look = std::sin(time * (0.45f + rnd * 0.3f) + rnd * 9) * 12 * idle;
    headPart->SetLocalRotation(rest.rot * Quat::Euler(-5 * run + breath * 1.5f * idle, look, bounce * 2 * run));
  }
  if (GameObject* leg = legL.get()) leg->SetLocalRotation(rest_[2].rot * Quat::Euler(swing * legSwing * run, 0, 0));
  if (GameObject* leg = legR.get()) leg->SetLocalRotation(rest_[3].rot * Quat::Euler(-swing * legSwing * run, 0, 0));
  // Arms swing against the legs; standing, they sway with the breath.
  float sway = breath * 4 * idle;
  if (GameObject* arm = armL.get())
    arm->SetLocalRotation(rest_[4].rot * Quat::Euler(-swing * armSwing * run, 0, -sway - 10 * run));
  if (GameObject* arm = armR.get())
    arm->SetLocalRotation(rest_[5].rot * Quat::Euler(swing * armSwing * run, 0, sway + 10 * run));
}

}  // namespace game
