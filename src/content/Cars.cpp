// The car battle's cars: the player's car in each skin's colours with the
// skin's character at the wheel (hat and all), and the car bots in the bot
// looks with their name panels and flags. Both carry a trigger under the
// body for tile contact, the jump's puff and sound ("Explosion"), and the
// car's death effect.
#include <array>

#include "car/CarAI.h"
#include "car/CarControllerMine.h"
#include "car/CarUserControl.h"
#include "content/CarTemplate.h"
#include "content/Content.h"
#include "content/Tuning.h"
#include "content/looks.h"
#include "content/meshes.h"
#include "content/sounds.h"
#include "effects/ParticleBurst.h"
#include "platform/audio.h"
#include "platform/physics.h"

namespace content {

namespace t = tuning::car;

namespace {

// The character's body colour paints the shell and its hat colour the trim, while tyres and glass
// keep the defaults of CarLook.
CarLook LookOf(const LookColours& c) {
  CarLook look;
  look.body = c.body;
  look.trim = c.hat;
  return look;
}

// What rides on every car of the battle: the tile feeler, the driver, the
// jump's puff and sound (returned, for the car's behaviour).
fl::GameObject* Outfit(fl::GameObject& root, GameObject* (*driver)(GameObject&, int), int look, bool withSound) {
  fl::Engine& e = fl::E();
  // The feeler is a child with its own collider because the box on the root is solid. As a trigger
  // it reports contact without holding the car up.
  fl::GameObject* feeler = e.NewObject("Feeler", &root);
  feeler->SetLayer(game::layers::CarBody);
  auto& box = feeler->Add<fl::BoxCollider>(t::FeelerSize);
  box.center = {0, t::FeelerHeight, 0};
  box.SetTrigger(true);

  // The driver stands up through the roof, from the waist.
  fl::GameObject* seat = e.NewObject("Driver", &root);
  seat->SetLocalPosition(t::DriverSeat);
  // The scale sits on the seat, so the character built under it shrinks or grows as a whole and
  // the look function needs to know nothing of cars.
  seat->SetLocalScale(fl::Vec3::One() * t::DriverScale);
  driver(*seat, look);

  fl::GameObject* jumpEffect = e.NewObject("Explosion", &root);
  // One ball mesh serves the jump puff of each car and is made when the first car is outfitted.
  static fl::MeshRef ball = Sphere(1.f, 10, 6);
  auto& puff = jumpEffect->Add<game::ParticleBurst>();
  // The puff is part of the car from the start, so it must not burst as the car appears. The car's
  // behaviour gets the object and plays it on a jump.
  puff.playOnStart = false;
  puff.settings = {.count = 14,
                   .speed = 3,
                   .upward = 0.5f,
                   .gravity = 3,
                   .lifetime = 0.5f,
                   .size = 0.16f,
                   .colours = {{0.97f, 0.97f, 0.97f, 1}, {0.86f, 0.87f, 0.92f, 1}},
                   .mesh = ball};
  if (withSound) jumpEffect->Add<fl::AudioSource>(SoundClip("jump"));
  return jumpEffect;
}

}  // namespace

// One skin number picks both the paint and the character in the seat, so the two match. Input and
// match rules are left out, which lets the lineup scene use the same car.
fl::GameObject* BuildPlayerCar(fl::GameObject& root, int skin) {
  BuildCar(root, t::BattleSettings, LookOf(SkinColours(skin)));
  return Outfit(root, BuildSkinLook, skin, true);
}

// The first call fills the array with a template per skin and later calls only look one up. Each
// callback captures its own `i` by value, since the loop variable is gone by the time a car is
// built. `skin` indexes the array directly and must lie in 0 to kSkinCount - 1.
fl::TemplateRef CarSkinTemplate(int skin) {
  static std::array<fl::TemplateRef, kSkinCount> cars = [] {
    std::array<fl::TemplateRef, kSkinCount> out;
    for (int i = 0; i < kSkinCount; ++i)
      out[i] = std::make_shared<fl::Template>(fl::Template{"Player", fl::Quat{}, [i](fl::GameObject& root) {
                                                             // The car is built first, so its body and controller
                                                             // are on the root before the input and the match
                                                             // behaviour join them.
                                                             fl::GameObject* jumpEffect = BuildPlayerCar(root, i);
                                                             root.Add<game::CarUserControl>();
                                                             auto& mine = root.Add<game::CarControllerMine>();
                                                             mine.jumpEffect = fl::ObjectRef(jumpEffect);
                                                             mine.death = CarDeathEffectTemplate();
                                                             mine.fallOutBelowLowest = t::PlayerOutBelowLowest;
                                                             mine.standstill.after = t::FloorFallsUnderStillPlayer;
                                                             mine.undrivenAfter = t::UndrivenAfter;
                                                             // This is the same constant that CarBotTemplate
                                                             // gives its bots as their standstill time, so tuning
                                                             // it affects bots and an undriven player's car
                                                             // alike.
                                                             mine.undrivenStandstill = t::FloorFallsUnderStillBot;
                                                             mine.landing.seconds = t::LandingGrace;
                                                             // Fall drag and the landing grace above use the same
                                                             // constants as the car bots, so a change reaches
                                                             // both kinds of car.
                                                             mine.fallDrag = t::FallDrag;
                                                             mine.airSteer = t::AirSteer;
                                                           }});
    return out;
  }();
  return cars[skin];
}

// Works as CarSkinTemplate does, with one template per bot look. `variant` must lie in 0 to
// BotVariants() - 1.
fl::TemplateRef CarBotTemplate(int variant) {
  static std::array<fl::TemplateRef, kBotLookCount> bots = [] {
    std::array<fl::TemplateRef, kBotLookCount> out;
    for (int v = 0; v < kBotLookCount; ++v)
      out[v] = std::make_shared<fl::Template>(
          fl::Template{"Bot", fl::Quat{}, [v](fl::GameObject& root) {
                         // The flag is set on the returned controller while the tree is still
                         // being built, so it is in place before the controller's start-up runs.
                         BuildCar(root, t::BattleSettings, LookOf(BotColours(v))).isBot = true;
                         // Passing false leaves out the jump's audio source, so a bot's jump has
                         // the puff but no sound of its own here.
                         fl::GameObject* jumpEffect = Outfit(root, BuildBotLook, v, false);
                         NamePanelParts panel = BuildNamePanel(root, t::NamePanelHeight);
                         auto& ai = root.Add<game::CarAI>();
                         ai.death = CarDeathEffectTemplate();
                         ai.dropOutBelowLowest = t::BotOutBelowLowest;
                         ai.standstill.after = t::FloorFallsUnderStillBot;
                         ai.landing.seconds = t::LandingGrace;
                         ai.fallDrag = t::FallDrag;
                         ai.wanderEveryLayer = t::BotsRoamEveryLayer;
                         ai.careMin = t::BotCareMin;
                         ai.careMax = t::BotCareMax;
                         ai.carefulPace = t::BotCarefulPace;
                         ai.idlePlayerHold = t::IdlePlayerHold;
                         // BuildNamePanel leaves the name and flag blank, so the behaviour is
                         // handed the parts that show them.
                         ai.nameText = fl::Ref<fl::Text>(panel.name);
                         ai.flagImage = fl::Ref<fl::Image>(panel.flag);
                         ai.nameCanvas = fl::ObjectRef(panel.canvas);
                         ai.jumpEffect = fl::ObjectRef(jumpEffect);
                       }});
    return out;
  }();
  return bots[variant];
}

// Player and bot cars share this single template, which is made on the first call.
fl::TemplateRef CarDeathEffectTemplate() {
  // A car going out: a burst of fire and smoke and bits of shell.
  static fl::TemplateRef effect = std::make_shared<fl::Template>(fl::Template{
      "Explosion", fl::Quat{}, [](fl::GameObject& root) {
        // The mesh is made when the first effect is built, not with the template, and later
        // effects reuse it.
        static fl::MeshRef ball = Sphere(1.f, 10, 6);
        // Fields not listed, gravity among them, keep the defaults of the settings type, so
        // changing those defaults changes this burst too.
        root.Add<game::ParticleBurst>().settings = {
            .count = 40,
            .speed = 9,
            .upward = 4,
            .lifetime = 1.4f,
            .size = 0.26f,
            .colours = {{1, 0.55f, 0.15f, 1}, {1, 0.85f, 0.3f, 1}, {0.35f, 0.33f, 0.36f, 1}, {0.7f, 0.7f, 0.72f, 1}},
            .mesh = ball};
      }});
  return effect;
}

}  // namespace content
