#include "game_engine/core/client_main.h"

#include <fcntl.h>
#include <sys/socket.h>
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
// The lowest descriptor a channel may have: 0 to 2 are the standard streams.
constexpr int kFirstChannelDescriptor = 3;

// The process's client. Never deleted: the process ends without tearing it
// down. Held here so that it stays reachable to the end.
ClientBase* the_client = nullptr;

bool write_all(int descriptor, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// A socket whose peer has sent the block and gone, kept open across exec;
// -1 when it cannot be made.
int make_credential_channel(const ClientBase& client) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  const bool sent =
      write_all(ends[0], CredentialBlock::encode(client.get_account_name(), client.get_password()));
  ::close(ends[0]);
  // A copy without the close-on-exec flag, above the standard streams even
  // when one of them is closed.
  const int kept = sent ? ::fcntl(ends[1], F_DUPFD, kFirstChannelDescriptor) : -1;
  ::close(ends[1]);
  return kept;
}

// Returns only when the program could not be run again.
void restart(const std::string& program, const ClientBase& client) {
  std::vector<std::string> arguments{program};
  int channel = -1;
  if (client.has_credentials()) {
    channel = make_credential_channel(client);
    if (channel < 0) {
      std::fprintf(stderr, "Restart: no channel for the account (%s)\n", std::strerror(errno));
      return;
    }
    arguments.push_back(std::to_string(channel));
  }
  std::vector<char*> list;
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
    restart_asked = loop->restart_requested();
    if (quit) break;
  }
  the_client->shutdown();
  if (restart_asked) restart(copy.empty() ? std::string() : copy.front(), *the_client);
  return 0;
}
