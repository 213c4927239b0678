// The friends screen (scene 2): HOST or JOIN, the code keypad, and the
// room's lobby, over a plain backdrop. The program that registers it owns
// the lobby model and the connection behind it.
#include <algorithm>
#include <cctype>
#include <string>

#include "content/Content.h"
#include "content/Modes.h"
#include "content/UiKit.h"
#include "content/looks.h"
#include "menu/LobbyScreen.h"
#include "platform/engine.h"

namespace content {

using namespace ui;

namespace {

// The keypad's keys: a code's letters in rows of eight.
constexpr int kKeysPerRow = 8;
// The steps run from centre to centre, so they must stay larger than the keys: here 6 units are
// left between columns and 10 between rows. A full row is 7 * 64 + 58 = 506 wide.
constexpr float kKeyW = 58, kKeyH = 74, kKeyStepX = 64, kKeyStepY = 84;
// The keypad's block from the screen's middle: the code's field at its top,
// the keys under it, DEL and JOIN under them, so no band opens in between.
constexpr float kKeypadTop = 288, kKeypadGap = 30, kKeysTop = kKeypadTop - 100 - kKeypadGap;
// This many row panels are built up front, so a larger value also needs room above the mode chips
// and PLAY.
constexpr int kRows = 8;  // people listed by name; more are counted
constexpr float kRowH = 50;

// Its camera, its canvas and the screen's behaviour, told what the program gives it.
game::LobbyScreen& LobbyRig(fl::Engine& e, fl::GameObject*& canvas, const std::shared_ptr<game::LobbyModel>& model,
                            const Friends& friends) {
  fl::GameObject* camObj = e.NewObject("Main Camera");
  auto& cam = camObj->Add<fl::Camera>();
  cam.background = {0.11f, 0.13f, 0.22f, 1};

  canvas = Canvas(e, "Canvas");
  fl::GameObject* rig = e.NewObject("LobbyScreen");
  auto& screen = rig->Add<game::LobbyScreen>();
  screen.model = model;
  screen.newCode = friends.newCode;
  screen.draw = friends.draw;
  screen.shareBase = friends.shareBase;
  screen.skinName = [](int i) { return std::string(SkinName(i)); };
  screen.flag = FlagImage;
  screen.names = PlayerNames();
  screen.flags = FlagCount();
  return screen;
}

// The title, the lobby's line under it, and LEAVE.
void LobbyHeader(fl::GameObject* canvas, game::LobbyScreen& screen) {
  auto s = RefTo(screen);
  Label(canvas, "Title", At(0.5f, 1, {0, -80}, {340, 70}), "FRIENDS", 54);  // clear of LEAVE
  screen.line = RefTo(Label(canvas, "lobbyLine", At(0.5f, 1, {0, -150}, {520, 40}), "", 26, palette::Gold));
  // One tap leaves, whatever the lobby is doing.
  ButtonWithLabel(
      canvas, "LeaveLobby", At(0, 1, {72, -70}, {120, 64}), "LEAVE", palette::ButtonGrey,
      [s] {
        if (s) s->Leave();
      },
      26);
}

// Who the others see: a name and a flag, chosen once and kept.
void YouPanel(fl::GameObject* choosing, game::LobbyScreen& screen) {
  auto s = RefTo(screen);
  Label(choosing, "YouCaption", At(0.5f, 1, {0, -215}, {400, 34}), "YOU", 24, palette::Grey);
  fl::Image& you = Panel(choosing, "You", At(0.5f, 1, {0, -275}, {470, 76}), palette::Shade, 20);
  fl::Image& myFlag = Panel(you.owner(), "MyFlag", At(0, 0.5f, {40, 0}, {48, 32}), palette::White);
  screen.myFlag = RefTo(myFlag);
  screen.myName = RefTo(Label(you.owner(), "MyName", At(0.5f, 0.5f, {-10, 0}, {250, 50}), "", 32));
  ButtonWithLabel(you.owner(), "NextFlag", At(0, 0.5f, {40, 0}, {64, 64}), "", fl::Color{1, 1, 1, 0.01f}, [s] {
    if (s) s->NextFlag();
  });
  ButtonWithLabel(
      you.owner(), "PreviousName", At(1, 0.5f, {-95, 0}, {64, 64}), "<", palette::Blue,
      [s] {
        if (s) s->NextName(-1);
      },
      36);
  ButtonWithLabel(
      you.owner(), "NextName", At(1, 0.5f, {-30, 0}, {64, 64}), ">", palette::Blue,
      [s] {
        if (s) s->NextName(1);
      },
      36);
}

// HOST or JOIN.
void ChoosingPanel(fl::GameObject* canvas, game::LobbyScreen& screen) {
  auto s = RefTo(screen);
  fl::GameObject* choosing = Node(canvas, "Choosing", Fill());
  screen.choosing = fl::ObjectRef(choosing);
  ButtonWithLabel(
      choosing, "HostRoom", At(0.5f, 0.5f, {0, 90}, {360, 110}), "HOST", palette::Pink,
      [s] {
        if (s) s->Host();
      },
      52);
  ButtonWithLabel(
      choosing, "JoinRoom", At(0.5f, 0.5f, {0, -60}, {360, 110}), "JOIN", palette::Blue,
      [s] {
        if (s) s->OpenKeypad();
      },
      52);
  Label(choosing, "Hint", At(0.5f, 0.5f, {0, -170}, {500, 80}),
        "Host a room and share its code,\nor join a friend's with theirs", 24, palette::White);
  YouPanel(choosing, screen);
}

// The keypad: the code so far, the letters a code can hold, DEL and JOIN,
// one block in the middle of the screen, whatever its height.
void KeypadPanel(fl::GameObject* canvas, game::LobbyScreen& screen, const game::LobbyModel& model) {
  auto s = RefTo(screen);
  fl::GameObject* keypad = Node(canvas, "Keypad", Fill());
  screen.keypad = fl::ObjectRef(keypad);
  fl::Image& field = Panel(keypad, "CodeField", At(0.5f, 0.5f, {0, kKeypadTop - 50}, {470, 100}), palette::Shade, 24);
  screen.typed = RefTo(Label(field.owner(), "typedCode", Fill(), "", 62));
  const std::string_view letters = model.keypad.alphabet();
  const int rowsOfKeys = (static_cast<int>(letters.size()) + kKeysPerRow - 1) / kKeysPerRow;
  for (size_t i = 0; i < letters.size(); ++i) {
    const int col = static_cast<int>(i) % kKeysPerRow, row = static_cast<int>(i) / kKeysPerRow;
    const fl::Vec2 at{(static_cast<float>(col) - (kKeysPerRow - 1) / 2.f) * kKeyStepX,
                      kKeysTop - kKeyH / 2 - static_cast<float>(row) * kKeyStepY};
    const char k = letters[i];
    ButtonWithLabel(
        keypad, std::string("Key") + k, At(0.5f, 0.5f, at, {kKeyW, kKeyH}), std::string(1, k), palette::Shade,
        [s, k] {
          if (s) s->Key(k);
        },
        36);
  }
  const float buttonsAt = kKeysTop - static_cast<float>(rowsOfKeys - 1) * kKeyStepY - kKeyH - kKeypadGap - 45;
  ButtonWithLabel(
      keypad, "KeyBack", At(0.5f, 0.5f, {-130, buttonsAt}, {200, 90}), "DEL", palette::ButtonGrey,
      [s] {
        if (s) s->Back();
      },
      36);
  fl::Button& join = ButtonWithLabel(
      keypad, "JoinTyped", At(0.5f, 0.5f, {120, buttonsAt}, {220, 90}), "JOIN", palette::Green,
      [s] {
        if (s) s->JoinTyped();
      },
      40);
  screen.joinKey = fl::ObjectRef(join.owner());
}

// Who is in: a row a person, by name, flag and skin; the bots to come under them.
void RoomRows(fl::GameObject* room, game::LobbyScreen& screen) {
  for (int i = 0; i < kRows; ++i) {
    fl::Image& row = Panel(room, "Person" + std::to_string(i), At(0.5f, 1, {0, -380 - kRowH * i}, {470, kRowH - 6}),
                           palette::Shade, 12);
    game::LobbyScreen::Row r;
    r.row = fl::ObjectRef(row.owner());
    fl::Image& flag = Panel(row.owner(), "Flag", At(0, 0.5f, {32, 0}, {42, 28}), palette::White);
    r.flag = RefTo(flag);
    r.name = RefTo(
        Label(row.owner(), "Name", At(0, 0.5f, {64 + 140, 0}, {280, 40}), "", 26, palette::White, fl::TextAlign::Left));
    r.skin = RefTo(
        Label(row.owner(), "Skin", At(1, 0.5f, {-80, 0}, {140, 40}), "", 22, palette::Gold, fl::TextAlign::Right));
    screen.rows.push_back(r);
  }
  screen.bots = RefTo(Label(room, "botsToCome", At(0.5f, 1, {0, -380 - kRowH}, {470, 34}), "", 22, palette::Grey));
  screen.rowTop = -380;
  screen.rowStep = kRowH;
}

// The host's choice of match, one chip a kind, the chosen one ringed.
void LobbyModeChips(fl::GameObject* room, game::LobbyScreen& screen) {
  auto s = RefTo(screen);
  fl::GameObject* modes = Node(room, "LobbyModes", Fill());
  screen.modes = fl::ObjectRef(modes);
  const ChipRow row = RowOfChips(Modes().size());
  for (size_t i = 0; i < Modes().size(); ++i) {
    const ModeSpec& spec = Modes()[i];
    const int m = spec.wireValue;  // the lobby speaks the room's values
    fl::GameObject* ring = RingedChip(modes, row, i, 220, std::string("Lobby") + spec.caption + "Mark",
                                      std::string("LobbyMode") + spec.caption, spec.caption, [s, m] {
                                        if (s) s->ChooseMode(m);
                                      });
    screen.modeMarks.emplace_back(m, fl::ObjectRef(ring));
  }
}

// The room: its code large, the link, who is in, the host's mode and PLAY.
void RoomPanel(fl::GameObject* canvas, game::LobbyScreen& screen) {
  auto s = RefTo(screen);
  fl::GameObject* room = Node(canvas, "Room", Fill());
  screen.room = fl::ObjectRef(room);
  Label(room, "CodeCaption", At(0.5f, 1, {0, -205}, {400, 34}), "ROOM CODE", 24, palette::Grey);
  screen.code = RefTo(Label(room, "roomCode", At(0.5f, 1, {0, -262}, {520, 90}), "", 80, palette::White));
  screen.link = RefTo(Label(room, "shareLink", At(0.5f, 1, {0, -320}, {530, 30}), "", 20, palette::Gold));
  RoomRows(room, screen);
  LobbyModeChips(room, screen);
  fl::Button& play = ButtonWithLabel(
      room, "LobbyPlay", At(0.5f, 0, {0, 95}, {360, 110}), "PLAY", palette::Pink,
      [s] {
        if (s) s->Play();
      },
      56);
  screen.play = fl::ObjectRef(play.owner());
}

void BuildLobbyScene(fl::Engine& e, const std::shared_ptr<game::LobbyModel>& model, const Friends& friends) {
  fl::GameObject* canvas = nullptr;
  game::LobbyScreen& screen = LobbyRig(e, canvas, model, friends);
  LobbyHeader(canvas, screen);
  ChoosingPanel(canvas, screen);
  KeypadPanel(canvas, screen, *model);
  RoomPanel(canvas, screen);
}

// Loaded on the first call and kept; FlagImage and FlagCount both read this list, so the count and
// the valid indices agree.
const std::vector<fl::ImageRef>& Flags() {
  static const std::vector<fl::ImageRef> flags = fl::Resources::LoadAllImages("Flags/32/");
  return flags;
}

}  // namespace

const std::vector<std::string>& PlayerNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    std::string text;
    if (!fl::Resources::LoadText("names", text)) return out;
    // Split by hand: a string stream would pull the C++ locale code into the
    // page's program.
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const bool plain = !line.empty() && line.size() <= 12 && std::all_of(line.begin(), line.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c));
      });
      if (plain) out.push_back(line);
    }
    return out;
  }();
  return names;
}

fl::ImageRef FlagImage(int index) {
  const auto& f = Flags();
  // The range is tested on the signed index before the cast, so a negative one gives null instead
  // of wrapping to a huge position.
  return index >= 0 && index < static_cast<int>(f.size()) ? f[static_cast<size_t>(index)] : nullptr;
}

int FlagCount() { return static_cast<int>(Flags().size()); }

void RegisterLobbyScene(fl::Engine& e, std::shared_ptr<game::LobbyModel> model, Friends friends) {
  // The callback holds its own copies of the shared pointer and of `friends`, so both outlive this
  // call, and each load of the scene builds its widgets around the same model.
  e.RegisterScene(kLobbyScene, [model, friends](fl::Engine& en) { BuildLobbyScene(en, model, friends); });
}

}  // namespace content
