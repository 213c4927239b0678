#include "menu/MenuController.h"

#include "match/CanvasFade.h"
#include "match/SavedProgress.h"
#include "platform/audio.h"
#include "platform/engine.h"

namespace game {

namespace {
constexpr float kFade = 0.5f;
constexpr float kEase = 4.f;
}  // namespace

void MenuController::Started() {
  startPos = gameObject().position();
  fl::E().time.targetFrameRate = 60;
  SetPrices();
  GetData();
  Sound().CheckSound();
}

void MenuController::FirstRun() {
  fl::Prefs& p = fl::E().prefs;
  // A damaged or hand-edited file can lack the marker and still hold a
  // balance and bought skins: the defaults fill in only what is missing.
  auto byDefault = [&p](const std::string& key, int value) {
    if (!p.Has(key)) p.Set(key, value);
  };
  p.Set(keys::First, keys::FirstRunDone);
  byDefault(keys::Skin(0), keys::SkinOwned);
  for (int i = 1; i < kSkins; ++i) byDefault(keys::Skin(i), keys::SkinLocked);
  byDefault(keys::Money, 0);
  p.Flush();
  fl::E().LoadScene(1);
}

void MenuController::GetData() {
  fl::Prefs& p = fl::E().prefs;
  if (p.Get(keys::First) <= 0) FirstRun();
  else StartRoutine(DisableC(fadeIn, kFade));
  selected = chosenSkin = p.Get(keys::Selected);
  gameObject().SetPosition(SlotPosition());
  for (int i = 0; i < kSkins; ++i) skinStates[i] = p.Get(keys::Skin(i));
  mode = p.Get(keys::Mode);
  if (!IsMode(mode) && !modeMarks.empty()) mode = modeMarks.front().first;
  UpdateBtns();
}

void MenuController::ChooseMode(int m) {
  if (!IsMode(m)) return;
  mode = m;
  keys::SaveMode(fl::E().prefs, m);
  UpdateBtns();
}

void MenuController::Frame() {
  fl::GameObject& o = gameObject();
  o.SetPosition(fl::Lerp(o.position(), SlotPosition(), kEase * fl::E().time.deltaTime));
}

void MenuController::ChangeSelection(bool right) {
  if (right && selected <= kSkins - 2) ++selected;
  if (!right && selected >= 1) --selected;
  UpdateBtns();
}

void MenuController::UpdateBtns() {
  if (rightB) rightB->SetActive(selected < kSkins - 1);
  if (leftB) leftB->SetActive(selected > 0);
  // A saved index outside the table (a hand-edited file) shows as locked
  // and unaffordable rather than reading past the arrays.
  bool inRange = selected >= 0 && selected < kSkins;
  bool chosen = selected == chosenSkin;
  bool locked = !chosen && (!inRange || skinStates[selected] == keys::SkinLocked);
  if (selectedBtn) selectedBtn->SetActive(chosen);
  if (selectBtn) selectBtn->SetActive(!chosen && !locked);
  if (buyBtn) buyBtn->SetActive(locked);
  if (price) price->SetText(locked && inRange ? std::to_string(priceTable[selected]) : "");
  if (priceBG) priceBG->SetActive(locked);
  for (auto& [value, mark] : modeMarks)
    if (mark) mark->SetActive(mode == value);
  money = fl::E().prefs.Get(keys::Money);
  // A skin in view that costs more than the balance says by how much, for
  // as long as it is in view; BUY shows it cannot be afforded.
  const int missing = locked && inRange ? priceTable[selected] - money : 0;
  const std::string need = missing > 0 ? "Need " + std::to_string(missing) + " more" : "";
  if (shortfall && shortfall->text() != need) shortfall->SetText(need);
  if (locked && onBuyAffordable) onBuyAffordable(missing <= 0);
  if (moneyDisplay) moneyDisplay->SetText(std::to_string(money));
}

void MenuController::Select() {
  chosenSkin = selected;
  fl::E().prefs.Set(keys::Selected, selected);
  fl::E().prefs.Flush();
  UpdateBtns();
}

void MenuController::Buy() {
  if (selected >= 0 && selected < kSkins && money >= priceTable[selected]) {
    fl::Prefs& p = fl::E().prefs;
    skinStates[selected] = keys::SkinOwned;
    p.Set(keys::Skin(selected), keys::SkinOwned);
    money -= priceTable[selected];
    p.Set(keys::Money, money);
    p.Flush();
    if (auto* src = gameObject().Get<fl::AudioSource>()) src->Play();
    UpdateBtns();
    if (onBought) onBought(selected);
    return;
  }
  UpdateBtns();
  if (selected < 0 || selected >= kSkins) return;
  if (onCannotAfford) onCannotAfford();
}

void MenuController::StartGame() {
  StartRoutine(EnableC(waitingPanel, kFade));
  StartRoutine(DelayedStart());
}

fl::Routine MenuController::DelayedStart() {
  co_await fl::Seconds{fl::E().random.Range(1.f, 2.5f)};
  fl::E().LoadScene(1);
}

}  // namespace game
