// The match scene's controller: opens the match (fade, sound, level counter,
// social service), waits for the first tap, counts down, owns the match
// flags and the player timer, and closes the match with results, rewards,
// the coin burst and the way back to the menu.
#pragma once

#include "match/SoundSwitch.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

class BotsSpawner;

// How a match end pays, in coins (halves round to even). Designer values,
// set by the scene.
struct RewardRules {
  int contestants = 0;     // the player and every bot
  int coinsPerPlace = 0;   // rank: per place above the last
  int secondsPerStep = 0;  // time: coinsPerStep for every step of seconds
  int hexesPerStep = 0;    // hexes: coinsPerStep for every step of hexes
  int coinsPerStep = 0;

  // A battle ranks by the contestants still in; a race by the bots over the line.
  int RankForBattle(int rank) const { return (contestants - rank) * coinsPerPlace; }
  int RankForRace(int botsFinished) const { return (contestants - botsFinished) * coinsPerPlace; }
  int ForTime(int seconds) const;
  int ForCells(int hexes) const;
};

class BattleController : public fl::Behaviour {
 public:
  // Class-wide match flags, read by every contestant.
  static inline bool hasBegan = false;
  static inline bool hasEnded = false;

  fl::Ref<fl::Text> count;
  fl::Ref<fl::CanvasGroup> controls;
  int playerTime = 0;
  int playerCells = 0;
  fl::Ref<fl::Text> pRank, pTime, pCells;
  fl::Ref<fl::Text> pRankR, pTimeR, pCellsR;
  int RankReward = 0, TimeReward = 0, CellsReward = 0;
  fl::Ref<fl::CanvasGroup> endScreen;
  fl::Ref<fl::CanvasGroup> startScreen;
  fl::ObjectRef coinTarget;
  fl::Ref<fl::Text> coinsTotal;
  fl::Ref<fl::Text> botsLeft;
  fl::TemplateRef coin;
  int coinLerp = 0;
  int goldTotal = 0;
  int totalReward = 0;
  fl::ObjectRef collectBtn;
  fl::ObjectRef continueBtn;
  fl::Ref<fl::CanvasGroup> fadeIn;
  fl::ObjectRef soundOn;
  fl::ObjectRef soundOff;
  fl::Ref<fl::CanvasGroup> sounds;
  fl::Ref<fl::CanvasGroup> tapToStart;
  fl::Ref<BotsSpawner> BS;
  bool collected = false;
  int Level = 0;
  bool countdownStarted = false;
  int botsFinished = 0;
  RewardRules rewards;
  // How the match went for the player, from its end on: its rank and
  // whether that counts as a win (as reported in "level_finish").
  int playerRank = 0;
  bool won = false;

  void Created() override;
  void Started() override;
  void Frame() override;

  void DisableControls();
  void EndGame();
  void EndRace();
  void Collect();
  void LerpIngNewGold(int total);
  void BackToMenu();
  void EnableSound() { Sound().EnableSound(); }
  void DisableSound() { Sound().DisableSound(); }

 private:
  void OnStart();
  fl::Routine CountDown();
  fl::Routine PlayerTimer();
  void CheckSound() { Sound().CheckSound(); }
  void InitCallback();
  bool rewardBanked = false;  // this match's reward is in "Money"
  void ShowResults(int rank, int rankReward, bool win, float progress);
  fl::Routine InstantiateCoins(int total, fl::ObjectRef p);
  fl::Routine LerpGold(int total);
  fl::Routine DelayedBackToMenu();
  SoundSwitch Sound() const { return {soundOn, soundOff}; }
};

// Coins that burst out of a reward of `reward`.
int CoinsForReward(int reward);

}  // namespace game
