// Test helpers: an engine with the game's content, stepped headless.
#pragma once

#include <string>

#include <memory>

#include "content/Content.h"
#include "match/Match.h"
#include "platform/engine.h"
#include "platform/resources.h"

namespace test {

inline constexpr float kFrame = 1.0f / 60.0f;

// A match of `Rules` in the given phase, for a contestant tested on its own.
template <class Rules = game::BattleRules>
std::shared_ptr<game::Match> MatchIn(game::Phase phase) {
  auto m = std::make_shared<game::Match>(std::make_unique<Rules>());
  if (phase != game::Phase::WaitingForTap) m->StartCountdown();
  if (phase == game::Phase::Running || phase == game::Phase::Ended) m->Go();
  if (phase == game::Phase::Ended) {
    m->Join("");
    m->Out(m->Join(""));            // one left: the battle is over
    if (!m->hasEnded()) m->Out(0);  // a race with nobody seated runs until nobody is left
  }
  return m;
}

// "GO!" for a match made by MatchIn.
inline void Begin(game::Match& m) {
  m.StartCountdown();
  m.Go();
}
// Ends any match: its contestants go out, seat by seat, until its rules say so.
inline void EndMatch(game::Match& m) {
  for (game::Seat s = 0; s < static_cast<game::Seat>(m.roster().size()) && !m.hasEnded(); ++s) m.Out(s);
}

// Ends a battle in which the local player has its seat, the player placed
// `place`: `place - 1` rivals stay in and the player drops out, or for first
// place one rival goes.
inline void EndAt(game::Match& m, int place) {
  if (place <= 1) {
    m.Out(m.Join("rival"));
    return;
  }
  for (int i = 0; i < place - 1; ++i) m.Join("rival");
  m.Out(m.localSeat());
}

struct World {
  fl::Engine e;
  World() { fl::Resources::SetRoot(std::string(FLOORLESS_SOURCE_ASSETS) + "/"); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) e.RunFrame(kFrame);
  }
  // The game's scenes, loaded from scene `index`.
  void Game(int index, content::Mode mode = content::Mode::Battle) {
    content::ChooseMode(e.prefs, mode);
    content::RegisterScenes(e);
    e.LoadSceneNow(index);
  }
  void Tap(fl::Vec2 at = {270, 400}) {
    e.QueueInput({fl::InputEvent::Kind::Down, at, {}});
    Frames(1);
    e.QueueInput({fl::InputEvent::Kind::Up, at, {}});
  }
  void Click(const std::string& name) {
    fl::InputEvent ev;
    ev.kind = fl::InputEvent::Kind::Click;
    ev.name = name;
    e.QueueInput(ev);
    Frames(1);
  }
  template <class T>
  T* Find() {
    return e.FindBehaviour<T>();
  }
};

}  // namespace test
