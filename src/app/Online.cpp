/*
 * Builds an online match around one table of commands, a row per seat, and runs the match from it.
 * Begin makes the table and hands the scene factories whose drivers read their own row. Before a
 * frame Apply overwrites the rows from the bundle, and the drivers then read them as the frame
 * runs. SampleLocal goes the other way, turning this device's touch into a command that reaches
 * the table only through a later bundle. Begin has to come before Apply and SampleLocal, which use
 * the table and the touch readers without a null check.
 */
#include "app/Online.h"

#include <algorithm>
#include <cstring>

#include "platform/physics.h"

namespace app {

namespace {

// A person's runner or car, driven by the seat table's row for its seat.
class SeatRunDriver : public game::RunDriver {
 public:
  SeatRunDriver(std::shared_ptr<const std::vector<net::Command>> table, game::Seat seat)
      : table_(std::move(table)), seat_(static_cast<size_t>(seat)) {}
  bool Holding() const override { return (*table_)[seat_].bits & net::kHoldBit; }
  game::RunCommand Command(float) override {
    const net::Command& c = (*table_)[seat_];
    return {{c.a, c.b}, (c.bits & net::kHoldBit) != 0, (c.bits & net::kEdgeBit) != 0};
  }

 private:
  // Shared ownership keeps the table alive for as long as a driver reads it, even after Begin has
  // made a new one for the next match.
  std::shared_ptr<const std::vector<net::Command>> table_;
  size_t seat_;
};

class SeatCarDriver : public game::CarDriver {
 public:
  SeatCarDriver(std::shared_ptr<const std::vector<net::Command>> table, game::Seat seat)
      : table_(std::move(table)), seat_(static_cast<size_t>(seat)) {}
  bool Touching() const override { return (*table_)[seat_].bits & net::kTouchBit; }
  std::optional<game::CarCommand> Command() override {
    const net::Command& c = (*table_)[seat_];
    // A command is returned even for an idle seat, so whether the person touches at all has to
    // travel apart, as kTouchBit in Touching.
    return game::CarCommand{c.a, c.b, (c.bits & net::kHoldBit) != 0, (c.bits & net::kEdgeBit) != 0};
  }

