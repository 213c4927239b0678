// A look at the window backend before the game's scenes exist: three hex
// layers, characters running on the top one with name panels, a screen
// canvas, a blip now and then. Saves a screenshot when asked.
//
//   floorless_demo [--scene battle|skins] [--skin N] [--frames N]
//                  [--screenshot FILE] [--screenshot-frame N] [--window WxH]
//                  [--camera DIST,HEIGHT]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/looks.h"
#include "content/meshes.h"
#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/ui.h"

using namespace fl;
using namespace content;

namespace {

// Runs a character round a circle, or stands it still.
class Circler : public Behaviour {
 public:
  Vec3 centre;
  // The angle is in radians, and the sign of the speed sets which way round the character goes.
  float radius = 5, speed = 4, angle = 0;
  float blend = 1;
  void Frame() override {
    float dt = E().time.deltaTime;
    // Speed is distance along the circle, so dividing by the radius gives radians a second: 4.5 on
    // a radius of 6 is 0.75, a full lap in about 8.4 s.
    if (blend > 0.05f) angle += speed / radius * dt;
    Vec3 p = centre + Vec3{std::cos(angle) * radius, 0, std::sin(angle) * radius};
    // The tangent of the circle, facing the way a growing angle moves; a negative speed turns it
    // about, or the character would run backwards.
    Vec3 fwd{-std::sin(angle), 0, std::cos(angle)};
    if (speed < 0) fwd = -fwd;
    // A standing character looks at the main camera instead, so a scene with one needs a main
    // camera by its first frame. The height is dropped afterwards, since the camera sits higher
    // and the character would lean back.
    if (blend <= 0.05f) fwd = (E().render->mainCamera()->owner()->position() - p);
    fwd.y = 0;
    gameObject().SetPose(p, Quat::LookRotation(fwd));
    if (auto* a = gameObject().GetInChildren<Animator>()) a->SetFloat("Blend", blend);
  }
};

// Keeps the camera behind and above a target, as the chase camera will.
class Follow : public Behaviour {
 public:
  ObjectRef target;
  float distance = 10, height = 5;
  void Frame() override {
    GameObject* t = target.get();
    if (!t) return;
    Vec3 f = t->forward();
    f.y = 0;
    // Flattened first and normalized after, so that a tilted target does not shorten the distance
    // kept behind it.
    f = f.Normalized();
    Vec3 want = t->position() - f * distance + Vec3{0, height, 0};
    Vec3 p = gameObject().position();
    // Closes a share of the gap each frame, about 5% at 60 frames a second. The clamp makes a
    // frame longer than a third of a second land on the wanted spot instead of overshooting it.
    p = Lerp(p, want, Clamp01(E().time.deltaTime * 3));
    gameObject().SetPose(p, Quat::LookRotation(t->position() + Vec3{0, 0.8f, 0} - p));
  }
};

// Turns a bot's name panel as the battle bots do: a fixed world angle.
class PanelTurn : public Behaviour {
 public:
  // Set again each frame because the bot above it in the hierarchy turns as it runs, and would
  // carry the panel round with it.
  void Frame() override { gameObject().SetEulerAngles({-30, 180, 0}); }
};

// An immediate GUI label in the corner, as debug readouts draw them.
class Corner : public Behaviour {
 public:
  void Gui() override {
    E().ui->Label(8, 8, 300, 22, "demo, frame " + std::to_string(E().time.frameCount), {1, 1, 0.8f, 1});
  }
};

// A blip every so often, to hear the mixer.
class Blipper : public Behaviour {
 public:
  AudioClipRef clip;
  float next = 0.5f;
  void Frame() override {
    if (E().time.time < next) return;
    // Steps from the planned time, not from the current one, so lateness does not add up: blips
    // fall due at 0.5, 2.0, 3.5 s. After a long stall the missed ones play one a frame until
    // caught up.
    next += 1.5f;
    E().audio->Start(clip, 0.5f);
  }
};

// Builds an eighth of a second of sound in memory (5512 samples), so the demo needs no audio file.
AudioClipRef MakeBlip() {
  auto c = std::make_shared<AudioClip>();
  c->name = "blip";
  c->sampleRate = 44100;
  int n = c->sampleRate / 8;
  for (int i = 0; i < n; ++i) {
    float t = static_cast<float>(i) / c->sampleRate;
    // The factor runs from 660 to 1100 over the clip, but as it is multiplied by t again in the
    // sine, the pitch heard climbs twice as fast, to about 1540 Hz.
    float f = 660 + 440 * t * 8;
    // Falls to about 3% by the last sample, so the clip ends without an audible click.
    float env = std::exp(-t * 28);
    c->samples.push_back(std::sin(2 * kPi * f * t) * env * 0.6f);
  }
  return c;
}

// Makes a flag of three horizontal bands, 5, 6 and 5 rows high. Colour channels must lie in 0 to
// 1, as they are scaled to bytes without clamping; alpha is ignored and written as opaque.
ImageRef MakeFlag(Color a, Color b, Color c) {
  auto img = std::make_shared<ImageData>();
  img->name = "flag";
  img->width = 24;
  img->height = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      Color k = y < 5 ? a : y < 11 ? b : c;
      img->rgba.insert(img->rgba.end(), {static_cast<unsigned char>(k.r * 255), static_cast<unsigned char>(k.g * 255),
                                         static_cast<unsigned char>(k.b * 255), 255});
    }
  return img;
}

