// How car battles play out over many seeds: for each match, how long it ran
// from "GO!", when the first car dropped out, how long the longest fall from
// the bottom layer to the drop-out took, and whether it ended at all.
//
//   carstats [--player autopilot|tap] [--seeds N] [--first S] [--cap SECONDS] [--jobs J] [--each]
//
// "autopilot" drives the player's car as `--autopilot` does; "tap" only taps
// to start and then touches nothing. Runs in-process, headless, 1/60 s a frame;
// `--jobs` plays the seeds in that many forked workers (the results are the
// same as one after another: every match has its own engine and seed).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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
  float length = 0;            // "GO!" to the end, seconds
  float firstOut = -1;         // "GO!" to the first drop-out
  float longestFall = 0;       // bottom layer left to drop-out, the longest of any car
  float allInShare = 0;        // share of the match with nobody out yet
  int stuckInSky = 0;          // cars still in the match well below the drop-out height
  int place = 0;               // the player's
  float lastBotOut = -1;       // "GO!" to the last bot's drop-out, in a match the player won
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
    if (match.left() < leftBefore) s.lastBotOut = now - go;
    if (match.left() < leftBefore && std::getenv("CARSTATS_OUTS")) std::printf(" %.1f", now - go);
    if (now - go > capSeconds) break;
    if (auto* me = e.FindBehaviour<game::CarControllerMine>();
        me && std::getenv("CARSTATS_TRACK") && runningFrames % 10 == 0) {
      const fl::Vec3 p = me->gameObject().position(), v = me->gameObject().Get<fl::Rigidbody>()->velocity();
      std::printf("  t %.2f p %.1f %.1f %.1f r %.1f v %.1f %.1f %.1f up %.2f\n", now - go, p.x, p.y, p.z,
                  std::hypot(p.x, p.z), v.x, v.y, v.z, me->gameObject().up().y);
    }
    if (auto* me = e.FindBehaviour<game::CarControllerMine>())
      if (me->curGrid > static_cast<int>(s.onLayer.size())) {
        s.onLayer.push_back(now - go);
        const fl::Vec3 p = me->gameObject().position();
        if (std::getenv("CARSTATS_WHERE"))
          std::printf("  seed %llu: player to layer %d at r %.1f\n", static_cast<unsigned long long>(seed), me->curGrid,
                      std::hypot(p.x, p.z));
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
        if (auto* me = root->Get<game::CarControllerMine>())
          in = match.contestant(me->seat()).standing == game::Standing::In;
        if (in) ++s.stuckInSky;
      }
    }
    // A car gone since the last frame dropped out: its fall is over.
    for (auto it = seen.begin(); it != seen.end();) {
      if (!present.count(it->first)) {
        if (auto f = leftBottom.find(it->first); f != leftBottom.end())
          s.longestFall = std::max(s.longestFall, now - f->second);
        it = seen.erase(it);
      } else {
        ++it;
      }
    }
  }
  s.ended = match.hasEnded();
  if (s.ended) s.place = match.LocalOutcome(content::tuning::Rewards).place;
  if (s.place != 1) s.lastBotOut = -1;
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

