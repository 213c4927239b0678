// A look at a car being righted, in the window: the car battle's match, the
// player's car set on its roof (or its side) a second after "GO!", and the
// frames of it being set back on its wheels saved as pictures.
//
//   carflip [--seed N] [--side] [--window WxH] --out PREFIX --frames F1,F2,...
//
// Frames count from the flip; each is saved as PREFIX-F.png. Steps a fixed
// 1/60 s a frame, so the pictures repeat.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "car/CarControllerMine.h"
#include "content/Content.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "platform/backend.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/resources.h"

int main(int argc, char** argv) {
  uint64_t seed = 3;
  bool side = false;
  int w = 540, h = 960;
  std::string out;
  std::set<int> frames;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--seed") seed = std::strtoull(next().c_str(), nullptr, 10);
    else if (a == "--side") side = true;
    else if (a == "--window") std::sscanf(next().c_str(), "%dx%d", &w, &h);
    else if (a == "--out") out = next();
    else if (a == "--frames") {
      std::stringstream list(next());
      for (std::string f; std::getline(list, f, ',');) frames.insert(std::atoi(f.c_str()));
    } else {
      std::fprintf(stderr, "carflip: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (out.empty() || frames.empty()) {
    std::fprintf(stderr, "usage: carflip [--seed N] [--side] [--window WxH] --out PREFIX --frames F1,F2,...\n");
    return 2;
  }
  fl::Resources::SetRoot(std::string(FLOORLESS_SOURCE_ASSETS) + "/");
  fl::Engine e;
  auto backend = fl::CreateNativeBackend();
  std::string err;
  fl::WindowOptions wo;
  wo.width = w;
  wo.height = h;
  wo.title = "carflip";
  if (!backend || backend->Open(wo, err) != fl::OpenResult::Opened) {
    std::fprintf(stderr, "carflip: %s\n", err.c_str());
    return 1;
  }
  e.hook = backend.get();
  e.random.Seed(seed);
  e.prefs.Set(game::keys::First, 2);
  content::ChooseMode(e.prefs, content::Mode::Car);
  content::RegisterScenes(e);
  e.LoadSceneNow(1);
  auto* controller = e.FindBehaviour<game::BattleController>();
  if (!controller || !controller->match()) {
    std::fprintf(stderr, "carflip: no car battle\n");
    return 1;
  }
  const game::Match& match = *controller->match();

  int frame = 0, go = -1, exitCode = 0;
  const int flipAt = 60, last = *frames.rbegin();
  backend->Run(e, [&] {
    if (!backend->Poll(e)) return false;
    ++frame;
    if (frame == 30) {  // tap to start; the stick is never touched
      e.QueueInput({fl::InputEvent::Kind::Down, {w * 0.5f, h * 0.35f}, {}});
      e.QueueInput({fl::InputEvent::Kind::Up, {w * 0.5f, h * 0.35f}, {}});
    }
    if (go < 0 && match.hasBegun()) go = frame;
    auto* car = e.FindBehaviour<game::CarControllerMine>();
    if (go >= 0 && frame == go + flipAt && car) {
      fl::GameObject& self = car->gameObject();
      const fl::Quat tipped = fl::Quat::AngleAxis(side ? 90.f : 180.f, self.forward()) * self.rotation();
      self.SetPose(self.position() + fl::Vec3{0, 0.6f, 0}, tipped);
      if (auto* body = self.Get<fl::Rigidbody>()) {
        body->SetVelocity({});
        body->SetAngularVelocity({});
      }
    }
    e.RunFrame(1.f / 60);
    const int since = go >= 0 ? frame - (go + flipAt) : -1;
    if (frames.count(since)) {
      const std::string file = out + "-" + std::to_string(since) + ".png";
      const fl::Vec3 up = car ? car->gameObject().up() : fl::Vec3{};
      std::printf("carflip: frame %d after the flip: up.y %.2f -> %s\n", since, up.y, file.c_str());
      if (!backend->SaveScreenshot(file)) {
        std::fprintf(stderr, "carflip: could not save %s\n", file.c_str());
        exitCode = 1;
      }
    }
    return since < last && frame < 60 * 60;
  });
  return exitCode;
}
