#include "hud/WatchCamera.h"

#include "hud/NetNotice.h"
#include "platform/engine.h"
#include "player/Cam_Follow.h"

namespace game {

Seat ChooseWatched(const std::vector<Watchable>& in, Seat watching) {
  const Watchable *best = nullptr, *current = nullptr;
  for (const Watchable& w : in) {
    if (w.seat == watching) current = &w;
    if (!best || (w.person && !best->person) ||
        (w.person == best->person && (w.ahead > best->ahead || (w.ahead == best->ahead && w.seat < best->seat))))
      best = &w;
  }
  // The one watched stays until it goes, or until, a person who left, a bot
  // plays it while another person plays on.
  if (current && (current->person || !best->person)) return watching;
  return best ? best->seat : kNoSeat;
}

Seat NextWatched(const std::vector<Watchable>& in, Seat watching) {
  Seat first = kNoSeat, next = kNoSeat;
  for (const Watchable& w : in) {
    if (!w.person) continue;
    if (first == kNoSeat || w.seat < first) first = w.seat;
    if (w.seat > watching && (next == kNoSeat || w.seat < next)) next = w.seat;
  }
  return next != kNoSeat ? next : first != kNoSeat ? first : watching;
}

std::string WatchCamera::CalledOnScreen(Seat seat) const {
  // As the network line calls people: their chosen name, else by seat.
  const size_t i = static_cast<size_t>(seat);
  if (i < names.size()) return PersonCalled(names[i], i);
  return match->contestant(seat).name;
}

void WatchCamera::Frame() {
  if (!camera || !match || match->hasEnded()) return;
  const Seat local = match->localSeat();
  if (local != kNoSeat && match->contestant(local).standing != Standing::Out) return;
  const bool tapped = local == kNoSeat && fl::E().input.mouseDown;
  // A person watched and still in stays watched: nothing to look for.
  if (!tapped && watching_ != kNoSeat && camera->target && match->contestant(watching_).human &&
      match->contestant(watching_).standing == Standing::In)
    return;
  std::vector<Watchable> in;
  std::vector<fl::GameObject*> bodies(match->roster().size(), nullptr);
  for (fl::GameObject* o : fl::E().roots()) {
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    const auto* entrant = o->Get<Entrant>();
    if (!entrant || entrant->match() != match.get()) continue;
    const Seat seat = entrant->seat();
    if (seat == local || seat < 0 || static_cast<size_t>(seat) >= bodies.size()) continue;
    const Contestant& c = match->contestant(seat);
    if (c.standing != Standing::In) continue;
    const fl::Vec3 p = o->position();
    in.push_back({seat, c.human, alongTrack ? p.z : p.y});
    bodies[static_cast<size_t>(seat)] = o;
  }
  const Seat next = tapped ? NextWatched(in, watching_) : ChooseWatched(in, watching_);
  if (next == kNoSeat) return;
  fl::GameObject* body = bodies[static_cast<size_t>(next)];
  // The same seat in a new body is a person a bot took over from.
  if (body != camera->target.get()) camera->SwingTo(body);
  if (next != watching_ && notice) notice->Watching(CalledOnScreen(next), local != kNoSeat);
  watching_ = next;
}

}  // namespace game
