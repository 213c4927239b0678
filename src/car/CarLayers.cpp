/*
 * Shared rules for cars on the stacked layers. Most functions keep no state: they take positions,
 * directions or heights and return a layer number, a rotation or a velocity change for the caller
 * to apply. Righting and Standstill carry timers from step to step, so each car needs its own. A
 * tile's object layer records whether it has been marked: MarkTile moves it from FloorTile to
 * BridgeTile, and DropFloorUnder relies on that to skip it.
 */
#include "car/CarLayers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "arena/Grid.h"
#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "platform/render.h"
#include "platform/wheel.h"

namespace game::car {

int LayerCount(const GridGenerator* arena) { return arena ? arena->layerCount : lattice::LayerCount; }

// Looks only at active root objects. A slot with no match stays null, a negative count gives an
// empty list, and if two roots share a name the later one wins.
std::vector<fl::Ref<Grid>> FindLayers(int layerCount) {
  std::vector<fl::Ref<Grid>> layers(static_cast<size_t>(std::max(layerCount, 0)));
  for (fl::GameObject* root : fl::E().roots()) {
    if (root->destroyed() || !root->activeInHierarchy()) continue;
    auto* grid = root->Get<Grid>();
    if (!grid) continue;
    for (int i = 0; i < layerCount; ++i)
      if (root->name == "Map" + std::to_string(i)) layers[i] = fl::Ref<Grid>(grid);
  }
  return layers;
}

// The returned span views the caller's buffer, so it holds only until that buffer is resized. An
// empty slot takes the lattice height.
std::span<const float> Heights(const std::vector<fl::Ref<Grid>>& grids, std::vector<float>& heights) {
  heights.resize(grids.size());
  for (size_t i = 0; i < grids.size(); ++i)
    heights[i] = grids[i] ? grids[i]->gameObject().position().y : lattice::LayerHeight(static_cast<int>(i));
  return heights;
}

// With layers at 0 and -20 and a bandEnd of 5, the car is levelled between -5 and -15; at -15
// levelling ends and it counts as on the next layer. A call moves on by one layer at most, however
// far the car fell.
FallStep TrackLayer(float y, int curGrid, std::span<const float> heights, float bandEnd) {
  FallStep step{false, curGrid};
  if (curGrid > static_cast<int>(heights.size()) - 2 || curGrid < 0) return step;
  const float current = heights[curGrid], next = heights[curGrid + 1];
  step.levelling = y < current - 5 && y > next + bandEnd;
  if (y <= next + bandEnd) step.curGrid = curGrid + 1;
  return step;
}

fl::Vec3 DampedAcross(fl::Vec3 velocity, float drag, float dt) {
  // The exponential makes the loss independent of step length: two half steps keep as much as one
  // whole step. A drag of 2 over 0.02 s keeps about 0.96.
  const float keep = std::exp(-drag * dt);
  return {velocity.x * keep, velocity.y, velocity.z * keep};
}

fl::Vec3 AirSteer(float steer, float throttle, fl::Vec3 forward, fl::Vec3 right) {
  const fl::Vec3 along = fl::Vec3{forward.x, 0, forward.z}.Normalized(),
                 across = fl::Vec3{right.x, 0, right.z}.Normalized();
  const fl::Vec3 push = along * throttle + across * steer;
  // Steering and throttle both at 1 would give a length of about 1.41, so that is cut to 1; a
  // gentler stick keeps its smaller push.
  return push.Length() > 1 ? push.Normalized() : push;
}

bool OutOfBounds(fl::Vec3 position, fl::Vec3 bottomLeft, fl::Vec3 topRight, float marginX, float marginZ) {
  return position.x > topRight.x + marginX || position.x < bottomLeft.x - marginX ||
         position.z < bottomLeft.z - marginZ || position.z > topRight.z + marginZ;
}

fl::Vec3 CollisionPush(fl::Vec3 self, fl::Vec3 other, float up, float otherMass, float perMass) {
  const fl::Vec3 away = -(other - self).Normalized();
  // `up` replaces the height part of the direction. Touching a car of mass 100 straight to the
  // left, with up 0.25 and perMass 200, gives 0.5 to the right and 0.125 upward.
  return fl::Vec3{away.x, up, away.z} * (otherMass / perMass);
}

void PushOffCar(fl::GameObject& self, fl::Rigidbody& body, const fl::Collision& collision, float up, float perMass) {
  fl::GameObject* other = collision.gameObject;
  if (!other || other->layer() != layers::CarBody) return;
  fl::Rigidbody* otherBody = other->Get<fl::Rigidbody>();
  if (!otherBody) return;
  body.AddVelocityChange(CollisionPush(self.position(), other->position(), up, otherBody->mass(), perMass));
  body.SetAngularVelocity({});
}

fl::Quat Levelled(fl::Quat current, fl::Vec3 forward, float fraction) {
  const fl::Vec3 heading = fl::Vec3{forward.x, 0, forward.z}.Normalized();
  return fl::Slerp(current, fl::Quat::LookRotation(heading, fl::Vec3::Up()), fraction);
}

fl::Quat Upright(fl::Quat current, fl::Vec3 forward, fl::Vec3 up, float fraction) {
  fl::Vec3 heading{forward.x, 0, forward.z};
  // Within about 6 degrees of vertical the nose gives no usable heading. Nose down, the roof faces
  // the way the car was heading; nose up, it faces backward, hence the minus signs.
  if (heading.Length() < 0.1f) heading = forward.y < 0 ? fl::Vec3{up.x, 0, up.z} : fl::Vec3{-up.x, 0, -up.z};
  // Keeps a zero vector out of the normalizing below.
  if (heading.Length() < 1e-4f) heading = {0, 0, 1};
  return fl::Slerp(current, fl::Quat::LookRotation(heading.Normalized(), fl::Vec3::Up()), fraction);
}

// The rest must be unbroken: a moment of speed, of standing upright or of turning sets the timer
// back to zero.
bool Righting::Due(fl::Vec3 up, float carSpeed, float dt) {
  if (turning > 0 || up.y >= tilt || carSpeed >= speed) {
    restingFor = 0;
    return false;
  }
  restingFor += dt;
  if (restingFor < after) return false;
  restingFor = 0;
  return true;
}

// The hop and the first slice of the turn happen in the same call.
bool Righting::Step(fl::GameObject& car, fl::Rigidbody& body, float dt) {
  if (Due(car.up(), body.velocity().Length(), dt)) {
    body.AddVelocityChange(fl::Vec3::Up() * hop);
    turning = turnFor;
  }
  if (turning <= 0) return false;
  turning -= dt;
  // At 0.02 s a step covers 0.24 of the remaining angle; the clamp stops a step longer than 1/12 s
  // from turning past upright.
  car.SetRotation(Upright(car.rotation(), car.forward(), car.up(), fl::Clamp(dt * turnRate, 0.f, 1.f)));
  // Clears the spin so that physics does not work against the rotation set here.
  body.SetAngularVelocity({});
  return true;
}

bool Standstill::Due(fl::Vec3 p, float dt) {
  if (after <= 0) return false;
  const fl::Vec3 flat{p.x - anchor.x, 0, p.z - anchor.z};
  // The anchor moves only when the car leaves the radius, so one creeping about inside it still
  // counts as standing. Height is checked apart, so a fall starts the wait over.
  if (!anchored || flat.Length() > radius || std::fabs(p.y - anchor.y) > radius) {
    anchor = p;
    anchored = true;
    stillFor = 0;
    return false;
  }
  stillFor += dt;
  if (stillFor < after) return false;
  // The anchor stays, so a car that does not move is due again after another full wait.
  stillFor = 0;
  return true;
}

int DropFloorUnder(fl::Vec3 p, float radius, GridGenerator* arena) {
  int dropped = 0;
  for (fl::Collider* c : fl::E().physics->OverlapSphere(p, radius, layers::Bit(layers::FloorTile))) {
    fl::GameObject& tile = c->gameObject();
    if (tile.layer() != layers::FloorTile) continue;  // a tile met twice is marked once
    MarkTile(tile, arena, true);
    ++dropped;
  }
  return dropped;
}

void SetMotorTorque(fl::GameObject& car, float torque) {
  std::vector<fl::WheelCollider*> wheels;
  car.GetAllInChildren(wheels);
  for (fl::WheelCollider* wheel : wheels) wheel->motorTorque = torque;
}

void ShowLowDetail(fl::GameObject& tile, std::vector<fl::ObjectRef>& list) {
  if (fl::GameObject* lowDetail = tile.Child(0))
    if (auto* renderer = lowDetail->Get<fl::MeshRenderer>()) renderer->SetEnabled(true);
  if (auto* renderer = tile.Get<fl::MeshRenderer>()) renderer->SetEnabled(false);
  list.emplace_back(&tile);
}

void RestoreLowDetail(std::vector<fl::ObjectRef>& list) {
  for (const fl::ObjectRef& tile : list) {
    // A listed tile may have been destroyed since, and its reference then tests false.
    if (!tile) continue;
    if (fl::GameObject* lowDetail = tile->Child(0)) lowDetail->SetActive(false);
    if (auto* renderer = tile->Get<fl::MeshRenderer>()) renderer->SetEnabled(true);
  }
  list.clear();
}

// The chunk object itself stays active, because its tiles are its children and would be switched
// off with it.
void CloseChunk(fl::GameObject& chunk) {
  if (auto* grid = chunk.root()->Get<Grid>()) std::erase(grid->children, fl::ObjectRef(&chunk));
  if (auto* renderer = chunk.Get<fl::MeshRenderer>()) renderer->SetEnabled(false);
  if (auto* box = chunk.Get<fl::BoxCollider>()) box->SetEnabled(false);
}

void MarkTile(fl::GameObject& tile, GridGenerator* arena, bool withLowDetail) {
  // Takes the tile out of the FloorTile layer at once, so the checks for that layer do not
  // schedule its fall twice.
  tile.SetLayer(layers::BridgeTile);  // a tile touched by a car
  if (auto* renderer = tile.Get<fl::MeshRenderer>()) renderer->SetColor(kMarkedColour);
  if (withLowDetail)
    if (fl::GameObject* lowDetail = tile.Child(0))
      if (auto* renderer = lowDetail->Get<fl::MeshRenderer>()) renderer->SetColor(kMarkedColour);
  // With no arena the tile is only recoloured and does not fall.
  if (arena) arena->DelayedFall(&tile, kMarkedFallDelay);
}

}  // namespace game::car
