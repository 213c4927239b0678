// Characters on foot (the sixteen skins and the bots), the reward coin and
// the death effect.
#include <array>

#include "arena/TileLayers.h"
#include "bots/AIController.h"
#include "bots/AIRaceController.h"
#include "content/Content.h"
#include "content/Tuning.h"
#include "content/looks.h"
#include "content/meshes.h"
#include "effects/LandingPuff.h"
#include "effects/ParticleBurst.h"
#include "hud/PanelOnScreen.h"
#include "match/CoinController.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "player/PlayerController.h"

namespace content {

using namespace tuning;

namespace {

// Body, solid collider, the feeler that touches tiles, and the stack anchor.
fl::GameObject* BuildRunnerBody(fl::GameObject& root) {
  fl::Engine& e = fl::E();
  root.SetLayer(game::layers::Character);
  auto& rb = root.Add<fl::Rigidbody>();
  rb.SetMass(BodyMass);
  // With all three axes locked, collisions can push the runner but not tip or spin it.
  rb.SetRotationLocks(true, true, true);
  auto& body = root.Add<fl::CapsuleCollider>(BodyRadius, BodyHeight);
  // Raising the centre by half the height puts the capsule's bottom at the root, so the root's
  // position is where the feet are. A height of 2 would span 0 to 2.
  body.center = {0, BodyHeight * 0.5f, 0};
  fl::GameObject* feeler = e.NewObject("Feeler", &root);
  feeler->SetLayer(game::layers::Character);
  auto& trig = feeler->Add<fl::SphereCollider>(FeelerRadius);
  trig.center = {0, FeelerHeight, 0};
  // The sphere only senses tiles; the solid capsule is what carries the runner.
  trig.SetTrigger(true);
  // An empty object that marks where the stack sits. It is returned because the behaviour that
  // needs it is added afterwards by the caller.
  fl::GameObject* holder = e.NewObject("holder", &root);
  holder->SetLocalPosition(HolderPosition);
  root.Add<game::LandingPuff>().puff = DustPuffTemplate();
  return holder;
}

}  // namespace

void BuildPlayerLook(fl::GameObject& root, int skin) {
  BuildSkinLook(root, skin);
  // The player shows through whatever covers it, its own tile stack first.
  std::vector<fl::MeshRenderer*> parts;
  // The renderers are gathered after the skin is built and before the ring is added, so the flag
  // below reaches the character's parts and not the ring. Keep this order when adding pieces.
  root.GetAllInChildren(parts, true);
  for (fl::MeshRenderer* r : parts) r->showsThroughCover = true;
  BuildStandOutRing(root);
}

// The templates are made together on the first call and then reused. Each captures its own skin
// number by value, and the character is built only when the callback runs. `index` must lie in 0
// to kSkinCount - 1.
fl::TemplateRef SkinTemplate(int index) {
  static std::array<fl::TemplateRef, kSkinCount> skins = [] {
    std::array<fl::TemplateRef, kSkinCount> out;
    for (int i = 0; i < kSkinCount; ++i)
      out[i] = std::make_shared<fl::Template>(fl::Template{"Player", fl::Quat{}, [i](fl::GameObject& root) {
                                                             fl::GameObject* holder = BuildRunnerBody(root);
                                                             // The look goes on a body that has no mesh renderers
                                                             // yet, so BuildPlayerLook flags just the skin's own
                                                             // parts.
                                                             BuildPlayerLook(root, i);
                                                             auto& pc = root.Add<game::PlayerController>();
                                                             pc.holder = fl::ObjectRef(holder);
                                                             pc.death = DeathEffectTemplate();
                                                             pc.idleAfter = RunnerLeftAloneAfter;
                                                           }});
    return out;
  }();
  return skins[index];
}

// Nests the objects as canvas, panel, face, then flag and name side by side. Both kinds of bot, on
// foot and in cars, use it and differ only in the height they pass.
NamePanelParts BuildNamePanel(fl::GameObject& root, float height) {
  fl::Engine& e = fl::E();
  // The name panel above the head: a world-space canvas. The panel is
  // turned to face the chase camera; its contents are turned round so
  // they read the right way from there.
  fl::GameObject* canvas = e.NewObject("CanvasEnemy", &root);
  canvas->SetLocalPosition({0, height, 0});
  // The scale turns layout units into world units: the 220 by 50 panel comes out 2.2 wide and 0.5
  // high.
  canvas->SetLocalScale(fl::Vec3::One() * 0.01f);
  auto& cv = canvas->Add<fl::Canvas>();
  cv.worldSpace = true;
  cv.fadeNear = tuning::NamePanelFadeNear;
  cv.fadeFar = tuning::NamePanelFadeFar;
  canvas->Add<fl::RectTransform>().Set({0.5f, 0.5f}, {0.5f, 0.5f}, {}, {220, 50});
  fl::GameObject* panel = e.NewObject("Panel", canvas);
  panel->Add<fl::RectTransform>().Set({0.5f, 0.5f}, {0.5f, 0.5f}, {}, {220, 50});
  auto& onScreen = canvas->Add<game::PanelOnScreen>();
  onScreen.nearDistance = tuning::NamePanelHoldNear;
  onScreen.farDistance = tuning::NamePanelHoldFar;
  // The group sits on the panel, above the flag and the name, so one handle covers all the
  // contents while the component itself stays on the canvas.
  onScreen.group = fl::Ref<fl::CanvasGroup>(&panel->Add<fl::CanvasGroup>());
  fl::GameObject* face = e.NewObject("Face", panel);
  // Anchors at opposite corners with no extra size stretch the face over the whole panel.
  face->Add<fl::RectTransform>().Set({0, 0}, {1, 1}, {}, {0, 0});
  // The half turn is made once here, and the flag and name inherit it as children.
  face->SetLocalRotation(fl::Quat::Euler(0, 180, 0));
  fl::GameObject* flag = e.NewObject("Flag", face);
  // Anchored to the middle of the left edge. With a centred pivot, a width of 48 around 28 spans 4
  // to 52.
  flag->Add<fl::RectTransform>().Set({0, 0.5f}, {0, 0.5f}, {28, 0}, {48, 32});
  auto& flagImg = flag->Add<fl::Image>();
  fl::GameObject* name = e.NewObject("Name", face);
  // Stretched across the face but 60 narrower and moved 30 to the right, so on the 220-wide panel
  // it spans 60 to 220 and starts 8 units past the flag.
  name->Add<fl::RectTransform>().Set({0, 0}, {1, 1}, {30, 0}, {-60, 0});
  auto& nameText = name->Add<fl::Text>();
  nameText.fontSize = 30;
  nameText.align = fl::TextAlign::Left;
  // These are plain pointers into objects under `root`, usable only while those objects exist.
  return {&nameText, &flagImg, canvas, &onScreen};
}

// The one count bounds the variants of the battle, race and car bots, whose template arrays all
// have this size.
int BotVariants() { return kBotLookCount; }

namespace {

// A bot: body, look, the name panel with its flag, and the bot behaviour
// of the match's kind (battle or race).
template <class Bot>
void BuildBot(fl::GameObject& root, int v) {
  // The body comes first because it yields the holder that the behaviour is given below.
  fl::GameObject* holder = BuildRunnerBody(root);
  BuildBotLook(root, v);
  NamePanelParts panel = BuildNamePanel(root, 2.0f);
  auto& ai = root.Add<Bot>();
  // The two behaviours have different fields, so the choice is made at compile time; an ordinary
  // `if` would have to compile both branches for each type. A type other than the race behaviour
  // takes the battle branch.
  if constexpr (std::is_same_v<Bot, game::AIRaceController>) {
    ai.lookRate = RaceBotTurn;
    ai.shownStack = RaceShownStack;
  } else {
    ai.topSpeed = BattleBotTopSpeed;
    ai.careMin = BattleBotCareMin;
    ai.careMax = BattleBotCareMax;
    ai.carefulPace = BattleBotCarefulPace;
  }
  // From here on the fields are common to both behaviours, and a new bot type must have them as
  // well.
  ai.holder = fl::ObjectRef(holder);
  ai.death = DeathEffectTemplate();
  ai.nameText = fl::Ref<fl::Text>(panel.name);
  ai.flagImage = fl::Ref<fl::Image>(panel.flag);
  ai.nameCanvas = fl::ObjectRef(panel.canvas);
}

// Keeps a lazily filled set of templates, one per look, for the behaviour given as `Bot`.
template <class Bot>
fl::TemplateRef BotTemplateOf(int variant) {
  // Each instantiation of the function has its own static array, so battle and race bots with the
  // same variant number stay separate templates.
  static std::array<fl::TemplateRef, kBotLookCount> bots = [] {
    std::array<fl::TemplateRef, kBotLookCount> out;
    for (int v = 0; v < kBotLookCount; ++v)
      out[v] = std::make_shared<fl::Template>(
          fl::Template{"Bot", fl::Quat{}, [v](fl::GameObject& root) { BuildBot<Bot>(root, v); }});
    return out;
  }();
  return bots[variant];
}

}  // namespace

// The same variant number gives the same look here and in RaceBotTemplate; only the behaviour and
// its tuning differ.
fl::TemplateRef BotTemplate(int variant) { return BotTemplateOf<game::AIController>(variant); }
fl::TemplateRef RaceBotTemplate(int variant) { return BotTemplateOf<game::AIRaceController>(variant); }

// The coin is a piece of user interface with a rect and an image, not a mesh in the world.
fl::TemplateRef CoinTemplate() {
  static fl::TemplateRef t =
      std::make_shared<fl::Template>(fl::Template{"Coin", fl::Quat{}, [](fl::GameObject& o) {
                                                    auto& rt = o.Add<fl::RectTransform>();
                                                    rt.Set({0.5f, 0.5f}, {0.5f, 0.5f}, {}, {14, 14});
                                                    // The rect gives the coin its size but is kept from
                                                    // setting its position.
                                                    rt.drivesPosition = false;
                                                    auto& img = o.Add<fl::Image>();
                                                    // Drawn as a plain gold disc, so no picture has to
                                                    // be assigned.
                                                    img.circle = true;
                                                    img.color = {1.0f, 0.82f, 0.2f, 1};
                                                    o.Add<game::CoinController>();
                                                  }});
  return t;
}

// BuildRunnerBody hands this one shared template to the landing puff of each runner, player and
// bot alike.
fl::TemplateRef DustPuffTemplate() {
  static fl::TemplateRef puff = std::make_shared<fl::Template>(fl::Template{
      "Puff", fl::Quat{}, [](fl::GameObject& root) {
        // Being static inside the callback, the ball is made with the first puff and kept for the
        // ones that follow.
        static fl::MeshRef ball = Sphere(1.f, 10, 6);
        root.Add<game::ParticleBurst>().settings = {.count = 12,
                                                    .speed = 2.5f,
                                                    .upward = 0.8f,
                                                    .gravity = 2,
                                                    .lifetime = 0.6f,
                                                    .size = 0.14f,
                                                    .colours = {{0.95f, 0.95f, 0.95f, 1}, {0.85f, 0.86f, 0.9f, 1}},
                                                    .mesh = ball};
      }});
  return puff;
}

// Shared by the player and both kinds of bot on foot; cars have a larger burst of their own, with
// 40 pieces against 28.
fl::TemplateRef DeathEffectTemplate() {
  static fl::TemplateRef effect = std::make_shared<fl::Template>(
      fl::Template{"Explosion", fl::Quat{}, [](fl::GameObject& root) {
                     static fl::MeshRef ball = Sphere(1.f, 10, 6);
                     // Only the count, colours and mesh are given. Speed, lifetime and size come
                     // from the defaults of the settings type, so editing those defaults alters
                     // this effect.
                     root.Add<game::ParticleBurst>().settings = {
                         .count = 28,
                         .colours = {{1, 0.82f, 0.25f, 1}, {1, 0.45f, 0.3f, 1}, {1, 1, 1, 1}, {0.55f, 0.8f, 1, 1}},
                         .mesh = ball};
                   }});
  return effect;
}

}  // namespace content
