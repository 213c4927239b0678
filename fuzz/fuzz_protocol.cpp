// The online protocol's parsers on any bytes: what the server reads from a
// client, and what a client reads from the server. Nothing may crash or
// read past the message, and whatever is accepted must be the canonical
// form of itself: written back, it gives the same bytes. The same bytes
// also go through the server's reader of WebSocket frames, as a stream in
// chunks (the first byte says how long): nothing it hands on may be longer
// than a client's longest message, and a refusal always says why.
#include <cstdint>
#include <cstdlib>

#include "net/Frames.h"
#include "net/Protocol.h"

namespace {

net::Bytes Rewrite(const net::ClientMessage& m) {
  switch (m.type) {
    case net::Type::Join:
      return net::Encode(m.join);
    case net::Type::Start:
      return net::EncodeStart();
    case net::Type::Command:
      return net::Encode(m.command);
    case net::Type::Hash:
      return net::Encode(m.hash);
    case net::Type::Enter:
      return net::Encode(m.enter);
    case net::Type::Profile:
      return net::Encode(m.profile);
    case net::Type::ChooseMode:
      return net::EncodeChooseMode(m.mode);
    case net::Type::Claim:
      return net::Encode(m.claim);
    default:
      std::abort();
  }
}

net::Bytes Rewrite(const net::ServerMessage& m) {
  switch (m.type) {
    case net::Type::Welcome:
      return net::Encode(m.welcome);
    case net::Type::Begin:
      return net::Encode(m.begin);
    case net::Type::Bundle:
      return net::Encode(m.bundle);
    case net::Type::Desync:
      return net::Encode(m.desync);
    case net::Type::Refused:
      return net::Encode(m.refusal);
    case net::Type::Lobby:
      return net::Encode(m.lobby);
    case net::Type::LogHash:
      return net::Encode(m.logHash);
    default:
      std::abort();
  }
}

void FrameStream(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const size_t chunk = 1 + data[0] % 32;
  net::ws::Reader reader(net::kMaxClientMessage);
  net::Bytes pending;
  for (size_t at = 1; at < size; at += chunk) {
    pending.insert(pending.end(), data + at, data + std::min(size, at + chunk));
    for (;;) {
      size_t used = 0;
      std::string why;
      const auto got = reader.Next(pending.data(), pending.size(), used, why);
      if (used > pending.size()) std::abort();
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
      using Got = net::ws::Reader::Got;
      if (got == Got::Nothing) break;
      if (got == Got::Bad || got == Got::TooBig) {
        if (why.empty()) std::abort();
        return;
      }
      if (reader.payload().size() > (got == Got::Message ? net::kMaxClientMessage : 125)) std::abort();
    }
    // What waits for more is never more than a frame's header and payload.
    if (pending.size() > 14 + 125 + chunk) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const net::Bytes in(data, data + size);
  std::string why;
  if (auto m = net::ParseClient(in.data(), in.size(), why)) {
    if (Rewrite(*m) != in) std::abort();
    if (m->type == net::Type::Command)
      for (const net::Command& c : m->command.commands)
        if (!net::ValidCommand(c)) std::abort();
  } else if (why.empty()) {
    std::abort();  // a refusal always says why
  }
  if (auto m = net::ParseServer(in.data(), in.size(), why))
    if (Rewrite(*m) != in) std::abort();
  FrameStream(data, size);
  return 0;
}
