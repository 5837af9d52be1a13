// The local test servers program from outside: the game.cfg it edits, its
// exit on SIGTERM before any client, and its refusals.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/client_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Expects the servers beside the client: "/build/client" would give "/build/orvane_test_servers".
std::string servers_program() {
  const std::string client = ClientFolder::program();
  return client.substr(0, client.rfind('/')) + "/orvane_test_servers";
}

TEST(TestServersProgram, ConfigKeepsOtherLinesAndSigtermEndsWithZero) {
  const TempDir root;
  const std::string config = root.file("game.cfg");
  // The commented-out host line stands before the real one, so an edit that merely looks for the
  // key's text would change the wrong line.
  const std::string kept =
      "[Orvane Config File]\n\n[client]\ncl_user_name = hero\n# sv_game_server_host = old\n"
      "[server]\nsv_game_server_host = example.org\nsv_game_server_tcp_port = 48000\n"
      "[video_graphics]\nvg_screen_width = 320\n";
  std::ofstream(config) << kept;
  ChildProcess::Options options;
  options.capture_output = true;
  ChildProcess servers(servers_program(), {"orvane_test_servers", "--config", config}, options);
  ASSERT_TRUE(servers.started());
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (read_whole_file(config).find("127.0.0.1") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(::kill(servers.pid(), SIGTERM), 0);
  EXPECT_EQ(servers.wait(std::chrono::seconds(30)), 0);

  const std::string lines = servers.output();
  const std::string marker = "login server on 127.0.0.1:";
  const size_t at = lines.find(marker);
  ASSERT_NE(at, std::string::npos) << lines;
  const std::string port =
      lines.substr(at + marker.size(), lines.find(',', at) - at - marker.size());
  EXPECT_EQ(read_whole_file(config),
            "[Orvane Config File]\n\n[client]\ncl_user_name = hero\n# sv_game_server_host = old\n"
            "[server]\nsv_game_server_host = 127.0.0.1\nsv_game_server_tcp_port = " +
                port + "\n[video_graphics]\nvg_screen_width = 320\n");
  // No client connected, so the signal alone ended the program.
  EXPECT_EQ(lines.find("login request"), std::string::npos);
}

struct Refusal {
  // Must not be empty, as the trace reads the first element.
  std::vector<std::string> arguments;
  int status;
};

// Arguments that cannot be understood end with 2, a config file that cannot be written with 1;
// here its folder does not exist.
TEST(TestServersProgram, RefusesBadArgumentsAndUnwritableConfig) {
  const TempDir root;
  const std::vector<Refusal> cases = {
      {{"--bogus"}, 2},
      {{"--config"}, 2},
      {{"--config", root.file("no such folder/game.cfg")}, 1},
  };
  for (const Refusal& c : cases) {
    // The number of arguments tells the two cases that begin with "--config" apart.
    SCOPED_TRACE(c.arguments[0] + " (" + std::to_string(c.arguments.size()) + " arguments)");
    std::vector<std::string> argv{"orvane_test_servers"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess servers(servers_program(), argv);
    EXPECT_EQ(servers.wait(std::chrono::seconds(30)), c.status);
  }
}

}  // namespace
