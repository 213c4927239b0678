/*
 * Opens a WebSocket to a server and turns it into message queues that the caller pumps.
 * ConnectWebSocket checks the URL, opens the link and returns null with the reason in why if
 * either fails. Outside the browser one class drives Boost.Beast, whose handlers run while Open,
 * Pump or Close runs the I/O context; in the browser another collects what the socket's events
 * bring. In both, arrived messages wait in in_ until Pump hands them over, and dead_, once set,
 * stays set and ends the link.
 */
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
  // The length is tested first because stoi throws on a number too big for an int; 70000 gets as
  // far as the comparison and fails there.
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
    // One five-second limit covers both the connection and the handshake; the name lookup above is
    // outside it. The calls are asynchronous, though Open waits for them, because a Beast stream's
    // time limit does not act on blocking calls.
    beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(5));
    beast::get_lowest_layer(ws_).async_connect(found, [&](error_code e, const tcp::endpoint&) {
      ec = e;
      done = true;
    });
    io_.run();
    if (!done || ec) return Failed(why, "cannot connect to " + host + ":" + port + ": " + ec.message());
    // run leaves the context stopped once its work is done; without a restart the next run would
    // return at once and the handshake would count as failed.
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
    // The WebSocket layer has timeouts of its own, set on the next line, and the TCP stream's must
    // be off or it would cut the link.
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

  // Waits up to waitMs for a first message, and not at all with 0. Messages that came before the
  // link died are still handed over by the call that returns false, so the caller should look at
  // in either way. why is overwritten on each call and stays empty while nothing has failed.
  bool Pump(int waitMs, std::vector<net::Bytes>& in, std::string& why) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    io_.poll();
    while (in_.empty() && !dead_ && std::chrono::steady_clock::now() < until) {
      io_.run_one_until(until);
      if (io_.stopped()) io_.restart();
    }
    // Everything the socket holds already: each message read starts the
    // next read, so one poll takes only a few (a device catching up on a
    // log would take it a few messages a frame).
    while (io_.poll() > 0) {}
    if (io_.stopped()) io_.restart();
    for (auto& m : in_) in.push_back(std::move(m));
    in_.clear();
    why = why_;
    return !dead_;
  }

  void Close() override {
    if (dead_) return;
    // Set first so that the handlers run below start no new write and leave why_ alone: a close
    // from this side is no failure. Messages queued behind the current write are dropped.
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
      // The flat buffer keeps the message in one piece, so a pointer and a size suffice to copy
      // it. It has to be emptied before the next read, which would append to it.
      auto d = buffer_.cdata();
      auto* p = static_cast<const uint8_t*>(d.data());
      in_.emplace_back(p, p + d.size());
      buffer_.consume(buffer_.size());
      Read();
    });
  }
  // Beast allows one write at a time, so writing_ holds back further ones and the handler starts
  // the next. A message stays at the front of out_ until its write is done, because the socket
  // reads from that memory; push_back on a deque leaves references to it intact.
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

  // Declared before ws_, which is built on it and must be destroyed first.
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
// The page's connection is the browser's own WebSocket (emscripten's
// websocket.h). Its events arrive on the page's thread between frames, so
// Pump never waits: a frame whose bundle has not come yet simply ends, and
// the browser's loop comes back next animation frame. What is sent before
// the socket has opened waits in order until it has.
#include <emscripten/websocket.h>

#include <deque>
#include <map>

