// The menu: a carousel of the sixteen skins, buying and choosing them, the
// balance, the sound switch, and starting a match behind a waiting panel. A
// first launch writes the saved defaults and goes straight into a match.
#pragma once

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "match/SavedProgress.h"
#include "match/SoundSwitch.h"
#include "platform/behaviour.h"
#include "platform/ui.h"

namespace game {

class MenuController : public fl::Behaviour {
 public:
  static constexpr int kSkins = keys::SkinCount;
  // Price of each skin in the carousel's order; set by the scene.
  std::array<int, kSkins> prices{};

  int selected = 0;
  int chosenSkin = 0;  // the skin played, as saved in keys::Selected; `selected` is the one in view
  fl::Vec3 startPos;
  fl::ObjectRef leftB, rightB;
  std::array<int, kSkins> skinStates{};  // per skin, as saved: keys::SkinOwned or SkinLocked
  std::array<int, kSkins> priceTable{};
  fl::ObjectRef selectedBtn, selectBtn, buyBtn;
  fl::Ref<fl::Text> price;
  fl::ObjectRef priceBG;
  int money = 0;
  fl::Ref<fl::Text> moneyDisplay;
  fl::Ref<fl::CanvasGroup> waitingPanel;
  fl::Ref<fl::CanvasGroup> fadeIn;
  fl::ObjectRef soundOn, soundOff;
  // The match kind, by its saved value: a marker shown on the chosen one of
  // the buttons.
  int mode = 0;
  // The ring around each mode's chip, by the mode's saved value, in the
  // chips' order; a value with no chip is no mode, and the first chip's is
  // played when none (or no longer one) was chosen.
  std::vector<std::pair<int, fl::ObjectRef>> modeMarks;
  // BUY without enough coins: the shortfall is shown here and the scene's
  // feedback (a shake of the button) runs.
  fl::Ref<fl::Text> shortfall;
  std::function<void()> onCannotAfford;
  // Whether BUY can be afforded, at each refresh while it shows, so the
  // scene can dim it; and the scene's moment for a purchase (the skin's
  // index): its name, a burst. Buying still does not choose the skin.
  std::function<void(bool)> onBuyAffordable;
  std::function<void(int)> onBought;

  void Started() override;
  void Frame() override;

  void GetData();
  void ChangeSelection(bool right);
  void Select();
  void Buy();
  void StartGame();
  // Chooses a mode (by its saved value) for the next matches; the choice is
  // saved when it changes.
  void ChooseMode(int m);
  bool IsMode(int m) const {
    for (const auto& [value, mark] : modeMarks)
      if (value == m) return true;
    return false;
  }
  void EnableSound() { Sound().EnableSound(); }
  void DisableSound() { Sound().DisableSound(); }

 private:
  void SetPrices() { priceTable = prices; }
  void UpdateBtns();
  void FirstRun();
  fl::Routine DelayedStart();
  fl::Vec3 SlotPosition() const { return {10.f * selected, startPos.y, startPos.z}; }
  SoundSwitch Sound() const { return {soundOn, soundOff}; }
};

}  // namespace game
