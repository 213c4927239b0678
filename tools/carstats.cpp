// How car battles play out over many seeds: for each match, how long it ran
// from "GO!", when the first car dropped out, how long the longest fall from
// the bottom layer to the drop-out took, and whether it ended at all.
//
//   carstats [--player autopilot|tap] [--seeds N] [--first S] [--cap SECONDS] [--each]
//
// "autopilot" drives the player's car as `--autopilot` does; "tap" only taps
// to start and then touches nothing. Runs in-process, headless, 1/60 s a frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/Autopilot.h"
#include "car/CarAI.h"
#include "car/CarControllerMine.h"
#include "content/Content.h"
#include "content/Tuning.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "platform/engine.h"
#include "platform/resources.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct MatchStats {
  bool ended = false;
  float length = 0;       // "GO!" to the end, seconds
  float firstOut = -1;    // "GO!" to the first drop-out
  float longestFall = 0;  // bottom layer left to drop-out, the longest of any car
  float allInShare = 0;   // share of the match with nobody out yet
  int stuckInSky = 0;     // cars still in the match well below the drop-out height
  int place = 0;          // the player's
  std::vector<float> onLayer;  // "GO!" to the player's car reaching each layer below the top
};

// One match: the menu's first-run defaults skipped, straight into the match scene.
MatchStats Play(uint64_t seed, bool autopilot, float capSeconds) {
  fl::Engine e;
  fl::Resources::SetRoot(std::string(FLOORLESS_SOURCE_ASSETS) + "/");
  e.random.Seed(seed);
  e.prefs.Set(game::keys::First, 2);
  content::ChooseMode(e.prefs, content::Mode::Car);
  content::RegisterScenes(e);
  e.LoadSceneNow(1);
  app::Autopilot pilot;
  auto* controller = e.FindBehaviour<game::BattleController>();
  MatchStats s;
  if (!controller || !controller->match()) return s;
  const game::Match& match = *controller->match();
  const float bottom = game::lattice::LayerHeight(game::lattice::LayerCount - 1);

  std::map<const fl::GameObject*, float> leftBottom;  // car -> game time it fell past the bottom layer
  std::map<const fl::GameObject*, bool> seen;
  float go = -1;
  int frames = 0, allInFrames = 0, runningFrames = 0;
  const int cap = static_cast<int>(capSeconds * 60) + 600;
  for (int i = 0; i < cap && !match.hasEnded(); ++i) {
    if (autopilot) pilot.Drive(e);
    else if (match.phase() == game::Phase::WaitingForTap && i == 30) {
      e.QueueInput({fl::InputEvent::Kind::Down, {270, 330}, {}});
      e.QueueInput({fl::InputEvent::Kind::Up, {270, 330}, {}});
    }
    const int leftBefore = match.left();
    e.RunFrame(kFrame);
    ++frames;
    const float now = e.time.time;
    if (go < 0 && match.hasBegun()) go = now;
    if (go < 0) continue;
    ++runningFrames;
    if (match.left() == static_cast<int>(match.roster().size())) ++allInFrames;
    if (s.firstOut < 0 && match.left() < leftBefore) s.firstOut = now - go;
    if (match.left() < leftBefore && std::getenv("CARSTATS_OUTS")) std::printf(" %.1f", now - go);
    if (now - go > capSeconds) break;
    if (auto* me = e.FindBehaviour<game::CarControllerMine>(); me && std::getenv("CARSTATS_TRACK") && runningFrames % 10 == 0) {
      const fl::Vec3 p = me->gameObject().position(), v = me->gameObject().Get<fl::Rigidbody>()->velocity();
      std::printf("  t %.2f p %.1f %.1f %.1f r %.1f v %.1f %.1f %.1f up %.2f\n", now - go, p.x, p.y, p.z, std::hypot(p.x, p.z), v.x, v.y, v.z, me->gameObject().up().y);
    }
    if (auto* me = e.FindBehaviour<game::CarControllerMine>())
      if (me->curGrid > static_cast<int>(s.onLayer.size())) {
        s.onLayer.push_back(now - go);
        const fl::Vec3 p = me->gameObject().position();
        if (std::getenv("CARSTATS_WHERE")) std::printf("  seed %llu: player to layer %d at r %.1f\n", static_cast<unsigned long long>(seed), me->curGrid, std::hypot(p.x, p.z));
      }

    std::map<const fl::GameObject*, bool> present;
    for (fl::GameObject* root : e.roots()) {
      if (root->destroyed()) continue;
      const bool isCar = root->Get<game::CarAI>() || root->Get<game::CarControllerMine>();
      if (!isCar) continue;
      present[root] = true;
      seen[root] = true;
      const float y = root->position().y;
      if (y < bottom - 1 && !leftBottom.count(root)) {
        leftBottom[root] = now;
        if (std::getenv("CARSTATS_OUTS")) {
          const fl::Vec3 p = root->position();
          auto* bot = root->Get<game::CarAI>();
          std::printf(" [r%.0f%s]", std::hypot(p.x, p.z), bot && !bot->active() ? " dormant" : "");
        }
      }
      if (y < game::car::BelowLowestLayer(game::lattice::LayerCount, 50.f) - 20) {
        bool in = false;
        if (auto* bot = root->Get<game::CarAI>()) in = match.contestant(bot->seat()).standing == game::Standing::In;
        if (auto* me = root->Get<game::CarControllerMine>()) in = match.contestant(me->seat()).standing == game::Standing::In;
        if (in) ++s.stuckInSky;
      }
    }
    // A car gone since the last frame dropped out: its fall is over.
    for (auto it = seen.begin(); it != seen.end();) {
      if (!present.count(it->first)) {
        if (auto f = leftBottom.find(it->first); f != leftBottom.end()) s.longestFall = std::max(s.longestFall, now - f->second);
        it = seen.erase(it);
      } else {
        ++it;
      }
    }
  }
  s.ended = match.hasEnded();
  if (s.ended) s.place = match.LocalOutcome(content::tuning::Rewards).place;
  s.length = go >= 0 ? e.time.time - go : 0;
  s.allInShare = runningFrames ? static_cast<float>(allInFrames) / static_cast<float>(runningFrames) : 0;
  if (s.stuckInSky) s.stuckInSky = 1;  // matches with a car in the sky, not frames
  return s;
}

