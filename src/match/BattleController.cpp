/*
 * Takes one match scene from its opening to the load of the next scene. Frame watches for the
 * first tap and passes game time to the match, while the countdown, player timer, fades and coin
 * flights run beside it as routines. The match reports back through two listeners set in Run: the
 * local player taking control starts the timer, and the end brings up the results. ShowResults
 * fixes the rewards and banks them before Collect can animate them. From then on coinsArrived
 * links the two sides: flying coins raise it, and LerpGold turns it into the balance on screen.
 */
#include "match/BattleController.h"

#include <cmath>

#include "match/CanvasFade.h"
#include "match/CoinController.h"
#include "match/SavedProgress.h"
#include "platform/audio.h"

namespace game {

using keys::AddSaturated;

namespace {
constexpr float kFadeShort = 0.5f;
constexpr float kFadeLong = 1.0f;
// The match's screen goes before the results come: nothing of it is drawn
// over the card as the card fades in.
constexpr float kHudOut = 0.25f;
// At 60 frames a second this is about four seconds, after which the count-up stops waiting for
// coins still missing.
constexpr int kCountUpFrameCap = 240;
}  // namespace

// Ten coins is the floor, so even a reward of 0 has a burst: 50 has a root of about 7 and is
// raised to 10, while 400 gives 20.
int CoinsForReward(int reward) { return std::max(10, fl::RoundToInt(std::sqrt(static_cast<float>(reward)))); }

// ------------------------------------------------------------ opening

void BattleController::Run(std::shared_ptr<Match> match) {
  match_ = std::move(match);
  fl::Ref<BattleController> self(this);
  // The match is shared and can outlive this controller, so both listeners test self before using
  // it.
  match_->on.tookControl = [self](Seat seat) {
    if (self && seat == self->match_->localSeat()) self->DisableControls();
  };
  match_->on.ended = [self] {
    if (self) self->ShowOutcome();
  };
}

void BattleController::Created() {
  fl::Engine& e = fl::E();
  if (e.social.IsInitialized()) {
    e.social.ActivateApp();
    return;
  }
  fl::Ref<BattleController> self(this);
  // The second callback stops game time while the game is hidden and sets the scale back to 1 when
  // it shows again.
  e.social.Init(
      [self] {
        if (self) self->InitCallback();
      },
      [](bool isGameShown) { fl::E().time.timeScale = isGameShown ? 1.f : 0.f; });
}

void BattleController::InitCallback() {
  fl::Engine& e = fl::E();
  if (e.social.IsInitialized()) e.social.ActivateApp();
  else fl::LogLine("floorless: the social service failed to initialise");
}

void BattleController::Started() {
  fl::Engine& e = fl::E();
  e.time.targetFrameRate = 60;
  StartRoutine(DisableC(fadeIn, kFadeShort));
  CheckSound();
  level = e.prefs.Get(keys::Level);
}

void BattleController::Frame() {
  const fl::Engine& e = fl::E();
  const fl::Input& in = e.input;
  bool tap = beginsAtOnce || in.mouseDown || (in.touchCount() > 0 && in.touches[0].phase == fl::TouchPhase::Began);
  if (tap && match_ && !countdownStarted()) OnStart();
  // Called from the first frame on, but the match ignores it until Go has set it running, so the
  // wait and the countdown add nothing to its clock.
  if (match_) match_->Advance(e.time.deltaTime);
}

void BattleController::OnStart() {
  // Leaves the waiting phase at once, so a tap in the next frame cannot start a second countdown.
  match_->StartCountdown();
  StartRoutine(EnableC(startScreen, kFadeShort));
  if (count) count->SetText("3");
  StartRoutine(CountDown());
  StartRoutine(DisableC(tapToStart, kFadeShort));
  fl::E().analytics.Report("level_start", {{"level", level}});
  fl::E().analytics.Flush();
}

fl::Routine BattleController::CountDown() {
  // OnStart has already shown 3, so each number stands for one second and Go comes three seconds
  // after the tap.
  co_await fl::Seconds{1};
  count->SetText("2");
  co_await fl::Seconds{1};
  count->SetText("1");
  co_await fl::Seconds{1};
  count->SetText("GO!");
  match_->Go();
  StartRoutine(DisableC(fl::Ref<fl::CanvasGroup>(count->gameObject().Get<fl::CanvasGroup>()), kFadeLong));
}

void BattleController::DisableControls() {
  StartRoutine(DisableC(controls, kFadeLong));
  StartRoutine(PlayerTimer());
}

// The player's own time: from taking control to their fall or finish. Alone
// that is where the match ends; online the others may play on long after.
fl::Routine BattleController::PlayerTimer() {
  const Seat local = match_->localSeat();
  // Checked before each one-second wait, so time counts in whole seconds: a match that ends 2.4
  // seconds after control was taken shows 2.
  while (!match_->hasEnded() && (local == kNoSeat || match_->contestant(local).standing == Standing::In)) {
    co_await fl::Seconds{1};
    ++playerTime;
  }
}

// ------------------------------------------------------------ results

void BattleController::ShowOutcome() {
  const Seat local = match_->localSeat();
  // Copied before ShowResults, which works out the hex reward from it.
  if (local != kNoSeat) playerHexes = match_->contestant(local).hexes;
  // Nobody in this device's seat (a spectated match): nobody's place,
  // nothing earned, nothing banked.
  const Outcome outcome = local != kNoSeat ? match_->LocalOutcome(rewards) : Outcome{0, 0, false, 0};
  ShowResults(outcome.place, outcome.rankReward, outcome.won, outcome.progress);
  ShowPeople();
}

// Only with others playing along: a match on this device alone keeps its
// results as they were.
void BattleController::ShowPeople() {
  const std::vector<PersonPlace> list = match_->PeopleByPlace();
  if (list.size() < 2 || !people) return;
  std::string text;
  for (const PersonPlace& p : list) {
    if (!text.empty()) text += '\n';
    text += "#" + std::to_string(p.place) + "  " + p.name + (p.local ? " (you)" : "");
  }
  people->SetText(text);
}

void BattleController::ShowResults(int rank, int rankReward, bool win, float progress) {
  fl::Engine& e = fl::E();
  playerRank = rank;
  won = win;
  StartRoutine(DisableC(sounds, kFadeShort));
  StartRoutine(HudToResults());
  // Real places start at 1, so the 0 that ShowOutcome passes for an empty local seat marks a
  // result without rewards.
  const bool seated = rank > 0;
  pRank->SetText(seated ? "#" + std::to_string(rank) : "-");
  pTime->SetText(std::to_string(playerTime) + " seconds");
  pHexes->SetText(std::to_string(playerHexes) + " hexes");
  // Read before the reward is banked: LerpGold counts up from this figure, and a later reading
  // would include the reward already.
  balanceBefore = e.prefs.Get(keys::Money);
  coinsTotal->SetText(std::to_string(balanceBefore));
  RankReward = rankReward;
  TimeReward = seated ? rewards.ForTime(playerTime) : 0;
  HexesReward = seated ? rewards.ForHexes(playerHexes) : 0;
  pRankR->SetText(std::to_string(RankReward));
  pTimeR->SetText(std::to_string(TimeReward));
  pHexesR->SetText(std::to_string(HexesReward));
  totalReward = AddSaturated(AddSaturated(RankReward, TimeReward), HexesReward);
  // Sent before level is raised, so level_start and level_finish carry the same number.
  e.analytics.Report(
      "level_finish",
      {{"level", level}, {"result", std::string(win ? "win" : "lose")}, {"time", playerTime}, {"progress", progress}});
  e.analytics.Flush();
  if (!seated) return;
  // The reward is banked with the level, in one flush, so that leaving on
  // the results screen loses neither; the count-up only shows it arriving
  // and writes the same absolute balance again.
  level = AddSaturated(level, 1);
  e.prefs.Set(keys::Money, AddSaturated(balanceBefore, totalReward));
  e.prefs.Set(keys::Level, level);
  e.prefs.Flush();
}

fl::Routine BattleController::HudToResults() {
  const fl::Ref<fl::CanvasGroup> going[] = {startScreen, controls};
  for (float a = 1 - fl::E().time.deltaTime / kHudOut; a > 0; a -= fl::E().time.deltaTime / kHudOut) {
    // Takes the lower alpha because DisableC may still be fading the controls: a group already
    // down at 0.3 must not light up again.
    for (const fl::Ref<fl::CanvasGroup>& g : going)
      if (g) g->alpha = std::min(g->alpha, a);
    co_await fl::NextFrame{};
  }
  for (const fl::Ref<fl::CanvasGroup>& g : going)
    if (g) g->gameObject().SetActive(false);
  StartRoutine(EnableC(endScreen, kFadeShort));
}

// ------------------------------------------------------------ reward

void BattleController::Collect() {
  if (collected) return;
  // Set before anything starts, so PlayAgain after a COLLECT sends out no second set of coins.
  collected = true;
  int sum = 0;
  // This local array hides the member of the same name; it pairs each amount with the label its
  // coins burst from.
  const std::pair<int, fl::Ref<fl::Text>> rewards[] = {
      {RankReward, pRankR}, {TimeReward, pTimeR}, {HexesReward, pHexesR}};
  for (auto& [reward, text] : rewards) {
    int c = CoinsForReward(reward);
    sum += c;
    StartRoutine(InstantiateCoins(c, fl::ObjectRef(text ? text->owner() : nullptr)));
  }
  // The sum is a number of coins, not money: rewards of 400, 100 and 50 send 20 + 10 + 10 = 40.
  StartRoutine(LerpGold(sum));
  if (auto* src = gameObject().Get<fl::AudioSource>()) src->Play();
}

fl::Routine BattleController::InstantiateCoins(int total, fl::ObjectRef p) {
  fl::Engine& e = fl::E();
  for (int i = 0; i < total; ++i) {
    // Tested for every coin, since the routine resumes in later frames, when the label or the
    // template may be gone.
    if (!p || !coin) co_return;
    fl::Vec2 d = coinScatter_.InsideUnitCircle();
    fl::GameObject* c = e.Clone(*coin, p->position(), coin->rotation, p.get());
    c->SetLocalPosition({10 * d.x, 10 * d.y, 0});
    if (auto* cc = c->Get<CoinController>()) {
      cc->target = coinTarget ? coinTarget->position() : fl::Vec3{};
      // The burst heads the same way as the coin's offset from the label, so the coins spread
      // outward.
      fl::Vec2 n = d.Normalized();
      cc->startDir = {n.x, n.y, 0};
      cc->controller = fl::Ref<BattleController>(this);
      cc->burstJitter = coinScatter_.Range(-0.1f, 0.1f);
    }
    // Pauses after coins 0, 4, 8 and so on: ten coins appear over four frames as 1, 4, 4 and 1.
    if (i % 4 == 0) co_await fl::NextFrame{};
  }
}

fl::Routine BattleController::LerpGold(int total) {
  int counter = 0;
  for (;;) {
    if (coinsArrived < total) {
      // With 10 of 40 coins in and a total reward of 100, the label shows the old balance plus 25.
      float f = fl::Clamp01(static_cast<float>(coinsArrived) / static_cast<float>(total));
      int shown = AddSaturated(balanceBefore,
                               static_cast<int64_t>(std::ceil(fl::Lerp(0.f, static_cast<float>(totalReward), f))));
      coinsTotal->SetText(std::to_string(shown));
      // A burst that stopped early never delivers its full number; raising the count here makes
      // the next pass the final one.
      if (++counter > kCountUpFrameCap) coinsArrived = total;
      co_await fl::NextFrame{};
      continue;
    }
    // The balance written is absolute, so a repeated count-up never credits twice.
    int shown = AddSaturated(balanceBefore, totalReward);
    coinsTotal->SetText(std::to_string(shown));
    fl::E().prefs.Set(keys::Money, shown);
    fl::E().prefs.Flush();
    if (collectBtn) collectBtn->SetActive(false);
    if (continueBtn) continueBtn->SetActive(true);
    co_await fl::NextFrame{};
    co_return;
  }
}

void BattleController::LerpIngNewGold(int total) { StartRoutine(LerpGold(total)); }

void BattleController::BackToMenu() {
  // PlayAgain tests the same flag, so whichever is called first decides which scene loads.
  if (leaving_) return;
  leaving_ = true;
  StartRoutine(EnableC(fadeIn, kFadeShort));
  StartRoutine(DelayedBackToMenu());
}

fl::Routine BattleController::DelayedBackToMenu() { return DelayedLoad(0); }

// The reward was banked when the results came up; the coins still fly and
// the balance counts up (to the same absolute value) while the screen fades.
void BattleController::PlayAgain() {
  if (leaving_) return;
  leaving_ = true;
  Collect();
  if (onPlayAgain) onPlayAgain();
  StartRoutine(EnableC(fadeIn, kFadeShort));
  StartRoutine(DelayedLoad(fl::E().sceneIndex()));
}

fl::Routine BattleController::DelayedLoad(int scene) {
  // As long as the fade its callers start, so the fade can run its course before the scene goes.
  co_await fl::Seconds{kFadeShort};
  fl::E().LoadScene(scene);
}

}  // namespace game
