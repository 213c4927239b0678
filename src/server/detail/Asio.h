// Asio as the server uses it, private to src/server/: the one include order
// its headers need, the short names every file of the server writes, and
// the socket type its connections hold.
#pragma once

#include <utility>  // before Asio: its headers use std::exchange without it

#include <boost/asio.hpp>
#include <chrono>

namespace server::detail {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Sockets on the io_context's own executor type rather than the type-erased
// default: every read and write otherwise copies and destroys an erased
// executor, a fair share of the server's own (not the kernel's) time.
using Socket = asio::basic_stream_socket<tcp, asio::io_context::executor_type>;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

}  // namespace server::detail