float Median(std::vector<float> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool autopilot = true, each = false;
  int seeds = 100;
  uint64_t first = 1;
  float cap = 300;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "carstats: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--player") autopilot = std::strcmp(next(), "tap") != 0;
    else if (a == "--seeds") seeds = std::atoi(next());
    else if (a == "--first") first = std::strtoull(next(), nullptr, 10);
    else if (a == "--cap") cap = static_cast<float>(std::atof(next()));
    else if (a == "--each") each = true;
    else {
      std::fprintf(stderr, "carstats: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::vector<float> lengths, firsts, falls, allIn;
  int ended = 0, inSky = 0;
  for (int k = 0; k < seeds; ++k) {
    const uint64_t seed = first + static_cast<uint64_t>(k);
    const MatchStats s = Play(seed, autopilot, cap);
    if (each)
    {
      std::string layers;
      for (float t : s.onLayer) layers += " " + std::to_string(static_cast<int>(t * 10) / 10.f).substr(0, 4);
      std::printf("seed %llu: %s length %.1f s, place %d, first out %.1f s, longest fall %.2f s, all in %.0f%%, "
                  "player down at%s%s\n",
                  static_cast<unsigned long long>(seed), s.ended ? "ended" : "NOT ENDED", s.length, s.place,
                  s.firstOut, s.longestFall, 100 * s.allInShare, layers.c_str(), s.stuckInSky ? ", a car in the sky" : "");
    }
    ended += s.ended;
    inSky += s.stuckInSky;
    lengths.push_back(s.length);
    if (s.firstOut >= 0) firsts.push_back(s.firstOut);
    falls.push_back(s.longestFall);
    allIn.push_back(s.allInShare);
  }
  auto [minL, maxL] = std::minmax_element(lengths.begin(), lengths.end());
  std::printf("player %s, %d seeds from %llu\n", autopilot ? "autopilot" : "tap only", seeds,
              static_cast<unsigned long long>(first));
  std::printf("| ended | length min / median / max (s) | first out median / max (s) | longest fall max (s) | all-in share median | car in the sky |\n");
  std::printf("| %d/%d | %.1f / %.1f / %.1f | %.1f / %.1f | %.2f | %.0f%% | %d |\n", ended, seeds, *minL,
              Median(lengths), *maxL, Median(firsts), firsts.empty() ? 0 : *std::max_element(firsts.begin(), firsts.end()),
              *std::max_element(falls.begin(), falls.end()), 100 * Median(allIn), inSky);
  return 0;
}