namespace app {

// ConnectWebSocket uses just the verdict and passes the URL on whole. Blanks, control bytes,
// quotes, backslashes and bytes outside ASCII are refused, and so is an empty host.
bool ParseServerUrl(const std::string& url, std::string& host, std::string& port) {
  // ws://HOST:PORT, or through a TLS proxy wss://HOST[:PORT][/PATH]; the
  // browser parses the rest and refuses what it cannot open.
  for (const std::string scheme : {"ws://", "wss://"})
    if (url.rfind(scheme, 0) == 0 && url.size() > scheme.size()) {
      std::string rest = url.substr(scheme.size());
      for (char c : rest)
        if (c <= ' ' || c == '"' || c == '\\' || static_cast<unsigned char>(c) >= 0x7f) return false;
      host = rest.substr(0, rest.find_first_of(":/"));
      port = rest.find(':') == std::string::npos ? "" : rest.substr(rest.find(':') + 1);
      return !host.empty();
    }
  return false;
}

namespace {

class BrowserLink;
// The socket's events name it by its number: one that comes after its link
// is gone (a close that lands late) finds nothing and is let go.
std::map<int, BrowserLink*>& Links() {
  static std::map<int, BrowserLink*> links;
  return links;
}
BrowserLink* Find(const void* id) {
  auto it = Links().find(static_cast<int>(reinterpret_cast<intptr_t>(id)));
  return it == Links().end() ? nullptr : it->second;
}

class BrowserLink : public NetLink {
 public:
  ~BrowserLink() override {
    if (socket_ <= 0) return;
    // Out of the map first, so that an event from here on finds no link.
    Links().erase(socket_);
    if (!dead_) emscripten_websocket_close(socket_, 1000, "");
    emscripten_websocket_delete(socket_);
  }
  // True means that the browser took the request, not that the server answered; a failure to
  // connect arrives later as an event and shows in Pump.
  bool Open(const std::string& url, std::string& why) {
    EmscriptenWebSocketCreateAttributes a;
    emscripten_websocket_init_create_attributes(&a);
    a.url = url.c_str();
    a.protocols = nullptr;
    a.createOnMainThread = EM_TRUE;
    socket_ = emscripten_websocket_new(&a);
    if (socket_ <= 0) {
      why = "the browser cannot open a WebSocket to " + url;
      return false;
    }
    Links()[socket_] = this;
    void* id = reinterpret_cast<void*>(static_cast<intptr_t>(socket_));
    emscripten_websocket_set_onopen_callback(socket_, id, Opened);
    emscripten_websocket_set_onmessage_callback(socket_, id, Message);
    emscripten_websocket_set_onerror_callback(socket_, id, Error);
    emscripten_websocket_set_onclose_callback(socket_, id, Closed);
    url_ = url;
    return true;
  }

  void Send(const net::Bytes& message) override {
    if (dead_) return;
    if (!open_) {
      out_.push_back(message);
      return;
    }
    SendNow(message);
  }

  bool Pump(int, std::vector<net::Bytes>& in, std::string& why) override {
    for (auto& m : in_) in.push_back(std::move(m));
    in_.clear();
    why = why_;
    return !dead_;
  }

  void Close() override {
    if (dead_) return;
    // With dead_ set, the close event that follows is not recorded as a loss, and the destructor
    // does not close a second time.
    dead_ = true;
    emscripten_websocket_close(socket_, 1000, "");
  }

 private:
  void SendNow(const net::Bytes& m) {
    if (emscripten_websocket_send_binary(socket_, const_cast<uint8_t*>(m.data()), static_cast<uint32_t>(m.size())) !=
        EMSCRIPTEN_RESULT_SUCCESS)
      Lost("the browser could not send to the server");
  }
  // Keeps the first reason: browsers follow an error event with a close event, which would
  // overwrite it.
  void Lost(const std::string& why) {
    if (dead_) return;
    dead_ = true;
    why_ = why;
  }
  static EM_BOOL Opened(int, const EmscriptenWebSocketOpenEvent*, void* self) {
    BrowserLink* l = Find(self);
    if (!l) return EM_TRUE;
    l->open_ = true;
    for (const auto& m : l->out_) l->SendNow(m);
    l->out_.clear();
    return EM_TRUE;
  }
  static EM_BOOL Message(int, const EmscriptenWebSocketMessageEvent* e, void* self) {
    BrowserLink* l = Find(self);
    if (!l) return EM_TRUE;
    // The protocol is binary only: a text frame is a server this page
    // cannot read, and is handed on as such (it parses as nothing).
    if (e->isText) l->in_.emplace_back();
    else l->in_.emplace_back(e->data, e->data + e->numBytes);
    return EM_TRUE;
  }
  static EM_BOOL Error(int, const EmscriptenWebSocketErrorEvent*, void* self) {
    BrowserLink* l = Find(self);
    if (!l) return EM_TRUE;
    // open_ is not cleared again, so it tells a connection that was lost from one that never came
    // about.
    l->Lost(l->open_ ? "the connection to the server failed" : "cannot connect to " + l->url_);
    return EM_TRUE;
  }
  static EM_BOOL Closed(int, const EmscriptenWebSocketCloseEvent*, void* self) {
    BrowserLink* l = Find(self);
    if (!l) return EM_TRUE;
    l->Lost(l->open_ ? "the server closed the connection" : "cannot connect to " + l->url_);
    return EM_TRUE;
  }

  EMSCRIPTEN_WEBSOCKET_T socket_ = 0;
  std::string url_, why_;
  std::deque<net::Bytes> out_, in_;
  bool open_ = false, dead_ = false;
};

}  // namespace

std::unique_ptr<NetLink> ConnectWebSocket(const std::string& url, std::string& why) {
  std::string host, port;
  if (!ParseServerUrl(url, host, port)) {
    why = "--server takes ws://HOST:PORT or wss://HOST/PATH, not '" + url + "'";
    return nullptr;
  }
  auto link = std::make_unique<BrowserLink>();
  if (!link->Open(url, why)) return nullptr;
  return link;
}

}  // namespace app
#endif
