// Behaviours (game logic attached to objects) and timed routines.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>

#include "platform/object.h"

namespace fl {

class Collider;
struct Collision;

// A timed routine: a C++20 coroutine started on a behaviour. Its first step
// runs inside the call that starts it; afterwards the engine resumes it once
// per frame after the per-frame callbacks, when its wait is over.
class Routine {
 public:
  struct promise_type {
    int64_t wakeFrame = 0;  // earliest frame to resume in
    double wakeTime = 0;    // earliest game time to resume at
    Routine get_return_object() { return Routine{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = o.h_;
      o.h_ = {};
    }
    return *this;
  }
  ~Routine() {
    if (h_) h_.destroy();
  }
  Handle Release() {
    Handle h = h_;
    h_ = {};
    return h;
  }

 private:
  Handle h_{};
};

// co_await NextFrame{}: resume in the next frame's routine pass.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

// co_await Seconds{n}: resume in the first frame at which n seconds of game
// time have passed.
struct Seconds {
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};

class Behaviour : public Component {
 public:
  bool enabled() const { return enabled_; }
  void SetEnabled(bool e);
  bool created() const { return created_; }
  bool started() const { return started_; }
  // Active, enabled, and not on its way out: receives callbacks.
  bool live() const;

  // Callbacks, in the frame order of the engine.
  virtual void Created() {}
  virtual void Started() {}
  virtual void Step() {}   // once per physics step
  virtual void Frame() {}  // once per frame
  // Once per frame after every Frame and routine: for what must see the
  // frame's final poses (a panel turned to the camera after everyone moved).
  virtual void LateFrame() {}
  virtual void TriggerEnter(Collider& other) {}
  virtual void TriggerLeave(Collider& other) {}
  virtual void CollisionEnter(const Collision& c) {}
  virtual void Gui() {}

  // Starts a timed routine owned by this behaviour; its first step runs now.
  void StartRoutine(Routine r);

  void OnAttached() override;
  void OnActiveChanged(bool active) override;
  void OnDestroying() override;

 private:
  friend class Engine;
  bool enabled_ = true;
  bool created_ = false;
  bool started_ = false;
  int64_t createdFrame_ = 0;
};

}  // namespace fl
