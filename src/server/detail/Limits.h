// The server's own budgets, private to src/server/: a token bucket (so many
// tries at once, refilled at a steady rate), what one address may still
// spend, and the log's budget. An open port is the only thing a stranger
// needs: whatever a connection or an address can make the server do is
// paid for from one of these before the server does it.
#pragma once

#include <algorithm>
#include <string>

#include "server/detail/Asio.h"

namespace server::detail {

// `burst` at once, then `perSecond`. A bucket not used for a while is full
// again; one that refuses is not charged, so waiting is the way back.
class Bucket {
 public:
  Bucket() = default;
  explicit Bucket(double burst) : tokens_(burst) {}
  bool Take(Clock::time_point now, double perSecond, double burst) {
    Refill(now, perSecond, burst);
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }
  bool Full(Clock::time_point now, double perSecond, double burst) {
    Refill(now, perSecond, burst);
    return tokens_ >= burst;
  }

 private:
  void Refill(Clock::time_point now, double perSecond, double burst) {
    if (now > at_) {
      tokens_ = std::min(burst, tokens_ + perSecond * std::chrono::duration<double>(now - at_).count());
      at_ = now;
    }
  }
  double tokens_ = 0;
  Clock::time_point at_{};
};

// What the server keeps for one address (an IPv6 one by its /64, which is
// what one household or one stranger holds) while it has a connection or
// a bucket not yet full again.
struct AddressBudget {
  int connections = 0;
  Bucket connects, guesses;
};

// The address the limits count by.
std::string LimitKey(const asio::ip::address& a);

}  // namespace server::detail
