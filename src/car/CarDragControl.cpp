/*
 * Turns a mouse drag into driving commands. Frame records where a drag starts and whether one is
 * on, and Step reads that state to call Move.
 */
#include "car/CarDragControl.h"

#include <algorithm>

#include "platform/engine.h"

namespace game {

void CarDragControl::Started() { vehicle_ = gameObject().Get<CarController>(); }

void CarDragControl::Step() {
  CarController* car = vehicle_.get();
  if (!car) return;
  const fl::Input& input = fl::E().input;
  float steering = 0, throttle = 0;
  if (dragging_ && input.mouseHeld) {
    const fl::Vec2 drag = input.mousePosition - dragStart_;
    const float full = std::max(pixelsForFull, 1.f);  // never a division by zero
    steering = fl::Clamp(drag.x / full, -1.f, 1.f);
    // With pixelsForFull at 200, a drag of 50 up gives 0.25.
    throttle = fl::Clamp(drag.y / full, -1.f, 1.f);
  }
  // Runs without a drag too, so letting go sends zeros instead of leaving the last command
  // standing.
  car->Move(steering, throttle, throttle, 0);
}

void CarDragControl::Frame() {
  const fl::Input& input = fl::E().input;
  if (input.mouseDown) {
    dragStart_ = input.mousePosition;
    dragging_ = true;
  }
  if (input.mouseUp && dragging_) {
    dragging_ = false;
    CarController* car = vehicle_.get();
    if (car && car->isGrounded()) car->rigidbody()->AddVelocityChange(gameObject().up() * jumpSpeed);
  }
}

}  // namespace game