// The nearest-rank percentile `p` (0 to 100) of `v`.
float Percentile(std::vector<float> v, float p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = static_cast<size_t>(std::ceil(p / 100.f * static_cast<float>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// One match's stats as a line a worker writes and the parent reads back.
std::string Encode(uint64_t seed, const MatchStats& s) {
  std::string line = std::to_string(seed);
  for (float f : {s.length, s.firstOut, s.longestFall, s.allInShare, s.lastBotOut}) line += " " + std::to_string(f);
  line += " " + std::to_string(s.ended) + " " + std::to_string(s.stuckInSky) + " " + std::to_string(s.place) + " " +
          std::to_string(s.onLayer.size());
  for (float t : s.onLayer) line += " " + std::to_string(t);
  return line + "\n";
}

bool Decode(const char* line, uint64_t& seed, MatchStats& s) {
  char* end = nullptr;
  seed = std::strtoull(line, &end, 10);
  if (end == line) return false;
  for (float* f : {&s.length, &s.firstOut, &s.longestFall, &s.allInShare, &s.lastBotOut}) *f = std::strtof(end, &end);
  s.ended = std::strtol(end, &end, 10) != 0;
  s.stuckInSky = static_cast<int>(std::strtol(end, &end, 10));
  s.place = static_cast<int>(std::strtol(end, &end, 10));
  const long layers = std::strtol(end, &end, 10);
  for (long k = 0; k < layers; ++k) s.onLayer.push_back(std::strtof(end, &end));
  return true;
}

// Plays seeds first .. first + count - 1 in `jobs` forked workers, each
// taking every jobs-th seed; the stats come back in seed order.
std::vector<MatchStats> PlayAll(uint64_t first, int count, bool autopilot, float cap, int jobs) {
  std::vector<MatchStats> all(static_cast<size_t>(count));
  if (jobs <= 1) {
    for (int k = 0; k < count; ++k) all[k] = Play(first + static_cast<uint64_t>(k), autopilot, cap);
    return all;
  }
  std::vector<FILE*> pipes;
  std::vector<pid_t> workers;
  for (int j = 0; j < jobs; ++j) {
    int fds[2];
    if (pipe(fds) != 0) {
      std::perror("carstats: pipe");
      std::exit(1);
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("carstats: fork");
      std::exit(1);
    }
    if (pid == 0) {
      close(fds[0]);
      FILE* out = fdopen(fds[1], "w");
      for (int k = j; k < count; k += jobs) {
        const uint64_t seed = first + static_cast<uint64_t>(k);
        std::fputs(Encode(seed, Play(seed, autopilot, cap)).c_str(), out);
      }
      std::fclose(out);
      std::fflush(stdout);
      _exit(0);
    }
    close(fds[1]);
    pipes.push_back(fdopen(fds[0], "r"));
    workers.push_back(pid);
  }
  int got = 0;
  char line[4096];
  for (FILE* in : pipes) {
    while (std::fgets(line, sizeof line, in)) {
      uint64_t seed = 0;
      MatchStats s;
      if (!Decode(line, seed, s) || seed < first || seed >= first + static_cast<uint64_t>(count)) continue;
      all[seed - first] = s;
      ++got;
    }
    std::fclose(in);
  }
  bool failed = false;
  for (pid_t pid : workers) {
    int status = 0;
    waitpid(pid, &status, 0);
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  if (failed || got != count) {
    std::fprintf(stderr, "carstats: a worker failed (%d of %d matches came back)\n", got, count);
    std::exit(1);
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  bool autopilot = true, each = false;
  int seeds = 100, jobs = 1;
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
    else if (a == "--jobs") jobs = std::max(1, std::atoi(next()));
    else if (a == "--each") each = true;
    else {
      std::fprintf(stderr, "carstats: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (seeds < 1) {
    std::fprintf(stderr, "carstats: --seeds needs at least 1\n");
    return 2;
  }
  const std::vector<MatchStats> all = PlayAll(first, seeds, autopilot, cap, jobs);
  std::vector<float> lengths, firsts, falls, allIn, lastBots;
  int ended = 0, inSky = 0, inBand = 0, wins = 0;
  for (int k = 0; k < seeds; ++k) {
    const uint64_t seed = first + static_cast<uint64_t>(k);
    const MatchStats& s = all[k];
    if (each) {
      std::string layers;
      for (float t : s.onLayer) layers += " " + std::to_string(static_cast<int>(t * 10) / 10.f).substr(0, 4);
      std::printf(
          "seed %llu: %s length %.1f s, place %d, first out %.1f s, longest fall %.2f s, all in %.0f%%, "
          "player down at%s%s\n",
          static_cast<unsigned long long>(seed), s.ended ? "ended" : "NOT ENDED", s.length, s.place, s.firstOut,
          s.longestFall, 100 * s.allInShare, layers.c_str(), s.stuckInSky ? ", a car in the sky" : "");
    }
    ended += s.ended;
    inSky += s.stuckInSky;
    inBand += s.ended && s.length >= 25 && s.length <= 60;
    wins += s.place == 1;
    lengths.push_back(s.length);
    if (s.firstOut >= 0) firsts.push_back(s.firstOut);
    if (s.lastBotOut >= 0) lastBots.push_back(s.lastBotOut);
    falls.push_back(s.longestFall);
    allIn.push_back(s.allInShare);
  }
  auto [minL, maxL] = std::minmax_element(lengths.begin(), lengths.end());
  std::printf("player %s, %d seeds from %llu\n", autopilot ? "autopilot" : "tap only", seeds,
              static_cast<unsigned long long>(first));
  std::printf(
      "| ended | length min / p10 / median / p90 / max (s) | 25-60 s | first out median / max (s) | "
      "longest fall max (s) | all-in share median | player wins | last bot out median (s) | car in the sky |\n");
  std::printf("| %d/%d | %.1f / %.1f / %.1f / %.1f / %.1f | %d/%d | %.1f / %.1f | %.2f | %.0f%% | %d | %.1f | %d |\n",
              ended, seeds, *minL, Percentile(lengths, 10), Median(lengths), Percentile(lengths, 90), *maxL, inBand,
              seeds, Median(firsts), firsts.empty() ? 0 : *std::max_element(firsts.begin(), firsts.end()),
              *std::max_element(falls.begin(), falls.end()), 100 * Median(allIn), wins, Median(lastBots), inSky);
  return 0;
}
