#include "car/CarControllerMine.h"

#include "arena/Grid.h"
#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "car/CarController.h"
#include "car/CarUserControl.h"
#include "effects/ParticleBurst.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "player/Cam_Follow.h"

namespace game {

namespace {
constexpr float kPushOutX = 3.f, kPushOutZ = 4.f;
constexpr float kPushUp = 0.25f, kPushPerMass = 200.f;
constexpr float kAngularDamping = 0.98f;
constexpr float kDrift = 0.95f;
}  // namespace

void CarControllerMine::Started() {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();
  body = self.Get<fl::Rigidbody>();
  GD = fl::Ref<GridGenerator>(e.FindBehaviour<GridGenerator>());
  if (!driver) driver = std::make_shared<JoystickDriver>(e.input);
  vehicle = fl::Ref<CarController>(self.Get<CarController>());
  driveStep = fl::Ref<CarUserControl>(self.Get<CarUserControl>());
  if (driveStep) {
    driveStep->driver = driver;
    driveStep->SetEnabled(false);
  }
  explosion = fl::ObjectRef(self.Find("Explosion"));
  grids = car::FindLayers();

  const fl::Vec3 s = e.random.OnUnitSphere();
  self.SetPosition({kPlaceRadius * s.x, 0, kPlaceRadius * s.z});
  self.SetEulerAngles({0, e.random.Range(-180.f, 180.f), 0});

  if (auto* cam = e.FindBehaviour<Cam_Follow>(); cam && Local()) cam->SelectTarget(&self);
}

void CarControllerMine::Frame() {
  fl::Engine& e = fl::E();
  fl::GameObject& self = gameObject();

  // The match is over: the car stops where it is, in mid-air too.
  if (MatchEnded() && driveStep && driveStep->enabled()) {
    driveStep->SetEnabled(false);
    levelStarted = false;
    car::SetMotorTorque(self, 0);
    std::vector<fl::AudioSource*> sounds;
    self.GetAllInChildren(sounds);
    for (fl::AudioSource* a : sounds) a->enabled = false;
    body->SetUseGravity(false);
    return;
  }
  if (MatchEnded()) {
    body->SetVelocity(body->velocity() * kDrift);
    return;
  }

  if (!levelStarted) {
    if (!(MatchBegun() && driver->Touching())) return;
    levelStarted = true;
    if (driveStep) driveStep->SetEnabled(true);
    ReportControl();
  }

  const std::optional<CarCommand> command = driver->Now();
  if (command && command->jump && vehicle && vehicle->isGrounded()) Jump();

  const fl::Vec3 p = self.position();
  if (curGrid <= car::kLayers - 2) {
    const car::FallStep fall = car::TrackLayer(p.y, curGrid, car::Heights(grids), kBandEnd);
    if (fall.levelling) {
      self.SetRotation(car::Levelled(self.rotation(), self.forward(), e.time.deltaTime));
      body->SetAngularVelocity(body->angularVelocity() * kAngularDamping);
    }
    if (AdvancesFutureGrid(fall.levelling, curGrid, futureGrid)) {
      ++futureGrid;
      car::SetMotorTorque(self, 0);
      if (GD && GD->lods[futureGrid]) car::RestoreLowDetail(*GD->lods[futureGrid]);
    }
    curGrid = fall.curGrid;
  }

  if (p.y < kFallOutHeight) {
    if (death) e.Clone(*death, p, death->rotation);
    e.trace.Write("out", fl::JsonObject().Add("object", self.name));
    if (auto* cam = e.FindBehaviour<Cam_Follow>(); cam && Local()) cam->target = nullptr;
    ReportOut();
    e.Destroy(&self);
  }

  if (const Grid* g = grids[curGrid].get())
    if (car::OutOfBounds(p, g->bottomLeft, g->topRight, kPushOutX, kPushOutZ))
      body->AddVelocityChange((fl::Vec3{0, p.y, 0} - p).Normalized() / 10.f);
}

void CarControllerMine::Jump() {
  body->AddVelocityChange(gameObject().up() * kJump);
  if (!explosion) return;
  if (auto* burst = explosion->GetInChildren<ParticleBurst>()) burst->Play();
  if (auto* sound = explosion->GetInChildren<fl::AudioSource>()) sound->Play();
}

void CarControllerMine::TriggerEnter(fl::Collider& other) {
  fl::GameObject& o = other.gameObject();
  if (o.layer() == layers::Chunk) car::ExpandChunk(o, [](fl::GameObject&) {});
  if (levelStarted && o.layer() == layers::FloorTile) {
    car::MarkTile(o, GD.get(), false);
    ReportTile();
  }
}

void CarControllerMine::CollisionEnter(const fl::Collision& collision) {
  if (body) car::PushOffCar(gameObject(), *body, collision, kPushUp, kPushPerMass);  // contacts can come before the start
}

}  // namespace game
