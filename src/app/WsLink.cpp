#include "app/NetLink.h"

#ifndef __EMSCRIPTEN__
#include <utility>  // before Asio: its headers use std::exchange without it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <deque>

namespace app {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

bool ParseServerUrl(const std::string& url, std::string& host, std::string& port) {
  const std::string scheme = "ws://";
  if (url.rfind(scheme, 0) != 0) return false;
  std::string rest = url.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  auto colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= rest.size()) return false;
  host = rest.substr(0, colon);
  port = rest.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  for (char c : port)
    if (c < '0' || c > '9') return false;
  if (port.size() > 5 || std::stoi(port) > 65535) return false;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) return false;
  return true;
}

namespace {

class WsLink : public NetLink {
 public:
  bool Open(const std::string& host, const std::string& port, std::string& why) {
    error_code ec;
    tcp::resolver resolver(io_);
    auto found = resolver.resolve(host, port, ec);
    if (ec) return Failed(why, "cannot find " + host + ": " + ec.message());
    bool done = false;
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(5));
    beast::get_lowest_layer(ws_).async_connect(found, [&](error_code e, const tcp::endpoint&) {
      ec = e;
      done = true;
    });
    io_.run();
    if (!done || ec) return Failed(why, "cannot connect to " + host + ":" + port + ": " + ec.message());
    io_.restart();
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
    done = false;
    ws_.async_handshake(host + ":" + port, "/", [&](error_code e) {
      ec = e;
      done = true;
    });
    io_.run();
    if (!done || ec) return Failed(why, "no WebSocket at " + host + ":" + port + ": " + ec.message());
    io_.restart();
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_.binary(true);
    ws_.read_message_max(net::kMaxServerMessage);
    Read();
    return true;
  }

  void Send(const net::Bytes& message) override {
    if (dead_) return;
    out_.push_back(message);
    Write();
  }

  bool Pump(int waitMs, std::vector<net::Bytes>& in, std::string& why) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    io_.poll();
    while (in_.empty() && !dead_ && std::chrono::steady_clock::now() < until) {
      io_.run_one_until(until);
      if (io_.stopped()) io_.restart();
    }
    io_.poll();
    if (io_.stopped()) io_.restart();
    for (auto& m : in_) in.push_back(std::move(m));
    in_.clear();
    why = why_;
    return !dead_;
  }

  void Close() override {
    if (dead_) return;
    dead_ = true;
    error_code ec;
    ws_.async_close(websocket::close_code::normal, [](error_code) {});
    io_.restart();
    io_.run_for(std::chrono::seconds(2));
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  bool Failed(std::string& why, std::string line) {
    why = std::move(line);
    return false;
  }
  void Read() {
    ws_.async_read(buffer_, [this](error_code ec, size_t) {
      if (ec) {
        if (!dead_) why_ = ec == websocket::error::closed ? "the server closed the connection" : ec.message();
        dead_ = true;
        return;
      }
      auto d = buffer_.cdata();
      auto* p = static_cast<const uint8_t*>(d.data());
      in_.emplace_back(p, p + d.size());
      buffer_.consume(buffer_.size());
      Read();
    });
  }
  void Write() {
    if (writing_ || out_.empty() || dead_) return;
    writing_ = true;
    ws_.async_write(asio::buffer(out_.front()), [this](error_code ec, size_t) {
      writing_ = false;
      if (ec) {
        if (!dead_) why_ = ec.message();
        dead_ = true;
        return;
      }
      out_.pop_front();
      Write();
    });
  }

  asio::io_context io_{1};
  websocket::stream<beast::tcp_stream> ws_{io_};
  beast::flat_buffer buffer_;
  std::deque<net::Bytes> out_, in_;
  bool writing_ = false, dead_ = false;
  std::string why_;
};

}  // namespace

std::unique_ptr<NetLink> ConnectWebSocket(const std::string& url, std::string& why) {
  std::string host, port;
  if (!ParseServerUrl(url, host, port)) {
    why = "--server takes ws://HOST:PORT, not '" + url + "'";
    return nullptr;
  }
  auto link = std::make_unique<WsLink>();
  if (!link->Open(host, port, why)) return nullptr;
  return link;
}

}  // namespace app
#else
// The page will talk through the browser's own WebSocket; until then the
// web build has no online play.
namespace app {
bool ParseServerUrl(const std::string&, std::string&, std::string&) { return false; }
std::unique_ptr<NetLink> ConnectWebSocket(const std::string&, std::string& why) {
  why = "online play is not in the browser build yet";
  return nullptr;
}
}  // namespace app
#endif
