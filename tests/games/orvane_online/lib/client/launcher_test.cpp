// The launcher run as a program beside a stand-in client: what reaches the
// client's channel, argument list and environment, and the accounts and
// passwords it refuses.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_engine/core/credential_block.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#ifndef ORV_LAUNCHER_BIN_DIR
#error "ORV_LAUNCHER_BIN_DIR names the folder of the launcher and its probe"
#endif

namespace {

namespace fs = std::filesystem;

// The launcher copied into a fresh folder with the probe as its client.
class LauncherFolder {
 public:
  LauncherFolder() {
    fs::copy_file(std::string(ORV_LAUNCHER_BIN_DIR) + "/orvane_launcher", launcher());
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
  int status;
  // What the client's channel holds when it runs.
  std::string account;
  std::string password;
};

class Launcher : public ::testing::TestWithParam<LauncherCase> {};

const std::string k32(32, 'a');
const std::string k33(33, 'b');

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
  EXPECT_EQ(descriptor.find_first_not_of("0123456789"), descriptor.size() - 1) << descriptor;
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

}  // namespace
