/*
 * Reports a behaviour's attachment and activation to the current engine, which keeps it listed,
 * calls Created and runs its routines.
 */
#include "platform/behaviour.h"

#include "platform/engine.h"

namespace fl {

bool Behaviour::live() const { return enabled_ && owner()->activeInHierarchy() && !owner()->destroyed(); }

void Behaviour::SetEnabled(bool e) { enabled_ = e; }

void Behaviour::StartRoutine(Routine r) { E().StartRoutine(this, std::move(r)); }

void Behaviour::OnAttached() {
  Engine& e = E();
  e.RegisterBehaviour(this);
  // An inactive object asks later, through OnActiveChanged; repeated requests are harmless because
  // the engine skips behaviours already created.
  if (owner()->activeInHierarchy()) e.RequestCreated(this);
}

void Behaviour::OnActiveChanged(bool active) {
  Engine& e = E();
  if (active) e.RequestCreated(this);
  else e.StopRoutines(this);  // deactivation ends the object's routines
}

void Behaviour::OnDestroying() {}

}  // namespace fl
