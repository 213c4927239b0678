// The bot roster: at the first tap it seats one bot per spawn point (its
// children) in the match and spawns them, named from the name list, and it
// shows the count of contestants still in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "match/Match.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/ui.h"

namespace game {

// What the roster hands every bot it spawns, whatever the bot's kind: its
// seat in the match, the text its name goes into, and the flag pool.
class FlagsAndNames;

class RosterBot : public Entrant {
 public:
  fl::Ref<fl::Text> nameText;
  fl::Ref<FlagsAndNames> flags;  // the scene's flag pool

 protected:
  ~RosterBot() = default;
};

class BotsSpawner : public fl::Behaviour {
 public:
  std::vector<fl::TemplateRef> botTemplates{nullptr};
  // Whether the line-up stands along a race track: its bots keep their
  // spawn point's place and facing but for a small turn.
  bool lineUp = false;
  fl::Ref<fl::Text> botsText;
  fl::Ref<FlagsAndNames> flags;
  // Online: the people in the match beyond the one the player spawner
  // seats (seat 0) stand at the first spawn points, seat 1 at the first;
  // `spawnPerson` clones one at a spawn point and seats it. `localSeat` is
  // the seat played on this device.
  int people = 1;
  Seat localSeat = 0;
  std::function<fl::GameObject*(Seat seat, fl::Vec3 pos, fl::Quat rot)> spawnPerson;

  // A person left: a bot of the roster takes over `person`'s seat where it
  // stands, with its tile stack. The person's object goes.
  fl::GameObject* TakeOver(Seat seat, fl::GameObject& person);
  // The person is back: it takes its seat over from `bot` where it stands,
  // with its tile stack (spawned by `spawnPerson`). The bot goes.
  fl::GameObject* GiveBack(Seat seat, fl::GameObject& bot);

  // The match whose seats this roster fills at its first tap.
  void Serve(std::shared_ptr<Match> match);
  void SpawnBots();

  const std::vector<std::string>& nameList() const { return names; }

 private:
  void ReadNames();
  fl::Routine SpawnAll();

  void ShowAlive();

  std::shared_ptr<Match> match_;
  std::vector<Seat> seats_;  // one per spawn point, in child order
  std::vector<std::string> names;
};

// Splits the name list at every line feed; every piece, empty ones too, is a name.
std::vector<std::string> SplitNames(const std::string& text);
// Where a name list stops being text (a NUL or other control byte, or bytes
// that are not UTF-8), or -1 when it is text throughout.
long NotTextAt(const std::string& text);

}  // namespace game
