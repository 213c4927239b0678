#include "menu/LobbyScreen.h"

#include "platform/engine.h"

namespace game {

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
  auto active = [](fl::ObjectRef& o, bool on) {
    if (o && o->activeSelf() != on) o->SetActive(on);
  };
  active(choosing, phase == P::Choosing || phase == P::Failed);
  active(keypad, phase == P::Keypad);
  active(room, inRoom || phase == P::Connecting);
  active(play, phase == P::Hosting);
  active(modes, phase == P::Hosting);
  Show(line.get(), model->line());

  Show(typed.get(), model->keypad.Shown());
  active(joinKey, model->keypad.complete());

  Show(code.get(), model->code());
  Show(link.get(), ShareLink());
  const auto& people = model->people();
  const std::vector<std::string> names = model->Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    Row& r = rows[i];
    const bool shown = i < names.size();
    active(r.row, shown);
    if (!shown) continue;
    Show(r.name.get(), names[i]);
    Show(r.skin.get(), skinName ? skinName(people[i].skin) : "");
    if (r.flag && flag) r.flag->sprite = flag(people[i].flag);
  }
  // More people than rows: the rest are counted under the rows.
  const int more = static_cast<int>(names.size() > rows.size() ? names.size() - rows.size() : 0);
  std::string under = more > 0 ? "and " + std::to_string(more) + " more" : "";
  if (model->botsToCome() > 0) under += (under.empty() ? "+ " : ", + ") + std::to_string(model->botsToCome()) + " bots to come";
  Show(bots.get(), inRoom ? under : "");
  for (auto& [m, mark] : modeMarks) active(mark, m == model->mode());
}

}  // namespace game
