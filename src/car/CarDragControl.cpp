#include "car/CarDragControl.h"

#include <algorithm>

#include "platform/engine.h"

namespace game {

void CarDragControl::Started() { m_Car = gameObject().Get<CarController>(); }

void CarDragControl::Step() {
  CarController* car = m_Car.get();
  if (!car) return;
  const fl::Input& in = fl::E().input;
  float h = 0, v = 0;
  if (dragging && in.mouseHeld) {
    const fl::Vec2 d = in.mousePosition - start;
    const float full = std::max(pixelsForFull, 1.f);  // never a division by zero
    h = fl::Clamp(d.x / full, -1.f, 1.f);
    v = fl::Clamp(d.y / full, -1.f, 1.f);
  }
  car->Move(h, v, v, 0);
}

void CarDragControl::Frame() {
  const fl::Input& in = fl::E().input;
  if (in.mouseDown) {
    start = in.mousePosition;
    dragging = true;
  }
  if (in.mouseUp && dragging) {
    dragging = false;
    CarController* car = m_Car.get();
    if (car && car->isGrounded()) car->rigidbody()->AddVelocityChange(gameObject().up() * jumpSpeed);
  }
}

}  // namespace game
