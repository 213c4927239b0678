#include "platform/engine.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace fl {

namespace {
Engine* gCurrent = nullptr;
// Objects made while no engine exists (physics tests build them by hand).
ObjectSlots gNoEngineSlots;
// Engines alive, oldest first: when the current one goes, the newest of the
// others comes back, in whatever order they go.
std::vector<Engine*>& LiveEngines() {
  static std::vector<Engine*> live;
  return live;
}
}  // namespace

ObjectSlots* gSlots = &gNoEngineSlots;

// ---------------------------------------------------------------- slots

uint32_t ObjectSlots::Acquire(GameObject* o) {
  uint32_t s;
  if (!free.empty()) {
    s = free.back();
    free.pop_back();
  } else {
    s = static_cast<uint32_t>(slots.size());
    slots.push_back({});
  }
  slots[s].object = o;
  return s;
}

void ObjectSlots::Release(uint32_t s) {
  slots[s].object = nullptr;
  ++slots[s].generation;
  free.push_back(s);
}

// ---------------------------------------------------------------- engine

Engine::Scope::Scope(Engine& e) : engine_(gCurrent), slots_(gSlots), world_(PhysicsWorld::Current()) {
  gCurrent = &e;
  gSlots = &e.slots_;
  PhysicsWorld::MakeCurrent(e.physics.get());
}

Engine::Scope::~Scope() {
  gCurrent = engine_;
  gSlots = slots_;
  PhysicsWorld::MakeCurrent(world_);
}

Engine::Engine() {
  // The new engine stays current after its construction.
  LiveEngines().push_back(this);
  gCurrent = this;
  gSlots = &slots_;
  physics = std::make_unique<PhysicsWorld>();  // and current with it
  render = std::make_unique<RenderWorld>();
  ui = std::make_unique<UiSystem>();
  audio = std::make_unique<AudioSystem>();
}

Engine::~Engine() {
  Engine* const before = gCurrent;
  gCurrent = this;
  gSlots = &slots_;
  PhysicsWorld::MakeCurrent(physics.get());
  // Remove every object (children with their parents) while the subsystems
  // still exist, so that components can unregister themselves.
  while (!roots_.empty()) RemoveNow(roots_.back());
  for (auto& r : routines_)
    if (r.handle) r.handle.destroy();
  routines_.clear();
  audio.reset();
  ui.reset();
  render.reset();
  physics.reset();
  std::erase(LiveEngines(), this);
  Engine* const next = before != this ? before : LiveEngines().empty() ? nullptr : LiveEngines().back();
  gCurrent = next;
  gSlots = next ? &next->slots_ : &gNoEngineSlots;
  PhysicsWorld::MakeCurrent(next ? next->physics.get() : nullptr);
}

Engine* Engine::Current() { return gCurrent; }

GameObject* Engine::NewObject(std::string name, GameObject* parent) {
  Scope scope(*this);
  auto* o = new GameObject(std::move(name));
  ++objectCount_;
  roots_.push_back(o);
  if (parent) o->SetParent(parent, false);
  return o;
}

void Engine::Destroy(GameObject* o) {
  if (!o || o->destroyPending_) return;
  o->destroyPending_ = true;
  destroyQueue_.push_back(o);
}

GameObject* Engine::Clone(const Template& t, Vec3 pos, Quat rot, GameObject* parent) {
  Scope scope(*this);
  BeginBatch();
  GameObject* root = NewObject(t.name);
  if (t.build) t.build(*root);
  if (parent) root->SetParent(parent, false);
  root->SetPose(pos, rot);
  EndBatch();
  return root;
}

GameObject* Engine::FindObject(const std::string& name, bool includeInactive) {
  for (GameObject* r : roots_) {
    if (r->destroyed() || (!includeInactive && !r->activeInHierarchy())) continue;
    std::vector<GameObject*> stack{r};
    while (!stack.empty()) {
      GameObject* o = stack.back();
      stack.pop_back();
      if (!includeInactive && !o->activeInHierarchy()) continue;
      if (o->name == name && !o->destroyed()) return o;
      for (auto it = o->children().rbegin(); it != o->children().rend(); ++it) stack.push_back(*it);
    }
  }
  return nullptr;
}

void Engine::EndBatch() {
  if (--batchDepth_ > 0) return;
  // "Created" may itself clone (and so nest batches); take the list first.
  std::vector<Behaviour*> pending;
  pending.swap(pendingCreated_);
  for (Behaviour* b : pending) {
    if (b->created_ || !b->owner()->activeInHierarchy()) continue;
    b->created_ = true;
    b->createdFrame_ = time.frameCount;
    b->Created();
  }
}

void Engine::RegisterBehaviour(Behaviour* b) { behaviours_.push_back(b); }

void Engine::RequestCreated(Behaviour* b) {
  if (b->created_) return;
  if (batchDepth_ > 0) {
    pendingCreated_.push_back(b);
    return;
  }
  b->created_ = true;
  b->createdFrame_ = time.frameCount;
  b->Created();
}

