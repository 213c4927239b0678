// Open-addressing map from 64-bit keys to 32-bit values: the grid's cells
// by their packed coordinates, and the touching pairs by their collider ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fl::phys {

class KeyTable {
 public:
  uint32_t* Find(uint64_t k) {
    if (used_ == 0) return nullptr;
    for (size_t i = Hash(k) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.full) return nullptr;
      if (s.key == k) return &s.value;
    }
  }
  const uint32_t* Find(uint64_t k) const { return const_cast<KeyTable*>(this)->Find(k); }
  void Insert(uint64_t k, uint32_t v) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    size_t i = Hash(k) & mask_;
    while (slots_[i].full && slots_[i].key != k) i = (i + 1) & mask_;
    if (!slots_[i].full) ++used_;
    slots_[i] = {k, v, 1};
  }
  void Erase(uint64_t k) {
    if (used_ == 0) return;
    size_t i = Hash(k) & mask_;
    while (slots_[i].full && slots_[i].key != k) i = (i + 1) & mask_;
    if (!slots_[i].full) return;
    slots_[i].full = 0;
    --used_;
    // Pull later entries of the probe run back into the hole.
    for (size_t j = (i + 1) & mask_; slots_[j].full; j = (j + 1) & mask_) {
      size_t h = Hash(slots_[j].key) & mask_;
      bool stays = i <= j ? (h > i && h <= j) : (h > i || h <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      slots_[j].full = 0;
      i = j;
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t value = 0;
    uint32_t full = 0;
  };
  static size_t Hash(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    return static_cast<size_t>(k);
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t cap = old.empty() ? 256 : old.size() * 2;
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    used_ = 0;
    for (const Slot& s : old)
      if (s.full) Insert(s.key, s.value);
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0, used_ = 0;
};

}  // namespace fl::phys
