/*
 * Writes unmasked WebSocket frames and reads masked ones, as a server does. Reader::Next takes
 * whole frames from the caller's bytes, gathering fragments until a message is complete, and
 * returns early for a control frame, an error or too few bytes. A message may span several calls,
 * because its state stays in the reader; the caller must drop the used bytes between calls.
 */
#include "net/Frames.h"

namespace net::ws {

void AppendFrame(Bytes& out, uint8_t op, const uint8_t* payload, size_t size) {
  out.push_back(static_cast<uint8_t>(0x80 | op));
  // 126 and 127 in the length byte announce a 16-bit or 64-bit length, high byte first: 300 is
  // written as 126, 1, 44.
  if (size < 126) {
    out.push_back(static_cast<uint8_t>(size));
  } else if (size <= 0xffff) {
    out.push_back(126);
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.push_back(static_cast<uint8_t>(size));
  } else {
    out.push_back(127);
    for (int k = 7; k >= 0; --k) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * k)));
  }
  out.insert(out.end(), payload, payload + size);
}

Reader::Got Reader::Next(const uint8_t* data, size_t size, size_t& used, std::string& why) {
  used = 0;
  payload_.clear();
  for (;;) {
    const uint8_t* p = data + used;
    const size_t left = size - used;
    // used may already be above 0 here: those fragments are in message_ and must not be passed in
    // again.
    if (left < 2) return Got::Nothing;
    const bool fin = p[0] & 0x80, masked = p[1] & 0x80;
    const uint8_t op = p[0] & 0x0f;
    const bool control = op >= kClose;
    if (p[0] & 0x70) return why = "a frame with extension bits", Got::Bad;
    if (!masked) return why = "an unmasked frame", Got::Bad;
    if (op != kContinuation && op != kText && op != kBinary && op != kClose && op != kPing && op != kPong)
      return why = "a frame of unknown opcode " + std::to_string(op), Got::Bad;
    uint64_t length = p[1] & 0x7f;
    size_t head = 2;
    if (length == 126) {
      if (left < 4) return Got::Nothing;
      length = static_cast<uint64_t>(p[2]) << 8 | p[3];
      head = 4;
      if (length < 126) return why = "a frame length not in its shortest form", Got::Bad;
    } else if (length == 127) {
      if (left < 10) return Got::Nothing;
      length = 0;
      for (int k = 0; k < 8; ++k) length = length << 8 | p[2 + k];
      head = 10;
      if (length <= 0xffff || length >> 63) return why = "a frame length not in its shortest form", Got::Bad;
    }
    if (control) {
      if (!fin) return why = "a fragmented control frame", Got::Bad;
      if (length > 125) return why = "a control frame over 125 bytes", Got::Bad;
    } else {
      if (op == kContinuation && !inMessage_) return why = "a continuation outside a message", Got::Bad;
      if (op != kContinuation && inMessage_) return why = "a new message inside a fragmented one", Got::Bad;
      // Refused from its header: an oversized message is never held.
      if (length > max_ - std::min(max_, message_.size())) return why = "oversized message", Got::TooBig;
    }
    if (left < head + 4 + length) return Got::Nothing;
    const uint8_t* mask = p + head;
    const uint8_t* body = mask + 4;
    // A control frame may come between fragments, so its body must stay out of message_.
    Bytes& into = control ? payload_ : message_;
    const size_t at = into.size();
    into.resize(at + length);
    for (size_t i = 0; i < length; ++i) into[at + i] = body[i] ^ mask[i % 4];
    used += head + 4 + length;
    if (control) {
      // A close body starts with a two-byte code, so one byte cannot be valid.
      if (op == kClose && length == 1) return why = "a close frame of one byte", Got::Bad;
      return op == kClose ? Got::Close : op == kPing ? Got::Ping : Got::Pong;
    }
    if (op != kContinuation) {
      inMessage_ = true;
      // Continuations carry no type, so the first frame's is kept.
      text_ = op == kText;
    }
    if (fin) {
      inMessage_ = false;
      payload_.swap(message_);
      message_.clear();
      return Got::Message;
    }
  }
}

}  // namespace net::ws
