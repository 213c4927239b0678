// The friends screen: HOST or JOIN, the code keypad, and the room's lobby
// (its code in large type, the link to share, who is in, the host's mode
// and PLAY). It shows the lobby model each frame and hands the player's taps
// to it; LEAVE goes back to the menu from any of it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "menu/Lobby.h"
#include "platform/behaviour.h"
#include "platform/prefs.h"
#include "platform/resources.h"
#include "platform/ui.h"

namespace game {

// The saved name's place in a list of `count` names, from 1. A player who
// never chose one is given one, drawn once with `draw` and saved, so no two
// friends both show as a plain "Player"; 0 when there is nothing to draw.
int SavedNameOrDrawn(fl::Prefs& prefs, int count, const std::function<uint32_t()>& draw);

class LobbyScreen : public fl::Behaviour {
 public:
  std::shared_ptr<LobbyModel> model;
  std::function<std::string()> newCode;  // a fresh room code, for HOST
  std::function<uint32_t()> draw;        // a random word, for a player's first name
  std::string shareBase;                 // the page's address: the link is it with ?room=CODE
  std::function<fl::ImageRef(int)> flag;
  std::function<std::string(int)> skinName;
  int menuScene = 0;
  // The names and the number of flags a player can choose from.
  std::vector<std::string> names;
  int flags = 0;
  fl::Ref<fl::Text> myName;
  fl::Ref<fl::Image> myFlag;

  fl::ObjectRef choosing, keypad, room, play, modes;
  fl::Ref<fl::Text> line, code, link, typed, bots;
  struct Row {
    fl::ObjectRef row;
    fl::Ref<fl::Text> name, skin;
    fl::Ref<fl::Image> flag;
  };
  std::vector<Row> rows;
  float rowTop = 0, rowStep = 0;                         // where the rows stand: the count of bots goes under the last
  std::vector<std::pair<int, fl::ObjectRef>> modeMarks;  // protocol mode, its ring
  fl::ObjectRef joinKey;                                 // JOIN under the keypad: lit once the code is whole

  void Started() override;
  void Frame() override;
  // The next name or flag: chosen once, and kept.
  void NextName(int step);
  void NextFlag();

  void Host();
  void OpenKeypad() {
    if (model) model->OpenKeypad();
  }
  void Key(char k) {
    if (model) model->Key(k);
  }
  void Back() {
    if (model) model->keypad.Back();
  }
  void JoinTyped() {
    if (model) model->JoinTyped();
  }
  void ChooseMode(int m) {
    if (model) model->ChooseMode(m);
  }
  void Play() {
    if (model) model->Play();
  }
  void Leave();

  // The link a friend opens.
  std::string ShareLink() const;

 private:
  static void Show(fl::Text* t, const std::string& s) {
    if (t && t->text() != s) t->SetText(s);
  }
};

}  // namespace game