// Adds the RectTransform itself, so call it once for each object. With equal anchors `size` is the
// plain size; with anchors stretched over the parent it is a difference from the parent's span, so
// {0, 0} fills it and negative values leave a margin.
RectTransform& Rect(GameObject* o, Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size, Vec2 pivot = {0.5f, 0.5f}) {
  auto& rt = o->Add<RectTransform>();
  rt.Set(aMin, aMax, pos, size, pivot);
  return rt;
}

// Returns the object rather than the Image, so that callers can hang children or a Button on it.
GameObject* UiImage(GameObject* parent, const char* name, Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size, Color c,
                    float radius = 0, bool circle = false) {
  GameObject* o = E().NewObject(name, parent);
  Rect(o, aMin, aMax, pos, size);
  auto& img = o->Add<Image>();
  img.color = c;
  img.cornerRadius = radius;
  img.circle = circle;
  return o;
}

Text& UiText(GameObject* parent, const char* name, Vec2 aMin, Vec2 aMax, Vec2 pos, Vec2 size, const std::string& s,
             float fontSize, Color c = {1, 1, 1, 1}, TextAlign align = TextAlign::Center) {
  GameObject* o = E().NewObject(name, parent);
  Rect(o, aMin, aMax, pos, size);
  auto& t = o->Add<Text>();
  t.SetText(s);
  t.fontSize = fontSize;
  t.color = c;
  t.align = align;
  return t;
}

// Lays out the three layers and sets `tileCount` to the number of tiles placed, whatever it held
// before. One hex mesh serves every tile, and each layer has a material of its own.
void BuildLayers(int& tileCount) {
  // The tile: a hex of circumradius 0.5 laid flat and scaled 1.25, on the
  // lattice the arena uses (rows 0.54375 apart, columns 1.875, odd rows
  // shifted by half a column).
  MeshRef hex = content::HexPrism(0.5f, 0.32f, {1, 1, 1, 1}, {0.8f, 0.8f, 0.85f, 1});
  const Color layerColors[3] = {{1.f, 0.56f, 0.62f, 1}, {0.38f, 0.84f, 0.86f, 1}, {1.f, 0.8f, 0.34f, 1}};
  const float heights[3] = {0, -15, -30};
  const float radius = 14.5f;
  tileCount = 0;
  for (int layer = 0; layer < 3; ++layer) {
    GameObject* root = E().NewObject("Map" + std::to_string(layer));
    root->SetPosition({0, heights[layer], 0});
    auto mat = std::make_shared<Material>();
    mat->name = "layer";
    mat->color = layerColors[layer];
    std::vector<content::MeshPart> chunk;
    // The ranges only have to cover the disc: it needs rows up to 26 and columns up to 7 either
    // way, and the radius test below cuts the rest. A larger radius may need wider ranges.
    for (int row = -60; row <= 60; ++row)
      for (int col = -10; col <= 10; ++col) {
        float z = row * 0.54375f;
        // The bit test also holds for negative rows (-1 & 1 is 1), so the half-column shift
        // alternates without a break through row 0.
        float x = col * 1.875f + ((row & 1) ? 0.9375f : 0.f);
        if (x * x + z * z > radius * radius) continue;
        // Holes in the upper layers, where characters have been.
        float ring = std::sqrt(x * x + z * z);
        // Cuts half a ring on the +x side, 3.2 to 4.6 from the centre, and a patch 4 by 5 around
        // (-6, -5).
        if (layer == 0 && ((ring > 3.2f && ring < 4.6f && x > 0) || (std::fabs(x + 6) < 2 && std::fabs(z + 5) < 2.5f)))
          continue;
        if (layer == 1 && std::fabs(x - 3) < 3 && std::fabs(z - 4) < 3) continue;
        // Counted after the holes are skipped; bottom tiles count one by one although they end up
        // in a single object.
        ++tileCount;
        if (layer == 2) {
          // The bottom layer as one merged chunk, the way chunks are drawn
          // before anyone expands them.
          chunk.push_back({hex, {x, 0, z}, Quat::Euler(-90, 0, 0), {1.25f, 1.25f, 1.25f}, {1, 1, 1, 1}});
          continue;
        }
        GameObject* t = E().NewObject("Tile", root);
        t->SetLocalPosition({x, 0, z});
        t->SetLocalEulerAngles({-90, 0, 0});
        t->SetLocalScale({1.25f, 1.25f, 1.25f});
        // The material is shared by the whole layer, so a single tile is tinted through its
        // renderer.
        auto& r = t->Add<MeshRenderer>(hex, mat);
        // A few touched tiles, tinted as the game tints them.
        if (layer == 0 && ((row * 7 + col * 3) % 23 == 0)) r.SetColor({0.9f, 0.9f, 1, 1});
      }
    // Only the bottom layer fills the chunk. Its parts are placed relative to the layer's root, so
    // the merged object stays at the root's origin.
    if (!chunk.empty()) {
      GameObject* c = E().NewObject("Chunk", root);
      c->Add<MeshRenderer>(content::MergeMeshes(chunk), mat);
    }
  }
}

