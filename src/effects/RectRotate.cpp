/*
 * Sets the angle from total game time, so uneven frames cause no drift.
 */
#include "effects/RectRotate.h"

#include "platform/engine.h"

namespace game {

namespace {
constexpr float kDegreesPerSecond = 60;
}

void RectRotate::Frame() { gameObject().SetEulerAngles({startX, 0, spin * fl::E().time.time * kDegreesPerSecond}); }

}  // namespace game
