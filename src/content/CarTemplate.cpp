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

fl::MaterialRef CarMat(Color c) {
  static std::map<uint32_t, fl::MaterialRef> cache;
  auto q = [](float v) { return static_cast<uint32_t>(fl::Clamp01(v) * 255.f + 0.5f); };
  fl::MaterialRef& m = cache[q(c.r) | q(c.g) << 8 | q(c.b) << 16 | q(c.a) << 24];
  if (!m) {
    m = std::make_shared<fl::Material>();
    m->name = "Car";
    m->color = c;
  }
  return m;
}

GameObject* Piece(GameObject* parent, const char* name, const fl::MeshRef& mesh, Color c, Vec3 pos, Vec3 euler = {}) {
  GameObject* o = fl::E().NewObject(name, parent);
  o->SetLocalPosition(pos);
  if (euler != Vec3{}) o->SetLocalEulerAngles(euler);
  o->Add<fl::MeshRenderer>(mesh, CarMat(c));
  return o;
}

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
const CarMeshes& M() {
  static const CarMeshes m;
  return m;
}

void BuildBodyLook(GameObject* car, const CarLook& look) {
  const CarMeshes& m = M();
  GameObject* body = fl::E().NewObject("Body", car);
  const float y = t::BodyLift;
  Piece(body, "Shell", m.shell, look.body, {0, y - 0.02f, 0})->Get<fl::MeshRenderer>()->castsShadow = true;
  Piece(body, "Cabin", m.cabin, look.body, {0, y + 0.26f, -0.12f});
  Piece(body, "Glass", m.glass, look.glass, {0, y + 0.27f, -0.1f});
  Piece(body, "Stripe", m.stripe, look.trim, {0, y + 0.14f, 0.08f});
  Piece(body, "BumperFront", m.bumper, look.trim, {0, y - 0.1f, 0.8f});
  Piece(body, "BumperRear", m.bumper, look.trim, {0, y - 0.1f, -0.8f});
  for (float x : {-0.3f, 0.3f}) {
    Piece(body, "Lamp", m.lamp, {1, 0.97f, 0.75f, 1}, {x, y + 0.02f, 0.78f});
    Piece(body, "Strut", m.strut, look.trim, {x, y + 0.2f, -0.7f});
  }
  Piece(body, "Spoiler", m.spoiler, look.trim, {0, y + 0.28f, -0.72f});
}

// A visible wheel: a tyre along the local x axis with a hub and a spoke,
// so that its spin shows.
GameObject* BuildWheelMesh(GameObject* car, const char* name, Vec3 pos, const CarLook& look) {
  const CarMeshes& m = M();
  GameObject* w = fl::E().NewObject(name, car);
  w->SetLocalPosition(pos);
  Piece(w, "Tyre", m.tyre, look.tyre, {}, {0, 0, 90});
  Piece(w, "Hub", m.hub, look.trim, {}, {0, 0, 90});
  Piece(w, "Spoke", m.spoke, look.tyre, {});
  return w;
}

}  // namespace

game::CarController& BuildCar(GameObject& root, const CarLook& look) {
  fl::Engine& e = fl::E();
  root.SetLayer(game::layers::CarBody);
  auto& rb = root.Add<fl::Rigidbody>();
  rb.SetMass(t::Mass);
  auto& box = root.Add<fl::BoxCollider>(t::BodySize);
  box.center = {0, t::BodyLift, 0};
  BuildBodyLook(&root, look);

  auto& cc = root.Add<game::CarController>();
  GameObject* wheels = e.NewObject("Wheels", &root);
  constexpr fl::WheelSettings kWheel{.radius = t::WheelRadius,
                                     .mass = t::WheelMass,
                                     .suspensionDistance = t::SuspensionDistance,
                                     .suspensionSpring = t::SuspensionSpring,
                                     .suspensionDamper = t::SuspensionDamper,
                                     .forceAppPointDistance = t::ForceAppPointDistance,
                                     .forwardFriction = t::ForwardFriction,
                                     .sidewaysFriction = t::SidewaysFriction};
  const char* names[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
  const char* meshNames[4] = {"WheelMeshFL", "WheelMeshFR", "WheelMeshRL", "WheelMeshRR"};
  const Vec3 at[4] = {{-t::AxleHalfTrack, t::WheelTop, t::AxleFront},
                      {t::AxleHalfTrack, t::WheelTop, t::AxleFront},
                      {-t::AxleHalfTrack, t::WheelTop, t::AxleRear},
                      {t::AxleHalfTrack, t::WheelTop, t::AxleRear}};
  for (int i = 0; i < 4; ++i) {
    GameObject* wo = e.NewObject(names[i], wheels);
    wo->SetLayer(game::layers::CarBody);
    wo->SetLocalPosition(at[i]);
    auto& wc = wo->Add<fl::WheelCollider>(kWheel);
    GameObject* mesh = BuildWheelMesh(&root, meshNames[i], at[i] - Vec3{0, t::SuspensionDistance, 0}, look);
    auto& fx = mesh->Add<game::WheelEffects>();
    fx.m_AudioSource = fl::Ref<fl::AudioSource>(&mesh->Add<fl::AudioSource>(SoundClip("skid")));
    cc.m_WheelColliders[i] = fl::Ref<fl::WheelCollider>(&wc);
    cc.m_WheelMeshes[i] = fl::ObjectRef(mesh);
    cc.m_WheelEffects[i] = fl::Ref<game::WheelEffects>(&fx);
  }
  cc.m_CarDriveType = game::CarDriveType::FourWheelDrive;
  cc.m_CentreOfMassOffset = t::CentreOfMass;
  cc.m_MaximumSteerAngle = t::MaximumSteerAngle;
  cc.m_SteerHelper = t::SteerHelper;
  cc.m_TractionControl = t::TractionControl;
  cc.m_FullTorqueOverAllWheels = t::FullTorqueOverAllWheels;
  cc.m_ReverseTorque = t::ReverseTorque;
  cc.m_Downforce = t::Downforce;
  cc.m_SpeedType = game::SpeedType::MPH;
  cc.m_Topspeed = t::Topspeed;
  cc.m_SlipLimit = t::SlipLimit;
  cc.m_BrakeTorque = t::BrakeTorque;
  cc.torqueSpread = t::TorqueSpread;
  return cc;
}

fl::TemplateRef CarTemplate(const CarLook& look) {
  return std::make_shared<fl::Template>(
      fl::Template{"Car", fl::Quat{}, [look](GameObject& root) { BuildCar(root, look); }});
}

}  // namespace content