// Stacks `n` tiles on the character's "Back" object, so the look has to be built first; without
// such an object nothing is added.
void AddStack(GameObject* look, MeshRef hex, Color c, int n) {
  GameObject* back = look->FindDeep("Back");
  if (!back) return;
  auto mat = std::make_shared<Material>();
  mat->color = c;
  for (int k = 0; k < n; ++k) {
    GameObject* t = E().NewObject("Carried", back);
    // Tiles sit 0.075 apart in the space of "Back", so the player's twelve reach up to 0.825.
    t->SetLocalPosition({0, 0.06f * k * 1.25f, 0});
    t->SetLocalEulerAngles({-90, 0, 0});
    t->SetLocalScale({0.75f * 0.6f, 0.75f * 0.6f, 0.75f * 0.6f});
    t->Add<MeshRenderer>(hex, mat);
  }
}

void BuildNamePanel(GameObject* bot, const std::string& name, ImageRef flag) {
  GameObject* c = E().NewObject("CanvasEnemy", bot);
  c->SetLocalPosition({0, 2.0f, 0});
  auto& cv = c->Add<Canvas>();
  cv.worldSpace = true;
  auto& rt = c->Add<RectTransform>();
  rt.sizeDelta = {220, 56};
  c->SetLocalScale({0.01f, 0.01f, 0.01f});
  GameObject* panel = E().NewObject("Panel", c);
  Rect(panel, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  GameObject* bg = UiImage(panel, "bg", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.1f, 0.1f, 0.2f, 0.35f}, 20);
  (void)bg;
  GameObject* f = UiImage(panel, "Flag", {0, 0.5f}, {0, 0.5f}, {34, 0}, {44, 30}, {1, 1, 1, 1}, 5);
  f->Get<Image>()->sprite = flag;
  // 70 narrower than the panel and moved 30 to the right, the text spans 65 to 215 of the 220
  // units and clears the flag, which ends at 56.
  UiText(panel, "Name", {0, 0}, {1, 1}, {30, 0}, {-70, 0}, name, 30);
  panel->Add<PanelTurn>();
}

