// How matches of any mode play out over many seeds, with the autopilot or
// with a player who taps once to start and never steers: each match's
// length from "GO!", its first and last drop-out, the player's place, and
// whether it ended at all (and, for a race, whether on the time limit).
//
//   matchstats --mode battle|race|car [--player autopilot|tap] [--seeds N] [--first S] [--jobs J] [--each]
//
// In-process and headless at 1/60 s a frame; `--jobs` plays the seeds in
// that many forked workers (the same results as one after another: every
// match has its own engine and seed). By hand, to judge a mode's tuning.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/Autopilot.h"
#include "arena/GridGenerator.h"
#include "content/Content.h"
#include "content/Modes.h"
#include "content/Tuning.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "platform/engine.h"
#include "platform/resources.h"
#include "player/PlayerController.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kCapSeconds = 480;  // the app's own cap for a headless match

struct MatchStats {
  long seed = 0;
  int ended = 0;
  float length = 0;      // "GO!" to the end, seconds
  float firstOut = -1;   // "GO!" to the first drop-out
  float lastOut = -1;    // "GO!" to the last drop-out
  int place = 0;         // the player's, once ended
  float playerOut = -1;  // "GO!" to the player's drop-out
  int finishedLine = 0;  // the player crossed the line (a race)
};

// One match as a new player meets it: a fresh data folder (the first run's
// defaults, the menu sending it straight into its first match), as
// `floorless --headless --autopilot --mode M --seed N` plays it.
MatchStats Play(long seed, content::Mode mode, bool autopilot) {
  fl::Resources::SetRoot(std::string(FLOORLESS_SOURCE_ASSETS) + "/");
  fl::Engine e;
  e.random.Seed(static_cast<uint64_t>(seed));
  content::ChooseMode(e.prefs, mode);
  content::RegisterScenes(e);
  e.LoadSceneNow(0);
  app::Autopilot pilot;
  MatchStats s;
  s.seed = seed;
  const game::Match* found = nullptr;
  std::vector<game::Standing> seen;
  float go = -1;
  fl::Vec3 lastSeen{};
  int inScene = 0;  // frames since the match scene came up
  const int cap = static_cast<int>(kCapSeconds * 60) + 1200;
  for (int i = 0; i < cap && !(found && found->hasEnded()); ++i) {
    if (!found)
      if (auto* controller = e.FindBehaviour<game::BattleController>(); controller && controller->match())
        found = controller->match().get();
    if (autopilot) {
      pilot.Drive(e);
    } else if (found && found->phase() == game::Phase::WaitingForTap && ++inScene == 30) {
      e.QueueInput({fl::InputEvent::Kind::Down, {270, 330}, {}});
      e.QueueInput({fl::InputEvent::Kind::Up, {270, 330}, {}});
    }
    e.RunFrame(kFrame);
    if (!found) continue;
    const game::Match& match = *found;
    if (go < 0 && match.hasBegun()) go = e.time.time;
    if (go < 0) continue;
    // MATCHSTATS_WHERE: where the player was as it left the floor, a line a drop-out.
    if (std::getenv("MATCHSTATS_WHERE"))
      if (auto* pc = e.FindBehaviour<game::PlayerController>()) {
        const fl::Vec3 p = pc->gameObject().position();
        auto* gd = e.FindBehaviour<game::GridGenerator>();
        if (gd && gd->isRace && p.y > -0.3f)
          lastSeen = {p.x - gd->TrackCentreX(p.z), p.z, static_cast<float>(pc->tileCount)};
        // A battle: the radius it stood at last on a floor, that floor's height.
        const fl::Rigidbody* body = pc->gameObject().Get<fl::Rigidbody>();
        if (gd && !gd->isRace && std::fabs(p.y - game::TileRunner::LayerHeightFor(p.y, gd->layerCount)) < 0.3f &&
            body && std::fabs(body->velocity().y) < 0.5f)
          lastSeen = {std::hypot(p.x, p.z), game::TileRunner::LayerHeightFor(p.y, gd->layerCount),
                      static_cast<float>(pc->tileCount)};
      }
    const auto& roster = match.roster();
    seen.resize(roster.size(), game::Standing::In);
    for (size_t k = 0; k < roster.size(); ++k) {
      if (roster[k].standing == seen[k]) continue;
      seen[k] = roster[k].standing;
      const float t = e.time.time - go;
      if (roster[k].standing == game::Standing::Finished) {
        if (roster[k].local) s.finishedLine = 1;
        continue;
      }
      if (s.firstOut < 0) s.firstOut = t;
      s.lastOut = t;
      if (roster[k].local) s.playerOut = t;
      if (roster[k].local && std::getenv("MATCHSTATS_WHERE"))
        std::printf(
            "seed %ld: out at %.1f s, left the floor %.2f across (race: off the centre line) at %s %.1f with %.0f "
            "tiles\n",
            seed, t, lastSeen.x, mode == content::Mode::Race ? "z" : "height", lastSeen.y, lastSeen.z);
    }
  }
  if (!found) return s;
  s.ended = found->hasEnded();
  s.length = go >= 0 ? e.time.time - go : 0;
  if (s.ended) s.place = found->LocalOutcome(content::tuning::Rewards).place;
  return s;
}

