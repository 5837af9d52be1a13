/*
 * Runs the probe program on client_main as a child process and checks which arguments its client
 * receives and what stays readable in the child's /proc argument area. The fixture passes the
 * probe's settings through the environment, and the probe appends what it sees to a report file
 * that the tests read once the child has ended. For tests that ask for a pause, a ready file and a
 * go file hold each run after start-up, so its argument area is read at a known moment. The tests
 * cover a quit, the limit on the number of arguments, and a restart that carries the account into
 * a second run.
 */
#include "game_engine/core/client_main.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game_engine/core/credential_block.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each newline, so the one that ends the last line adds no empty entry, and empty
  // text gives an empty list.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The program entry through the probe program: each test runs it as a
// child and reads what its client saw from the report file.
class ClientMain : public testing::Test {
 protected:
  // The folder must exist before the child starts: the probe opens its ready file with an
  // ofstream, which creates no folders.
  ClientMain() { fs::create_directories(pause_folder()); }

  fs::path pause_folder() const { return temp.path() / "pause"; }

  ChildProcess start(const std::vector<std::string>& arguments, const std::string& action,
                     bool pause) {
    ChildProcess::Options options;
    // The run number starts at 1. The probe sets it to 2 in its own environment when it shuts
    // down, so a restarted run reads 2.
    options.environment = {"ORV_PROBE_REPORT=" + temp.file("report"), "ORV_PROBE_ACTION=" + action,
                           "ORV_PROBE_RUN=1"};
    if (pause) options.environment.push_back("ORV_PROBE_PAUSE=" + pause_folder().string());
    return ChildProcess(ORV_CLIENT_MAIN_PROBE, arguments, options);
  }

  // The values of the report's lines that start with `key` and a space.
  std::vector<std::string> reported(const std::string& key) const {
    std::vector<std::string> out;
    for (const std::string& line : lines_of(read_whole_file(temp.file("report")))) {
      // With the key "count", the line "count 4" gives "4". A line that is nothing but the key,
      // such as "no credentials", gives an empty string, so its occurrences can still be counted.
      if (line.rfind(key + " ", 0) == 0) out.push_back(line.substr(key.size() + 1));
      if (line == key) out.push_back("");
    }
    return out;
  }

  // Called while the child runs: once run `run` is waiting, `seen` gets its
  // argument area and the run is let go on.
  bool release_when_ready(int run, pid_t pid, std::string& seen) {
    const fs::path ready = pause_folder() / ("ready" + std::to_string(run));
    const fs::path go = pause_folder() / ("go" + std::to_string(run));
    // An existing go file means this run was already released, so later polls return false and
    // leave `seen` as it was.
    if (!fs::exists(ready) || fs::exists(go)) return false;
    // The area is read before the go file is written, while the run is still held in its pause;
    // once released it could restart or exit.
    seen = read_whole_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::ofstream(go.string()) << "go";
    return true;
  }

  TempDir temp;
};

