// Touching collider pairs and the events their changes make.
#include <algorithm>

#include "platform/physics/world.h"

namespace fl::phys {

ContactEvent ContactSet::Event(ContactEvent::Kind kind, const Contact& k) {
  ContactEvent ev;
  ev.kind = kind;
  ev.a = k.a;
  ev.b = k.b;
  ev.key = k.key;
  // A leave has no touching point, so these fields keep their defaults.
  if (kind != ContactEvent::Kind::TriggerLeave) {
    ev.point = ToFl(k.point);
    ev.normal = ToFl(k.normal);
    ev.relativeVelocity = ToFl(k.relVel);
  }
  return ev;
}

// Both impls must still be alive, as their contact counts drop here; Registry::Destroying reads
// that count to decide whether EndAll is needed. The slot is reused later, so callers build any
// event from it first.
void ContactSet::Free(uint32_t slot) {
  Contact& k = contacts_[slot];
  --k.ia->contacts;
  --k.ib->contacts;
  index_.Erase(k.key);
  k.live = false;
  k.a = nullptr;
  k.b = nullptr;
  free_.push_back(slot);
  --live_;
}

// Freed slots are reused, so slot order says nothing about which contact began first.
void ContactSet::SortBySeq(std::vector<uint32_t>& slots) {
  std::sort(slots.begin(), slots.end(), [&](uint32_t x, uint32_t y) { return contacts_[x].seq < contacts_[y].seq; });
}

// Stamps each touching pair with the step; live contacts left with an older stamp have ended. If A
// and B touched before and B and C do now, B stays silent, A ends and C begins, with leaves queued
// ahead of enters. A pair listed twice in touches makes one contact.
void ContactSet::Diff(const std::vector<Touch>& touches, int64_t step) {
  fresh_.clear();
  for (const Touch& t : touches) {
    if (uint32_t* slot = index_.Find(t.key)) {
      contacts_[*slot].seen = step;
      continue;
    }
    uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      slot = static_cast<uint32_t>(contacts_.size());
      contacts_.emplace_back();
    }
    // Taken only after emplace_back, which may move the whole array.
    Contact& k = contacts_[slot];
    k.key = t.key;
    k.a = Ref<Collider>(t.a->self);
    k.b = Ref<Collider>(t.b->self);
    k.ia = t.a;
    k.ib = t.b;
    k.trigger = t.trigger;
    k.live = true;
    k.seen = step;
    k.seq = 0;
    k.point = t.point;
    k.normal = t.normal;
    k.relVel = t.relVel;
    ++t.a->contacts;
    ++t.b->contacts;
    ++live_;
    index_.Insert(t.key, slot);
    fresh_.push_back(slot);
  }
  // Contacts that ended, in the order they began.
  ending_.clear();
  for (uint32_t i = 0; i < contacts_.size(); ++i)
    if (contacts_[i].live && contacts_[i].seen != step) ending_.push_back(i);
  SortBySeq(ending_);
  for (uint32_t i : ending_) {
    Contact& k = contacts_[i];
    // Only triggers report an end; solid contacts are dropped silently. The event comes before
    // Free, which clears both references.
    if (k.trigger) events_.push_back(Event(ContactEvent::Kind::TriggerLeave, k));
    Free(i);
  }
  // New contacts, by collider creation order.
  std::sort(fresh_.begin(), fresh_.end(), [&](uint32_t x, uint32_t y) { return contacts_[x].key < contacts_[y].key; });
  for (uint32_t i : fresh_) {
    Contact& k = contacts_[i];
    // Numbered after the sort, so contacts begun in the same step later end in key order too.
    k.seq = ++nextSeq_;
    events_.push_back(Event(k.trigger ? ContactEvent::Kind::TriggerEnter : ContactEvent::Kind::Collision, k));
  }
}

void ContactSet::EndAll(Collider::Impl* c, bool deliver) {
  std::vector<uint32_t> mine;
  for (uint32_t i = 0; i < contacts_.size(); ++i)
    if (contacts_[i].live && (contacts_[i].ia == c || contacts_[i].ib == c)) mine.push_back(i);
  SortBySeq(mine);
  for (uint32_t i : mine) {
    Contact& k = contacts_[i];
    if (k.trigger && deliver) {
      // The survivor is told; the dying collider is the other side.
      ContactEvent ev;
      ev.kind = ContactEvent::Kind::TriggerLeave;
      // The survivor always goes in a: if c is the contact's first collider, its second becomes a
      // and c becomes b.
      ev.a = k.ia == c ? k.b : k.a;
      ev.b = k.ia == c ? k.a : k.b;
      ev.survivorOnly = true;
      ev.key = k.key;
      events_.push_back(ev);
    }
    Free(i);
  }
}

bool ContactSet::Next(ContactEvent& out) {
  auto inSimulation = [](const Collider* c) { return c->enabled() && c->owner()->activeInHierarchy(); };
  while (next_ < events_.size()) {
    const ContactEvent& ev = events_[next_++];
    if (!ev.a || !ev.b) continue;
    // Leaves are exempt, so a collider that was disabled after entering a trigger still gets its
    // matching leave.
    if (ev.kind != ContactEvent::Kind::TriggerLeave && (!inSimulation(ev.a.get()) || !inSimulation(ev.b.get()))) {
      // An earlier receiver of this batch took a collider out: the contact
      // is gone before anyone heard of it, and so no leave will follow.
      if (uint32_t* slot = index_.Find(ev.key)) Free(*slot);
      continue;
    }
    // Copied before ClearEvents, because ev refers into events_. The position in next_ is kept
    // between calls, so receivers can act on one event before the next is checked.
    out = ev;
    if (next_ == events_.size()) ClearEvents();
    return true;
  }
  ClearEvents();
  return false;
}

}  // namespace fl::phys
