// A snapshot of simulation state as bytes, and reading it back.
//
// The bytes are a sealed envelope around a payload that each part of the
// simulation writes in its own order and reads back in the same order:
//
//   "FLSNAP" 0 0   magic (8 bytes)
//   u32            format version (kSnapshotFormat)
//   u64            build id: what must match for the payload to mean the
//                  same thing (the format version, the physics library's
//                  version, the size of its floats); another build's
//                  snapshot is refused
//   u64            payload length
//   u32            CRC-32 of the payload
//   payload
//
// Every number is little-endian whatever the machine, floats by their bits,
// so the same state gives the same bytes natively and in the browser.
// Reading never trusts the bytes: a read past the end, a count larger than
// what is left or a value out of its range marks the reader failed with a
// one-line reason, and every read after that gives zeros.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"

namespace fl {

inline constexpr uint32_t kSnapshotFormat = 1;

// A value's bits as another type of its size (the browser's C++ library
// has no std::bit_cast).
template <class To, class From>
To BitsAs(From v) {
  static_assert(sizeof(To) == sizeof(From));
  To out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}
// Whether numbers sit in memory as the snapshot writes them.
inline bool LittleEndian() {
  const uint32_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}
// What a snapshot of this build carries and checks.
uint64_t SnapshotBuildId();

class SnapshotWriter {
 public:
  SnapshotWriter() { bytes_.reserve(1 << 16); }
  void U8(uint8_t v) { bytes_.push_back(v); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void U32(uint32_t v) { Put(v); }
  void U64(uint64_t v) { Put(v); }
  void I32(int32_t v) { Put(static_cast<uint32_t>(v)); }
  void I64(int64_t v) { Put(static_cast<uint64_t>(v)); }
  void F32(float v) { Put(BitsAs<uint32_t>(v)); }
  void F64(double v) { Put(BitsAs<uint64_t>(v)); }
  void Floats(const float* v, int n) {
    if (LittleEndian()) {
      Raw(v, sizeof(float) * static_cast<size_t>(n));
    } else {
      for (int i = 0; i < n; ++i) F32(v[i]);
    }
  }
  void V3(Vec3 v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
  }
  void Q(Quat q) {
    F32(q.x);
    F32(q.y);
    F32(q.z);
    F32(q.w);
  }
  void Str(std::string_view s) {
    U32(static_cast<uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  // Bytes as they are (what only this build reads: the envelope's build id
  // vouches for their layout).
  void Raw(const void* p, size_t n) {
    const size_t at = bytes_.size();
    bytes_.resize(at + n);
    std::memcpy(bytes_.data() + at, p, n);
  }
  // A section mark: a reader that finds another mark there knows the two
  // sides disagree about what comes next (a fault of the program, never of
  // the bytes, which the check already vouched for).
  void Mark(uint32_t tag) { U32(tag); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  void Clear() { bytes_.clear(); }

 private:
  template <class T>
  void Put(T v) {
    if (LittleEndian()) {
      Raw(&v, sizeof v);
    } else {
      for (size_t i = 0; i < sizeof v; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    }
  }
  std::vector<uint8_t> bytes_;
};

class SnapshotReader {
 public:
  explicit SnapshotReader(std::span<const uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  uint8_t U8() {
    if (!Have(1)) return 0;
    return *p_++;
  }
  bool Bool() { return U8() != 0; }
  uint32_t U32() { return Take<uint32_t>(); }
  uint64_t U64() { return Take<uint64_t>(); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  float F32() { return BitsAs<float>(U32()); }
  double F64() { return BitsAs<double>(U64()); }
  void Floats(float* v, int n) {
    if (LittleEndian()) {
      if (!Raw(v, sizeof(float) * static_cast<size_t>(n))) std::memset(v, 0, sizeof(float) * static_cast<size_t>(n));
    } else {
      for (int i = 0; i < n; ++i) v[i] = F32();
    }
  }
  Vec3 V3() {
    Vec3 v;
    v.x = F32();
    v.y = F32();
    v.z = F32();
    return v;
  }
  Quat Q() {
    Quat q;
    q.x = F32();
    q.y = F32();
    q.z = F32();
    q.w = F32();
    return q;
  }
  std::string Str() {
    const uint32_t n = Count(1);
    if (!ok()) return {};
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }
  // Bytes as they were written; false (and the reader failed) past the end.
  bool Raw(void* out, size_t n) {
    if (!Have(n)) return false;
    std::memcpy(out, p_, n);
    p_ += n;
    return true;
  }
  // A count of items at least `itemBytes` each: no more than the bytes left
  // can hold, so a damaged count cannot ask for a huge allocation.
  uint32_t Count(size_t itemBytes) {
    const uint32_t n = U32();
    if (ok() && itemBytes > 0 && n > static_cast<size_t>(end_ - p_) / itemBytes) {
      Fail("a count runs past the end");
      return 0;
    }
    return ok() ? n : 0;
  }
  void Mark(uint32_t tag) {
    if (U32() != tag && ok()) Fail("the sections are out of step");
  }
  // An index into something of `size` items.
  int32_t Index(int32_t size) {
    const int32_t i = I32();
    if (ok() && (i < 0 || i >= size)) {
      Fail("an index is out of range");
      return 0;
    }
    return ok() ? i : 0;
  }

  // Marks the reader failed (the first reason stays); reads give zeros.
  void Fail(std::string why);
  bool ok() const { return !failed_; }
  bool atEnd() const { return p_ == end_; }
  const std::string& error() const { return error_; }

 private:
  bool Have(size_t n) {
    if (static_cast<size_t>(end_ - p_) >= n) [[likely]]
      return true;
    if (!failed_) Fail("the state ends early");
    return false;
  }
  template <class T>
  T Take() {
    if (!Have(sizeof(T))) return 0;
    T v = 0;
    if (LittleEndian()) {
      std::memcpy(&v, p_, sizeof v);
    } else {
      for (size_t i = 0; i < sizeof v; ++i) v |= T(p_[i]) << (8 * i);
    }
    p_ += sizeof v;
    return v;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool failed_ = false;
  std::string error_;
};

// The payload in its envelope.
std::vector<uint8_t> SealSnapshot(const std::vector<uint8_t>& payload);
// The payload of sealed bytes, or false with one line saying why not: not a
// snapshot, another format version or build, cut short, damaged.
bool OpenSnapshot(std::span<const uint8_t> bytes, std::span<const uint8_t>& payload, std::string& error);

}  // namespace fl
