/*
 * Fills a match's seats with bots and swaps bots and people while it runs. `Serve` must come
 * first: it loads the names, keeps the match and hooks its events. The countdown then seats every
 * spawn point in one pass, and a routine places the characters one after another, finding each
 * seat in `seats_` by the spawn point's child index. `TakeOver` and `GiveBack` later exchange the
 * character in a seat, carrying over its place, speed and tile stack.
 */
#include "bots/BotsSpawner.h"

#include <algorithm>
#include <cstdio>

#include "bots/FlagsAndNames.h"
#include "platform/physics.h"
#include "player/TileRunner.h"

namespace game {

std::vector<std::string> SplitNames(const std::string& text) {
  // Text with no line feed still yields one piece, so the result has at least one entry for
  // `SpawnAll` to draw from.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t lf = text.find('\n', start);
    out.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}

long NotTextAt(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return static_cast<long>(i);
      if (c == 0x7f) return static_cast<long>(i);
      ++i;
      continue;
    }
    // A UTF-8 sequence: its lead byte, then continuation bytes 10xxxxxx.
    size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    // A length of 0 means a byte that cannot lead a sequence; the other test catches a sequence
    // cut off by the end of the text. The position reported is the lead byte's, even when a later
    // byte is wrong: 41 C3 28 gives 1.
    if (len == 0 || i + len > text.size()) return static_cast<long>(i);
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return static_cast<long>(i);
    i += len;
  }
  return -1;
}

void BotsSpawner::ReadNames() {
  std::string text, why;
  long bad = -1;
  if (!fl::Resources::LoadText("names", text) || text.empty()) why = "is missing or empty";
  else if ((bad = NotTextAt(text)) >= 0) why = "is not text (at byte " + std::to_string(bad) + ")";
  // An empty `why` means both checks passed; only then does the text become the name list.
  if (why.empty()) {
    names = SplitNames(text);
    return;
  }
  std::fprintf(stderr, "floorless: the bot name list %snames %s; bots will be nameless\n",
               fl::Resources::Root().c_str(), why.c_str());
  // One entry has to remain, because `SpawnAll` picks a random index into this list.
  names = {""};
}

void BotsSpawner::Serve(std::shared_ptr<Match> match) {
  // Only the roster that serves reads the names: every layer clone carries
  // one, and the others go unread.
  ReadNames();
  match_ = std::move(match);
  // The hooks hold a reference they test before use, so an event that comes after the roster is
  // gone does nothing.
  fl::Ref<BotsSpawner> self(this);
  match_->on.countdown = [self] {
    if (self) self->SpawnBots();
  };
  // Alone, the player's own fall ends the match; the pill counts the rivals
  // going. Online it counts every fall, the others' and this device's.
  match_->on.left = [self](Seat seat) {
    if (self && (self->people > 1 || std::find(self->seats_.begin(), self->seats_.end(), seat) != self->seats_.end()))
      self->ShowAlive();
  };
}

void BotsSpawner::SpawnBots() {
  if (!match_) return;
  seats_.clear();
  for (int i = 0; i < gameObject().childCount(); ++i) {
    // The roster's size serves as the number of the seat about to be joined. With seat 0 taken and
    // `people` = 3, the first two spawn points get seats 1 and 2 as people, and the rest get bots.
    const Seat seat = static_cast<Seat>(match_->roster().size());
    const bool person = seat < people && spawnPerson;
    seats_.push_back(match_->Join("", person && seat == localSeat, person));
  }
  StartRoutine(SpawnAll());
}

void BotsSpawner::ShowAlive() {
  if (botsText && match_) botsText->SetText(std::to_string(match_->left()));
}

