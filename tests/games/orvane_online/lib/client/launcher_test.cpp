// The launcher run as a program beside a stand-in client: what reaches the
// client's channel, argument list and environment, the accounts and
// passwords it refuses, and the password typed on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_engine/core/credential_block.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"

#ifndef ORV_LAUNCHER_BIN_DIR
#error "ORV_LAUNCHER_BIN_DIR names the folder of the launcher and its probe"
#endif

// Runs the launcher binary from a temporary folder whose client is a probe, then judges it by its
// exit status, its printed text and the files the probe leaves there. The parameterized cases feed
// the password through a pipe and read those files once the launcher has exited, so they must be
// complete by then. The terminal case uses a pseudo-terminal instead and waits for the prompt
// before it types. Each test builds its own LauncherFolder, so no files pass from one to the next.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The launcher copied into a fresh folder with the probe as its client.
class LauncherFolder {
 public:
  LauncherFolder() {
    fs::copy_file(std::string(ORV_LAUNCHER_BIN_DIR) + "/orvane_launcher", launcher());
    // The probe takes the client's name, orvane_client, which is also the name the launcher has to
    // print when no client is there.
    fs::copy_file(std::string(ORV_LAUNCHER_BIN_DIR) + "/orv_launcher_probe", client());
  }
  std::string launcher() const { return root_.file("orvane_launcher"); }
  std::string client() const { return root_.file("orvane_client"); }
  std::string file(const std::string& name) const { return root_.file(name); }