// The texts are set once, here; `botsLeft` should match the number of bots that BuildBattle makes.
void BuildHud(int botsLeft) {
  GameObject* root = E().NewObject("Canvas");
  auto& cv = root->Add<Canvas>();
  // Positions and sizes below are laid out for a 540 by 960 screen, the default window size.
  cv.referenceWidth = 540;
  cv.referenceHeight = 960;
  root->Add<RectTransform>();
  // Top bar: bots left and coins.
  UiImage(root, "botsBg", {0.5f, 1}, {0.5f, 1}, {0, -56}, {230, 62}, {0.1f, 0.12f, 0.3f, 0.45f}, 31);
  UiText(root, "botsLeft", {0.5f, 1}, {0.5f, 1}, {0, -56}, {230, 62}, std::to_string(botsLeft) + " left", 34);
  UiImage(root, "coinBg", {1, 1}, {1, 1}, {-86, -56}, {140, 50}, {0.1f, 0.12f, 0.3f, 0.45f}, 25);
  UiImage(root, "coin", {1, 1}, {1, 1}, {-130, -56}, {40, 40}, {1.f, 0.8f, 0.2f, 1}, 0, true);
  UiImage(root, "coinIn", {1, 1}, {1, 1}, {-130, -56}, {24, 24}, {1.f, 0.92f, 0.5f, 1}, 0, true);
  UiText(root, "money", {1, 1}, {1, 1}, {-72, -56}, {80, 50}, "1250", 28, {1, 1, 1, 1}, TextAlign::Left);
  // Countdown and the start prompt.
  UiText(root, "count", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 170}, {300, 200}, "3", 150, {1.f, 0.95f, 0.4f, 1});
  GameObject* btn = UiImage(root, "StartGame", {0.5f, 0}, {0.5f, 0}, {0, 150}, {330, 96}, {0.2f, 0.8f, 0.35f, 1}, 48);
  btn->Add<Button>();
  // Anchored to the upper half of the button only, as a highlight.
  UiImage(btn, "shine", {0, 0.5f}, {1, 1}, {0, -6}, {-24, -18}, {1, 1, 1, 0.18f}, 30);
  UiText(btn, "label", {0, 0}, {1, 1}, {0, 0}, {0, 0}, "TAP TO PLAY", 40);
  UiText(root, "hint", {0.5f, 0}, {0.5f, 0}, {0, 60}, {480, 60}, "Drag to steer. Don't fall!", 24, {1, 1, 1, 0.9f});
}

void BuildSkinsHud() {
  GameObject* root = E().NewObject("Canvas");
  root->Add<Canvas>();
  root->Add<RectTransform>();
  UiText(root, "title", {0.5f, 1}, {0.5f, 1}, {0, -70}, {500, 90}, "SKINS", 64, {1.f, 0.95f, 0.5f, 1});
  GameObject* btn = UiImage(root, "SelectBtn", {0.5f, 0}, {0.5f, 0}, {0, 70}, {300, 84}, {1.f, 0.6f, 0.2f, 1}, 42);
  btn->Add<Button>();
  UiText(btn, "label", {0, 0}, {1, 1}, {0, 0}, {0, 0}, "SELECT", 38);
}

// A world-space label that faces a point (the camera).
void BuildLabel(GameObject* holder, const std::string& text, Vec3 lookAt) {
  GameObject* c = E().NewObject("Label", holder);
  c->SetLocalPosition({0, 1.72f, 0});
  auto& cv = c->Add<Canvas>();
  // 160 by 40 units at this scale make 1.2 by 0.3, just narrow enough for skins standing 1.3
  // apart.
  cv.worldSpace = true;
  c->Add<RectTransform>().sizeDelta = {160, 40};
  c->SetLocalScale({0.0075f, 0.0075f, 0.0075f});
  // Uses the label's world position, so the holder must already be posed and the label's local
  // position set.
  c->SetRotation(Quat::LookRotation(lookAt - c->position()));
  UiImage(c, "bg", {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0.2f, 0.1f, 0.3f, 0.35f}, 20);
  UiText(c, "name", {0, 0}, {1, 1}, {0, 0}, {0, 0}, text, 28);
}

// An empty `screenshot` means no picture, negative `frames` means no limit, and `shotFrame` counts
// from 1. `skin` and the camera offsets matter to the battle scene only.
struct Options {
  std::string scene = "battle", screenshot;
  float camDistance = 10, camHeight = 5;  // the chase camera's offsets
  int skin = 0, frames = -1, shotFrame = 90, w = 540, h = 960;
};

