// The bot roster: one bot per spawn point (its children) at the first tap,
// names from the name list, and the count of contestants still in.
#pragma once

#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

class BattleController;
class GridGenerator;

class BotsSpawner;

// What the roster hands every bot it spawns, whatever the bot's kind: where
// to report its drop-out, and the text its name goes into.
class RosterBot {
 public:
  fl::Ref<BotsSpawner> spawner;
  fl::Ref<fl::Text> Name;

 protected:
  ~RosterBot() = default;
};

class BotsSpawner : public fl::Behaviour {
 public:
  std::vector<fl::TemplateRef> carAI{nullptr};
  // Contestants still in the match, the player included. Class-wide.
  static inline int bots = 0;
  fl::Ref<fl::Text> botsText;

  void Created() override;
  void Started() override;

  void SpawnBots();
  void BotsLeft();

  const std::vector<std::string>& nameList() const { return names; }

 private:
  void ReadNames();
  fl::Routine SpawnAll();

  fl::Ref<BattleController> BC;
  fl::Ref<GridGenerator> GG;
  std::vector<std::string> names;
};

// Splits the name list at every line feed; every piece, empty ones too, is a name.
std::vector<std::string> SplitNames(const std::string& text);
// Where a name list stops being text (a NUL or other control byte, or bytes
// that are not UTF-8), or -1 when it is text throughout.
long NotTextAt(const std::string& text);

}  // namespace game
