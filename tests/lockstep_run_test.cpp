// The online run in a window, in one process: a room's messages from a link
// that holds them all at once (a device that has fallen behind), a window
// that never closes.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"
#include "app/LockstepRun.h"
#include "app/NetLink.h"
#include "app/RunCore.h"
#include "content/Modes.h"

namespace {

// A window that is always there and draws nothing.
class StillWindow : public fl::Backend {
 public:
  fl::OpenResult Open(const fl::WindowOptions&, std::string&) override { return fl::OpenResult::Opened; }
  bool Poll(fl::Engine&) override { return true; }
  void AfterVisibility() override {}
  bool SaveScreenshot(const std::string&) override { return false; }
  double Now() override { return 0; }
  void Run(fl::Engine&, const std::function<bool()>&) override {}
};

// What the server said, all of it there at the first look.
class HeldLink : public app::NetLink {
 public:
  explicit HeldLink(std::deque<net::Bytes> waiting) : waiting_(std::move(waiting)) {}
  void Send(const net::Bytes&) override {}
  bool Pump(int, std::vector<net::Bytes>& in, std::string&) override {
    for (net::Bytes& m : waiting_) in.push_back(std::move(m));
    waiting_.clear();
    return !closed_;
  }
  void Close() override { closed_ = true; }

 private:
  std::deque<net::Bytes> waiting_;
  bool closed_ = false;
};

// Two people, this device seat 0: from frame `from` the other has left and
// this one runs straight on, off the floor, which ends the match. Bundles
// up to `last`.
std::deque<net::Bytes> RoomTill(uint32_t from, uint32_t last) {
  std::deque<net::Bytes> out;
  for (uint32_t f = 1; f < last; f += net::kFramesPerMessage) {
    net::BundleMsg m;
    m.frame = f;
    m.gone = f >= from ? 0x2 : 0;
    for (auto& frame : m.commands) {
      frame.assign(2, net::Command{});
      if (f >= from) frame[0] = {0, 1, net::kHoldBit};
    }
    out.push_back(net::Encode(m));
  }
  return out;
}

// A window that was catching up when its match ended shows the results:
// the run goes on, off the room, however many bundles were still waiting.
TEST(LockstepRun, AWindowCatchingUpWhenTheMatchEndsStaysForTheResults) {
  test::World world;  // the assets' root
  app::RunCore core;
  core.backend = std::make_unique<StillWindow>();
  app::LockstepRun run(core);
  fl::Engine::Scope scope(core.engine);
  net::Begin begin{11, static_cast<uint8_t>(content::WireValue(content::Mode::Battle)), 4, 0, {0, 3}};
  run.BeginFromLobby(std::make_unique<HeldLink>(RoomTill(241, 4001)), begin, app::NowMs(), "", "");
  ASSERT_TRUE(run.playing());
  bool more = true;
  int ticks = 0;
  while (more && run.playing() && ticks < 2000) {
    more = run.Tick();
    ++ticks;
  }
  EXPECT_TRUE(more) << "the window closed at frame " << core.frame;
  EXPECT_FALSE(run.playing()) << "the match never ended";
  EXPECT_FALSE(run.linked());
  EXPECT_EQ(core.exitCode, 0);
  EXPECT_LT(core.frame, 4000) << "it left once the match was over, not at the last bundle";
}

}  // namespace