 private:
  std::shared_ptr<const std::vector<net::Command>> table_;
  size_t seat_;
};

float Clamp1(float v) { return std::clamp(v, -1.f, 1.f); }

// Goes depth first, parent before children, so the order of the children counts towards the hash.
// An object without a body adds nothing itself, but its children are still visited.
void HashTree(net::Fnv& h, const fl::GameObject& o) {
  if (const auto* body = o.Get<fl::Rigidbody>()) {
    const fl::Vec3 p = o.position(), v = body->velocity();
    h.Add(p.x), h.Add(p.y), h.Add(p.z), h.Add(v.x), h.Add(v.y), h.Add(v.z);
    h.Add(o.layer());
  }
  for (int i = 0; i < o.childCount(); ++i) HashTree(h, *o.Child(i));
}

}  // namespace

std::vector<std::string> OnlineTraceSkips() { return {"text", "pref", "flush", "analytics"}; }

void Lockstep::Begin(fl::Engine& e, const net::Begin& begin, content::Mode mode, const std::vector<net::Person>& roster,
                     int localSeat, bool frameTime) {
  online_ = std::make_shared<content::OnlineMatch>();
  gone_ = 0;  // a new match: nobody has left it yet
  online_->mode = mode;
  for (uint8_t s : begin.skins) online_->skins.push_back(s);
  online_->names.resize(begin.skins.size());
  online_->flags.resize(begin.skins.size());
  // Both sizes bound the loop: a roster shorter than the skins leaves the last names empty, and
  // extra people in it are passed over.
  for (size_t i = 0; i < begin.skins.size() && i < roster.size(); ++i) {
    online_->names[i] = roster[i].name;
    online_->flags[i] = roster[i].flag;
  }
  online_->localSeat = localSeat < 0 ? game::kNoSeat : static_cast<game::Seat>(localSeat);
  table_ = std::make_shared<std::vector<net::Command>>(begin.skins.size());
  auto table = table_;
  online_->runDriver = [table](game::Seat s) { return std::make_shared<SeatRunDriver>(table, s); };
  online_->carDriver = [table](game::Seat s) { return std::make_shared<SeatCarDriver>(table, s); };
  // The seed goes in before the scene is registered and loaded, so that random draws made while
  // loading start alike on the devices.
  e.random.Seed(begin.seed);
  content::RegisterOnlineScene(e, online_, frameTime);
  e.LoadSceneNow(1);
  // A device that only watches has nothing to steer: no controls, no hint.
  if (localSeat < 0)
    for (const char* name : {"controls", "Joystick"})
      if (fl::GameObject* controls = e.FindObject(name, true)) controls->SetActive(false);
  touch_ = std::make_unique<game::TouchDrag>(e.input, static_cast<float>(e.input.screenWidth));
  stick_ = std::make_unique<game::JoystickDriver>(e.input);
}

void Lockstep::Apply(fl::Engine& e, const net::Bundle& bundle) {
  // A bundle with fewer commands than seats leaves the remaining rows at their previous command.
  const size_t n = std::min(bundle.commands.size(), table_->size());
  for (size_t i = 0; i < n; ++i) (*table_)[i] = bundle.commands[i];
  // A bit that comes on is a person gone, one that clears a person back.
  const uint16_t newlyGone = static_cast<uint16_t>(bundle.gone & ~gone_);
  // With gone_ at 0101 and the bundle's at 0110, newlyGone is 0010 (seat 1 turns bot) and back is
  // 0001 (seat 0 returns); seat 2 was gone already and is left alone.
  const uint16_t back = static_cast<uint16_t>(gone_ & ~bundle.gone);
  gone_ = bundle.gone;
  for (size_t i = 0; i < table_->size(); ++i) {
    const std::string& name = i < online_->names.size() ? online_->names[i] : std::string();
    const bool you = static_cast<int>(i) == online_->localSeat;
    if (newlyGone & (1u << i)) {
      e.trace.Write("online", fl::JsonObject().Add("event", "bot").Add("seat", static_cast<int>(i)));
      content::TurnBot(e, *online_, static_cast<game::Seat>(i));
      if (online_->notice) online_->notice->Left(game::PersonCalled(name, i), you);
    } else if (back & (1u << i)) {
      e.trace.Write("online", fl::JsonObject().Add("event", "back").Add("seat", static_cast<int>(i)));
      content::TurnPerson(e, *online_, static_cast<game::Seat>(i));
      if (online_->notice) online_->notice->Back(game::PersonCalled(name, i), you);
    }
  }
}

void Lockstep::Reconnecting(bool trying) {
  if (online_ && online_->notice) online_->notice->Reconnecting(trying);
}

void Lockstep::SeatLost() {
  if (online_ && online_->notice) online_->notice->Left("", true);
}

void Lockstep::Behind(int seconds) {
  if (online_ && online_->notice) online_->notice->Behind(seconds);
}

void Lockstep::Late(int frames) {
  if (online_ && online_->notice) online_->notice->Late(frames);
}

void Lockstep::Lost() {
  if (online_ && online_->notice) online_->notice->Lost();
}

net::Command Lockstep::SampleLocal(fl::Engine& e, float dt) {
  net::Command c;
  if (car()) {
    const std::optional<game::CarCommand> now = stick_->Command();
    if (now)
      c = {Clamp1(now->steer), Clamp1(now->throttle),
           static_cast<uint8_t>((now->held ? net::kHoldBit : 0) | (now->jump ? net::kEdgeBit : 0))};
    // Set after the assignment above, which replaces the bits. With no command, the steering stays
    // zero and this may be the one bit sent.
    if (stick_->Touching()) c.bits |= net::kTouchBit;
  } else {
    const bool holding = touch_->Holding();
    const game::RunCommand run = touch_->Command(dt);
    c = {Clamp1(run.steer.x), Clamp1(run.steer.y),
         static_cast<uint8_t>((holding ? net::kHoldBit : 0) | (run.stop ? net::kEdgeBit : 0))};
  }
  return c;
}

// The order of the additions is part of the result: generator, object trees, then roster. Changing
// it gives other hashes than a device running the old order.
uint64_t Lockstep::Hash(fl::Engine& e) const {
  net::Fnv h;
  h.Add(e.random.state());
  for (const fl::GameObject* root : e.roots())
    if (root && !root->destroyed()) HashTree(h, *root);
  if (online_ && online_->match)
    for (const game::Contestant& c : online_->match->roster()) {
      h.Add(static_cast<int>(c.standing));
      h.Add(c.place);
      h.Add(c.hexes);
    }
  return h.h;
}

}  // namespace app
