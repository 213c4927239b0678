/*
 * Assembles a car under a given root object: a rigid body with one solid box, a visible body made
 * of simple meshes, and four wheel colliders paired with four visible wheels. BuildCar does the
 * assembly and hands colliders, wheel meshes and effects to the controller by index, so one index
 * means the same wheel in each of the controller's arrays. Meshes are made once and materials once
 * per colour, and the cars share them. CarTemplate wraps BuildCar in a callback, so no car exists
 * until that callback runs on a root.
 */
#include "content/CarTemplate.h"

#include <map>

#include "arena/TileLayers.h"
#include "content/Tuning.h"
#include "content/meshes.h"
#include "content/sounds.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/wheel.h"

namespace content {

namespace t = tuning::car;
using fl::Color;
using fl::GameObject;
using fl::Vec3;

namespace {

// Creates a material only the first time a colour is asked for, so pieces of equal colour share
// one. Changing a returned material therefore changes it for every piece that holds it.
fl::MaterialRef CarMaterial(Color colour) {
  static std::map<uint32_t, fl::MaterialRef> cache;
  // Clamping keeps a channel from spilling into its neighbour's byte of the key. Adding 0.5 rounds
  // to the nearest step: 0.98 gives 249.9, stored as 250 where plain truncation would give 249.
  auto byte = [](float channel) { return static_cast<uint32_t>(fl::Clamp01(channel) * 255.f + 0.5f); };
  // Indexing inserts an empty reference for a new key, which the test below then fills in place.
  fl::MaterialRef& material = cache[byte(colour.r) | byte(colour.g) << 8 | byte(colour.b) << 16 | byte(colour.a) << 24];
  if (!material) {
    material = std::make_shared<fl::Material>();
    material->name = "Car";
    material->color = colour;
  }
  return material;
}

GameObject* Piece(GameObject* parent, const char* name, const fl::MeshRef& mesh, Color colour, Vec3 position,
                  Vec3 euler = {}) {
  GameObject* piece = fl::E().NewObject(name, parent);
  piece->SetLocalPosition(position);
  if (euler != Vec3{}) piece->SetLocalEulerAngles(euler);
  piece->Add<fl::MeshRenderer>(mesh, CarMaterial(colour));
  return piece;
}

// The hub and spoke are sized from the wheel's tuning values and so follow a change to them. Each
// is slightly wider than the tyre, the spoke widest, so they show at the sides instead of lying
// flush.
struct CarMeshes {
  fl::MeshRef shell = RoundedBox({0.92f, 0.3f, 1.56f}, 0.12f);
  fl::MeshRef cabin = RoundedBox({0.7f, 0.28f, 0.72f}, 0.1f);
  fl::MeshRef glass = Box({0.72f, 0.17f, 0.6f});
  fl::MeshRef stripe = Box({0.2f, 0.02f, 1.0f});
  fl::MeshRef bumper = RoundedBox({0.96f, 0.12f, 0.12f}, 0.05f);
  fl::MeshRef lamp = Sphere(0.06f, 10, 6);
  fl::MeshRef spoiler = Box({0.84f, 0.04f, 0.16f});
  fl::MeshRef strut = Box({0.05f, 0.12f, 0.05f});
  fl::MeshRef tyre = Cylinder(t::WheelRadius, t::WheelWidth, 20);
  fl::MeshRef hub = Cylinder(t::WheelRadius * 0.55f, t::WheelWidth + 0.02f, 12);
  fl::MeshRef spoke = Box({t::WheelWidth + 0.04f, t::WheelRadius * 1.1f, 0.06f});
};
// The meshes are made on the first call rather than at program start, then kept for later cars.
const CarMeshes& Meshes() {
  static const CarMeshes meshes;
  return meshes;
}

// Heights are offsets from BodyLift, which also centres the solid box in BuildCar, so the look and
// the collider move together when it is tuned.
void BuildBodyLook(GameObject* car, const CarLook& look) {
  const CarMeshes& m = Meshes();
  GameObject* body = fl::E().NewObject("Body", car);
  const float y = t::BodyLift;
  Piece(body, "Shell", m.shell, look.body, {0, y - 0.02f, 0})->Get<fl::MeshRenderer>()->castsShadow = true;
  Piece(body, "Cabin", m.cabin, look.body, {0, y + 0.26f, -0.12f});
  // The glass is 0.02 wider than the cabin but shorter and lower, so it shows only as windows at
  // the sides.
  Piece(body, "Glass", m.glass, look.glass, {0, y + 0.27f, -0.1f});
  Piece(body, "Stripe", m.stripe, look.trim, {0, y + 0.14f, 0.08f});
  Piece(body, "BumperFront", m.bumper, look.trim, {0, y - 0.1f, 0.8f});
  Piece(body, "BumperRear", m.bumper, look.trim, {0, y - 0.1f, -0.8f});
  for (float x : {-0.3f, 0.3f}) {
    Piece(body, "Lamp", m.lamp, {1, 0.97f, 0.75f, 1}, {x, y + 0.02f, 0.78f});
    // The strut's top, at 0.2 + 0.06 above y, meets the spoiler's underside at 0.28 - 0.02.
    Piece(body, "Strut", m.strut, look.trim, {x, y + 0.2f, -0.7f});
  }
  Piece(body, "Spoiler", m.spoiler, look.trim, {0, y + 0.28f, -0.72f});
}

// A visible wheel: a tyre along the local x axis with a hub and a spoke,
// so that its spin shows.
GameObject* BuildWheelMesh(GameObject* car, const char* name, Vec3 position, const CarLook& look) {
  const CarMeshes& m = Meshes();
  GameObject* wheel = fl::E().NewObject(name, car);
  wheel->SetLocalPosition(position);
  // The quarter turn about z lays the cylinder along the axle. The spoke's box already has its
  // width along x and needs no turn.
  Piece(wheel, "Tyre", m.tyre, look.tyre, {}, {0, 0, 90});
  Piece(wheel, "Hub", m.hub, look.trim, {}, {0, 0, 90});
  Piece(wheel, "Spoke", m.spoke, look.tyre, {});
  return wheel;
}

}  // namespace

game::CarController& BuildCar(GameObject& root, const game::CarSettings& settings, const CarLook& look) {
  fl::Engine& e = fl::E();
  root.SetLayer(game::layers::CarBody);
  auto& body = root.Add<fl::Rigidbody>();
  body.SetMass(t::Mass);
  auto& box = root.Add<fl::BoxCollider>(t::BodySize);
  box.center = {0, t::BodyLift, 0};
  BuildBodyLook(&root, look);

  auto& controller = root.Add<game::CarController>();
  controller.settings = settings;
  GameObject* wheels = e.NewObject("Wheels", &root);
  constexpr fl::WheelSettings kWheel{.radius = t::WheelRadius,
                                     .mass = t::WheelMass,
                                     .suspensionDistance = t::SuspensionDistance,
                                     .suspensionSpring = t::SuspensionSpring,
                                     .suspensionDamper = t::SuspensionDamper,
                                     .forceAppPointDistance = t::ForceAppPointDistance,
                                     .forwardFriction = t::ForwardFriction,
                                     .sidewaysFriction = t::SidewaysFriction};
  // The names, mesh names and positions must stay in this one order, as the loop pairs them by
  // index and fills the controller's slots with it.
  const char* names[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
  const char* meshNames[4] = {"WheelMeshFL", "WheelMeshFR", "WheelMeshRL", "WheelMeshRR"};
  const Vec3 wheelAt[4] = {{-t::AxleHalfTrack, t::WheelTop, t::AxleFront},
                           {t::AxleHalfTrack, t::WheelTop, t::AxleFront},
                           {-t::AxleHalfTrack, t::WheelTop, t::AxleRear},
                           {t::AxleHalfTrack, t::WheelTop, t::AxleRear}};
  for (int i = 0; i < 4; ++i) {
    GameObject* wheelObject = e.NewObject(names[i], wheels);
    wheelObject->SetLayer(game::layers::CarBody);
    wheelObject->SetLocalPosition(wheelAt[i]);
    auto& wheel = wheelObject->Add<fl::WheelCollider>(kWheel);
    // The visible wheel starts one suspension length below its collider. It hangs from the root
    // and the collider from "Wheels", but "Wheels" is given no offset, so the same coordinates
    // serve both.
    GameObject* mesh = BuildWheelMesh(&root, meshNames[i], wheelAt[i] - Vec3{0, t::SuspensionDistance, 0}, look);
    auto& effects = mesh->Add<game::WheelEffects>();
    effects.audioSource = fl::Ref<fl::AudioSource>(&mesh->Add<fl::AudioSource>(SoundClip("skid")));
    controller.wheelColliders[i] = fl::Ref<fl::WheelCollider>(&wheel);
    controller.wheelMeshes[i] = fl::ObjectRef(mesh);
    controller.wheelEffects[i] = fl::Ref<game::WheelEffects>(&effects);
  }
  return controller;
}

// The look is captured by value because the build can run after the caller's `look` is gone. Each
// call makes a new template.
fl::TemplateRef CarTemplate(const CarLook& look) {
  return std::make_shared<fl::Template>(
      fl::Template{"Car", fl::Quat{}, [look](GameObject& root) { BuildCar(root, t::DriveSettings, look); }});
}

}  // namespace content
