// The connection an online match talks through: binary messages to and
// from the server. The native program's is a WebSocket on Boost.Beast; a
// browser page would answer the same with the page's own WebSocket.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/Protocol.h"

namespace app {

class NetLink {
 public:
  virtual ~NetLink() = default;
  virtual void Send(const net::Bytes& message) = 0;
  // Waits up to `waitMs` for at least one message, appends every message
  // that came to `in`; false once the connection is gone (`why` says how).
  virtual bool Pump(int waitMs, std::vector<net::Bytes>& in, std::string& why) = 0;
  virtual void Close() = 0;
};

// "ws://HOST:PORT"; null with a one-line reason when it cannot connect.
std::unique_ptr<NetLink> ConnectWebSocket(const std::string& url, std::string& why);
// Splits "ws://HOST:PORT" (an optional "/" after it); false when it is not one.
bool ParseServerUrl(const std::string& url, std::string& host, std::string& port);

}  // namespace app
