/*
 * Connects the friends screen to a room server and hands the room over to the lockstep run when
 * its match begins. Serve drives it: the requests waiting in the lobby model become messages to
 * the server, then the server's messages update the model the screen shows. The link exists only
 * between opening a room and leaving, losing or starting it. A Begin message moves it into the
 * match, which does its own reading from then on.
 */
#include "app/LobbyRun.h"

#ifndef __EMSCRIPTEN__
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "content/Content.h"
#include "content/Tuning.h"
#include "match/SavedProgress.h"

namespace app {

std::string ShareBase(const std::string& shareLink, const std::string& friends, const std::string& lan) {
  if (!shareLink.empty()) return shareLink;
  std::string host, port;
  ParseServerUrl(friends, host, port);
  const bool loopback = host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
  if (loopback && !lan.empty()) host = lan;
  // A colon in the host means IPv6, which a URL needs in brackets: ::1 becomes [::1].
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":8080/";
}

std::string LanAddress() {
  std::string found;
#ifndef __EMSCRIPTEN__
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (const ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    // An interface can come without an address, so the null test must stay ahead of the family
    // test.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP))
      continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
  }
  freeifaddrs(list);
#endif
  return found;
}

LobbyRun::LobbyRun(RunCore& core, LockstepRun& match) : core_(core), match_(match) {
  lobby_ = std::make_shared<game::LobbyModel>(net::kCodeAlphabet, net::kCodeLength, content::tuning::Contestants);
  content::Friends f;
  f.newCode = [] { return net::NewRoomCode(); };
  f.draw = net::RandomWord;
  f.shareBase = ShareBase(core_.o.shareLink, core_.o.friends, core_.o.shareLink.empty() ? LanAddress() : "");
  content::RegisterLobbyScene(core_.engine, lobby_, f);
}

// Types the code into the model as a player would. No connection is opened here: that waits until
// Serve takes the model's request.
void LobbyRun::EnterRoom(const std::string& code) {
  lobby_->OpenKeypad();
  for (char c : code) lobby_->Key(c);
  lobby_->JoinTyped();
}

void LobbyRun::OpenRoom(const game::LobbyModel::Request& r) {
  fl::Engine& e = core_.engine;
  const Options& o = core_.o;
  std::string why;
  link_ = ConnectWebSocket(o.friends, why);
  if (!link_) {
    std::fprintf(stderr, "floorless: friends: %s\n", why.c_str());
    lobby_->Lost();
    return;
  }
  quietFrom_ = NowMs();
  // Clamped before the cast, so a saved value out of range cannot wrap: 300 becomes 15, not 44.
  const uint8_t skin = static_cast<uint8_t>(std::clamp(e.prefs.Get(game::keys::Selected), 0, 15));
  // The claim first: a room whose match runs gives this device its seat
  // back (if it had one there), or lets it watch.
  link_->Send(net::Encode(SavedClaim(e.prefs, r.code, 0)));
  link_->Send(net::Encode(SavedProfile(e.prefs)));
  // Kept because the match takes the code along with the link when it begins.
  code_ = r.code;
  if (r.ask == game::LobbyModel::Ask::Host) {
    std::fprintf(stderr, "floorless: room %s on %s\n", r.code.c_str(), o.friends.c_str());
    link_->Send(net::Encode(net::Join{r.code, static_cast<uint8_t>(r.mode), static_cast<uint8_t>(o.seats), skin}));
  } else {
    std::fprintf(stderr, "floorless: joining room %s on %s\n", r.code.c_str(), o.friends.c_str());
    link_->Send(net::Encode(net::Enter{r.code, skin}));
  }
}

void LobbyRun::Answer(const game::LobbyModel::Request& r) {
  using Ask = game::LobbyModel::Ask;
  switch (r.ask) {
    case Ask::Host:
    case Ask::Join:
      // With a link already open a second request is ignored; Leave must clear it first.
      if (!link_) OpenRoom(r);
      break;
    case Ask::Start:
      if (link_) link_->Send(net::EncodeStart());
      break;
    case Ask::Mode:
      if (link_) link_->Send(net::EncodeChooseMode(static_cast<uint8_t>(r.mode)));
      break;
    case Ask::Leave:
      if (link_) link_->Close();
      link_.reset();
      // Forgotten so that the next room's roster is printed even if it reads the same.
      lobbyLine_.clear();
      break;
  }
}

// Until the match begins; then the run goes on in lockstep, and the rest of
// what came is the match's.
void LobbyRun::Serve() {
  for (const auto& r : lobby_->TakeRequests()) Answer(r);
  if (!link_ || match_.playing()) return;
  std::vector<net::Bytes> in;
  std::string why;
  const bool alive = link_->Pump(0, in, why);
  for (const net::Bytes& message : in) {
    // One batch can hold Begin and messages after it. Hear turns playing() true midway and has
    // given the link away by then.
    if (match_.playing()) {
      match_.HandleServer(message);  // the bundles that came with the start
      continue;
    }
    // Hear has already told the model and dropped the link, so nothing below may run.
    if (!Hear(message)) return;
  }
  // Checked after the batch, so a refusal that arrived just before the connection closed is shown
  // as such and not as a lost server.
  if (!alive && !match_.playing()) {
    std::fprintf(stderr, "floorless: friends: lost the server: %s\n", why.c_str());
    lobby_->Lost();
    link_.reset();
  }
}

bool LobbyRun::Hear(const net::Bytes& message) {
  std::string why;
  std::optional<net::ServerMessage> m = net::ParseServer(message.data(), message.size(), why);
  quietFrom_ = NowMs();
  if (!m) {
    std::fprintf(stderr, "floorless: friends: the server sent what this program cannot read (%s)\n", why.c_str());
    lobby_->Lost();
    link_->Close();
    link_.reset();
    return false;
  }
  if (m->type == net::Type::Lobby) {
    HearRoster(m->lobby);
  } else if (m->type == net::Type::Refused) {
    lobby_->Refused(LobbyRefusal(m->refusal));
    std::fprintf(stderr, "floorless: friends: %s\n", lobby_->line().c_str());
    link_->Close();
    link_.reset();
    return false;
  } else if (m->type == net::Type::Begin) {
    lobby_->Began();
    // The time of the last message goes along, so the match counts the server's silence from
    // there. link_ is empty after the move.
    match_.BeginFromLobby(std::move(link_), m->begin, quietFrom_, core_.o.friends, code_);
  }
  return true;
}

void LobbyRun::HearRoster(const net::Lobby& lobby) {
  // The match reads this roster when it begins, so it must be current before Begin arrives.
  match_.roster() = lobby.people;
  std::vector<game::LobbyPerson> people;
  for (const net::Person& p : lobby.people) people.push_back({p.name, p.skin, p.flag});
  lobby_->Roster(lobby.you, lobby.mode, std::move(people));
  std::string said = "floorless: lobby of room " + lobby_->code() + ":";
  for (const std::string& row : lobby_->Rows()) said += " [" + row + "]";
  if (said != lobbyLine_) std::fprintf(stderr, "%s\n", said.c_str());
  lobbyLine_ = said;
}

void LobbyRun::AfterMatch() {
  lobby_->Leave();
  // Taken and thrown away, so that the next Serve does not act on requests left from before.
  lobby_->TakeRequests();
}

void LobbyRun::Finish() {
  if (link_) link_->Close();
}

}  // namespace app
