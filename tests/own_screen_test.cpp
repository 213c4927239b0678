// In an online match each device has a screen of its own: its camera, its
// HUD, the joystick under its player's thumb, the results it collects (the
// same results screen in every mode). Two
// devices fed the same bundles must hold the same simulation whatever
// either does on its screen, frame by frame, up to the last frame a device
// stays in the room after the match (when it leaves, nothing it does is
// compared any more).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "OnlineWorld.h"
#include "match/BattleController.h"
#include "platform/ui.h"

namespace {

using test::OnlineWorld;

constexpr int kAfterEnd = 60;  // frames a device stays in the room after the match ends

// The people's commands: every car held and driven about, each its own way.
net::Bundle Bundle(uint32_t frame) {
  net::Bundle b{frame, 0, std::vector<net::Command>(3)};
  for (size_t s = 0; s < b.commands.size(); ++s) {
    const float t = static_cast<float>(frame) * 0.013f * static_cast<float>(s + 1);
    b.commands[s] = {0.8f * std::sin(t), 0.4f, static_cast<uint8_t>(net::kHoldBit | net::kTouchBit)};
  }
  return b;
}

bool Shown(fl::Engine& e, const std::string& name) {
  fl::GameObject* o = e.FindObject(name);
  return o && o->activeInHierarchy();
}

void Click(fl::Engine& e, const std::string& name) {
  fl::InputEvent ev;
  ev.kind = fl::InputEvent::Kind::Click;
  ev.name = name;
  e.QueueInput(ev);
}

// A device's own screen, before frame `f` (its input goes to that screen only).
using ScreenPlay = std::function<void(fl::Engine& e, int f)>;

struct Case {
  const char* what;
  content::Mode mode;
  int seat;         // this device's; the other device is another seat
  int outAt;        // frame this device's player drops out (the others at kAllOut)
  ScreenPlay play;  // what this device's player does meanwhile
};

constexpr int kAllOut = 420;

// Drops a person's car below the layers: out at the next frame.
void DropOut(OnlineWorld& w, int seat) {
  fl::Engine::Scope scope(w.e);
  if (fl::GameObject* car = w.e.FindObject("Player" + std::to_string(seat + 1))) car->SetPosition({0, -500, 0});
}

}  // namespace

TEST(OwnScreen, WhatADeviceDoesOnItsOwnScreenNeverChangesTheMatch) {
  const fl::Vec2 thumb{270, 211};
  const ScreenPlay collect = [](fl::Engine& e, int) {
    if (Shown(e, "collectBtn")) Click(e, "collectBtn");
  };
  const Case cases[] = {
      {"taps COLLECT as soon as the results show", content::Mode::Car, 0, kAllOut, collect},
      {"taps COLLECT as soon as the battle's results show", content::Mode::Battle, 1, kAllOut, collect},
      {"taps COLLECT as soon as the race's results show", content::Mode::Race, 2, kAllOut, collect},
      {"collects, then taps CONTINUE as soon as it shows", content::Mode::Car, 1, kAllOut,
       [](fl::Engine& e, int) {
         if (Shown(e, "continueBtn")) Click(e, "continueBtn");
         else if (Shown(e, "collectBtn")) Click(e, "collectBtn");
       }},
      {"keeps pressing where COLLECT comes up, the press landing on it as the match ends", content::Mode::Car, 0,
       kAllOut,
       [thumb](fl::Engine& e, int f) {
         e.QueueInput({f % 2 ? fl::InputEvent::Kind::Down : fl::InputEvent::Kind::Up, thumb, {}});
       }},
      {"drags the joystick about all match long", content::Mode::Car, 2, kAllOut,
       [thumb](fl::Engine& e, int f) {
         if (f % 90 == 0) e.QueueInput({fl::InputEvent::Kind::Down, thumb, {}});
         else if (f % 90 == 89) e.QueueInput({fl::InputEvent::Kind::Up, thumb, {}});
         else e.QueueInput({fl::InputEvent::Kind::Move, thumb + fl::Vec2{std::sin(f * 0.1f) * 80, 40}, {}});
       }},
      {"is out first and watches the others, tapping the sound button", content::Mode::Car, 1, 300,
       [](fl::Engine& e, int f) {
         if (f % 50 == 0) Click(e, Shown(e, "soundOn") ? "soundOn" : "soundOff");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnlineWorld mine(c.mode, 540, 960, c.seat), other(c.mode, 540, 960, c.seat == 0 ? 1 : 0);
    int endAt = -1;
    for (int f = 1; endAt < 0 || f <= endAt + kAfterEnd; ++f) {
      ASSERT_LT(f, 3000) << "the match never ended";
      c.play(mine.e, f);
      for (OnlineWorld* w : {&mine, &other}) {
        if (f == c.outAt) DropOut(*w, c.seat);
        if (f == kAllOut)
          for (int s = 0; s < 3; ++s) DropOut(*w, s);
        w->lockstep.Apply(w->e, Bundle(static_cast<uint32_t>(f)));
        w->e.RunFrame(test::kFrame);
      }
      if (mine.lockstep.Hash(mine.e) != other.lockstep.Hash(other.e)) {
        ADD_FAILURE() << "the devices part at frame " << f << (endAt < 0 ? "" : " (the match ended at frame ")
                      << (endAt < 0 ? "" : std::to_string(endAt) + ")");
        break;
      }
      if (endAt < 0 && mine.lockstep.ended()) endAt = f;
    }
    EXPECT_TRUE(Shown(mine.e, "endScreen")) << "the results were up";
  }
}
