// The match scene's controller: the lifecycle and the results view of its
// match. It opens the match (fade, sound, level counter, social service),
// waits for the first tap, counts down, runs the player timer, and when the
// match ends shows the results, banks the rewards, bursts the coins and
// leads back to the menu.
#pragma once

#include <functional>
#include <memory>

#include "match/Match.h"
#include "match/SoundSwitch.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/random.h"
#include "platform/ui.h"

namespace game {

class BattleController : public fl::Behaviour {
 public:
  fl::Ref<fl::Text> count;
  fl::Ref<fl::CanvasGroup> controls;
  int playerTime = 0;
  int playerHexes = 0;
  fl::Ref<fl::Text> pRank, pTime, pHexes;
  fl::Ref<fl::Text> pRankR, pTimeR, pHexesR;
  // Under the card: every person's place, in a match with more than one.
  fl::Ref<fl::Text> people;
  int RankReward = 0, TimeReward = 0, HexesReward = 0;
  fl::Ref<fl::CanvasGroup> endScreen;
  fl::Ref<fl::CanvasGroup> startScreen;
  fl::ObjectRef coinTarget;
  fl::Ref<fl::Text> coinsTotal;
  fl::Ref<fl::Text> botsLeft;
  fl::TemplateRef coin;
  int coinsArrived = 0;
  int balanceBefore = 0;
  int totalReward = 0;
  fl::ObjectRef collectBtn;
  fl::ObjectRef continueBtn;
  // The next match of the same kind, straight from the results: the scene
  // records that it should count down at once (no tap to start), and the
  // controller banks the coins as COLLECT would and loads the match again.
  fl::ObjectRef playAgainBtn;
  std::function<void()> onPlayAgain;
  fl::Ref<fl::CanvasGroup> fadeIn;
  fl::ObjectRef soundOn;
  fl::ObjectRef soundOff;
  fl::Ref<fl::CanvasGroup> sounds;
  fl::Ref<fl::CanvasGroup> tapToStart;
  bool collected = false;
  int level = 0;
  RewardRules rewards;
  // An online match starts its countdown in its first frame, alike on every
  // device, instead of at a tap on this one.
  bool beginsAtOnce = false;
  // How the match went for the player, from its end on: its rank and
  // whether that counts as a win (as reported in "level_finish").
  int playerRank = 0;
  bool won = false;

  // The match this controller runs; it listens for the first control and
  // for the end.
  void Run(std::shared_ptr<Match> match);
  const std::shared_ptr<Match>& match() const { return match_; }
  bool countdownStarted() const { return match_ && match_->phase() != Phase::WaitingForTap; }
  bool hasEnded() const { return match_ && match_->hasEnded(); }

  void Created() override;
  void Started() override;
  void Frame() override;

  void DisableControls();
  void Collect();
  void LerpIngNewGold(int total);
  void BackToMenu();
  void PlayAgain();
  void EnableSound() { Sound().EnableSound(); }
  void DisableSound() { Sound().DisableSound(); }

 private:
  // The coins' burst is this screen's own look, drawn apart from the
  // simulation's generator: online the results are one device's screen, and
  // a tap on COLLECT must leave the match every device hashes as it was.
  fl::Random coinScatter_{0x5eed'c01d};

  void OnStart();
  fl::Routine CountDown();
  fl::Routine PlayerTimer();
  void CheckSound() { Sound().CheckSound(); }
  void InitCallback();
  void ShowOutcome();
  std::shared_ptr<Match> match_;
  void ShowResults(int rank, int rankReward, bool win, float progress);
  void ShowPeople();
  fl::Routine InstantiateCoins(int total, fl::ObjectRef p);
  fl::Routine LerpGold(int total);
  fl::Routine DelayedBackToMenu();
  fl::Routine DelayedLoad(int scene);
  fl::Routine HudToResults();
  bool leaving_ = false;
  SoundSwitch Sound() const { return {soundOn, soundOff}; }
};

// Coins that burst out of a reward of `reward`.
int CoinsForReward(int reward);

}  // namespace game