void Engine::RegisterScene(int index, SceneBuilder b) {
  if (static_cast<int>(scenes_.size()) <= index) scenes_.resize(index + 1);
  scenes_[index] = std::move(b);
}

void Engine::LoadScene(int index) { requestedScene_ = index; }

void Engine::ResetClock() {
  time = Time{};
  physicsAccumulator_ = 0;
}

void Engine::LoadSceneNow(int index) {
  Scope scope(*this);
  while (!roots_.empty()) RemoveNow(roots_.back());
  DestroyPending();
  sceneIndex_ = index;
  ++scenesLoaded_;
  trace.Write("scene", JsonObject().Add("index", index));
  if (index >= 0 && index < static_cast<int>(scenes_.size()) && scenes_[index]) {
    BeginBatch();
    scenes_[index](*this);
    EndBatch();
  }
}

// ---------------------------------------------------------------- routines

void NextFrame::await_suspend(Routine::Handle h) const noexcept {
  Engine& e = E();
  h.promise().wakeFrame = e.time.frameCount + 1;
  h.promise().wakeTime = -1;
}

void Seconds::await_suspend(Routine::Handle h) const noexcept {
  Engine& e = E();
  h.promise().wakeFrame = e.time.frameCount + 1;
  h.promise().wakeTime = e.time.preciseTime + seconds;
}

void Engine::StartRoutine(Behaviour* owner, Routine r) {
  Routine::Handle h = r.Release();
  if (!h) return;
  h.resume();  // the first step runs inside the starting call
  if (h.done()) {
    h.destroy();
    return;
  }
  routines_.push_back({h, Ref<Behaviour>(owner), owner});
}

void Engine::StopRoutines(Behaviour* owner) {
  for (auto& r : routines_)
    if (r.ownerRaw == owner && !r.dead) {
      r.dead = true;
      if (!resuming_ && r.handle) {
        r.handle.destroy();
        r.handle = {};
      }
    }
  if (!resuming_) std::erase_if(routines_, [](const RoutineEntry& r) { return r.dead; });
}

size_t Engine::routineCount() const {
  return std::count_if(routines_.begin(), routines_.end(), [](const RoutineEntry& r) { return !r.dead; });
}

void Engine::ResumeRoutines() {
  // Routines started during this pass (by a routine or a callback it makes)
  // wait for the next frame: only the ones present now are looked at.
  resuming_ = true;
  size_t n = routines_.size();
  // Waits are compared with a little slack so that n frames of 1/n s make a
  // second despite rounding.
  const double now = time.preciseTime + 1e-6;
  for (size_t i = 0; i < n; ++i) {
    RoutineEntry& r = routines_[i];
    if (r.dead) continue;
    if (!r.owner || r.owner->owner()->destroyed()) {
      r.dead = true;  // its object is on its way out
      continue;
    }
    auto& p = r.handle.promise();
    if (p.wakeFrame > time.frameCount || p.wakeTime > now) continue;
    Routine::Handle h = r.handle;
    h.resume();
    // `routines_` may have grown: re-take the entry.
    RoutineEntry& after = routines_[i];
    if (h.done()) after.dead = true;
  }
  resuming_ = false;
  for (auto& r : routines_)
    if (r.dead && r.handle) {
      r.handle.destroy();
      r.handle = {};
    }
  std::erase_if(routines_, [](const RoutineEntry& r) { return r.dead; });
}

// ---------------------------------------------------------------- frame

