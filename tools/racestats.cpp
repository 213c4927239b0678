// Races over many seeds, headless, and tables of how they went: how often
// the autopilot reaches the line, its place, how many bots finish and how
// close together, the winner's time. By hand, to judge the race's tuning.
//
//   racestats [--races N] [--first SEED] [--jobs J] [--spectate] [--list]
//
// --spectate leaves the player's seat empty, so the bots run to the end.
// --list prints one line a race as well.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/Autopilot.h"
#include "content/Content.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "platform/engine.h"
#include "platform/resources.h"

namespace {

struct Race {
  long seed = 0;
  char player = '-';                             // F finished, O out, I still in at the cap, - no player
  float playerTime = -1;                         // seconds from "GO!" to its finish or fall
  int place = 0;                                 // its place over the line
  float winner = -1;                             // the first finish, seconds after "GO!"
  int botsOver = 0, botsOut = 0, botsClose = 0;  // close: over within 3 s of the first, besides it
  float firstOut = -1;                           // the first bot out, seconds after "GO!"
};

Race RunOne(long seed, bool spectate) {
  fl::Resources::SetRoot(std::string(FLOORLESS_SOURCE_ASSETS) + "/");
  fl::Engine e;
  e.random.Seed(static_cast<uint64_t>(seed));
  e.prefs.Set(game::keys::First, 2);
  e.prefs.Set(game::keys::Money, 100);
  content::ChooseMode(e.prefs, content::Mode::Race);
  content::RegisterScenes(e, false, spectate);
  e.LoadSceneNow(1);
  app::Autopilot pilot;
  Race r;
  r.seed = seed;
  float go = -1;
  std::vector<game::Standing> seen;
  std::vector<float> finishes;
  for (int i = 0; i < 60 * 150; ++i) {
    pilot.Drive(e);
    e.RunFrame(1.f / 60);
    auto* bc = e.FindBehaviour<game::BattleController>();
    if (!bc || !bc->match()) continue;
    const game::Match& m = *bc->match();
    if (go < 0 && m.hasBegun()) go = e.time.time;
    const auto& roster = m.roster();
    seen.resize(roster.size(), game::Standing::In);
    for (size_t s = 0; s < roster.size(); ++s) {
      if (roster[s].standing == seen[s]) continue;
      seen[s] = roster[s].standing;
      const float t = e.time.time - go;
      const bool over = roster[s].standing == game::Standing::Finished;
      if (over) finishes.push_back(t);
      if (roster[s].local) {
        r.player = over ? 'F' : 'O';
        r.playerTime = t;
        r.place = over ? roster[s].place : 0;
      } else if (over) {
        ++r.botsOver;
      } else {
        ++r.botsOut;
        if (r.firstOut < 0) r.firstOut = t;
      }
    }
    if (m.hasEnded()) break;
  }
  if (!spectate && r.player == '-') r.player = 'I';
  if (!finishes.empty()) {
    r.winner = finishes.front();
    for (size_t k = 1; k < finishes.size(); ++k) r.botsClose += finishes[k] - finishes.front() <= 3.f;
  }
  return r;
}

float Median(std::vector<float> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  long races = 100, first = 1;
  int jobs = 8;
  bool spectate = false, list = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--races" && i + 1 < argc) races = std::atol(argv[++i]);
    else if (a == "--first" && i + 1 < argc) first = std::atol(argv[++i]);
    else if (a == "--jobs" && i + 1 < argc) jobs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--spectate") spectate = true;
    else if (a == "--list") list = true;
    else {
      std::fprintf(stderr, "usage: racestats [--races N] [--first SEED] [--jobs J] [--spectate] [--list]\n");
      return a == "--help" ? 0 : 2;
    }
  }
  // Each job runs every jobs-th seed and writes its races down a pipe.
  std::vector<Race> all;
  std::vector<std::pair<pid_t, int>> kids;
  for (int j = 0; j < jobs; ++j) {
    int fd[2];
    if (pipe(fd) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
      close(fd[0]);
      for (long s = first + j; s < first + races; s += jobs) {
        Race r = RunOne(s, spectate);
        if (write(fd[1], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) _exit(1);
      }
      _exit(0);
    }
    close(fd[1]);
    kids.emplace_back(pid, fd[0]);
  }
  for (auto [pid, fd] : kids) {
    Race r;
    while (read(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r)) all.push_back(r);
    close(fd);
    waitpid(pid, nullptr, 0);
  }
  std::sort(all.begin(), all.end(), [](const Race& a, const Race& b) { return a.seed < b.seed; });
  if (list)
    for (const Race& r : all)
      std::printf(
          "seed %3ld  player %c %5.1f s place %2d  winner %5.1f s  bots over %2d (close %d) out %2d first out %5.1f\n",
          r.seed, r.player, r.playerTime, r.place, r.winner, r.botsOver, r.botsClose, r.botsOut, r.firstOut);

  std::vector<float> winner, over, close, out, firstOut, before, playerOut;
  std::map<int, int> places;
  int reached = 0, fell = 0;
  for (const Race& r : all) {
    if (r.winner >= 0) winner.push_back(r.winner);
    over.push_back(static_cast<float>(r.botsOver));
    close.push_back(static_cast<float>(r.botsClose));
    out.push_back(static_cast<float>(r.botsOut));
    if (r.firstOut >= 0) firstOut.push_back(r.firstOut);
    if (r.player == 'F') {
      ++reached;
      ++places[r.place];
      before.push_back(static_cast<float>(r.place - 1));
    } else if (r.player == 'O') {
      ++fell;
      ++places[0];
      playerOut.push_back(r.playerTime);
    }
  }
  auto range = [](std::vector<float> v) {
    std::sort(v.begin(), v.end());
    char buf[64];
    if (v.empty()) return std::string("-");
    std::snprintf(buf, sizeof buf, "%.1f / %.1f / %.1f", v.front(), Median(v), v.back());
    return std::string(buf);
  };
  const size_t n = all.size();
  std::printf("| %zu races%s | min / median / max |\n|---|---|\n", n, spectate ? ", seat empty" : ", autopilot");
  std::printf("| races with a finish | %zu |\n", winner.size());
  std::printf("| winner's time, s | %s |\n", range(winner).c_str());
  std::printf("| bots over the line | %s |\n", range(over).c_str());
  std::printf("| bots within 3 s of the first | %s |\n", range(close).c_str());
  std::printf("| bots out | %s |\n", range(out).c_str());
  std::printf("| first bot out, s | %s |\n", range(firstOut).c_str());
  if (!spectate) {
    std::printf("| autopilot over the line | %d of %zu |\n", reached, n);
    std::printf("| autopilot out | %d (after %s s) |\n", fell, range(playerOut).c_str());
    std::printf("| bots over before it (its finishes) | %s |\n", range(before).c_str());
    std::printf("| its place: ");
    for (auto [p, k] : places)
      if (p) std::printf("#%d: %d  ", p, k);
      else std::printf("out: %d  ", k);
    std::printf("|\n");
  }
  return 0;
}
