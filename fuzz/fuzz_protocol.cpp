// The online protocol's parsers on any bytes: what the server reads from a
// client, and what a client reads from the server. Nothing may crash or
// read past the message, and whatever is accepted must be the canonical
// form of itself: written back, it gives the same bytes.
#include <cstdint>
#include <cstdlib>

#include "net/Protocol.h"

namespace {

net::Bytes Rewrite(const net::ClientMessage& m) {
  switch (m.type) {
    case net::Type::Join: return net::Encode(m.join);
    case net::Type::Start: return net::EncodeStart();
    case net::Type::Command: return net::Encode(m.command);
    case net::Type::Hash: return net::Encode(m.hash);
    case net::Type::Enter: return net::Encode(m.enter);
    case net::Type::Profile: return net::Encode(m.profile);
    case net::Type::ChooseMode: return net::EncodeChooseMode(m.mode);
    default: std::abort();
  }
}

net::Bytes Rewrite(const net::ServerMessage& m) {
  switch (m.type) {
    case net::Type::Welcome: return net::Encode(m.welcome);
    case net::Type::Begin: return net::Encode(m.begin);
    case net::Type::Bundle: return net::Encode(m.bundle);
    case net::Type::Desync: return net::Encode(m.desync);
    case net::Type::Refused: return net::Encode(m.refusal);
    case net::Type::Lobby: return net::Encode(m.lobby);
    default: std::abort();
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
  return 0;
}
