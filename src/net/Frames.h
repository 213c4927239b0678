// WebSocket frames once the opening handshake is done: the server writes its
// own (unmasked, each message one final frame, so one framed bundle serves
// every person of a room) and reads its clients' strictly, every size
// bounded before a byte of payload is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/Protocol.h"

namespace net::ws {

enum Op : uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// Appends one final, unmasked frame (the server's side).
void AppendFrame(Bytes& out, uint8_t op, const uint8_t* payload, size_t size);
inline Bytes Frame(const Bytes& payload, uint8_t op = kBinary) {
  Bytes out;
  AppendFrame(out, op, payload.data(), payload.size());
  return out;
}

// A client's frames, from the bytes as they come: masked, no extension bits,
// control frames final and at most 125 bytes, lengths in their shortest
// form, a message's fragments joined and the whole at most `maxMessage`.
class Reader {
 public:
  explicit Reader(size_t maxMessage) : max_(maxMessage) {}

  enum class Got { Nothing, Message, Ping, Pong, Close, TooBig, Bad };
  // Reads frames from data[0..size) until a message or a control frame is
  // whole (or nothing more can be read); `used` is how many bytes it took,
  // the rest to be offered again with what comes next. After TooBig or Bad
  // (`why` says which rule) the stream is not to be read any further.
  Got Next(const uint8_t* data, size_t size, size_t& used, std::string& why);
  // The message (or the control frame's payload) Next just returned.
  const Bytes& payload() const { return payload_; }
  bool text() const { return text_; }

 private:
  size_t max_;
  Bytes payload_, message_;
  bool inMessage_ = false, text_ = false;
};

}  // namespace net::ws
