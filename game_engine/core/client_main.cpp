/*
 * Carries one client from launch to exit and, on request, into a new run of the same program. The
 * pointers given to init point into copies of the arguments that live until client_main returns.
 * The client is taken out of its unique_ptr before init, so it still exists after shutdown, when
 * restart reads the account from it.
 */
#include "game_engine/core/client_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core_engine/misc/utilities/application_loop.h"
#include "core_engine/network/system_utilities.h"
#include "game_engine/core/client_base.h"
#include "game_engine/core/credential_block.h"

namespace {
constexpr int kMaxClientArguments = 10;

// The process's client. Never deleted: the process ends without tearing it
// down. Held here so that it stays reachable to the end.
ClientBase* the_client = nullptr;

// Returns only when the program could not be run again.
void restart(const std::string& program, const ClientBase& client) {
  std::vector<std::string> arguments{program};
  int channel = -1;
  if (client.has_credentials()) {
    channel = CredentialBlock::make_channel(client.get_account_name(), client.get_password());
    if (channel < 0) {
      std::fprintf(stderr, "Restart: no channel for the account (%s)\n", std::strerror(errno));
      return;
    }
    arguments.push_back(std::to_string(channel));
  }
  std::vector<char*> list;
  // The pointers are taken once the vector is complete: another push_back could move the strings
  // and leave them dangling.
  for (std::string& argument : arguments) list.push_back(argument.data());
  list.push_back(nullptr);
  restart_executable(list.data());
  if (channel >= 0) ::close(channel);
}
}  // namespace

int client_main(int argc, char** argv, const char* expected_digest, ClientFactory make_client) {
  std::vector<std::string> copy;
  copy.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
  for (int i = 0; i < argc && argv && argv[i]; ++i) {
    copy.emplace_back(argv[i]);
    // Clears as many bytes as were just copied, so the copy has to come first; the terminating
    // null stays.
    if (i > 0) std::memset(argv[i], 0, copy.back().size());
  }
  std::vector<char*> list;
  for (std::string& argument : copy) {
    if (list.size() == kMaxClientArguments) break;
    list.push_back(argument.data());
  }
  const int count = static_cast<int>(list.size());
  list.push_back(nullptr);

  if (!make_client) return 0;
  std::unique_ptr<ClientBase> made = make_client(expected_digest ? expected_digest : "");
  if (!made) return 0;
  the_client = made.release();
  the_client->init(count, list.data());

  bool restart_asked = false;
  while (ApplicationLoop* loop = get_main_loop_holder()) {
    const bool quit = loop->run_frame();
    // Read before the quit test, so that a restart asked for in the last frame still counts.
    restart_asked = loop->restart_requested();
    if (quit) break;
  }
  the_client->shutdown();
  if (restart_asked) restart(copy.empty() ? std::string() : copy.front(), *the_client);
  return 0;
}
