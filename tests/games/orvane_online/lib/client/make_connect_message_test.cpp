/*
 * Checks how the client turns its command line into a connect message, either from a name and
 * password given as arguments or from a credential block read from a launcher's socket. Socket
 * pairs play the launcher, and a manual clock moved by a second thread lets the deadline pass
 * quickly. Accepted cases must fill the message, the client and the caller's user name; refused
 * ones must leave all of them without an account. The descriptor parser and the block's encoding
 * are then tested alone.
 */
#include "games/orvane_online/lib/client/make_connect_message.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/platform/manual_clock.h"
#include "game_engine/core/client_base.h"
#include "game_engine/core/credential_block.h"
#include "games/orvane_online/lib/client/launcher_channel.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_logger.h"

namespace {

class AccountClient : public ClientBase {
 public:
  std::unique_ptr<GlobalVars> create_global_vars() override {
    return std::make_unique<QuietGlobalVars>();
  }
};

// Exactly 32 characters, 26 letters and 6 digits, so it fills its field and leaves no room for a
// closing NUL.
const std::string kName32 = "abcdefghijklmnopqrstuvwxyz012345";

// A channel as a launcher leaves it: `bytes` sent, the sending end closed
// unless `keep_open`. The client's end is `mine`.
struct Channel {
  // Not closed by the destructor: the client takes this end over, except where the test closes it
  // itself.
  int mine = -1;
  int peer = -1;
  ~Channel() {
    if (peer >= 0) ::close(peer);
  }
};

// Returns null when the pair cannot be made or the bytes are not written whole. The bytes are sent
// before the client starts to read, and a block is small enough for the socket's buffer to hold.
std::unique_ptr<Channel> open_channel(int type, const std::string& bytes, bool keep_open) {
  auto channel = std::make_unique<Channel>();
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  channel->mine = ends[0];
  channel->peer = ends[1];
  if (!bytes.empty() &&
      ::write(channel->peer, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    return nullptr;
  }
  // Closing the peer gives the reader an end of stream after the bytes; keeping it open leaves the
  // reader waiting until the deadline.
  if (!keep_open) {
    ::close(channel->peer);
    // Keeps the destructor from closing the same number again, which might by then belong to
    // another file.
    channel->peer = -1;
  }
  return channel;
}

// The account rules of start-up in the process: the argument forms and the
// launcher channel, with the channel's deadline on a manual clock. The
// clock outlives the client, whose network core threads read it.
class LaunchAccountThreads : public testing::Test {
 protected:
  ManualClock clock;
  RecordingLogger logger;
  std::optional<AccountClient> client;
};

TEST_F(LaunchAccountThreads, ArgumentFormsAndChannels) {
  enum Source { ARGUMENTS, STREAM, DATAGRAM };
  struct Case {
    const char* what;
    Source source;
    std::vector<std::string> arguments;  // for a channel: the program name
    std::string bytes;
    bool keep_open;
    bool accepted;
    std::string name;
    std::string password;
  };
  // Two fields of 32 bytes make 64, so the cases with 63 and 65 bytes miss the size by one on
  // either side.
  const std::string block = CredentialBlock::encode(kName32, "pw-secret");
  // The last argument is the password and the words before it are joined with spaces, so "a", "b",
  // "c" give the name "a b c". A single argument is taken as a descriptor number. A whole block is
  // still refused when the peer never closes, because the end of the stream is part of the rule.
  const Case cases[] = {
      {"name and password",
       ARGUMENTS,
       {"orvane", "hero", "pw-secret"},
       "",
       false,
       true,
       "hero",
       "pw-secret"},
      {"name words",
       ARGUMENTS,
       {"orvane", "a", "b", "c", "pw-secret"},
       "",
       false,
       true,
       "a b c",
       "pw-secret"},
      {"channel, 32-byte name", STREAM, {"orvane"}, block, false, true, kName32, "pw-secret"},
      {"channel, padded fields",
       STREAM,
       {"orvane"},
       CredentialBlock::encode("hero", "pw"),
       false,
       true,
       "hero",
       "pw"},
      {"channel, 63 bytes", STREAM, {"orvane"}, block.substr(0, 63), false, false, "", ""},
      {"channel, 65 bytes", STREAM, {"orvane"}, block + "x", false, false, "", ""},
      {"channel, nothing sent", STREAM, {"orvane"}, "", false, false, "", ""},
      {"channel never closed", STREAM, {"orvane"}, block, true, false, "", ""},
      {"datagram socket", DATAGRAM, {"orvane"}, "", true, false, "", ""},
      {"descriptor -1", ARGUMENTS, {"orvane", "-1"}, "", false, false, "", ""},
      {"descriptor abc", ARGUMENTS, {"orvane", "abc"}, "", false, false, "", ""},
      {"descriptor 1", ARGUMENTS, {"orvane", "1"}, "", false, false, "", ""},
      {"descriptor too large", ARGUMENTS, {"orvane", "99999999999"}, "", false, false, "", ""},
      {"program name only", ARGUMENTS, {"orvane"}, "", false, false, "", ""},
      {"no arguments", ARGUMENTS, {}, "", false, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new client for each case, so no account is left over from the one before.
    client.emplace();
    std::vector<std::string> arguments = c.arguments;
    std::unique_ptr<Channel> channel;
    if (c.source != ARGUMENTS) {
      channel = open_channel(c.source == STREAM ? SOCK_STREAM : SOCK_DGRAM, c.bytes, c.keep_open);
      ASSERT_NE(channel, nullptr);
      arguments.push_back(std::to_string(channel->mine));
    }
    // Built like argv: pointers into the strings, then a null that the count passed below leaves
    // out. The strings must not be added to or changed from here on.
    std::vector<char*> list;
    for (std::string& a : arguments) list.push_back(a.data());
    list.push_back(nullptr);

    // The channel's clock runs on while the client waits for the peer;
    // should the deadline be missed, the peer lets go after a while so
    // that the test fails instead of hanging.
    std::atomic<bool> done{false};
    // Each turn moves the manual clock by 500 ms for about 2 ms of real time, so a deadline of
    // many seconds is over in a fraction of one.
    std::thread ticker([&] {
      const auto real_limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!done.load()) {
        clock.advance_milliseconds(500);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (std::chrono::steady_clock::now() > real_limit && channel && channel->peer >= 0) {
          ::shutdown(channel->peer, SHUT_RDWR);
        }
      }
    });
    // A refused start must leave the caller's value alone, which an empty string could not show.
    std::string user = "unchanged";
    std::unique_ptr<Message> msg = make_connect_message(
        *client, "game.example", 7010, static_cast<int>(arguments.size()), list.data(), user);
    done.store(true);
    // The thread uses the clock and the channel by reference, so it has to end before either is
    // touched or destroyed.
    ticker.join();
    // Refused before the core took it: the descriptor is still the test's.
    if (c.source == DATAGRAM) ::close(channel->mine);

    if (c.accepted) {
      ASSERT_NE(msg, nullptr);
      EXPECT_EQ(msg->get_str_var("host"), "game.example");
      EXPECT_EQ(msg->get_int_var("tcp_port"), 7010);
      EXPECT_EQ(msg->get_str_var("username"), c.name);
      EXPECT_EQ(msg->get_str_var("password"), c.password);
      EXPECT_EQ(user, c.name);
    } else {
      EXPECT_EQ(msg, nullptr);
      EXPECT_EQ(user, "unchanged");
    }
    // For refused cases the expected name and password are empty, so the client may not keep half
    // an account.
    EXPECT_EQ(client->get_account_name(), c.name);
    EXPECT_EQ(client->get_password(), c.password);
    // The password is never logged.
    for (const RecordingLogger::Call& call : logger.take()) {
      // Both passwords in the table begin with "pw", so one search covers them.
      EXPECT_EQ(call.message.find("pw"), std::string::npos) << call.message;
    }
    client.reset();
  }
}

// Only digits are taken, without sign or blanks, though leading zeros may stand: "007" is 7.
// Numbers below 3 are refused because 0 to 2 are the standard streams, and 2147483648 because it
// is one more than an int holds.
TEST(LauncherChannel, DescriptorNumbers) {
  struct Case {
    const char* text;
    int descriptor;
  };
  const Case cases[] = {{"3", 3},
                        {"17", 17},
                        {"007", 7},
                        {"2", -1},
                        {"0", -1},
                        {"", -1},
                        {" 5", -1},
                        {"5 ", -1},
                        {"+5", -1},
                        {"5x", -1},
                        {"2147483647", 2147483647},
                        {"2147483648", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LauncherChannel::parse_descriptor(c.text), c.descriptor);
  }
  EXPECT_EQ(LauncherChannel::parse_descriptor(nullptr), -1);
}

TEST(CredentialBlock, FieldsArePaddedOrCutToThirtyTwoBytes) {
  const std::string block = CredentialBlock::encode("hero", "pw");
  ASSERT_EQ(block.size(), CredentialBlock::kSize);
  // The added NUL makes this five characters, so the check covers the first byte of padding too.
  EXPECT_EQ(block.substr(0, 5), std::string("hero") + '\0');
  // The password's field starts right after the name's 32 bytes.
  EXPECT_EQ(block.substr(32, 3), std::string("pw") + '\0');
  std::string name, password;
  const std::string long_name(40, 'n');
  // 40 and 33 characters are both cut to 32, which leaves no NUL in either field; the decoder must
  // then stop at the field's end.
  const std::string cut = CredentialBlock::encode(long_name, std::string(33, 'p'));
  ASSERT_TRUE(CredentialBlock::decode(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(),
                                      name, password));
  EXPECT_EQ(name, std::string(32, 'n'));
  EXPECT_EQ(password, std::string(32, 'p'));
  // Bytes after a field's NUL are padding, whatever they hold.
  std::string noisy = CredentialBlock::encode("ab", "cd");
  // Byte 10 lies in the name's field, behind "ab" and the NUL at byte 2.
  noisy[10] = 'x';
  ASSERT_TRUE(CredentialBlock::decode(reinterpret_cast<const uint8_t*>(noisy.data()), noisy.size(),
                                      name, password));
  EXPECT_EQ(name, "ab");
  EXPECT_EQ(password, "cd");
  // One byte short of a block is refused, even though both texts would be complete.
  EXPECT_FALSE(
      CredentialBlock::decode(reinterpret_cast<const uint8_t*>(noisy.data()), 63, name, password));
}

}  // namespace
