// Open-addressing map from 64-bit keys to 32-bit values: the grid's cells
// by their packed coordinates, and the touching pairs by their collider ids.
// Keys and values sit in arrays of their own, so a probe that finds an empty
// slot (most grid cells a query asks for are empty) reads only the values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace fl::phys {

class KeyTable {
 public:
  explicit KeyTable(size_t firstCapacity = 256) : firstCapacity_(firstCapacity) {}

  uint32_t* Find(uint64_t k) {
    if (used_ == 0) return nullptr;
    for (size_t i = Hash(k) & mask_;; i = (i + 1) & mask_) {
      if (vals_[i] == kEmpty) return nullptr;
      if (keys_[i] == k) return &vals_[i];
    }
  }
  const uint32_t* Find(uint64_t k) const { return const_cast<KeyTable*>(this)->Find(k); }
  // The value under k, inserting v there first if k is new (then `true`).
  std::pair<uint32_t*, bool> Emplace(uint64_t k, uint32_t v) {
    if ((used_ + 1) * 2 > keys_.size()) Grow();
    size_t i = Hash(k) & mask_;
    for (; vals_[i] != kEmpty; i = (i + 1) & mask_)
      if (keys_[i] == k) return {&vals_[i], false};
    ++used_;
    keys_[i] = k;
    vals_[i] = v;
    return {&vals_[i], true};
  }
  void Insert(uint64_t k, uint32_t v) { *Emplace(k, v).first = v; }
  void Clear() {
    std::fill(vals_.begin(), vals_.end(), kEmpty);
    used_ = 0;
  }
  void Erase(uint64_t k) {
    if (used_ == 0) return;
    size_t i = Hash(k) & mask_;
    while (vals_[i] != kEmpty && keys_[i] != k) i = (i + 1) & mask_;
    if (vals_[i] == kEmpty) return;
    vals_[i] = kEmpty;
    --used_;
    // Pull later entries of the probe run back into the hole.
    for (size_t j = (i + 1) & mask_; vals_[j] != kEmpty; j = (j + 1) & mask_) {
      size_t h = Hash(keys_[j]) & mask_;
      bool stays = i <= j ? (h > i && h <= j) : (h > i || h <= j);
      if (stays) continue;
      keys_[i] = keys_[j];
      vals_[i] = vals_[j];
      vals_[j] = kEmpty;
      i = j;
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;  // no value is ever this
  static size_t Hash(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    return static_cast<size_t>(k);
  }
  void Grow() {
    std::vector<uint64_t> oldK;
    std::vector<uint32_t> oldV;
    oldK.swap(keys_);
    oldV.swap(vals_);
    size_t cap = oldK.empty() ? firstCapacity_ : oldK.size() * 2;
    keys_.assign(cap, 0);
    vals_.assign(cap, kEmpty);
    mask_ = cap - 1;
    for (size_t j = 0; j < oldK.size(); ++j) {
      if (oldV[j] == kEmpty) continue;
      size_t i = Hash(oldK[j]) & mask_;
      while (vals_[i] != kEmpty) i = (i + 1) & mask_;
      keys_[i] = oldK[j];
      vals_[i] = oldV[j];
    }
  }
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> vals_;
  size_t firstCapacity_;
  size_t mask_ = 0, used_ = 0;
};

}  // namespace fl::phys