fl::Routine BotsSpawner::SpawnAll() {
  fl::Engine& e = fl::E();
  for (int i = 0; i < gameObject().childCount(); ++i) {
    fl::Vec3 offset{};
    if (!lineUp) {
      fl::Vec3 s = e.random.OnUnitSphere() * 2.5f;
      offset = {s.x, 0, s.z};
    }
    int j = e.random.Range(0, static_cast<int>(botTemplates.size()));
    fl::GameObject* point = gameObject().Child(i);
    const Seat seat = seats_[static_cast<size_t>(i)];
    // `SpawnBots` marks a seat as a person's only if `spawnPerson` is set, hence the call without
    // a test.
    if (match_->contestant(seat).human) {
      spawnPerson(seat, point->position() + offset, point->rotation());
    } else if (botTemplates[j]) {
      fl::GameObject* bot = e.Clone(*botTemplates[j], point->position() + offset, point->rotation());
      if (lineUp) {
        // Along the track where the spawn point stands, give or take a little.
        bot->SetEulerAngles({0, point->eulerAngles().y + e.random.Range(-15.f, 15.f), 0});
      } else {
        fl::Vec3 eu = bot->eulerAngles();
        bot->SetEulerAngles({eu.x, eu.y + e.random.Range(-20.f, 20.f), eu.z});
      }
      if (auto* ai = bot->Get<RosterBot>()) {
        ai->TakeSeat(match_, seat);
        ai->flags = flags;
        // One index serves both the panel and the match, so the two show the same name. Draws are
        // independent, and two bots may share a name.
        int k = e.random.Range(0, static_cast<int>(names.size()));
        if (ai->nameText) ai->nameText->SetText(names[k]);
        match_->Rename(seat, names[static_cast<size_t>(k)]);
      }
    }
    // The wait follows each spawn point, the last one too: ten points take about two seconds
    // before the count is shown.
    co_await fl::Seconds{0.2f};
  }
  ShowAlive();
}

fl::GameObject* BotsSpawner::TakeOver(Seat seat, fl::GameObject& person) {
  fl::Engine& e = fl::E();
  // The template follows from the seat, not from a random draw: seat 5 with three templates takes
  // number 2. The tests come before any cloning, so a null result leaves the person as it was.
  if (!match_ || botTemplates.empty() || !botTemplates[static_cast<size_t>(seat) % botTemplates.size()]) return nullptr;
  const fl::TemplateRef& t = botTemplates[static_cast<size_t>(seat) % botTemplates.size()];
  fl::GameObject* bot = e.Clone(*t, person.position(), person.rotation());
  if (auto* body = bot->Get<fl::Rigidbody>(); body && person.Get<fl::Rigidbody>())
    body->SetVelocity(person.Get<fl::Rigidbody>()->velocity());
  // The stack goes over as it is: the tiles the person lifted stay in play.
  auto* from = person.Get<TileRunner>();
  auto* to = bot->Get<TileRunner>();
  if (from && to) from->HandStackTo(*to);
  if (auto* ai = bot->Get<RosterBot>()) {
    ai->TakeSeat(match_, seat);
    ai->flags = flags;
    // The bot carries on under the name the match holds for the seat, instead of drawing a new
    // one.
    const std::string& name = match_->contestant(seat).name;
    if (ai->nameText) ai->nameText->SetText(name);
  }
  match_->TurnBot(seat);
  // The person goes last, since its position, speed and stack are all read from it above.
  e.Destroy(&person);
  return bot;
}

fl::GameObject* BotsSpawner::GiveBack(Seat seat, fl::GameObject& bot) {
  fl::Engine& e = fl::E();
  if (!match_ || !spawnPerson || match_->hasEnded()) return nullptr;
  fl::GameObject* person = spawnPerson(seat, bot.position(), bot.rotation());
  // Without a new character the bot stays and keeps its seat; nothing has been taken from it yet.
  if (!person) return nullptr;
  if (auto* body = person->Get<fl::Rigidbody>(); body && bot.Get<fl::Rigidbody>())
    body->SetVelocity(bot.Get<fl::Rigidbody>()->velocity());
  auto* from = bot.Get<TileRunner>();
  auto* to = person->Get<TileRunner>();
  if (from && to) from->HandStackTo(*to);
  match_->TurnPerson(seat);
  e.Destroy(&bot);
  return person;
}

}  // namespace game
