// Test helpers: an engine with the game's content, stepped headless.
#pragma once

#include <string>

#include "content/Content.h"
#include "platform/engine.h"
#include "platform/resources.h"

namespace test {

inline constexpr float kFrame = 1.0f / 60.0f;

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
  T* Find() { return e.FindBehaviour<T>(); }
};

}  // namespace test