float Median(std::vector<float> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

std::string Range(std::vector<float> v) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f / %.1f / %.1f", v.front(), Median(v), v.back());
  return buf;
}

// Plays `count` seeds from `first` in `jobs` forked workers, each taking
// every jobs-th seed; the stats come back in seed order.
std::vector<MatchStats> PlayAll(long first, long count, content::Mode mode, bool autopilot, int jobs) {
  std::vector<MatchStats> all;
  std::vector<std::pair<pid_t, int>> workers;
  for (int j = 0; j < jobs; ++j) {
    int fds[2];
    if (pipe(fds) != 0) {
      std::perror("matchstats: pipe");
      std::exit(1);
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
      std::perror("matchstats: fork");
      std::exit(1);
    }
    if (pid == 0) {
      close(fds[0]);
      for (long s = first + j; s < first + count; s += jobs) {
        const MatchStats m = Play(s, mode, autopilot);
        if (write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(1);
      }
      std::fflush(stdout);
      _exit(0);
    }
    close(fds[1]);
    workers.emplace_back(pid, fds[0]);
  }
  bool failed = false;
  for (auto [pid, fd] : workers) {
    MatchStats m;
    while (read(fd, &m, sizeof m) == static_cast<ssize_t>(sizeof m)) all.push_back(m);
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  if (failed || static_cast<long>(all.size()) != count) {
    std::fprintf(stderr, "matchstats: a worker failed (%zu of %ld matches came back)\n", all.size(), count);
    std::exit(1);
  }
  std::sort(all.begin(), all.end(), [](const MatchStats& a, const MatchStats& b) { return a.seed < b.seed; });
  return all;
}

void Table(const std::vector<MatchStats>& all, const char* modeName, bool autopilot, long first) {
  std::vector<float> lengths, firsts, lasts, places, wonIn;
  int ended = 0, top3 = 0, wins = 0, out = 0, outEarly = 0, over = 0, onLimit = 0;
  std::map<int, int> byPlace;
  for (const MatchStats& s : all) {
    ended += s.ended;
    lengths.push_back(s.length);
    if (s.firstOut >= 0) firsts.push_back(s.firstOut);
    if (s.lastOut >= 0) lasts.push_back(s.lastOut);
    if (s.ended) {
      places.push_back(static_cast<float>(s.place));
      ++byPlace[s.place];
      top3 += s.place <= 3;
      wins += s.place == 1;
      if (s.place == 1) wonIn.push_back(s.length);
    }
    out += s.playerOut >= 0;
    outEarly += s.playerOut >= 0 && s.playerOut <= 10;
    over += s.finishedLine;
    onLimit += s.ended && s.playerOut < 0 && !s.finishedLine;
  }
  const size_t n = all.size();
  std::printf("%s, %s, seeds %ld-%ld\n", modeName, autopilot ? "autopilot" : "tap only", first,
              first + static_cast<long>(n) - 1);
  std::printf(
      "| ended | length from GO min / median / max (s) | first out | last out | player place median | "
      "top 3 | wins | player out (within 10 s) |");
  std::printf(" over the line | player still in at the end |\n");
  std::printf("| %d/%zu | %s | %s | %s | %.0f | %d | %d (%s) | %d (%d) | %d | %d |\n", ended, n, Range(lengths).c_str(),
              Range(firsts).c_str(), Range(lasts).c_str(), Median(places), top3, wins, Range(wonIn).c_str(), out,
              outEarly, over, onLimit);
  std::printf("places:");
  for (auto [p, k] : byPlace) std::printf(" #%d:%d", p, k);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool autopilot = true, each = false;
  long seeds = 100, first = 1;
  int jobs = 8;
  std::string modeName = "battle";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "matchstats: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--mode") modeName = next();
    else if (a == "--player") autopilot = std::strcmp(next(), "tap") != 0;
    else if (a == "--seeds") seeds = std::atol(next());
    else if (a == "--first") first = std::atol(next());
    else if (a == "--jobs") jobs = std::max(1, std::atoi(next()));
    else if (a == "--each") each = true;
    else {
      std::fprintf(stderr,
                   "usage: matchstats --mode battle|race|car [--player autopilot|tap] [--seeds N] [--first S] "
                   "[--jobs J] [--each]\n");
      return a == "--help" ? 0 : 2;
    }
  }
  const content::ModeSpec* spec = nullptr;
  for (const content::ModeSpec& m : content::Modes())
    if (modeName == m.name) spec = &m;
  if (!spec || seeds < 1) {
    std::fprintf(stderr, "matchstats: no mode called %s (or no seeds)\n", modeName.c_str());
    return 2;
  }
  const std::vector<MatchStats> all = PlayAll(first, seeds, spec->mode, autopilot, jobs);
  if (each)
    for (const MatchStats& s : all)
      std::printf("seed %ld: %s length %.1f first out %.1f last out %.1f place %d player out %.1f%s\n", s.seed,
                  s.ended ? "ended" : "NOT ENDED", s.length, s.firstOut, s.lastOut, s.place, s.playerOut,
                  s.finishedLine ? " over the line" : "");
  Table(all, spec->name, autopilot, first);
  return 0;
}