void BuildBattle(const Options& o) {
  int tiles = 0;
  BuildLayers(tiles);
  std::printf("demo: %d tiles\n", tiles);
  MeshRef hex = content::HexPrism(0.5f, 0.32f, {1, 1, 1, 1}, {0.8f, 0.8f, 0.85f, 1});
  const char* names[] = {"Mika", "Rex", "Juno", "Pip",  "Ola",  "Tiko", "Bea", "Nils",
                         "Zara", "Kai", "Lumi", "Otto", "Suki", "Vik",  "Ines"};
  ImageRef flags[3] = {MakeFlag({0.1f, 0.3f, 0.8f, 1}, {1, 1, 1, 1}, {0.85f, 0.1f, 0.15f, 1}),
                       MakeFlag({0.1f, 0.1f, 0.1f, 1}, {0.9f, 0.1f, 0.1f, 1}, {1.f, 0.8f, 0.1f, 1}),
                       MakeFlag({0.1f, 0.6f, 0.3f, 1}, {1, 1, 1, 1}, {1.f, 0.5f, 0.1f, 1})};
  GameObject* player = E().NewObject("Player");
  // The look comes before the stack, which needs its "Back" object.
  BuildSkinLook(*player, o.skin);
  AddStack(player, hex, {1.f, 0.56f, 0.62f, 1}, 12);
  auto& pc = player->Add<Circler>();
  pc.centre = {0, 0, -2};
  pc.radius = 6;
  pc.speed = 4.5f;
  pc.angle = -1.2f;
  // The bot count is tied to the list of 15 names and to the number given to BuildHud; change them
  // together.
  for (int i = 0; i < 15; ++i) {
    GameObject* bot = E().NewObject("Bot");
    BuildBotLook(*bot, i);
    // Gives each bot a different value from 0 to 0.99 (0, 0.37, 0.74, 0.11, ...), the same on each
    // run.
    if (auto* a = bot->GetInChildren<Animator>()) a->SetFloat("rnd", (i * 37 % 100) / 100.f);
    AddStack(bot, hex, {1.f, 0.56f, 0.62f, 1}, 2 + i % 6);
    auto& c = bot->Add<Circler>();
    c.centre = {0, 0, 0};
    // Five rings, from 4 to 11.6 out, all inside the layer's radius of 14.5.
    c.radius = 4.f + (i % 5) * 1.9f;
    // Odd bots run one way and even ones the other. Bots 3 and 10 get no speed and, on the next
    // line, no blend, so Circler leaves them standing and turned to the camera.
    c.speed = (i % 2 ? 3.5f : -3.f) * (i % 7 == 3 ? 0.f : 1.f);
    c.blend = i % 7 == 3 ? 0.f : 0.8f + (i % 3) * 0.2f;
    c.angle = i * 2.4f;
    BuildNamePanel(bot, names[i], flags[i % 3]);
  }
  GameObject* cam = E().NewObject("Main Camera");
  auto& camera = cam->Add<Camera>();
  camera.fieldOfView = 60;
  camera.farClip = 120;
  cam->SetPose({0, 5, -14}, Quat::LookRotation({0, -5, 10}));
  auto& f = cam->Add<Follow>();
  f.target = ObjectRef(player);
  f.distance = o.camDistance;
  f.height = o.camHeight;
  // Follow closes only part of the gap each frame, so the camera starts at the chosen offsets
  // instead of gliding in from elsewhere.
  cam->SetPose(player->position() + Vec3{0, o.camHeight, -o.camDistance},
               Quat::LookRotation({0, -o.camHeight, o.camDistance}));
  BuildHud(15);
  E().NewObject("Corner")->Add<Corner>();
  auto& blip = E().NewObject("Audio")->Add<Blipper>();
  blip.clip = MakeBlip();
}

