// The engine: owns every object, runs the frame, and holds the program-wide
// facilities (time, input, random, preferences, services, scenes).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/input.h"
#include "platform/object.h"
#include "platform/prefs.h"
#include "platform/random.h"
#include "platform/services.h"

namespace fl {

class PhysicsWorld;
class RenderWorld;
class SnapshotWriter;
class SnapshotReader;
class UiSystem;
class AudioSystem;

struct Time {
  float deltaTime = 0;          // scaled frame time (the step length inside physics steps)
  float unscaledDeltaTime = 0;  // real frame length, capped
  float time = 0;               // game time in seconds
  double preciseTime = 0;       // the same, for the scheduler's comparisons
  float fixedDeltaTime = 0.02f;
  float timeScale = 1;
  int targetFrameRate = -1;
  int64_t frameCount = 0;
  static constexpr float kMaxFrame = 1.0f / 3.0f;
};

// A named factory for an object tree.
struct Template {
  std::string name;
  Quat rotation;  // the template's own rotation, used when a clone gives none
  std::function<void(GameObject& root)> build;
};
using TemplateRef = std::shared_ptr<const Template>;

// Something the headless runner or the window draws/ticks once per frame.
class FrameHook {
 public:
  virtual ~FrameHook() = default;
  virtual void AfterVisibility() {}  // drawing and the GUI pass
};

// Everything one game needs lives in its Engine, the object slot table and
// the physics world's moved list too, so that engines can run side by side
// in one process. Game code reaches "the" engine as `E()`: the current one.
// The newest engine becomes current when it is built and stays so (the one
// before comes back when it goes), and each engine makes itself current for
// the length of its own frame, scene load, physics step, object creation and
// teardown (`Scope`), so two engines stepped in turn each see only their own
// objects.
class Engine {
  ObjectSlots slots_;  // first: it outlives every member that holds handles

 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  static Engine* Current();

  // Makes an engine current (its objects, its physics world) until the end of
  // the scope, then puts back the one before: for whoever drives an engine
  // from outside its frame while another exists (a runner's own input and
  // output around `RunFrame`).
  class Scope {
   public:
    explicit Scope(Engine& e);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Engine* engine_;
    ObjectSlots* slots_;
    PhysicsWorld* world_;
  };

  Time time;
  Input input;
  Random random;
  Prefs prefs;
  Trace trace;
  Analytics analytics;
  SocialService social;
  std::unique_ptr<PhysicsWorld> physics;
  std::unique_ptr<RenderWorld> render;
  std::unique_ptr<UiSystem> ui;
  std::unique_ptr<AudioSystem> audio;
  FrameHook* hook = nullptr;
  // A line the player must see whatever the scene shows (progress that is
  // not being saved): a window draws it over every frame. Empty: none.
  std::string notice;

  // Objects.
  GameObject* NewObject(std::string name, GameObject* parent = nullptr);
  void Destroy(GameObject* o);  // takes effect at the end of the frame
  GameObject* Clone(const Template& t, Vec3 pos, Quat rot, GameObject* parent = nullptr);
  GameObject* Clone(const Template& t, Vec3 pos) { return Clone(t, pos, t.rotation); }
  const std::vector<GameObject*>& roots() const { return roots_; }
  GameObject* FindObject(const std::string& name, bool includeInactive = false);

  template <class T>
  T* FindBehaviour() {
    for (Behaviour* b : behaviours_)
      if (b && b->owner()->activeInHierarchy() && !b->owner()->destroyed())
        if (auto* t = ComponentCast<T>(b)) return t;
    return nullptr;
  }
  // The first behaviour of type T that `which` accepts.
  template <class T, class Which>
  T* FindBehaviour(Which&& which) {
    for (Behaviour* b : behaviours_)
      if (b && b->owner()->activeInHierarchy() && !b->owner()->destroyed())
        if (auto* t = ComponentCast<T>(b); t && which(*t)) return t;
    return nullptr;
  }

  // Scenes: builders registered by the content, loaded at the end of a frame.
  using SceneBuilder = std::function<void(Engine&)>;
  void RegisterScene(int index, SceneBuilder b);
  void LoadScene(int index);     // request; happens at the end of this frame
  void LoadSceneNow(int index);  // outside a frame: start-up and tests
  // Outside a frame: the frame count, the clocks and the physics step's
  // remainder start over, as at start-up. An online match begins so on
  // every device, however long each spent in menus before it.
  void ResetClock();
  bool HasScene(int index) const { return index >= 0 && index < static_cast<int>(scenes_.size()) && scenes_[index]; }
  int sceneIndex() const { return sceneIndex_; }
  int scenesLoaded() const { return scenesLoaded_; }

  // Input for the coming frame.
  void QueueInput(const InputEvent& e) { pendingInput_.push_back(e); }
  const std::vector<InputEvent>& queuedInput() const { return pendingInput_; }
  void DiscardQueuedInput() { pendingInput_.clear(); }
  // The scripted clicks of the last frame that found no active object of
  // their name, or one whose button was not there to press (by name).
  const std::vector<std::string>& missedClicks() const { return missedClicks_; }

  // One frame, `realDt` seconds long.
  void RunFrame(float realDt);
  // One physics step, then its contact events handed to the behaviours of
  // both sides. The frame's step loop runs it; tests and benchmarks too.
  void StepPhysics(float dt);

  // Creation batches defer "created" until the tree is built and posed.
  void BeginBatch() { ++batchDepth_; }
  void EndBatch();

  // Routines.
  void StartRoutine(Behaviour* owner, Routine r);
  void StopRoutines(Behaviour* owner);
  size_t routineCount() const;

  // The simulation's state between frames, restored in place: the clocks,
  // the random generator, every object's pose, layer and active flags, and
  // the physics world. Restoring needs the same objects (by slot and
  // generation) and the same bodies and colliders; false, with the reader
  // saying why, when they are not there.
  void SaveState(SnapshotWriter& out) const;
  bool RestoreState(SnapshotReader& in);

  // Bookkeeping used by behaviours.
  void RegisterBehaviour(Behaviour* b);
  void RequestCreated(Behaviour* b);
  size_t objectCount() const { return objectCount_; }

 private:
  friend class GameObject;
  void RemoveNow(GameObject* o);
  void SaveComponents(SnapshotWriter& out) const;
  bool RestoreComponents(SnapshotReader& in);
  void ResumeRoutines();
  void DestroyPending();
  void DeliverContacts();

  std::vector<GameObject*> roots_;
  std::vector<GameObject*> destroyQueue_;
  std::vector<Behaviour*> behaviours_;
  std::vector<Behaviour*> pendingCreated_;
  std::vector<InputEvent> pendingInput_;
  std::vector<std::string> missedClicks_;
  struct RoutineEntry {
    Routine::Handle handle;
    Ref<Behaviour> owner;
    Behaviour* ownerRaw;
    bool dead = false;
  };
  std::vector<RoutineEntry> routines_;
  bool resuming_ = false;
  bool restoring_ = false;  // a restore removes objects: nobody hears of their contacts
  int batchDepth_ = 0;
  std::vector<SceneBuilder> scenes_;
  int sceneIndex_ = -1, requestedScene_ = -1, scenesLoaded_ = 0;
  size_t objectCount_ = 0;
  double physicsAccumulator_ = 0;
};

// Shorthand for the running engine.
inline Engine& E() { return *Engine::Current(); }

}  // namespace fl
