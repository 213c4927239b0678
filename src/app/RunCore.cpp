/*
 * Serves one frame at a time around the engine, and turns saved preferences into the profile and
 * seat claim a room is given. BeginFrame advances the frame number; QueueScripted and AfterFrame
 * look up their work by it, so they belong after it, with the engine's own frame between them. A
 * false return from BeginFrame or AfterFrame ends the run, while Fail only reports and raises the
 * exit code.
 */
#include "app/RunCore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

#include "app/Dump.h"
#include "app/SavedKeys.h"
#include "content/Content.h"
#include "match/BattleController.h"
#include "match/SavedProgress.h"
#include "menu/LobbyScreen.h"
#include "platform/files.h"

namespace app {

namespace {

// A spectated match has nobody in the player's seat: its finish carries no
// result, rank or reward, since none of them is anybody's.
void PrintProgress(fl::Engine& e, size_t& seen, bool spectating) {
  const auto& h = e.analytics.history();
  // The caller's counter moves on here, so an event is printed once however many frames look at
  // the same history.
  for (; seen < h.size(); ++seen) {
    const auto& ev = h[seen];
    std::string line = "floorless: " + ev.name;
    if (spectating && ev.name == "level_finish") {
      line += ": the match is over; the player's seat was empty, so no result and nothing saved";
    } else {
      for (const auto& p : ev.params) {
        line += " " + p.key + "=";
        if (auto* i = std::get_if<int>(&p.value)) line += std::to_string(*i);
        else if (auto* f = std::get_if<float>(&p.value)) line += fl::JsonNumber(*f);
        else line += std::get<std::string>(p.value);
      }
      if (ev.name == "level_finish")
        if (auto* bc = e.FindBehaviour<game::BattleController>())
          line += " rank=" + bc->pRank->text() + " hexes=" + std::to_string(bc->playerHexes) +
                  " reward=" + std::to_string(bc->totalReward) + " balance=" + std::to_string(bc->balanceBefore);
    }
    std::printf("%s\n", line.c_str());
    // Stdout is buffered in blocks when piped; flushing lets a reader follow the match as it
    // plays.
    std::fflush(stdout);
  }
}

}  // namespace

int64_t NowMs() {
  // Only differences between two readings mean anything: the steady clock has no calendar, but
  // never jumps back.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

net::Profile SavedProfile(fl::Prefs& p) {
  const auto& names = content::PlayerNames();
  const int n = game::SavedNameOrDrawn(p, static_cast<int>(names.size()), net::RandomWord);
  const int f = p.Get(game::keys::PlayerFlag);
  // A flag never chosen goes as the last number the wire carries, past the
  // game's flags: each device draws one for the seat.
  const bool chosen = f >= 1 && f <= std::min(content::FlagCount(), net::kFlags - 1);
  // Flags are saved from 1 and sent from 0, so a saved 1 goes as 0. The bound above keeps a chosen
  // flag at kFlags - 2 or less, clear of the value that means none was chosen.
  net::Profile profile{static_cast<uint8_t>(chosen ? f - 1 : net::kFlags - 1), "Player"};
  if (n >= 1 && net::ValidName(names[static_cast<size_t>(n - 1)])) profile.name = names[static_cast<size_t>(n - 1)];
  return profile;
}

game::LobbyModel::Refusal LobbyRefusal(net::Refusal why) {
  using R = game::LobbyModel::Refusal;
  // Without a default case, a compiler can warn when a new refusal is not handled; until then it
  // falls through to Other.
  switch (why) {
    case net::Refusal::NoRoom:
      return R::NoRoom;
    case net::Refusal::RoomFull:
      return R::Full;
    case net::Refusal::MatchRunning:
      return R::Running;
    case net::Refusal::TooMany:
      return R::TooMany;
    case net::Refusal::TooSlow:
      return R::TooSlow;
    case net::Refusal::Silent:
      return R::Silent;
    case net::Refusal::BadMessage:
      return R::BadMessage;
    case net::Refusal::NotHost:
      return R::NotHost;
  }
  return R::Other;
}

net::Claim SavedClaim(fl::Prefs& p, const std::string& code, uint32_t held) {
  // The code as two numbers of four 5-bit symbols each.
  int32_t room[2] = {0, 0};
  // Symbols 0 to 3 fill the first number, 4 to 7 the second, earliest highest: values 1, 2, 3, 4
  // pack to 34916. The mask holds each symbol to 5 bits, so a number stays below 2^20, the range
  // SavedKeys allows.
  for (size_t i = 0; i < code.size() && i < 8; ++i)
    room[i / 4] = room[i / 4] << 5 | static_cast<int32_t>(net::kCodeAlphabet.find(code[i]) & 31);
  net::Claim claim;
  claim.held = held;
  // The saved token is reused only if both room numbers match and all four of its words are
  // present; otherwise a new one replaces it, so only the last room is remembered.
  bool same = true;
  for (int i = 0; i < 2; ++i) same = same && p.Has(kSeatRoomKeys[i]) && p.Get(kSeatRoomKeys[i]) == room[i];
  for (const char* key : kSeatTokenKeys) same = same && p.Has(key);
  if (same) {
    for (size_t i = 0; i < 4; ++i) {
      const auto word = static_cast<uint32_t>(p.Get(kSeatTokenKeys[i]));
      // Lowest byte first, as the saving loop below packs them: 0x04030201 gives bytes 1, 2, 3, 4.
      // Both loops must keep the same order.
      for (size_t b = 0; b < 4; ++b) claim.token[4 * i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    return claim;
  }
  claim.token = net::NewToken();
  for (size_t i = 0; i < 4; ++i) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4; ++b) word |= static_cast<uint32_t>(claim.token[4 * i + b]) << (8 * b);
    p.Set(kSeatTokenKeys[i], static_cast<int32_t>(word));
  }
  for (int i = 0; i < 2; ++i) p.Set(kSeatRoomKeys[i], room[i]);
  // Saved at once: a device that drops mid-match may never save again.
  p.Flush();
  return claim;
}

void RunCore::Fail(const std::string& line, int code) {
  std::fprintf(stderr, "floorless: %s\n", line.c_str());
  // The highest code wins: a 1 after a 2 leaves 2.
  exitCode = std::max(exitCode, code);
}

bool RunCore::OpenHashes(const std::string& path) {
  hashes = std::fopen(path.c_str(), "w");
  return hashes != nullptr;
}

void RunCore::NoteHash(int64_t matchFrame, uint64_t hash) {
  // Does nothing without an open file. A failed write is only remembered, and CloseHashes reports
  // it.
  if (hashes && std::fprintf(hashes, "%lld %016llx\n", static_cast<long long>(matchFrame),
                             static_cast<unsigned long long>(hash)) < 0)
    hashesFailed = true;
}

bool RunCore::CloseHashes() {
  if (!hashes) return true;
  // Buffered lines may fail to reach the disk only now, so the result of closing counts too.
  const bool closed = std::fclose(hashes) == 0;
  hashes = nullptr;
  return closed && !hashesFailed;
}

bool RunCore::BeginFrame() {
  ++frame;
  if (backend && !backend->Poll(engine)) {
    --frame;  // the window closed: this frame never ran
    return false;
  }
  // After Poll, to drop what the window queued, and before QueueScripted, whose events must
  // survive.
  if (!o.replayFile.empty()) engine.DiscardQueuedInput();  // a replay plays only what it recorded
  return true;
}

void RunCore::QueueScripted() {
  if (auto it = script.events.find(frame); it != script.events.end())
    for (const auto& ev : it->second) engine.QueueInput(ev);
}

bool RunCore::AfterFrame() {
  fl::Engine& e = engine;
  // A click that found nothing to press fails the run (at its end: the
  // frames after it still play as they would have).
  for (const std::string& name : e.missedClicks()) {
    // Stays empty when no scripted click of this frame has that name, and the message then gives
    // only name and frame.
    std::string where;
    const auto lines = script.eventLines.find(frame);
    if (lines != script.eventLines.end()) {
      const auto& evs = script.events.at(frame);
      for (size_t i = 0; i < evs.size() && where.empty(); ++i)
        if (evs[i].kind == fl::InputEvent::Kind::Click && evs[i].name == name)
          where = (o.replayFile.empty() ? o.inputFile : o.replayFile) + ":" + std::to_string(lines->second[i]) + ": ";
    }
    Fail(where + "click " + name + " in frame " + std::to_string(frame) + ": nothing of that name to click there", 1);
  }
  // A window shows what the player would otherwise never learn.
  if (backend && !e.prefs.saved() && e.notice.empty()) e.notice = "Progress is not being saved (see the log)";

  if (o.headless && (o.autopilot || !o.replayFile.empty())) PrintProgress(e, progressSeen, o.spectate);
  if (!o.dumpFile.empty() && frame == o.dumpFrame) {
    // Set even if the write fails, so Runner::Finish does not report the same dump a second time.
    dumped = true;
    if (!fl::WriteWhole(o.dumpFile, DumpScene(e))) {
      Fail("could not write the dump " + o.dumpFile + ": " + std::strerror(errno), 1);
      return false;
    }
  }
  if (backend && !o.screenshotFile.empty() && frame == o.screenshotFrame) {
    shot = true;
    if (!backend->SaveScreenshot(o.screenshotFile)) Fail("could not save the screenshot " + o.screenshotFile, 1);
    const fl::DrawStats d = backend->drawStats();
    std::printf("screenshot frame %lld: %d draw calls (%d mesh, %d ui), %d instances, %.2f ms to draw\n",
                static_cast<long long>(frame), d.drawCalls, d.meshDraws, d.uiDraws, d.instances, d.frameMs);
    // The screenshot ends the run whether or not it was saved; a dump due on the same frame has
    // been written by now.
    return false;
  }
  return true;
}

}  // namespace app