  // Runs the launcher with `input` on a pipe as its standard input; its exit
  // status, -1 on a signal, and in `errors` what it printed.
  int run(const std::vector<std::string>& arguments, const std::string& input,
          std::string& errors) const {
    std::vector<std::string> argv{"orvane_launcher"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess::Options options;
    options.input = input;
    options.capture_output = true;
    options.capture_errors = true;
    ChildProcess launcher_process(launcher(), argv, options);
    const int status = launcher_process.wait(std::chrono::seconds(60));
    errors = launcher_process.output();
    return status;
  }

 private:
  TempDir root_;
};

struct LauncherCase {
  const char* label;
  std::vector<std::string> arguments;
  std::string input;
  // 0 after a client has run, 1 for a refused account or password, 2 when no account was given.
  int status;
  // What the client's channel holds when it runs.
  std::string account;
  std::string password;
};

class Launcher : public ::testing::TestWithParam<LauncherCase> {};

// The two strings sit on both sides of the length limit: the cases accept 32 bytes and refuse 33,
// for the account and for the password alike.
const std::string k32(32, 'a');
const std::string k33(33, 'b');

// Words are joined with one space before the length is judged: two words of 16 bytes make 16 + 1 +
// 16 = 33 and are refused. The password is the first input line without its line end, so
// "secret\r\nrest\n" gives "secret". An empty line is an accepted empty password, while input
// without a single byte is refused.
INSTANTIATE_TEST_SUITE_P(
    Accounts, Launcher,
    ::testing::Values(
        LauncherCase{"PipedPassword", {"hero"}, "secret\n", 0, "hero", "secret"},
        LauncherCase{"LastLineWithoutEnd", {"hero"}, "secret", 0, "hero", "secret"},
        LauncherCase{"CarriageReturnDropped", {"hero"}, "secret\r\nrest\n", 0, "hero", "secret"},
        LauncherCase{
            "WordsJoined", {"brave", "new", "hero"}, "secret\n", 0, "brave new hero", "secret"},
        LauncherCase{"EmptyPassword", {"hero"}, "\n", 0, "hero", ""},
        LauncherCase{"AccountOf32Bytes", {k32}, "secret\n", 0, k32, "secret"},
        LauncherCase{"PasswordOf32Bytes", {"hero"}, k32 + "\n", 0, "hero", k32},
        LauncherCase{"AccountOf33Bytes", {k33}, "secret\n", 1, "", ""},
        LauncherCase{"JoinedAccountOf33Bytes",
                     {k32.substr(0, 16), k32.substr(0, 16)},
                     "secret\n",
                     1,
                     "",
                     ""},
        LauncherCase{"PasswordOf33Bytes", {"hero"}, k33 + "\n", 1, "", ""},
        LauncherCase{"NoPassword", {"hero"}, "", 1, "", ""},
        LauncherCase{"NoAccount", {}, "secret\n", 2, "", ""}),
    [](const ::testing::TestParamInfo<LauncherCase>& info) { return info.param.label; });

TEST_P(Launcher, HandsTheAccountOverTheChannelOnly) {
  const LauncherCase& c = GetParam();
  LauncherFolder folder;
  std::string errors;
  EXPECT_EQ(folder.run(c.arguments, c.input, errors), c.status) << errors;
  EXPECT_EQ(errors.find("secret"), std::string::npos);
  if (c.status != 0) {
    EXPECT_FALSE(errors.empty());
    // Nothing was started.
    EXPECT_FALSE(fs::exists(folder.file("cmdline.bin")));
    return;
  }
  const std::string channel = read_whole_file(folder.file("channel.bin"));
  ASSERT_EQ(channel.size(), CredentialBlock::kSize);
  std::string account, password;
  ASSERT_TRUE(CredentialBlock::decode(reinterpret_cast<const uint8_t*>(channel.data()),
                                      channel.size(), account, password));
  EXPECT_EQ(account, c.account);
  EXPECT_EQ(password, c.password);

  // The client's argument list: its own path and the descriptor, nothing else.
  const std::string cmdline = read_whole_file(folder.file("cmdline.bin"));
  const size_t end_of_name = cmdline.find('\0');
  ASSERT_NE(end_of_name, std::string::npos);
  EXPECT_EQ(fs::canonical(cmdline.substr(0, end_of_name)), fs::canonical(folder.client()));
  const std::string descriptor = cmdline.substr(end_of_name + 1);
  ASSERT_FALSE(descriptor.empty());
  EXPECT_EQ(descriptor.back(), '\0');
  // Arguments end in a zero byte. With descriptor 5 the rest after the path is "5\0", whose first
  // non-digit is at index 1, the last one. A further argument, as in "5\0x\0", would leave the
  // first non-digit at 1 but move the last index to 3.
  EXPECT_EQ(descriptor.find_first_not_of("0123456789"), descriptor.size() - 1) << descriptor;
  // An empty password is found at position 0 of any string, so the searches would fail for it.
  if (!c.password.empty()) {
    EXPECT_EQ(cmdline.find(c.password), std::string::npos);
    EXPECT_EQ(read_whole_file(folder.file("environ.bin")).find(c.password), std::string::npos);
  }
}

// Without a client program beside it the launcher says so and fails.
TEST(LauncherAlone, MissingClientExitsWithOne) {
  LauncherFolder folder;
  fs::remove(folder.client());
  std::string errors;
  EXPECT_EQ(folder.run({"hero"}, "secret\n", errors), 1);
  EXPECT_NE(errors.find("orvane_client"), std::string::npos) << errors;
}

// Reads what the terminal shows until `text` appears or the deadline passes.
bool read_until(int master, std::string& shown, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (shown.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd waiting{master, POLLIN, 0};
    // A timeout and a failed poll both lead back to the deadline check, so a silent terminal is
    // given up soon after the 30 seconds.
    if (::poll(&waiting, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got <= 0) return false;
    shown.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

TEST(LauncherTerminal, PasswordIsTypedWithoutEcho) {
  LauncherFolder folder;
  int master = -1;
  int slave = -1;
  // The test keeps its own slave open to read the terminal settings after the launcher has gone.
  // Close-on-exec keeps these two descriptors out of the child, while the copies made by dup2 as
  // streams 0 to 2 stay open there.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_adddup2(&actions, slave, fd);
  std::string name = "orvane_launcher", account = "hero";
  char* argv[] = {name.data(), account.data(), nullptr};
  pid_t pid = -1;
  const std::string launcher = folder.launcher();
  const int spawned = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);

  std::string shown;
  // Typing before the prompt could meet a terminal that still echoes, and the search for the
  // password below would then fail.
  EXPECT_TRUE(read_until(master, shown, "Password: ")) << shown;
  ASSERT_EQ(::write(master, "secret\n", 7), 7);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char chunk[256];
  ssize_t got;
  // The slave is still open here, so a blocking read would wait for ever once the output is
  // drained; in non-blocking mode it returns -1 and ends the loop.
  while ((got = ::read(master, chunk, sizeof chunk)) > 0)
    shown.append(chunk, static_cast<size_t>(got));
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
  // Echo is back on for whatever the terminal runs next.
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  ::close(master);
  ::close(slave);

  const std::string channel = read_whole_file(folder.file("channel.bin"));
  std::string got_account, got_password;
  ASSERT_TRUE(CredentialBlock::decode(reinterpret_cast<const uint8_t*>(channel.data()),
                                      channel.size(), got_account, got_password));
  EXPECT_EQ(got_account, "hero");
  EXPECT_EQ(got_password, "secret");
}

}  // namespace
