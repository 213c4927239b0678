#include "content/looks.h"

#include <cmath>
#include <cstdint>
#include <map>

#include "content/meshes.h"
#include "effects/RunCycle.h"
#include "platform/engine.h"
#include "platform/render.h"

namespace content {
using namespace fl;  // content builds on the engine's types

namespace {

// ---------------------------------------------------------------- shared parts

// Far off (a body a dozen pixels across), the round parts lose nothing
// drawn from fewer triangles: the outline is off by under half a pixel.
MeshRef WithCoarse(MeshRef fine, MeshRef coarse) {
  // The fine mesh itself is changed and returned, and it keeps hold of its coarse partner, so
  // callers go on using a single MeshRef.
  fine->coarse = std::move(coarse);
  fine->coarseBelow = 28;
  return fine;
}

// Unit shapes shared by every character, scaled per part: a crowd of sixteen
// draws in about a dozen instanced calls.
struct Kit {
  // Round shapes have a radius of 0.5, so a part's scale reads directly as its full size: a sphere
  // scaled by 0.64 is 0.64 across.
  MeshRef sphere = WithCoarse(content::Sphere(0.5f, 22, 14), content::Sphere(0.5f, 12, 8));
  MeshRef dome = WithCoarse(content::Dome(0.5f, 22, 7), content::Dome(0.5f, 12, 4));
  // Legs and arms are modelled at their final size and placed with a scale of 1, since uneven
  // scaling would squash their rounded ends.
  MeshRef leg = WithCoarse(content::Capsule(0.085f, 0.3f, 14, 4), content::Capsule(0.085f, 0.3f, 8, 3));
  MeshRef arm = WithCoarse(content::Capsule(0.065f, 0.27f, 12, 4), content::Capsule(0.065f, 0.27f, 8, 3));
  MeshRef cylinder = content::Cylinder(0.5f, 1.f, 22);
  MeshRef cone = content::Cone(0.5f, 1.f, 20);
  MeshRef torus = WithCoarse(content::Torus(0.5f, 0.1f, 28, 10), content::Torus(0.5f, 0.1f, 16, 6));
  MeshRef band = WithCoarse(content::Torus(0.5f, 0.1f, 20, 8, {1, 1, 1, 1}, 180),
                            content::Torus(0.5f, 0.1f, 12, 5, {1, 1, 1, 1}, 180));
  MeshRef star = content::Star(0.5f, 0.22f, 0.2f);
  MeshRef rbox = content::RoundedBox({1, 1, 1}, 0.22f, {1, 1, 1, 1}, 2);
};
// The kit is built on the first call and then kept until the program ends, so every part made here
// refers to the same meshes.
const Kit& K() {
  static const Kit kit;
  return kit;
}

// One shared material per colour (renderers take their own copy when the
// game recolours them).
MaterialRef Mat(Color c, bool unlit = false) {
  static std::map<uint64_t, MaterialRef> cache;
  // Rounds a channel to 0..255; 0.8 becomes 204. The result is 64 bits wide so that the shifts
  // below, up to bit 32, lose nothing.
  auto q = [](float v) { return static_cast<uint64_t>(Clamp01(v) * 255.f + 0.5f); };
  // One byte per channel, with the unlit flag above them: opaque white is 0xFFFFFFFF when lit and
  // 0x1FFFFFFFF when unlit. Colours that round to the same bytes share a material, which keeps the
  // exact colour of whichever came first.
  uint64_t key = q(c.r) | q(c.g) << 8 | q(c.b) << 16 | q(c.a) << 24 | static_cast<uint64_t>(unlit) << 32;
  // Indexing inserts an empty reference for a new key, and filling it through m stores the
  // material in the cache.
  MaterialRef& m = cache[key];
  if (!m) {
    m = std::make_shared<Material>();
    m->name = unlit ? "LookGlow" : "Look";
    m->color = c;
    m->unlit = unlit;
    // Alpha alone decides this, so a colour with alpha 0.9 takes the transparent path.
    m->transparent = c.a < 1;
  }
  return m;
}

// An unscaled pivot. Groups of parts hang from one of these, so that turning it moves them
// together.
GameObject* Node(GameObject* parent, const char* name, Vec3 pos, Vec3 euler = {}) {
  GameObject* o = E().NewObject(name, parent);
  o->SetLocalPosition(pos);
  if (euler != Vec3{}) o->SetLocalEulerAngles(euler);
  return o;
}

// The scale sits on the part's own object and would stretch any children, so further parts should
// be parented to a Node, never to a Part.
GameObject* Part(GameObject* parent, const char* name, const MeshRef& mesh, Color c, Vec3 pos, Vec3 scale,
                 Vec3 euler = {}, bool unlit = false) {
  GameObject* o = Node(parent, name, pos, euler);
  o->SetLocalScale(scale);
  o->Add<MeshRenderer>(mesh, Mat(c, unlit));
  return o;
}

Vec3 U(float s) { return {s, s, s}; }

// ---------------------------------------------------------------- palette

constexpr Color kInk{0.11f, 0.1f, 0.16f, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kBlush{1.f, 0.52f, 0.6f, 1};
constexpr Color kGold{1.f, 0.8f, 0.2f, 1};
constexpr Color kRed{0.93f, 0.22f, 0.25f, 1};

// Multiplies the brightness and leaves alpha alone; the clamp matters for k above 1.
Color Shade(Color c, float k) { return {Clamp01(c.r * k), Clamp01(c.g * k), Clamp01(c.b * k), c.a}; }
// Moves each channel the fraction t of the way to white: 0.6 with t = 0.25 gives 0.7. Keep t
// within 0..1, as nothing is clamped here.
Color Tint(Color c, float t) { return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, c.a}; }

enum class Shape { Round, Bean, Robot };
enum class Hat {
  None,
  Cap,
  Headphones,
  Crown,
  Horns,
  BunnyEars,
  Antennae,
  TopHat,
  ChefHat,
  Bow,
  FrogEyes,
  CatEars,
  Viking,
  Wizard,
  PartyHat,
  Halo,
  RobotAntenna,
  Beanie,
  Headband
};

// The tables below fill this by position, so a new field belongs at the end with a default;
// inserting one earlier would shift the values of every row.
struct Style {
  const char* name;
  Shape shape;
  Color body;
  Color belly;
  Hat hat;
  // Main and accent colour of the hat. What each one paints depends on the case in Hats, and hatA
  // also serves as the third colour reported for a look.
  Color hatA, hatB;
  bool stripes = false;  // bee stripes round the torso
  bool tail = false;     // a cat's tail
  bool wings = false;
  bool bowTie = false;
};

const Style kSkins[kSkinCount] = {
    {"Sunny", Shape::Round, {1.f, 0.8f, 0.2f, 1}, {1.f, 0.93f, 0.62f, 1}, Hat::Cap, kRed, kWhite},
    {"Minty",
     Shape::Bean,
     {0.42f, 0.9f, 0.72f, 1},
     {0.8f, 1.f, 0.9f, 1},
     Hat::Headphones,
     {1.f, 0.45f, 0.65f, 1},
     {0.25f, 0.25f, 0.35f, 1}},
    {"Royal", Shape::Round, {0.6f, 0.42f, 0.95f, 1}, {0.84f, 0.76f, 1.f, 1}, Hat::Crown, kGold, {0.2f, 0.85f, 1.f, 1}},
    {"Imp",
     Shape::Round,
     {0.95f, 0.3f, 0.3f, 1},
     {1.f, 0.65f, 0.55f, 1},
     Hat::Horns,
     {0.32f, 0.2f, 0.3f, 1},
     kInk,
     false,
     true},
    {"Bunny",
     Shape::Round,
     {0.97f, 0.96f, 0.99f, 1},
     {1.f, 0.86f, 0.9f, 1},
     Hat::BunnyEars,
     {0.97f, 0.96f, 0.99f, 1},
     {1.f, 0.62f, 0.72f, 1}},
    {"Buzzy", Shape::Bean, {1.f, 0.78f, 0.12f, 1}, {1.f, 0.9f, 0.5f, 1}, Hat::Antennae, kInk, kInk, true, false, true},
    {"Dapper",
     Shape::Round,
     {0.35f, 0.66f, 1.f, 1},
     {0.75f, 0.88f, 1.f, 1},
     Hat::TopHat,
     {0.16f, 0.15f, 0.22f, 1},
     kRed,
     false,
     false,
     false,
     true},
    {"Chef", Shape::Round, {1.f, 0.74f, 0.58f, 1}, {1.f, 0.9f, 0.82f, 1}, Hat::ChefHat, kWhite, {0.9f, 0.9f, 0.95f, 1}},
    {"Bowie", Shape::Round, {1.f, 0.56f, 0.76f, 1}, {1.f, 0.82f, 0.9f, 1}, Hat::Bow, {0.95f, 0.2f, 0.45f, 1}, kWhite},
    {"Froggy",
     Shape::Bean,
     {0.45f, 0.84f, 0.3f, 1},
     {0.82f, 0.96f, 0.6f, 1},
     Hat::FrogEyes,
     {0.45f, 0.84f, 0.3f, 1},
     kWhite},
    {"Kitty",
     Shape::Round,
     {1.f, 0.6f, 0.24f, 1},
     {1.f, 0.88f, 0.7f, 1},
     Hat::CatEars,
     {1.f, 0.6f, 0.24f, 1},
     {1.f, 0.7f, 0.75f, 1},
     false,
     true},
    {"Viking",
     Shape::Round,
     {0.22f, 0.7f, 0.76f, 1},
     {0.7f, 0.93f, 0.95f, 1},
     Hat::Viking,
     {0.72f, 0.75f, 0.8f, 1},
     {1.f, 0.97f, 0.88f, 1}},
    {"Wizard",
     Shape::Round,
     {0.28f, 0.34f, 0.82f, 1},
     {0.66f, 0.7f, 1.f, 1},
     Hat::Wizard,
     {0.5f, 0.22f, 0.72f, 1},
     kGold},
    {"Party",
     Shape::Bean,
     {0.66f, 0.9f, 0.25f, 1},
     {0.9f, 1.f, 0.7f, 1},
     Hat::PartyHat,
     {1.f, 0.35f, 0.6f, 1},
     {1.f, 0.9f, 0.3f, 1}},
    {"Angel", Shape::Round, {1.f, 0.96f, 0.86f, 1}, {1.f, 1.f, 0.97f, 1}, Hat::Halo, kGold, kWhite, false, false, true},
    {"Robo",
     Shape::Robot,
     {0.74f, 0.8f, 0.88f, 1},
     {0.55f, 0.62f, 0.72f, 1},
     Hat::RobotAntenna,
     {0.5f, 0.55f, 0.62f, 1},
     {1.f, 0.3f, 0.3f, 1}},
};

const Style kBots[kBotLookCount] = {
    {"Tomato", Shape::Round, {0.95f, 0.4f, 0.36f, 1}, {1.f, 0.75f, 0.7f, 1}, Hat::None, kWhite, kWhite},
    {"Berry",
     Shape::Round,
     {0.38f, 0.52f, 0.98f, 1},
     {0.75f, 0.82f, 1.f, 1},
     Hat::Beanie,
     {1.f, 0.85f, 0.3f, 1},
     kWhite},
    {"Leaf", Shape::Bean, {0.4f, 0.8f, 0.42f, 1}, {0.78f, 0.95f, 0.75f, 1}, Hat::Headband, kRed, kWhite},
    {"Peach", Shape::Round, {1.f, 0.66f, 0.4f, 1}, {1.f, 0.87f, 0.72f, 1}, Hat::Headband, {0.3f, 0.5f, 1.f, 1}, kWhite},
    {"Grape", Shape::Bean, {0.66f, 0.45f, 0.9f, 1}, {0.88f, 0.8f, 1.f, 1}, Hat::Beanie, {0.4f, 0.9f, 0.8f, 1}, kWhite},
    {"Sky", Shape::Round, {0.3f, 0.78f, 0.9f, 1}, {0.78f, 0.95f, 1.f, 1}, Hat::None, kWhite, kWhite},
};

// ---------------------------------------------------------------- building

struct Frame {
  GameObject* root;
  GameObject* body;
  GameObject* head;  // the face and hats hang here
  float top;         // head top, in head space
  float faceZ;       // front of the face, in head space
};

// Places the features in head space, with +z pointing forwards and faceZ as the surface, so one
// set of offsets fits every shape. The frame's head must already be set.
void Face(const Frame& f, const Style& s, bool frogEyes) {
  const Kit& k = K();
  float z = f.faceZ;
  if (s.shape == Shape::Robot) {
    Part(f.head, "Visor", k.rbox, {0.15f, 0.2f, 0.3f, 1}, {0, 0.02f, z - 0.02f}, {0.44f, 0.2f, 0.06f});
    for (int side = -1; side <= 1; side += 2)
      Part(f.head, side < 0 ? "EyeL" : "EyeR", k.sphere, {0.4f, 1.f, 0.95f, 1}, {side * 0.1f, 0.03f, z + 0.015f},
           {0.08f, 0.08f, 0.03f}, {}, true);
    Part(f.head, "Mouth", k.rbox, {0.3f, 0.35f, 0.45f, 1}, {0, -0.13f, z - 0.02f}, {0.16f, 0.035f, 0.03f});
    // A robot has its own eyes and mouth, so the blush and curved mouth below are skipped.
    return;
  }
  // The frog hat brings its own eyes on top of the head; drawing these as well would give the
  // character two pairs.
  if (!frogEyes) {
    for (int side = -1; side <= 1; side += 2) {
      float x = side * 0.105f;
      // Each eye is a flattened ball sunk into the face: 0.05 deep and centred 0.012 behind the
      // surface, it stands out by only 0.013.
      Part(f.head, side < 0 ? "EyeL" : "EyeR", k.sphere, kInk, {x, 0.03f, z - 0.012f}, {0.075f, 0.105f, 0.05f});
      Part(f.head, "Shine", k.sphere, kWhite, {x + 0.014f, 0.06f, z + 0.01f}, U(0.028f), {}, true);
    }
  }
  for (int side = -1; side <= 1; side += 2)
    Part(f.head, "Blush", k.sphere, kBlush, {side * 0.175f, -0.055f, z - 0.045f}, {0.085f, 0.045f, 0.03f});
  // The half ring is turned upright here; the headphones turn the same mesh the opposite way to
  // arch over the head.
  Part(f.head, "Mouth", k.band, kInk, {0, -0.06f, z - 0.014f}, {0.09f, 0.09f, 0.09f}, {90, 0, 0});
}

// Hats worn as a pair, one each side of the head; false for the others.
bool PairedHat(const Frame& f, const Style& s) {
  const Kit& k = K();
  GameObject* h = f.head;
  float t = f.top;
  Color a = s.hatA, b = s.hatB;
  switch (s.hat) {
    case Hat::Headphones:
      Part(h, "Band", k.band, b, {0, 0.02f, 0}, U(0.68f), {-90, 0, 0});
      for (int side = -1; side <= 1; side += 2) {
        Part(h, "Cup", k.cylinder, a, {side * 0.31f, 0.0f, 0}, {0.2f, 0.08f, 0.2f}, {0, 0, 90});
        Part(h, "Cushion", k.cylinder, b, {side * 0.35f, 0.0f, 0}, {0.15f, 0.03f, 0.15f}, {0, 0, 90});
      }
      return true;
    case Hat::Horns:
      for (int side = -1; side <= 1; side += 2)
        Part(h, "Horn", k.cone, a, {side * 0.14f, t - 0.07f, 0.02f}, {0.12f, 0.2f, 0.12f}, {0, 0, -side * 28.f});
      return true;
    case Hat::BunnyEars:
      for (int side = -1; side <= 1; side += 2) {
        GameObject* e = Node(h, "Ear", {side * 0.1f, t - 0.02f, -0.03f}, {0, 0, -side * 10.f});
        Part(e, "EarOuter", k.sphere, a, {0, 0.2f, 0}, {0.13f, 0.44f, 0.08f});
        Part(e, "EarInner", k.sphere, b, {0, 0.19f, 0.03f}, {0.07f, 0.32f, 0.03f});
      }
      return true;
    case Hat::Antennae:
      for (int side = -1; side <= 1; side += 2) {
        GameObject* e = Node(h, "Antenna", {side * 0.08f, t - 0.03f, 0}, {0, 0, -side * 22.f});
        Part(e, "Stalk", k.cylinder, a, {0, 0.1f, 0}, {0.025f, 0.2f, 0.025f});
        Part(e, "Ball", k.sphere, a, {0, 0.21f, 0}, U(0.08f));
      }
      return true;
    case Hat::FrogEyes:
      for (int side = -1; side <= 1; side += 2) {
        Vec3 p{side * 0.13f, t - 0.02f, 0.06f};
        Part(h, "EyeBump", k.sphere, a, p, U(0.2f));
        Part(h, "EyeWhite", k.sphere, b, p + Vec3{0, 0.01f, 0.07f}, {0.14f, 0.14f, 0.08f});
        Part(h, side < 0 ? "EyeL" : "EyeR", k.sphere, kInk, p + Vec3{0, 0.01f, 0.11f}, {0.07f, 0.08f, 0.03f});
      }
      return true;
    case Hat::CatEars:
      for (int side = -1; side <= 1; side += 2) {
        GameObject* e = Node(h, "Ear", {side * 0.15f, t - 0.07f, 0}, {0, 0, -side * 18.f});
        Part(e, "EarOuter", k.cone, a, {0, 0, 0}, {0.17f, 0.18f, 0.1f});
        Part(e, "EarInner", k.cone, b, {0, 0.01f, 0.03f}, {0.1f, 0.12f, 0.05f});
      }
      return true;
    default:
      return false;
  }
}

// Crowns, bows and the like, worn on the head; false for the others.
bool Adornment(const Frame& f, const Style& s) {
  const Kit& k = K();
  GameObject* h = f.head;
  float t = f.top;
  Color a = s.hatA, b = s.hatB;
  switch (s.hat) {
    case Hat::Crown: {
      GameObject* c = Node(h, "Crown", {0, t - 0.02f, 0}, {-6, 0, 6});
      Part(c, "Ring", k.cylinder, a, {0, 0.05f, 0}, {0.36f, 0.1f, 0.36f});
      for (int i = 0; i < 5; ++i) {
        float ang = 2 * kPi * i / 5 + kPi / 2;
        Vec3 p{0.16f * std::cos(ang), 0.1f, 0.16f * std::sin(ang)};
        Part(c, "Spike", k.cone, a, p, {0.09f, 0.13f, 0.09f});
        Part(c, "Tip", k.sphere, a, p + Vec3{0, 0.13f, 0}, U(0.045f));
      }
      Part(c, "Gem", k.sphere, b, {0, 0.05f, 0.18f}, {0.07f, 0.07f, 0.03f}, {}, true);
      return true;
    }
    case Hat::Bow: {
      GameObject* bow = Node(h, "Bow", {0.12f, t - 0.01f, 0.04f}, {0, 0, -18});
      for (int side = -1; side <= 1; side += 2)
        Part(bow, "Loop", k.cone, a, {side * 0.15f, 0, 0}, {0.22f, 0.15f, 0.12f}, {0, 0, side * 90.f});
      Part(bow, "Knot", k.sphere, a, {0, 0, 0}, U(0.09f));
      Part(bow, "Dot", k.sphere, b, {0.1f, 0.02f, 0.05f}, U(0.03f), {}, true);
      return true;
    }
    case Hat::Halo:
      Part(h, "Halo", k.torus, a, {0, t + 0.1f, 0}, {0.42f, 0.5f, 0.42f}, {-8, 0, 0}, true);
      return true;
    case Hat::RobotAntenna:
      Part(h, "Stalk", k.cylinder, a, {0, t + 0.08f, 0}, {0.03f, 0.18f, 0.03f});
      Part(h, "Light", k.sphere, b, {0, t + 0.19f, 0}, U(0.09f), {}, true);
      for (int side = -1; side <= 1; side += 2)
        Part(h, "Bolt", k.cylinder, a, {side * 0.29f, 0, 0}, {0.1f, 0.05f, 0.1f}, {0, 0, 90});
      return true;
    default:
      return false;
  }
}

// Hats proper, from a cap to a wizard's; false for the others.
bool Headwear(const Frame& f, const Style& s) {
  const Kit& k = K();
  GameObject* h = f.head;
  float t = f.top;
  Color a = s.hatA, b = s.hatB;
  switch (s.hat) {
    case Hat::Cap:
      Part(h, "Cap", k.dome, a, {0, t - 0.13f, -0.01f}, {0.64f, 0.5f, 0.64f}, {-8, 0, 0});
      Part(h, "Brim", k.cylinder, a, {0, t - 0.1f, 0.2f}, {0.4f, 0.025f, 0.34f}, {-12, 0, 0});
      Part(h, "Button", k.sphere, b, {0, t + 0.1f, -0.04f}, U(0.07f));
      Part(h, "Badge", k.sphere, b, {0, t - 0.02f, 0.265f}, {0.12f, 0.1f, 0.03f}, {-30, 0, 0});
      return true;
    case Hat::TopHat:
      Part(h, "Brim", k.cylinder, a, {0, t - 0.04f, 0}, {0.56f, 0.03f, 0.56f});
      Part(h, "Crown", k.cylinder, a, {0, t + 0.12f, 0}, {0.36f, 0.3f, 0.36f});
      Part(h, "Ribbon", k.cylinder, b, {0, t + 0.01f, 0}, {0.37f, 0.06f, 0.37f});
      return true;
    case Hat::ChefHat:
      Part(h, "Band", k.cylinder, a, {0, t + 0.0f, 0}, {0.4f, 0.12f, 0.4f});
      for (int i = 0; i < 5; ++i) {
        float ang = 2 * kPi * i / 5;
        Part(h, "Puff", k.sphere, i % 2 ? b : a, {0.1f * std::cos(ang), t + 0.15f, 0.1f * std::sin(ang)}, U(0.22f));
      }
      Part(h, "Puff", k.sphere, a, {0, t + 0.22f, 0}, U(0.24f));
      return true;
    case Hat::Viking:
      Part(h, "Helmet", k.dome, a, {0, t - 0.15f, 0}, {0.66f, 0.56f, 0.66f});
      Part(h, "Rim", k.torus, Shade(a, 0.8f), {0, t - 0.14f, 0}, {0.62f, 0.4f, 0.62f});
      for (int side = -1; side <= 1; side += 2)
        Part(h, "Horn", k.cone, b, {side * 0.29f, t - 0.06f, 0}, {0.12f, 0.24f, 0.12f}, {0, 0, -side * 55.f});
      return true;
    case Hat::Wizard:
      Part(h, "Brim", k.cylinder, a, {0, t - 0.05f, 0}, {0.66f, 0.03f, 0.66f});
      Part(h, "Cone", k.cone, a, {0, t - 0.05f, 0}, {0.42f, 0.55f, 0.42f}, {-10, 0, 0});
      Part(h, "Star", k.star, b, {0, t + 0.1f, 0.14f}, U(0.14f), {-18, 0, 0}, true);
      return true;
    case Hat::PartyHat:
      Part(h, "Cone", k.cone, a, {0.03f, t - 0.04f, 0}, {0.26f, 0.34f, 0.26f}, {0, 0, -10});
      Part(h, "Stripe", k.torus, b, {0.02f, t + 0.05f, 0}, {0.19f, 0.3f, 0.19f}, {0, 0, -10});
      Part(h, "Pompom", k.sphere, b, {-0.03f, t + 0.3f, 0}, U(0.1f));
      return true;
    case Hat::Beanie:
      Part(h, "Beanie", k.dome, a, {0, t - 0.14f, 0}, {0.65f, 0.55f, 0.65f});
      Part(h, "Cuff", k.torus, Shade(a, 0.85f), {0, t - 0.13f, 0}, {0.6f, 0.5f, 0.6f});
      Part(h, "Pom", k.sphere, b, {0, t + 0.13f, 0}, U(0.1f));
      return true;
    case Hat::Headband:
      Part(h, "Headband", k.torus, a, {0, t - 0.12f, 0}, {0.6f, 0.55f, 0.6f}, {-8, 0, 0});
      Part(h, "Knot", k.sphere, a, {0.02f, t - 0.1f, -0.29f}, {0.08f, 0.06f, 0.06f});
      return true;
    default:
      return false;
  }
}

// Whichever the style wears (Hat::None: nothing).
void Hats(const Frame& f, const Style& s) {
  if (!PairedHat(f, s) && !Adornment(f, s)) Headwear(f, s);
}

GameObject* Build(GameObject& parent, const Style& s) {
  const Kit& k = K();
  Engine& e = E();
  e.BeginBatch();
  GameObject* root = Node(&parent, "Model", {});
  Color limbs = Shade(s.body, 0.9f);
  Color feet = s.shape == Shape::Robot ? Color{0.4f, 0.45f, 0.52f, 1} : Shade(s.body, 0.78f);

  // Legs hang from hip pivots; the feet touch y = 0.
  for (int side = -1; side <= 1; side += 2) {
    GameObject* leg = Node(root, side < 0 ? "LegL" : "LegR", {side * 0.13f, 0.3f, 0});
    Part(leg, "Thigh", k.leg, limbs, {0, -0.12f, 0}, U(1));
    Part(leg, "Foot", k.sphere, feet, {0, -0.25f, 0.04f}, {0.17f, 0.1f, 0.24f});
  }

  GameObject* body = Node(root, "Body", {0, 0.3f, 0});
  Frame f{root, body, nullptr, 0.29f, 0.275f};
  GameObject* torso;
  switch (s.shape) {
    case Shape::Round:
      torso = Part(body, "Torso", k.sphere, s.body, {0, 0.27f, 0}, {0.64f, 0.6f, 0.58f});
      Part(body, "Belly", k.sphere, s.belly, {0, 0.23f, 0.17f}, {0.44f, 0.4f, 0.26f});
      f.head = Node(body, "Head", {0, 0.8f, 0});
      Part(f.head, "Skull", k.sphere, s.body, {0, 0, 0}, {0.62f, 0.58f, 0.58f});
      break;
    case Shape::Bean:
      torso = Part(body, "Torso", k.sphere, s.body, {0, 0.52f, 0}, {0.68f, 1.1f, 0.62f});
      Part(body, "Belly", k.sphere, s.belly, {0, 0.34f, 0.18f}, {0.46f, 0.5f, 0.28f});
      // The face sits on the body itself: a node that the run cycle does not
      // turn, so the features stay on the surface.
      f.head = Node(body, "Face", {0, 0.8f, 0});
      f.top = 0.27f;
      f.faceZ = 0.262f;
      break;
    case Shape::Robot:
    default:
      torso = Part(body, "Torso", k.rbox, s.body, {0, 0.27f, 0}, {0.6f, 0.52f, 0.5f});
      Part(body, "Panel", k.rbox, s.belly, {0, 0.27f, 0.22f}, {0.3f, 0.24f, 0.1f});
      Part(body, "Button", k.sphere, {1.f, 0.85f, 0.3f, 1}, {0.06f, 0.3f, 0.27f}, U(0.05f), {}, true);
      Part(body, "Neck", k.cylinder, s.belly, {0, 0.56f, 0}, {0.18f, 0.1f, 0.18f});
      f.head = Node(body, "Head", {0, 0.8f, 0});
      Part(f.head, "Skull", k.rbox, s.body, {0, 0, 0}, {0.58f, 0.46f, 0.5f});
      f.top = 0.23f;
      f.faceZ = 0.25f;
      break;
  }
  torso->Get<MeshRenderer>()->castsShadow = true;

  if (s.stripes)
    for (float y : {0.42f, 0.62f}) Part(body, "Stripe", k.sphere, kInk, {0, y, 0}, {0.7f, 0.11f, 0.64f});
  if (s.bowTie) {
    for (int side = -1; side <= 1; side += 2)
      Part(body, "Tie", k.cone, kRed, {side * 0.06f, 0.55f, 0.2f}, {0.1f, 0.08f, 0.07f}, {0, 0, side * 90.f});
    Part(body, "TieKnot", k.sphere, kRed, {0, 0.55f, 0.21f}, U(0.05f));
  }
  if (s.tail) {
    GameObject* tail = Node(body, "Tail", {0, 0.12f, -0.27f}, {-50, 0, 0});
    Part(tail, "TailPart", k.arm, limbs, {0, 0.1f, 0}, U(1));
    Part(tail, "TailTip", k.sphere, s.hat == Hat::Horns ? s.hatA : Tint(s.body, 0.4f), {0, 0.24f, 0}, U(0.1f));
  }
  if (s.wings)
    for (int side = -1; side <= 1; side += 2)
      Part(body, "Wing", k.sphere, s.hat == Hat::Halo ? kWhite : Color{0.85f, 0.95f, 1.f, 0.9f},
           {side * 0.2f, 0.42f, -0.27f}, {0.3f, 0.2f, 0.05f}, {0, side * 30.f, side * 25.f});

  // Arms hang from the shoulders, a little out from the body.
  for (int side = -1; side <= 1; side += 2) {
    GameObject* arm = Node(body, side < 0 ? "ArmL" : "ArmR", {side * 0.29f, 0.43f, 0}, {0, 0, side * 14.f});
    Part(arm, "Upper", k.arm, limbs, {0, -0.1f, 0}, U(1));
    Part(arm, "Hand", k.sphere, s.shape == Shape::Robot ? feet : Tint(s.body, 0.25f), {0, -0.22f, 0}, U(0.15f));
  }
  Node(body, "Back", {0, 0.3f, -0.32f});

  Face(f, s, s.hat == Hat::FrogEyes);
  Hats(f, s);

  root->Add<Animator>();
  root->Add<game::RunCycle>();
  e.EndBatch();
  return root;
}

}  // namespace

GameObject* BuildSkinLook(GameObject& parent, int index) {
  // In C++ the remainder of a negative number is negative, so the count is added and the remainder
  // taken again. With 16 skins, -1 becomes 15 and 17 becomes 1.
  index = ((index % kSkinCount) + kSkinCount) % kSkinCount;
  return Build(parent, kSkins[index]);
}

GameObject* BuildStandOutRing(GameObject& parent) {
  // The torus the hats use, so the ring adds no draw of its own; unlit, so
  // it reads the same in sun and shade.
  GameObject* ring = Node(&parent, "Ring", {0, 0.04f, 0});
  // The dark ring is the wider one, and the light ring lies 0.02 higher, so the dark shows as a
  // border round it.
  Part(ring, "RingEdge", K().torus, kInk, {}, {1.2f, 0.25f, 1.2f}, {}, true);
  Part(ring, "RingLight", K().torus, kWhite, {0, 0.02f, 0}, {1.02f, 0.27f, 1.02f}, {}, true);
  return ring;
}

GameObject* BuildBotLook(GameObject& parent, int variant) {
  // Wraps as for skins: with six variants, -1 gives the last, Sky.
  variant = ((variant % kBotLookCount) + kBotLookCount) % kBotLookCount;
  return Build(parent, kBots[variant]);
}

// Returns body, belly and hat colour straight from the table, without building anything.
LookColours SkinColours(int index) {
  const Style& s = kSkins[((index % kSkinCount) + kSkinCount) % kSkinCount];
  return {s.body, s.belly, s.hat == Hat::None ? s.belly : s.hatA};
}

LookColours BotColours(int variant) {
  const Style& s = kBots[((variant % kBotLookCount) + kBotLookCount) % kBotLookCount];
  // A bare head has no hat colour worth showing, so the belly colour is repeated: Tomato gives its
  // pale red twice, not the unused white.
  return {s.body, s.belly, s.hat == Hat::None ? s.belly : s.hatA};
}

// The pointer refers to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* SkinName(int index) { return kSkins[((index % kSkinCount) + kSkinCount) % kSkinCount].name; }

}  // namespace content
