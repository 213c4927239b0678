#include "car/CarLayers.h"

#include <string>

#include "arena/Grid.h"
#include "arena/GridGenerator.h"
#include "arena/TileLayers.h"
#include "platform/render.h"
#include "platform/wheel.h"

namespace game::car {

std::array<fl::Ref<Grid>, kLayers> FindLayers() {
  std::array<fl::Ref<Grid>, kLayers> out{};
  for (fl::GameObject* r : fl::E().roots()) {
    if (r->destroyed() || !r->activeInHierarchy()) continue;
    auto* g = r->Get<Grid>();
    if (!g) continue;
    for (int i = 0; i < kLayers; ++i)
      if (r->name == "Map" + std::to_string(i)) out[i] = fl::Ref<Grid>(g);
  }
  return out;
}

std::array<float, kLayers> Heights(const std::array<fl::Ref<Grid>, kLayers>& grids) {
  std::array<float, kLayers> h{};
  for (int i = 0; i < kLayers; ++i) h[i] = grids[i] ? grids[i]->gameObject().position().y : lattice::LayerHeight(i);
  return h;
}

FallStep TrackLayer(float y, int curGrid, const std::array<float, kLayers>& heights, float bandEnd) {
  FallStep s{false, curGrid};
  if (curGrid > kLayers - 2 || curGrid < 0) return s;
  const float yc = heights[curGrid], yn = heights[curGrid + 1];
  s.levelling = y < yc - 5 && y > yn + bandEnd;
  if (y <= yn + bandEnd) s.curGrid = curGrid + 1;
  return s;
}

bool OutOfBounds(fl::Vec3 p, fl::Vec3 bl, fl::Vec3 tr, float marginX, float marginZ) {
  return p.x > tr.x + marginX || p.x < bl.x - marginX || p.z < bl.z - marginZ || p.z > tr.z + marginZ;
}

fl::Vec3 CollisionPush(fl::Vec3 self, fl::Vec3 other, float up, float otherMass, float perMass) {
  const fl::Vec3 d = -(other - self).Normalized();
  return fl::Vec3{d.x, up, d.z} * (otherMass / perMass);
}

void PushOffCar(fl::GameObject& self, fl::Rigidbody& body, const fl::Collision& collision, float up, float perMass) {
  fl::GameObject* other = collision.gameObject;
  if (!other || other->layer() != layers::CarBody) return;
  fl::Rigidbody* b = other->Get<fl::Rigidbody>();
  if (!b) return;
  body.AddVelocityChange(CollisionPush(self.position(), other->position(), up, b->mass(), perMass));
  body.SetAngularVelocity({});
}

fl::Quat Levelled(fl::Quat current, fl::Vec3 forward, float fraction) {
  const fl::Vec3 f = fl::Vec3{forward.x, 0, forward.z}.Normalized();
  return fl::Slerp(current, fl::Quat::LookRotation(f, fl::Vec3::Up()), fraction);
}

void SetMotorTorque(fl::GameObject& car, float torque) {
  std::vector<fl::WheelCollider*> wheels;
  car.GetAllInChildren(wheels);
  for (fl::WheelCollider* w : wheels) w->motorTorque = torque;
}

void ShowLowDetail(fl::GameObject& tile, std::vector<fl::ObjectRef>& list) {
  if (fl::GameObject* lod = tile.Child(0))
    if (auto* r = lod->Get<fl::MeshRenderer>()) r->SetEnabled(true);
  if (auto* r = tile.Get<fl::MeshRenderer>()) r->SetEnabled(false);
  list.emplace_back(&tile);
}

void RestoreLowDetail(std::vector<fl::ObjectRef>& list) {
  for (const fl::ObjectRef& t : list) {
    if (!t) continue;
    if (fl::GameObject* lod = t->Child(0)) lod->SetActive(false);
    if (auto* r = t->Get<fl::MeshRenderer>()) r->SetEnabled(true);
  }
  list.clear();
}

void CloseChunk(fl::GameObject& chunk) {
  if (auto* grid = chunk.root()->Get<Grid>()) std::erase(grid->children, fl::ObjectRef(&chunk));
  if (auto* r = chunk.Get<fl::MeshRenderer>()) r->SetEnabled(false);
  if (auto* box = chunk.Get<fl::BoxCollider>()) box->SetEnabled(false);
}

void MarkTile(fl::GameObject& tile, GridGenerator* GD, bool withLowDetail) {
  tile.SetLayer(layers::BridgeTile);  // a tile touched by a car
  if (auto* r = tile.Get<fl::MeshRenderer>()) r->SetColor(kMarkedColour);
  if (withLowDetail)
    if (fl::GameObject* lod = tile.Child(0))
      if (auto* r = lod->Get<fl::MeshRenderer>()) r->SetColor(kMarkedColour);
  if (GD) GD->DelayedFall(&tile, kMarkedFallDelay);
}

}  // namespace game::car
