// The toy car: a rigid body on four wheel colliders under the vehicle
// controller, wheel meshes that steer and spin, and a body that reads as a
// toy car. Who drives it (a player's input, a bot) and what else rides on
// it (a trigger for tile contact, effects, a name panel) is added by the
// caller.
#pragma once

#include "car/CarController.h"
#include "platform/engine.h"
#include "platform/math.h"

namespace content {

struct CarLook {
  fl::Color body{0.93f, 0.26f, 0.24f, 1};  // the shell
  fl::Color trim{0.98f, 0.86f, 0.3f, 1};   // stripe, bumpers, hubs, spoiler
  fl::Color tyre{0.13f, 0.13f, 0.16f, 1};
  fl::Color glass{0.55f, 0.8f, 0.95f, 1};
};

// Builds the car on `root` (which becomes the car: layer 8, rigid body,
// solid box, controller with `settings`) and returns its controller. Children: "Body" (the
// look), "Wheels" (the four colliders "WheelFL", "WheelFR", "WheelRL",
// "WheelRR") and the four meshes "WheelMeshFL" ... "WheelMeshRR", each with
// its "WheelEffects". Call it from a template's build (Engine::Clone runs
// the controller's start-up once the whole tree is there and its settings
// are set).
game::CarController& BuildCar(fl::GameObject& root, const game::CarSettings& settings, const CarLook& look = {});

// A template of a car with nothing on it but the controller (the drive
// test scene's car, with its settings).
fl::TemplateRef CarTemplate(const CarLook& look = {});

}  // namespace content
