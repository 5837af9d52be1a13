// orvane_test_servers [--config FILE]: a login server and a game server on
// free loopback ports for a client on this machine. The login server
// accepts any account and sends the client on to the game server, which
// sends the game's dictionary; nothing more of a game is served. With
// --config, FILE (a game.cfg) is set to name the login server. One line per
// step on standard output; ends with status 0 when the client leaves the
// game server, or on SIGTERM or SIGINT.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core_engine/entity_system/protocol.h"
#include "tests/support/game_dictionary.h"
#include "tests/support/loopback_game_server.h"
#include "tests/support/loopback_login_server.h"
#include "tools/internal/test_servers/config_file_edit.h"

namespace {

using namespace std::chrono_literals;
using Login = LoopbackLoginServer;

constexpr const char* kProtocol = "local test servers";
// The login request's account name field.
constexpr size_t kNameOffset = 12;
constexpr size_t kNameSize = 32;

std::string account_name(const Login::Bytes& request) {
  if (request.size() < kNameOffset + kNameSize) return "";
  const char* field = reinterpret_cast<const char*>(request.data() + kNameOffset);
  return std::string(field, strnlen(field, kNameSize));
}

// Serves until the client leaves or a signal of `stop` arrives.
int serve(const char* config, const sigset_t& stop) {
  LoopbackGameServer game(kProtocol);
  Login login({Login::read_request(), Login::first_answer(0), Login::redirect(game.port(), {})});
  if (config) {
    std::string error;
    if (!ConfigFileEdit::apply_to_file(config,
                                       {{"sv_game_server_host", "127.0.0.1"},
                                        {"sv_game_server_tcp_port", std::to_string(login.port())}},
                                       error)) {
      std::fprintf(stderr, "orvane_test_servers: %s\n", error.c_str());
      return 1;
    }
  }
  std::printf("login server on 127.0.0.1:%u, game server on 127.0.0.1:%u\n", login.port(),
              game.port());
  size_t requests_shown = 0;
  bool session = false;
  const timespec slice{0, 100 * 1000 * 1000};
  const timespec no_wait{0, 0};
  for (;;) {
    // Until the session begins the wait is on it, so the dictionary goes
    // out at once: a client that logs in and quits within one slice would
    // otherwise come and go unseen.
    if (sigtimedwait(&stop, nullptr, session ? &slice : &no_wait) > 0) return 0;
    const std::vector<Login::Bytes> requests = login.requests();
    for (; requests_shown < requests.size(); ++requests_shown)
      std::printf("login request for %s\n", account_name(requests[requests_shown]).c_str());
    if (!session && game.wait_for_session(100ms)) {
      session = true;
      std::printf("session\n");
      std::printf(game.send_protocol_data() ? "dictionary sent\n" : "dictionary not sent\n");
    }
    if (game.wait_for_ended(1, 0ms)) {
      std::printf("client left\n");
      return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* config = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--config") == 0) {
    config = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--config FILE]\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Blocked before the servers' threads start, so they inherit the mask and
  // the signals wait for sigtimedwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  Protocol* protocol = Protocol::create(kProtocol, false);
  if (!protocol) {
    std::fprintf(stderr, "%s: no protocol\n", argv[0]);
    return 1;
  }
  game_dictionary::add_game_sections(*protocol);
  const int status = serve(config, stop);
  Protocol::destroy_all();
  return status;
}