void BuildSkins() {
  GameObject* stage = E().NewObject("Stage");
  MeshRef hex = content::HexPrism(0.5f, 0.32f, {1, 1, 1, 1}, {0.8f, 0.8f, 0.85f, 1});
  auto mat = std::make_shared<Material>();
  mat->color = {0.55f, 0.85f, 0.95f, 1};
  // The floor reaches well beyond the rows of skins, with z from about -13 to 21.75.
  for (int row = -24; row <= 40; ++row)
    for (int col = -6; col <= 6; ++col) {
      GameObject* t = E().NewObject("Tile", stage);
      t->SetLocalPosition({col * 1.875f + ((row & 1) ? 0.9375f : 0.f), 0, row * 0.54375f});
      t->SetLocalEulerAngles({-90, 0, 0});
      t->SetLocalScale({1.25f, 1.25f, 1.25f});
      t->Add<MeshRenderer>(hex, mat);
    }
  Vec3 camPos{0, 8.5f, -7.5f};
  // Four rows of four facing the camera, the first row nearest.
  for (int i = 0; i < kSkinCount; ++i) {
    int col = i % 4, row = i / 4;
    GameObject* holder = E().NewObject("Skin");
    GameObject* look = BuildSkinLook(*holder, i);
    if (auto* a = look->Get<Animator>()) a->SetFloat("rnd", i / 16.f);
    // Columns stand at x -1.95, -0.65, 0.65 and 1.95, centred on the camera; rows are 2.3 apart.
    Vec3 p{(col - 1.5f) * 1.3f, 0, row * 2.3f};
    // Aims at the camera's spot on the floor, so skins turn about the vertical only and do not
    // lean back. This has to come before BuildLabel, which reads the resulting world position.
    holder->SetPose(p, Quat::LookRotation(Vec3{camPos.x, 0, camPos.z} - p));
    BuildLabel(holder, SkinName(i), camPos);
  }
  GameObject* cam = E().NewObject("Main Camera");
  auto& camera = cam->Add<Camera>();
  camera.fieldOfView = 42;
  camera.background = {0.98f, 0.82f, 0.62f, 1};
  // Aims near the middle of the four rows, which run from z 0 to 6.9.
  cam->SetPose(camPos, Quat::LookRotation(Vec3{0, 0.2f, 3.6f} - camPos));
  BuildSkinsHud();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument and moves past it. At the end of the line it gives an empty
    // string, which the number options read as 0 and the window and camera options ignore, keeping
    // their defaults.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--scene") o.scene = next();
    else if (a == "--skin") o.skin = std::atoi(next().c_str());
    else if (a == "--frames") o.frames = std::atoi(next().c_str());
    else if (a == "--screenshot") o.screenshot = next();
    else if (a == "--screenshot-frame") o.shotFrame = std::atoi(next().c_str());
    else if (a == "--window") std::sscanf(next().c_str(), "%dx%d", &o.w, &o.h);
    else if (a == "--camera") std::sscanf(next().c_str(), "%f,%f", &o.camDistance, &o.camHeight);
    else {
      std::fprintf(stderr,
                   "usage: floorless_demo [--scene battle|skins] [--skin N] [--frames N] "
                   "[--screenshot FILE] [--screenshot-frame N] [--window WxH] [--camera DIST,HEIGHT]\n");
      return 2;
    }
  }
  Resources::SetRoot(FLOORLESS_ASSETS);
  Engine engine;
  auto backend = CreateNativeBackend();
  std::string err;
  WindowOptions wo;
  wo.width = o.w;
  wo.height = o.h;
  wo.title = "floorless demo";
  if (!backend || backend->Open(wo, err) != OpenResult::Opened) {
    std::fprintf(stderr, "floorless_demo: %s\n", err.c_str());
    return 1;
  }
  engine.hook = backend.get();
  // Any name other than "skins" builds the battle. The scene is built when it is loaded, so the
  // options must be parsed by then.
  engine.RegisterScene(0, [&](Engine&) { o.scene == "skins" ? BuildSkins() : BuildBattle(o); });
  engine.LoadSceneNow(0);

  // Screenshot runs step a fixed 1/60 s so that the picture repeats.
  bool fixed = !o.screenshot.empty();
  // Read after the scene has loaded, so that the first step does not include the loading time.
  double last = backend->Now();
  int exitCode = 0;
  int frame = 0;
  backend->Run(engine, [&] {
    // Tested before counting, so `--frames N` runs N frames and 0 runs none. A limit below the
    // screenshot frame ends the run with no picture.
    if (o.frames >= 0 && frame >= o.frames) return false;
    ++frame;
    if (!backend->Poll(engine)) return false;
    double now = backend->Now();
    engine.RunFrame(fixed ? 1.f / 60 : static_cast<float>(now - last));
    last = now;
    if (!o.screenshot.empty() && frame == o.shotFrame) {
      DrawStats s = backend->drawStats();
      std::printf("demo: frame %d: %d draw calls (%d mesh, %d ui), %d instances, %d shadows, %ld triangles\n", frame,
                  s.drawCalls, s.meshDraws, s.uiDraws, s.instances, s.shadows, s.triangles);
      if (!backend->SaveScreenshot(o.screenshot)) {
        std::fprintf(stderr, "floorless_demo: could not save %s\n", o.screenshot.c_str());
        exitCode = 1;
      }
      // Without a frame limit the run ends once the picture is taken; with one it goes on to the
      // limit, and a failed save still shows in the exit code.
      if (o.frames < 0) return false;
    }
    return true;
  });
  return exitCode;
}
