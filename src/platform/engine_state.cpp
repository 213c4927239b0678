// The engine's part of a snapshot: clocks, random, objects, physics.
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/snapshot.h"

namespace fl {

namespace {
constexpr uint32_t kTagEngine = 0x454e474e;   // "ENGN"
constexpr uint32_t kTagObjects = 0x4f424a53;  // "OBJS"
}  // namespace

void Engine::SaveState(SnapshotWriter& out) const {
  out.Mark(kTagEngine);
  out.F32(time.deltaTime);
  out.F32(time.unscaledDeltaTime);
  out.F32(time.time);
  out.F64(time.preciseTime);
  out.F32(time.fixedDeltaTime);
  out.F32(time.timeScale);
  out.I64(time.frameCount);
  out.F64(physicsAccumulator_);
  out.U64(random.state());
  out.U64(random.increment());
  out.Mark(kTagObjects);
  out.U32(static_cast<uint32_t>(slots_.slots.size()));
  for (const ObjectSlots::Slot& s : slots_.slots) {
    out.U32(s.generation);
    const GameObject* o = s.object;
    out.Bool(o != nullptr);
    if (!o) continue;
    out.I32(o->layer_);
    out.Bool(o->activeSelf_);
    out.Bool(o->activeInHierarchy_);
    out.V3(o->localPos_);
    out.Q(o->localRot_);
    out.V3(o->localScale_);
    out.U64(o->poseStamp_);
    out.Bool(o->movedQueued);
  }
  physics->SaveState(out);
}

bool Engine::RestoreState(SnapshotReader& in) {
  Scope scope(*this);
  in.Mark(kTagEngine);
  Time t = time;
  t.deltaTime = in.F32();
  t.unscaledDeltaTime = in.F32();
  t.time = in.F32();
  t.preciseTime = in.F64();
  t.fixedDeltaTime = in.F32();
  t.timeScale = in.F32();
  t.frameCount = in.I64();
  const double accumulator = in.F64();
  const uint64_t state = in.U64();
  const uint64_t increment = in.U64();
  in.Mark(kTagObjects);
  if (in.ok() && in.U32() != slots_.slots.size()) in.Fail("the objects are not the snapshot's");
  for (ObjectSlots::Slot& s : slots_.slots) {
    if (!in.ok()) break;
    GameObject* o = s.object;
    if (in.U32() != s.generation || in.Bool() != (o != nullptr)) {
      in.Fail("the objects are not the snapshot's");
      break;
    }
    if (!o) continue;
    if (in.I32() != o->layer_ || in.Bool() != o->activeSelf_ || in.Bool() != o->activeInHierarchy_) {
      in.Fail("an object's layer or activity is not the snapshot's");
      break;
    }
    o->localPos_ = in.V3();
    o->localRot_ = in.Q();
    o->localScale_ = in.V3();
    o->poseStamp_ = in.U64();
    o->movedQueued = in.Bool();
  }
  if (!in.ok() || !physics->RestoreState(in)) return false;
  time = t;
  physicsAccumulator_ = accumulator;
  random.Restore(state, increment);
  return true;
}

}  // namespace fl
