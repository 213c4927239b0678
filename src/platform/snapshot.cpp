/*
 * Seals a payload behind a fixed header and opens it again only if every header field agrees.
 * SealSnapshot writes the header with a SnapshotWriter, and OpenSnapshot reads it back in the same
 * order with a SnapshotReader, so a change to one needs the same change in the other and in
 * kHeader. SnapshotBuildId ties the bytes to the format, the physics version and its float size.
 */
#include "platform/snapshot.h"

#include "platform/files.h"

#include <LinearMath/btScalar.h>

#include <array>

namespace fl {

namespace {

constexpr uint8_t kMagic[8] = {'F', 'L', 'S', 'N', 'A', 'P', 0, 0};
// Magic, format, build id, length and check: 32 bytes, so the payload starts at byte 32.
constexpr size_t kHeader = 8 + 4 + 8 + 8 + 4;

}  // namespace

void SnapshotReader::Fail(std::string why) {
  if (!failed_) error_ = std::move(why);
  failed_ = true;
  // With nothing left to read, later reads fail in Have and give zeros.
  p_ = end_;
}

uint64_t SnapshotBuildId() {
  // FNV-1a over what gives the payload its meaning.
  uint64_t h = 0xcbf29ce484222325ull;
  // Takes the value low byte first by shifting, so the id does not depend on the machine's byte
  // order.
  auto mix = [&h](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (8 * i)) & 0xff;
      h *= 0x100000001b3ull;
    }
  };
  mix(kSnapshotFormat);
  mix(BT_BULLET_VERSION);
  mix(sizeof(btScalar));

  return h;
}

std::vector<uint8_t> SealSnapshot(const std::vector<uint8_t>& payload) {
  SnapshotWriter w;
  for (uint8_t b : kMagic) w.U8(b);
  w.U32(kSnapshotFormat);
  w.U64(SnapshotBuildId());
  w.U64(payload.size());
  w.U32(Crc32(payload));
  std::vector<uint8_t> out = w.bytes();
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bool OpenSnapshot(std::span<const uint8_t> bytes, std::span<const uint8_t>& payload, std::string& error) {
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 8) != 0) {
    error = "snapshot: not a snapshot";
    return false;
  }
  if (bytes.size() < kHeader) {
    error = "snapshot: cut short in its header";
    return false;
  }
  // These 24 bytes are exactly the four fields below, so none of the reads can run short.
  SnapshotReader r(bytes.subspan(8, kHeader - 8));
  const uint32_t format = r.U32();
  const uint64_t build = r.U64();
  const uint64_t length = r.U64();
  const uint32_t check = r.U32();
  if (format != kSnapshotFormat) {
    error =
        "snapshot: format " + std::to_string(format) + ", this build reads format " + std::to_string(kSnapshotFormat);
    return false;
  }
  if (build != SnapshotBuildId()) {
    error = "snapshot: made by another build";
    return false;
  }
  // The size is at least kHeader here, so the subtraction cannot wrap. With 40 bytes in all, 8 are
  // payload: a stated length of 10 is cut short, one of 5 leaves bytes over.
  if (length != bytes.size() - kHeader) {
    error = length > bytes.size() - kHeader ? "snapshot: cut short" : "snapshot: bytes after its end";
    return false;
  }
  // A view into the caller's bytes, not a copy: it lasts only as long as they do, and counts only
  // when this returns true.
  payload = bytes.subspan(kHeader);
  if (Crc32(payload) != check) {
    error = "snapshot: damaged (its check does not match)";
    return false;
  }
  return true;
}

}  // namespace fl