void Engine::RunFrame(float realDt) {
  Scope scope(*this);
  ++time.frameCount;

  // 1. Input for this frame is fixed.
  input.BeginFrame();
  ui->Layout(input.screenWidth, input.screenHeight);
  std::vector<InputEvent> events;
  events.swap(pendingInput_);
  missedClicks_.clear();
  for (const InputEvent& ev : events) {
    if (ev.kind != InputEvent::Kind::Click) input.Apply(ev);
    else if (!ui->ScriptedClick(ev.name, input)) missedClicks_.push_back(ev.name);
  }
  ui->UpdateJoysticks(input);
  social.Tick();

  // 2. Time advances.
  float unscaled = std::min(realDt, Time::kMaxFrame);
  time.unscaledDeltaTime = unscaled;
  time.deltaTime = unscaled * time.timeScale;
  time.preciseTime += time.deltaTime;
  time.time = static_cast<float>(time.preciseTime);

  // 3. "Started", in creation order, for behaviours created before this frame.
  for (size_t i = 0; i < behaviours_.size(); ++i) {
    Behaviour* b = behaviours_[i];
    if (!b || b->started_ || !b->created_ || b->createdFrame_ >= time.frameCount || !b->live()) continue;
    b->started_ = true;
    b->Started();
  }

  // 4. Physics steps.
  physicsAccumulator_ += time.deltaTime;
  const float frameDt = time.deltaTime;
  while (physicsAccumulator_ >= time.fixedDeltaTime - 1e-7) {
    physicsAccumulator_ -= time.fixedDeltaTime;
    time.deltaTime = time.fixedDeltaTime;
    for (size_t i = 0; i < behaviours_.size(); ++i) {
      Behaviour* b = behaviours_[i];
      if (b && b->started_ && b->live()) b->Step();
    }
    StepPhysics(time.fixedDeltaTime);
  }
  time.deltaTime = frameDt;

  // 5. Per-frame callbacks, after the UI has turned presses into clicks.
  ui->DispatchPointer(input);
  for (size_t i = 0; i < behaviours_.size(); ++i) {
    Behaviour* b = behaviours_[i];
    if (b && b->started_ && b->live()) b->Frame();
  }

  // 6. Timed routines; a time scale of 0 freezes them. Then the late pass,
  // once everything that moves this frame has moved.
  if (time.deltaTime > 0) ResumeRoutines();
  for (size_t i = 0; i < behaviours_.size(); ++i) {
    Behaviour* b = behaviours_[i];
    if (b && b->started_ && b->live()) b->LateFrame();
  }

  // 7. Visibility, then drawing and the GUI pass.
  render->UpdateVisibility(input.screenWidth, input.screenHeight);
  ui->BeginGui();
  if (hook) {
    for (size_t i = 0; i < behaviours_.size(); ++i) {
      Behaviour* b = behaviours_[i];
      if (b && b->started_ && b->live()) b->Gui();
    }
    hook->AfterVisibility();
  }

  // 8. Destroyed objects go; a requested scene replaces this one.
  DestroyPending();
  if (requestedScene_ >= 0) {
    int s = requestedScene_;
    requestedScene_ = -1;
    LoadSceneNow(s);
  }
}

void Engine::StepPhysics(float dt) {
  Scope scope(*this);
  physics->Simulate(dt);
  DeliverContacts();
}

namespace {
// Calls f on every live behaviour of the objects, from a list per object
// taken before its first call.
template <class F>
void ForLiveBehaviours(GameObject* const objs[2], F&& f) {
  for (int i = 0; i < 2; ++i) {
    GameObject* obj = objs[i];
    if (!obj) continue;
    ObjectRef ref(obj);
    std::vector<Behaviour*> list;
    for (auto& comp : obj->components())
      if (auto* b = ComponentCast<Behaviour>(comp.get())) list.push_back(b);
    for (Behaviour* b : list)
      if (ref && b->live()) f(*b);
  }
}
}  // namespace

// Contact events in the order physics made them; each side's receivers are
// looked up as its turn comes, so earlier callbacks are seen.
void Engine::DeliverContacts() {
  ContactEvent ev;
  while (physics->NextEvent(ev)) {
    for (int side = 0; side < (ev.survivorOnly ? 1 : 2); ++side) {
      GameObject* objs[2];
      physics->Receivers(ev, side, objs);
      const Ref<Collider>& other = side == 0 ? ev.b : ev.a;
      ForLiveBehaviours(objs, [&](Behaviour& b) {
        Collider* o = other.get();
        if (!o) return;
        switch (ev.kind) {
          case ContactEvent::Kind::TriggerEnter:
            b.TriggerEnter(*o);
            break;
          case ContactEvent::Kind::TriggerLeave:
            b.TriggerLeave(*o);
            break;
          case ContactEvent::Kind::Collision:
            b.CollisionEnter(ev.CollisionFor(side));
            break;
        }
      });
    }
  }
}

void Engine::DestroyPending() {
  while (!destroyQueue_.empty()) {
    std::vector<GameObject*> q;
    q.swap(destroyQueue_);
    for (GameObject* o : q) {
      // A child may already have gone with its parent.
      uint32_t s = o->slot_;
      if (s < slots_.slots.size() && slots_.slots[s].object == o) RemoveNow(o);
    }
  }
  std::erase(behaviours_, nullptr);
}

void Engine::RemoveNow(GameObject* o) {
  // Children first, deepest last-in first-out.
  while (!o->children_.empty()) RemoveNow(o->children_.back());
  for (auto& c : o->components_) {
    c->OnDestroying();
    // A collider going ends its contacts: the other sides hear of it now.
    if (physics && c->isPhysical() && !restoring_) DeliverContacts();
  }
  for (auto& c : o->components_)
    if (auto* b = ComponentCast<Behaviour>(c.get())) {
      StopRoutines(b);
      auto it = std::find(behaviours_.begin(), behaviours_.end(), b);
      if (it != behaviours_.end()) *it = nullptr;
      std::erase(pendingCreated_, b);
    }
  if (o->parent_) {
    std::erase(o->parent_->children_, o);
    if (o->physicsInSubtree_) o->parent_->AddPhysicsCount(-o->physicsInSubtree_);
    if (o->promptInSubtree_) o->parent_->AddPromptCount(-o->promptInSubtree_);
    o->parent_ = nullptr;
  } else {
    std::erase(roots_, o);
  }
  std::erase(destroyQueue_, o);
  --objectCount_;
  delete o;
}

}  // namespace fl