TEST_F(ClientMain, AccountArgumentsAreWipedButReachTheClient) {
  const std::vector<std::string> arguments = {"orvane", "first", "second", "secret-pass"};
  ChildProcess child = start(arguments, "quit", true);
  ASSERT_TRUE(child.started());
  std::string area;
  const pid_t pid = child.pid();
  // The 60 seconds leave room for the probe's own wait, which gives up after 30.
  EXPECT_EQ(child.wait(std::chrono::seconds(60), [&] { release_when_ready(1, pid, area); }), 0);

  // The name stays; every other argument is zeros over its whole length.
  std::string expected = std::string("orvane") + '\0';
  // The extra byte is each argument's terminator: "first" leaves 6 zeros, "second" 7 and
  // "secret-pass" 12.
  for (size_t i = 1; i < arguments.size(); ++i)
    expected += std::string(arguments[i].size() + 1, '\0');
  EXPECT_EQ(area, expected);

  EXPECT_EQ(reported("count"), (std::vector<std::string>{"4"}));
  EXPECT_EQ(reported("arg"), arguments);
  // The last argument is the password, and those between the program name and it are joined with
  // spaces.
  EXPECT_EQ(reported("username"), (std::vector<std::string>{"first second"}));
  EXPECT_EQ(reported("password"), (std::vector<std::string>{"secret-pass"}));
  EXPECT_EQ(reported("digest"), (std::vector<std::string>{"\\x01\\x02"}));
  EXPECT_TRUE(reported("list not ended").empty());
  // A quit: one run, shut down once after its third frame.
  EXPECT_EQ(reported("run"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(reported("shutdown"), (std::vector<std::string>{"3"}));
}

TEST_F(ClientMain, OnlyTheFirstTenArgumentsReachTheClient) {
  std::vector<std::string> arguments = {"orvane"};
  // Twelve arguments with the program name. The limit of ten counts that name, so w10 and w11 are
  // dropped and w9, now the last, is taken as the password.
  for (int i = 1; i <= 11; ++i) arguments.push_back("w" + std::to_string(i));
  ChildProcess child = start(arguments, "quit", false);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(reported("count"), (std::vector<std::string>{"10"}));
  EXPECT_EQ(reported("arg"), std::vector<std::string>(arguments.begin(), arguments.begin() + 10));
  EXPECT_EQ(reported("username"), (std::vector<std::string>{"w1 w2 w3 w4 w5 w6 w7 w8"}));
  EXPECT_EQ(reported("password"), (std::vector<std::string>{"w9"}));
  EXPECT_TRUE(reported("list not ended").empty());
}

// A launcher's channel for the child: the block is in the socket and the
// sending end closed; the other end is left open across exec.
int launcher_channel(const std::string& name, const std::string& password) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
  const std::string block = CredentialBlock::encode(name, password);
  const bool sent =
      ::write(ends[0], block.data(), block.size()) == static_cast<ssize_t>(block.size());
  ::close(ends[0]);
  if (!sent) {
    ::close(ends[1]);
    return -1;
  }
  // The caller owns this descriptor and closes its copy after starting the child.
  return ends[1];
}

TEST_F(ClientMain, RestartHandsTheAccountOverAFreshChannel) {
  const std::string password = "pass-word-9";
  struct Case {
    const char* form;
    bool channel;
    std::vector<std::string> arguments;
    // Arguments of the second run: the program name and a channel descriptor, or the name alone
    // without an account.
    size_t second_count;
  };
  const Case cases[] = {
      {"name and password", false, {"orvane", "hero", password}, 2},
      {"launcher channel", true, {"orvane"}, 2},
      {"no account", false, {"orvane"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    // The cases share one folder. The probe appends to its report, and a go file left behind would
    // let the next run pass without its area being read.
    fs::remove(temp.file("report"));
    for (const char* mark : {"ready1", "go1", "ready2", "go2"}) fs::remove(pause_folder() / mark);
    std::vector<std::string> arguments = c.arguments;
    int channel = -1;
    if (c.channel) {
      channel = launcher_channel("hero", password);
      // A failed channel gives -1, and 0 to 2 are the standard streams.
      ASSERT_GE(channel, 3);
      arguments.push_back(std::to_string(channel));
    }
    ChildProcess child = start(arguments, "restart", true);
    if (channel >= 0) ::close(channel);
    ASSERT_TRUE(child.started());

    const pid_t pid = child.pid();
    std::string first_area, second_area;
    bool first_released = false;
    bool password_shown = false;
    const int status = child.wait(std::chrono::seconds(90), [&] {
      // Looking for the password starts one poll after the first release, since before start-up
      // has run the area may still hold it. From then on each poll looks, across the restart too.
      if (first_released) {
        const std::string area = read_whole_file("/proc/" + std::to_string(pid) + "/cmdline");
        password_shown = password_shown || area.find(password) != std::string::npos;
      }
      first_released = first_released || release_when_ready(1, pid, first_area);
      release_when_ready(2, pid, second_area);
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(password_shown);
    EXPECT_EQ(first_area.find(password), std::string::npos);
    EXPECT_EQ(second_area.find(password), std::string::npos);

    // Both runs in the same process, each shut down once.
    EXPECT_EQ(reported("run"), (std::vector<std::string>{"1", "2"}));
    const std::vector<std::string> pids = reported("pid");
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(pids[0], std::to_string(pid));
    EXPECT_EQ(pids[1], pids[0]);
    EXPECT_EQ(reported("shutdown"), (std::vector<std::string>{"3", "3"}));

    const std::vector<std::string> counts = reported("count");
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[1], std::to_string(c.second_count));
    const std::vector<std::string> seen = reported("arg");
    // The report holds both runs in order: for name and password that is 3 + 2 entries, and entry
    // 3 is the second run's program name.
    ASSERT_EQ(seen.size(), arguments.size() + c.second_count);
    EXPECT_EQ(seen[arguments.size()], "orvane");
    if (c.second_count == 2) {
      // The second run's only other argument is its channel's descriptor,
      // wiped like any other.
      const std::string descriptor = seen.back();
      EXPECT_FALSE(descriptor.empty());
      EXPECT_TRUE(std::all_of(descriptor.begin(), descriptor.end(), ::isdigit)) << descriptor;
      // The two extra zeros are the terminators of the name and of the descriptor: a one-digit
      // descriptor leaves three zeros after "orvane".
      EXPECT_EQ(second_area, "orvane" + std::string(descriptor.size() + 2, '\0'));
      EXPECT_EQ(reported("username"), (std::vector<std::string>{"hero", "hero"}));
      EXPECT_EQ(reported("password"), (std::vector<std::string>{password, password}));
    } else {
      EXPECT_EQ(second_area, "orvane" + std::string(1, '\0'));
      EXPECT_EQ(reported("no credentials").size(), 2u);
    }
  }
}

}  // namespace
