/*
 * Ties the lobby model to the scene and to the saved name and flag. Started fills in the player's
 * identity from the preferences, and the Next methods change the saved value and the model
 * together. Taps only alter the model; Frame then redraws everything from it, so no handler
 * touches the widgets itself. Saved places count from 1, with 0 for none, while the model's flag
 * counts from 0.
 */
#include "menu/LobbyScreen.h"

#include <algorithm>

#include "match/SavedProgress.h"
#include "platform/engine.h"

namespace game {

int SavedNameOrDrawn(fl::Prefs& prefs, int count, const std::function<uint32_t()>& draw) {
  const int n = prefs.Get(keys::PlayerName);
  // A place past the end, as after the list has shrunk, counts as never chosen and is drawn anew.
  if (n >= 1 && n <= count) return n;
  if (count <= 0 || !draw) return 0;
  // With 10 names, a draw of 27 gives 27 % 10 + 1 = 8.
  const int drawn = static_cast<int>(draw() % static_cast<uint32_t>(count)) + 1;
  prefs.Set(keys::PlayerName, drawn);
  prefs.Flush();
  return drawn;
}

// The saved name and flag (a name drawn for a player who has none); a flag
// never chosen is drawn by seat, as the others see it.
void LobbyScreen::Started() {
  if (!model) return;
  fl::Prefs& p = fl::E().prefs;
  const int n = SavedNameOrDrawn(p, static_cast<int>(names.size()), draw), f = p.Get(keys::PlayerFlag);
  model->me.name = n >= 1 ? names[static_cast<size_t>(n - 1)] : "Player";
  // The -1 makes PersonFlag pick by seat; nothing is saved, so the flag still counts as not
  // chosen.
  model->me.flag = f >= 1 && f <= flags ? f - 1 : -1;
}

void LobbyScreen::NextName(int step) {
  if (!model || names.empty()) return;
  fl::Prefs& p = fl::E().prefs;
  const int count = static_cast<int>(names.size());
  int n = p.Get(keys::PlayerName);
  // Adding count keeps the remainder from going negative on a step back: of 5 names, 1 stepped by
  // -1 gives 4 % 5 + 1 = 5, and 5 stepped by 1 gives 5 % 5 + 1 = 1. With no valid name saved,
  // stepping forward starts at the first and back at the last.
  n = n < 1 || n > count ? (step > 0 ? 1 : count) : (n - 1 + step + count) % count + 1;
  p.Set(keys::PlayerName, n);
  p.Flush();
  model->me.name = names[static_cast<size_t>(n - 1)];
}

void LobbyScreen::NextFlag() {
  if (!model || flags <= 0) return;
  fl::Prefs& p = fl::E().prefs;
  int f = p.Get(keys::PlayerFlag);
  // The last flag wraps to 1, since flags % flags is 0.
  f = f < 1 || f > flags ? 1 : f % flags + 1;
  p.Set(keys::PlayerFlag, f);
  p.Flush();
  model->me.flag = f - 1;
}

void LobbyScreen::Host() {
  if (model && newCode) model->Host(newCode());
}

void LobbyScreen::Leave() {
  if (model) model->Leave();
  fl::E().LoadScene(menuScene);
}

std::string LobbyScreen::ShareLink() const {
  if (!model || model->code().empty()) return {};
  return shareBase + "?room=" + model->code();
}

void LobbyScreen::Frame() {
  if (!model) return;
  using P = LobbyModel::Phase;
  const P phase = model->phase();
  const bool inRoom = phase == P::Hosting || phase == P::Joined || phase == P::Starting;
  // Touches an object only when its state differs, as this runs for every one of them each frame.
  auto active = [](fl::ObjectRef& o, bool on) {
    if (o && o->activeSelf() != on) o->SetActive(on);
  };
  active(choosing, phase == P::Choosing || phase == P::Failed);
  active(keypad, phase == P::Keypad);
  active(room, inRoom || phase == P::Connecting);
  active(play, phase == P::Hosting);
  active(modes, phase == P::Hosting);
  Show(line.get(), model->line());
  Show(myName.get(), model->me.name);
  // Outside a room you() is -1, so the preview uses seat 0; an unchosen flag may therefore change
  // once the seat is known.
  if (myFlag && flag) myFlag->sprite = flag(PersonFlag(model->me.flag, std::max(model->you(), 0), flags));

  Show(typed.get(), model->keypad.Shown());
  active(joinKey, model->keypad.complete());

  Show(code.get(), model->code());
  Show(link.get(), ShareLink());
  const auto& people = model->people();
  // One entry per person in the same order, so an index valid here is valid in people too. It
  // hides the member of the same name, the list to choose from.
  const std::vector<std::string> names = model->Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    Row& r = rows[i];
    const bool shown = i < names.size();
    active(r.row, shown);
    if (!shown) continue;
    Show(r.name.get(), names[i]);
    Show(r.skin.get(), skinName ? skinName(people[i].skin) : "");
    if (r.flag && flag) r.flag->sprite = flag(PersonFlag(people[i].flag, static_cast<int>(i), flags));
  }
  // More people than rows: the rest are counted under the rows.
  const int more = static_cast<int>(names.size() > rows.size() ? names.size() - rows.size() : 0);
  // With 4 rows, 6 people and 8 seats the line reads "and 2 more, + 2 bots to come".
  std::string under = more > 0 ? "and " + std::to_string(more) + " more" : "";
  if (model->botsToCome() > 0)
    under += (under.empty() ? "+ " : ", + ") + std::to_string(model->botsToCome()) + " bots to come";
  Show(bots.get(), inRoom ? under : "");
  if (auto* rt = bots ? bots->owner()->Get<fl::RectTransform>() : nullptr) {
    // Counts only the rows in use, so the line moves up or down as people come and go.
    const float y = rowTop - rowStep * static_cast<float>(std::min(names.size(), rows.size()));
    if (rt->anchoredPosition.y != y) {
      rt->anchoredPosition.y = y;
      rt->MarkDirty();
    }
  }
  for (auto& [m, mark] : modeMarks) active(mark, m == model->mode());
}

}  // namespace game
