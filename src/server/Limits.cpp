// The budgets: what one address may still open and try, the log's own
// budget, and the notes that turn a flood of one kind of refusal into one
// line a period. Every rate here is paid before the work it allows.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "server/detail/Core.h"

namespace server::detail {

namespace {

constexpr double kBurst = 4;  // a rate's burst, in seconds of it
constexpr auto kNotePeriod = std::chrono::seconds(10);
constexpr size_t kNotesKept = 512;  // kinds of note per period; past it one bin for the rest
constexpr double kLogRate = 20;     // lines a second, past a burst of kLogBurst
constexpr double kLogBurst = 200;
constexpr auto kForgetEvery = std::chrono::seconds(1);

// The line with any room code in it written as "CODE": the kind of a note,
// so that guesses at a thousand codes are one kind.
std::string KindOf(const std::string& line) {
  std::string kind;
  size_t i = 0;
  while (i < line.size()) {
    size_t j = i;
    while (j < line.size() &&
           (std::isupper(static_cast<unsigned char>(line[j])) || std::isdigit(static_cast<unsigned char>(line[j]))))
      ++j;
    const bool word = (i == 0 || line[i - 1] == ' ') && (j == line.size() || line[j] == ' ' || line[j] == ',');
    if (j - i == static_cast<size_t>(net::kCodeLength) && word) {
      kind += "CODE";
      i = j;
    } else {
      kind += line[i++];
    }
  }
  return kind;
}

}  // namespace

std::string LimitKey(const asio::ip::address& a) {
  if (a.is_v6() && !a.to_v6().is_v4_mapped()) {
    auto bytes = a.to_v6().to_bytes();
    for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
    return asio::ip::address_v6(bytes).to_string() + "/64";
  }
  if (a.is_v6()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

void Server::Log(const std::string& line) const {
  // Once stopped, the last lines always go out.
  if (!io_.stopped() && !logBudget_.Take(Clock::now(), kLogRate, kLogBurst)) {
    ++logLeftOut_;
    return;
  }
  std::fprintf(stderr, "floorless-server: %s\n", line.c_str());
}

void Server::Note(const std::string& address, const std::string& line) {
  std::pair<std::string, std::string> key{address, KindOf(line)};
  auto it = notes_.find(key);
  if (it != notes_.end()) {
    ++it->second;
    return;
  }
  if (notes_.size() >= kNotesKept) {
    ++notes_[{"other addresses", "notes"}];
    return;
  }
  notes_.emplace(std::move(key), 0);
  Log(address + ": " + line);
}

// At the end of each period: one line for each kind that came more than
// once, and one for the log lines the budget left out; and on stopping,
// for the period cut short.
void Server::Summarise(bool stopping) {
  if (!stopping && now_ - notesSince_ < kNotePeriod) return;
  const auto seconds =
      std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::seconds>(now_ - notesSince_).count());
  notesSince_ = now_;
  const std::string period = " in the last " + std::to_string(seconds) + " s";
  for (const auto& [key, more] : notes_)
    if (more > 0) Log(key.first + ": " + key.second + ": " + std::to_string(more) + " more like it" + period);
  notes_.clear();
  if (logLeftOut_ > 0) {
    const int leftOut = logLeftOut_;
    logLeftOut_ = 0;
    std::fprintf(stderr, "floorless-server: %d log lines left out%s\n", leftOut, period.c_str());
  }
}

// A new connection from `address`, before it costs anything beyond its
// socket: the server's cap (below the file-handle limit), the address's
// share of it, and how fast the address connects.
const char* Server::Admit(const std::string& address) {
  if (conns_.size() >= connectionCap_) return "refused at once: the server has all the connections it can hold";
  AddressBudget& a = addresses_[address];
  if (a.connections >= s_.connectionsPerAddress) return "refused at once: too many connections from this address";
  if (!a.connects.Take(now_, s_.connectRate, kBurst * s_.connectRate)) return "refused at once: connecting too fast";
  ++a.connections;
  return nullptr;
}

bool Server::Guess(Conn& c) {
  AddressBudget& a = addresses_[c.address];
  if (a.guesses.Take(now_, s_.guessRate, kBurst * s_.guessRate)) return true;
  c.Drop(net::Refusal::TooMany, "too many tries at room codes");
  return false;
}

// An address with no connection and whose buckets are full again is
// forgotten: what the server keeps grows with who is here now, never with
// everyone who ever was.
void Server::ForgetAddresses() {
  if (now_ < nextForget_) return;
  nextForget_ = now_ + kForgetEvery;
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    AddressBudget& a = it->second;
    const bool idle = a.connections <= 0 && a.connects.Full(now_, s_.connectRate, kBurst * s_.connectRate) &&
                      a.guesses.Full(now_, s_.guessRate, kBurst * s_.guessRate);
    it = idle ? addresses_.erase(it) : std::next(it);
  }
}

}  // namespace server::detail
