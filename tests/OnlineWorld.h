// An online match of three people: "Mia", a person who sent no profile,
// and "Zed", driven through the lockstep as the bundles drive it; this
// device is seat 0 unless told another.
#pragma once

#include <string>
#include <vector>

#include "Harness.h"
#include "app/Online.h"
#include "content/Modes.h"
#include "platform/ui.h"

namespace test {

struct OnlineWorld : World {
  app::Lockstep lockstep;
  uint32_t frame = 0;
  explicit OnlineWorld(content::Mode mode = content::Mode::Battle, int w = 540, int h = 960, int localSeat = 0) {
    e.input.screenWidth = w;
    e.input.screenHeight = h;
    net::Begin begin{7, static_cast<uint8_t>(content::WireValue(mode)), 4, static_cast<uint8_t>(localSeat), {0, 3, 5}};
    lockstep.Begin(e, begin, mode, {{0, 0, "Mia"}, {3, 0, ""}, {5, 2, "Zed"}}, localSeat, false);
  }
  // One frame, with these seats gone from it.
  void Step(uint16_t gone = 0) {
    lockstep.Apply(e, net::Bundle{++frame, gone, std::vector<net::Command>(3)});
    e.RunFrame(kFrame);
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
  // The network line under the match's pills, as the player reads it.
  std::string Line() {
    fl::GameObject* pill = e.FindObject("NetPill", true);
    if (!pill || !pill->activeInHierarchy()) return "";
    return pill->Find("netLine")->Get<fl::Text>()->text();
  }
};

}  // namespace test
