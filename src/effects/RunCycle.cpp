#include "effects/RunCycle.h"

#include <cmath>

#include "platform/engine.h"

namespace game {
using namespace fl;

namespace {
GameObject* Deep(GameObject& root, const char* name) { return root.FindDeep(name); }
}  // namespace

void RunCycle::Created() {
  GameObject& o = gameObject();
  if (!body) body = ObjectRef(Deep(o, "Body"));
  if (!head) head = ObjectRef(Deep(o, "Head"));
  if (!legL) legL = ObjectRef(Deep(o, "LegL"));
  if (!legR) legR = ObjectRef(Deep(o, "LegR"));
  if (!armL) armL = ObjectRef(Deep(o, "ArmL"));
  if (!armR) armR = ObjectRef(Deep(o, "ArmR"));
  ObjectRef parts[6] = {body, head, legL, legR, armL, armR};
  for (int i = 0; i < 6; ++i)
    if (GameObject* p = parts[i].get()) rest_[i] = {p->localPosition(), p->localRotation(), p->localScale()};
  haveRest_ = true;
  probe_ = Ref<MeshRenderer>(o.GetInChildren<MeshRenderer>(true));
}

void RunCycle::Frame() {
  auto* a = gameObject().Get<Animator>();
  if (!a || !haveRest_) return;
  float blend = Clamp(a->GetFloat("Blend"), 0.f, 1.3f);
  float rnd = a->GetFloat("rnd");
  // Without an "rnd" of its own, a character still gets a personal pace
  // from its identity, so that a crowd never moves in lockstep.
  if (rnd == 0) rnd = static_cast<float>((gameObject().slot() * 2654435761u) >> 8 & 0xffff) / 65535.f;
  float dt = E().time.deltaTime;
  // Cadence rises with speed; a standing character settles its legs.
  float cadence = stepsPerSecond * (0.55f + 0.45f * Clamp01(blend));
  if (blend > 0.02f) {
    a->phase = std::fmod(a->phase + dt * cadence * 2 * kPi, 2 * kPi);
  } else {
    // Ease back toward a neutral stance (phase 0 or pi: legs together).
    float target = a->phase < kPi * 0.5f ? 0.f : a->phase < kPi * 1.5f ? kPi : 2 * kPi;
    a->phase += (target - a->phase) * Clamp01(dt * 8);
  }
  // Posing limbs no camera sees is wasted work: the cadence keeps counting
  // and the pose catches up as soon as the character comes into view.
  if (probe_ && !E().render->cameras().empty() && !probe_->isVisible()) return;
  Pose(blend, a->phase, E().time.time, rnd);
}

void RunCycle::Pose(float blend, float phase, float time, float rnd) {
  float run = Clamp01(blend / 1.0f) * (blend > 1.f ? 1.f + (blend - 1.f) * 0.6f : 1.f);
  float s = std::sin(phase), c = std::cos(phase);
  // Breathing: slow, each character at its own pace and phase.
  float breath = std::sin(time * (1.7f + rnd * 0.9f) + rnd * 2 * kPi);
  float idle = 1 - Clamp01(blend * 1.5f);

  if (GameObject* b = body.get()) {
    const Rest& r = rest_[0];
    float bob = std::fabs(c) * 0.055f * run;
    b->SetLocalPosition(r.pos + Vec3{0, bob + breath * 0.008f * idle, 0});
    // Lean into the run, with a little roll from step to step.
    b->SetLocalRotation(r.rot * Quat::Euler(9 * run, s * 4 * run, -s * 3 * run));
    float sq = 1 + breath * 0.022f * idle;
    b->SetLocalScale(Vec3{r.scale.x * (2 - sq), r.scale.y * sq, r.scale.z * (2 - sq)});
  }
  if (GameObject* h = head.get()) {
    const Rest& r = rest_[1];
    // The head lags the bob a touch and looks around a little when idle.
    float look = std::sin(time * (0.45f + rnd * 0.3f) + rnd * 9) * 12 * idle;
    h->SetLocalRotation(r.rot * Quat::Euler(-5 * run + breath * 1.5f * idle, look, c * 2 * run));
  }
  if (GameObject* l = legL.get()) l->SetLocalRotation(rest_[2].rot * Quat::Euler(s * legSwing * run, 0, 0));
  if (GameObject* l = legR.get()) l->SetLocalRotation(rest_[3].rot * Quat::Euler(-s * legSwing * run, 0, 0));
  // Arms swing against the legs; standing, they sway with the breath.
  float sway = breath * 4 * idle;
  if (GameObject* m = armL.get()) m->SetLocalRotation(rest_[4].rot * Quat::Euler(-s * armSwing * run, 0, -sway - 10 * run));
  if (GameObject* m = armR.get()) m->SetLocalRotation(rest_[5].rot * Quat::Euler(s * armSwing * run, 0, sway + 10 * run));
}

}  // namespace game
