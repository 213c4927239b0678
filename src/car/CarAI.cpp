#include "car/CarAI.h"

#include <cmath>

#include "arena/Grid.h"
#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "bots/FlagsAndNames.h"
#include "car/CarController.h"
#include "car/CarControllerMine.h"
#include "effects/ParticleBurst.h"
#include "platform/physics.h"
#include "platform/render.h"

namespace game {

namespace {
constexpr float kRadiusShare = 0.95f;  // of the starting layer's half width
constexpr float kWanderShare = 0.85f;  // of the radius, before the pull back
constexpr float kPullBack = 1.5f;
constexpr float kPushOutX = 2.f, kPushOutZ = 5.f;
constexpr float kPushUp = 0.5f, kPushPerMass = 400.f;
constexpr float kAngularDamping = 0.95f;
constexpr float kLevelRate = 1.5f;
constexpr float kTargetAhead = 8.f, kTargetSpread = 10.f;
constexpr int kLastSearch = 5;
constexpr float kRayAbove = 5.f, kRayLength = 15.f;
constexpr float kCarRayLength = 3.f;
constexpr float kHeadOn = 5.f;  // where a turn from the ground check aims
constexpr float kCheckEvery = 0.1f;
}  // namespace

void CarAI::Created() {
  m_Car = fl::Ref<CarController>(gameObject().Get<CarController>());
  GD = fl::Ref<GridGenerator>(fl::E().FindBehaviour<GridGenerator>());
  grids = car::FindLayers();
  expl = fl::ObjectRef(gameObject().Find("Explosion"));
}

void CarAI::Started() {
  fl::Engine& e = fl::E();
  if (fl::GameObject* canvas = gameObject().Find("CanvasEnemy")) panel = fl::ObjectRef(canvas->Child(0));
  r = gameObject().Get<fl::Rigidbody>();
  rads.assign(grids.size(), 0.f);
  if (grids[curGrid]) rads[curGrid] = std::fabs(grids[curGrid]->bottomLeft.x * kRadiusShare);
  StartRoutine(UpdateRND());
  StartRoutine(CheckGround());
  player = fl::Ref<CarControllerMine>(e.FindBehaviour<CarControllerMine>());
  if (Flag && flags) Flag->sprite = flags->SelectFlag(e.random);
  if (fl::Camera* cam = e.render->mainCamera()) camera = fl::ObjectRef(cam->owner());
}

fl::Routine CarAI::UpdateRND() {
  for (;;) {
    NewTarget(0);
    co_await fl::Seconds{fl::E().random.Range(0.25f, 0.75f) + 0.5f};
  }
}

bool CarAI::GroundRay(fl::Vec3 from) const {
  return fl::E().physics->Raycast(from, -gameObject().up(), kRayLength, car::kGroundMask);
}

void CarAI::NewTarget(int c) {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();
  // Every try draws a new point of the layer's box and a new spread.
  if (const Grid* g = grids[curGrid].get()) {
    const float x = e.random.Range(g->bottomLeft.x, g->topRight.x);  // x drawn first
    rnd = {x, 0, e.random.Range(g->bottomLeft.z, g->topRight.z)};
  }
  const fl::Vec3 s = e.random.OnUnitSphere();
  const fl::Vec3 p = self.position();
  if (c < kLastSearch) {
    // A point ahead, spread sideways, with something other than a car
    // between 5 above and 10 below it; else the next try.
    const fl::Vec3 q = p + self.forward() * kTargetAhead + fl::Vec3{kTargetSpread * s.x, 0, kTargetSpread * s.z};
    if (GroundRay(q + self.up() * kRayAbove)) center = q;
    else NewTarget(c + 1);
  } else {
    // No ground under any of the tries: any point of the layer's box will do.
    center = fl::Vec3{0, p.y, 0} + rnd;
  }
}

float CarAI::SteeringToward(fl::Vec3 p, fl::Vec3 forward, fl::Vec3 target) {
  const float a = fl::SignedAngle(forward, (target - p).Normalized(), fl::Vec3::Up());
  return fl::Clamp(a * fl::kDeg2Rad, -1.f, 1.f);
}

void CarAI::Step() {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();
  if (panel && camera) panel->SetRotation(fl::Quat::LookRotation(camera->position() - panel->position()));

  if (player && car::Dormant(player->futureGrid, curGrid)) {
    if (levelStarted) {
      levelStarted = false;
      car::SetMotorTorque(self, 0);
    }
    return;
  }
  if ((!MatchBegun() && !levelStarted) || MatchEnded()) {
    levelStarted = false;
    return;
  }
  levelStarted = true;

  const fl::Vec3 p = self.position();
  if (p.y < kDropOutHeight) {
    if (death) e.Clone(*death, p, death->rotation);
    e.trace.Write("out", fl::JsonObject().Add("object", Name ? Name->text() : self.name));
    ReportOut();
    e.Destroy(&self);
  }

  if (fl::Distance(center, p) < 1) NewTarget(0);
  if (fl::Distance(fl::Vec3{0, p.y, 0}, p) > rads[curGrid] * kWanderShare) center = fl::Vec3{0, p.y, 0} + rnd / kPullBack;

  if (const Grid* g = grids[curGrid].get())
    if (car::OutOfBounds(p, g->bottomLeft, g->topRight, kPushOutX, kPushOutZ))
      r->AddVelocityChange((center - p).Normalized() / 10.f);

  if (m_Car) m_Car->Move(SteeringToward(p, self.forward(), center), kThrottle, kThrottle, 0);

  if (curGrid <= car::kLayers - 2) {
    const car::FallStep fall = car::TrackLayer(p.y, curGrid, car::Heights(grids), kBandEnd);
    if (fall.levelling) {
      self.SetRotation(car::Levelled(self.rotation(), self.forward(), e.time.deltaTime * kLevelRate));
      r->SetAngularVelocity(r->angularVelocity() * kAngularDamping);
    }
    curGrid = fall.curGrid;
  }
}

fl::Routine CarAI::CheckGround() {
  fl::Engine& e = fl::E();
  for (;;) {
    if (m_Car && m_Car->isGrounded()) {
      fl::GameObject& self = gameObject();
      const fl::Vec3 p = self.position(), fwd = self.forward(), right = self.right(), up = self.up();
      auto hits = [&](car::Ray ray) {
        const fl::Vec3 o = car::RayOrigin(ray);
        const fl::Vec3 from = p + right * o.x + up * o.y + fwd * o.z;
        if (ray == car::Ray::CarAhead) return e.physics->Raycast(from, fwd, kCarRayLength, car::kCarMask);
        return GroundRay(from);
      };
      const car::GroundDecision d = car::CheckGroundRays(hits, [&] { return e.random.Value(); });
      if (d.jumpOverCar) Jump();
      switch (d.heading) {
        case car::Heading::Keep: break;
        case car::Heading::Straight: center = p + fwd * kHeadOn; break;
        case car::Heading::Right: center = p + right * kHeadOn; break;
        case car::Heading::Left: center = p - right * kHeadOn; break;
      }
      if (d.jumpOverGap) Jump();
    }
    co_await fl::Seconds{kCheckEvery};
  }
}

void CarAI::Jump() {
  r->AddVelocityChange(gameObject().up() * kJump);
  if (expl)
    if (auto* burst = expl->GetInChildren<ParticleBurst>()) burst->Play();
}

void CarAI::TriggerEnter(fl::Collider& other) {
  fl::GameObject& o = other.gameObject();
  if (o.layer() == layers::Chunk) {
    const bool lowDetail = ShowsLowDetail(static_cast<bool>(player), player ? player->futureGrid : 0, curGrid, levelStarted);
    car::ExpandChunk(o, [&](fl::GameObject& t) {
      if (lowDetail && t.layer() == layers::FloorTile && GD && GD->lods[curGrid]) car::ShowLowDetail(t, *GD->lods[curGrid]);
    });
  }
  if (levelStarted && o.layer() == layers::FloorTile) car::MarkTile(o, GD.get(), true);
}

void CarAI::CollisionEnter(const fl::Collision& collision) {
  if (r) car::PushOffCar(gameObject(), *r, collision, kPushUp, kPushPerMass);  // contacts can come before the start
}

}  // namespace game
