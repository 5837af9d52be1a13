/*
 * Drives a TCP client against real loopback sockets through connecting, sending, receiving, losing
 * the peer and being destroyed. The client is never handed the core, yet its sockets are counted
 * there, so a core is created first in each test and outlives the client. Sending only queues
 * bytes; they reach the peer when the test calls poll_once, which is why most waits repeat that
 * call inside their condition. Connection state, by contrast, moves forward through get_state,
 * which also reports a failed connect and a lost peer.
 */
#include "core_engine/network/tcp_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/network/network_core.h"
#include "tests/core_engine/network/loopback_sockets.h"
#include "tests/support/loopback_http_server.h"

// The client on an unthreaded core: every transfer happens in poll_once on
// the test's thread.

namespace {

// The argument is the test's own int, passed as an untyped pointer, so the callback can count
// without any global state.
void count_call(void* argument) {
  ++*static_cast<int*>(argument);
}

// A listening socket on 127.0.0.1.
struct Listener {
  // Binding to port 0 lets the kernel choose a free port, which is then read back. Connections
  // complete in the kernel's backlog, so a blocking connect on the same thread can finish before
  // anyone accepts it.
  Listener() {
    descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback::local_address(0);
    EXPECT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(descriptor, 4), 0);
    port = loopback::port_of(descriptor);
  }
  ~Listener() { close(descriptor); }
  // Blocks until a connection is waiting, so call it only after a connect. The caller owns the
  // returned descriptor and must close it.
  int accept_one() const { return accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC); }

  int descriptor = -1;
  uint16_t port = 0;
};

// Calls get_state until it leaves the connecting state; the states seen on
// the way go into `seen`.
int settle(TcpClient& client, std::set<int>& seen) {
  int state = client.get_state();
  seen.insert(state);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (state == TcpClient::kConnecting && std::chrono::steady_clock::now() < deadline) {
    usleep(1000);
    state = client.get_state();
    seen.insert(state);
  }
  return state;
}

}  // namespace

TEST(TcpClientTest, AsynchronousConnectReachesConnectedAndCarriesBytesBothWays) {
  NetworkCore core(1, false);
  Listener listener;
  TcpClient client;
  int disconnects = 0;
  client.set_disconnect_callback(count_call, &disconnects);

  client.connect("127.0.0.1", listener.port, TcpClient::kAsynchronous);
  ASSERT_GE(client.get_descriptor(), 0);
  EXPECT_EQ(client.get_expected_sequence(), 0);
  EXPECT_EQ(client.get_previous_outgoing(), 0);
  std::set<int> seen;
  EXPECT_EQ(settle(client, seen), TcpClient::kConnected);
  for (int state : seen)
    EXPECT_TRUE(state == TcpClient::kConnecting || state == TcpClient::kConnected);
  EXPECT_EQ(core.count_sockets(), 1u);

  const int peer = listener.accept_one();
  ASSERT_GE(peer, 0);
  sockaddr_in remote{};
  socklen_t length = sizeof remote;
  ASSERT_EQ(getpeername(peer, reinterpret_cast<sockaddr*>(&remote), &length), 0);
  // The port the peer sees as remote is the client's local one; it arrives in network byte order
  // and has to be converted.
  EXPECT_EQ(client.get_local_port(), ntohs(remote.sin_port));

  // The number announced as current before a send must be the previous one after it, so the value
  // is saved first.
  const uint16_t announced = client.get_current_outgoing();
  client.send("hello", 5);
  EXPECT_EQ(client.get_previous_outgoing(), announced);
  core.poll_once();
  char received[16] = {};
  // An empty socket makes the non-blocking recv return -1, so the condition polls again until the
  // five bytes arrive. The zeroed buffer leaves them terminated for the string comparison.
  ASSERT_TRUE(loopback::eventually([&] {
    core.poll_once();
    return recv(peer, received, sizeof received, MSG_DONTWAIT) == 5;
  }));
  EXPECT_STREQ(received, "hello");

  ASSERT_EQ(send(peer, "world!", 6, 0), 6);
  ASSERT_TRUE(loopback::eventually([&] {
    core.poll_once();
    return client.has_data();
  }));
  // has_data only showed that bytes were waiting; after poll returns 1 they can be read as the
  // unread part of the buffer.
  EXPECT_EQ(client.poll(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.get_buffer().read_data()),
                        client.get_buffer().unread()),
            "world!");
  EXPECT_EQ(client.get_stats().send_queued, 0u);

  close(peer);
  // The loop may ask for the state many times, but the disconnect callback must run exactly once,
  // and the descriptor must be gone as soon as the state changes.
  ASSERT_TRUE(loopback::eventually([&] {
    core.poll_once();
    return client.get_state() == TcpClient::kNotConnected;
  }));
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(client.get_descriptor(), -1);
  EXPECT_EQ(client.get_stats().up_total, 0u);
  // The worker closes the descriptor and drops its record.
  ASSERT_TRUE(loopback::eventually([&] {
    core.poll_once();
    return core.count_sockets() == 0;
  }));
}

TEST(TcpClientTest, RefusedAsynchronousConnectIsReportedOnceAsFailed) {
  NetworkCore core(1, false);
  TcpClient client;
  int disconnects = 0;
  client.set_disconnect_callback(count_call, &disconnects);
  testing::internal::CaptureStderr();
  // No one listens on this port, so loopback refuses the connection. The error text is captured up
  // to the moment the state settles.
  client.connect("127.0.0.1", unused_loopback_port(), TcpClient::kAsynchronous);
  std::set<int> seen;
  const int state = settle(client, seen);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(state, TcpClient::kConnectFailed);
  EXPECT_EQ(seen.count(TcpClient::kConnected), 0u);
  EXPECT_NE(errors.find("Connection to remote host '127.0.0.1' failed ("), std::string::npos)
      << errors;
  EXPECT_EQ(client.get_descriptor(), -1);
  // The failed state is given out by one call only: settle already received it, so later calls say
  // not connected.
  EXPECT_EQ(client.get_state(), TcpClient::kNotConnected);
  EXPECT_EQ(client.get_state(), TcpClient::kNotConnected);
  EXPECT_EQ(core.count_sockets(), 0u);
  // The connection was never established, so its failure does not count as a disconnect.
  EXPECT_EQ(disconnects, 0);
}

TEST(TcpClientTest, BlockingConnectAndItsFailures) {
  NetworkCore core(1, false);
  Listener listener;
  struct Case {
    const char* host;
    uint16_t port;
    int expected_state;
    const char* line;
  };
  const Case cases[] = {
      {"127.0.0.1", listener.port, TcpClient::kConnected, ""},
      {"localhost", listener.port, TcpClient::kConnected, ""},
      {"127.0.0.1", unused_loopback_port(), TcpClient::kNotConnected,
       "Connection to remote host '127.0.0.1' failed (Connection refused)\n"},
      {"", listener.port, TcpClient::kNotConnected, "gethostbyname() failed, error code "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
    TcpClient client;
    testing::internal::CaptureStderr();
    client.connect(c.host, c.port, 0);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(client.get_state(), c.expected_state);
    // Searching backwards from position 0 is a prefix test, so the last row can leave out the
    // error code that follows its message.
    EXPECT_EQ(errors.rfind(c.line, 0), 0u) << errors;
    if (c.expected_state == TcpClient::kConnected) {
      EXPECT_FALSE(client.is_connecting());
      const int flags = fcntl(client.get_descriptor(), F_GETFL);
      // Even a connect that waited for its result leaves the descriptor non-blocking for the
      // transfers that follow.
      EXPECT_NE(flags & O_NONBLOCK, 0);
      // Takes this case's connection off the backlog, so that later cases do not find it still
      // queued, and closes the server's end.
      close(listener.accept_one());
    } else {
      EXPECT_EQ(client.get_descriptor(), -1);
    }
  }
}

TEST(TcpClientTest, MisusesLeaveTheConnectionAlone) {
  NetworkCore core(1, false);
  Listener listener;
  TcpClient client;

  testing::internal::CaptureStderr();
  EXPECT_EQ(client.poll(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Trying to poll when not connected\n");
  EXPECT_FALSE(client.has_data());
  EXPECT_EQ(client.get_stats().up_total, 0u);
  EXPECT_EQ(client.get_local_port(), 0);

  client.connect("127.0.0.1", listener.port, 0);
  const int descriptor = client.get_descriptor();
  ASSERT_GE(descriptor, 0);
  testing::internal::CaptureStderr();
  // The second connect must print its message and leave the first connection untouched, with the
  // same descriptor and state.
  client.connect("127.0.0.1", listener.port, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Trying to connect when already connected\n");
  EXPECT_EQ(client.get_descriptor(), descriptor);
  EXPECT_EQ(client.get_state(), TcpClient::kConnected);
  close(listener.accept_one());
}

TEST(TcpClientTest, SequenceAndScramblerState) {
  NetworkCore core(1, false);
  Listener listener;
  TcpClient client;
  EXPECT_EQ(client.scramble_state, TcpClient::kInitialScrambleState);
  EXPECT_EQ(client.scramble_count, 0u);
  // Values unlike the initial ones, set before connecting, so that a reset anywhere along the way
  // would show at the end.
  client.scramble_state = 1234;
  client.scramble_count = 3;

  client.connect("127.0.0.1", listener.port, 0);
  const int peer = listener.accept_one();
  client.set_expected_sequence(77);
  for (int i = 0; i < 3; ++i) {
    const uint16_t announced = client.get_current_outgoing();
    client.send("x", 1);
    EXPECT_EQ(client.get_previous_outgoing(), announced);
  }
  client.disconnect();
  EXPECT_EQ(client.get_state(), TcpClient::kNotConnected);
  // Called after the disconnect, so it has no live socket to close and only the counters change.
  client.reset_counters();
  EXPECT_EQ(client.get_expected_sequence(), 0);
  EXPECT_EQ(client.get_previous_outgoing(), 0);
  // A new connection starts the sequence again, never the scrambler.
  client.connect("127.0.0.1", listener.port, 0);
  EXPECT_EQ(client.get_expected_sequence(), 0);
  EXPECT_EQ(client.scramble_state, 1234u);
  EXPECT_EQ(client.scramble_count, 3u);
  close(peer);
  // Two connections were made to this listener: the peer closed above belongs to the first, this
  // one to the second.
  close(listener.accept_one());
}

TEST(TcpClientTest, DestroyedClientFlushesItsQueueThenCloses) {
  NetworkCore core(1, false);
  Listener listener;
  int peer = -1;
  {
    // The inner scope destroys the client while its ten bytes are still queued, as no poll_once
    // has run yet. The core must therefore keep the socket until they are sent.
    TcpClient client;
    client.connect("127.0.0.1", listener.port, 0);
    peer = listener.accept_one();
    client.send("last words", 10);
  }
  std::string received;
  ASSERT_TRUE(loopback::eventually([&] {
    core.poll_once();
    char piece[32];
    const ssize_t got = recv(peer, piece, sizeof piece, MSG_DONTWAIT);
    if (got > 0) received.append(piece, static_cast<size_t>(got));
    // A recv of 0 means the other side closed in order, so everything sent before the close has
    // already been appended. Ending on the byte count instead would not prove that the socket was
    // closed.
    return got == 0;
  }));
  EXPECT_EQ(received, "last words");
  EXPECT_EQ(core.count_sockets(), 0u);
  close(peer);
}

// Counters reset on a live connection close its socket: the peer sees the
// end and the core drops it, without a disconnect report.
TEST(TcpClientTest, ResetCountersOnALiveConnectionClosesItsSocket) {
  NetworkCore core(1, false);
  Listener listener;
  TcpClient client;
  int disconnects = 0;
  client.set_disconnect_callback(&count_call, &disconnects);
  client.connect("127.0.0.1", listener.port, 0);
  const int peer = listener.accept_one();
  ASSERT_GE(client.get_descriptor(), 0);
  // Unlike after a disconnect, the socket is still open here. The client lets go of it at once,
  // while the peer sees the end only after the core has been polled.
  client.reset_counters();
  EXPECT_EQ(client.get_descriptor(), -1);
  EXPECT_EQ(client.get_state(), TcpClient::kNotConnected);
  EXPECT_TRUE(loopback::eventually([&] {
    core.poll_once();
    char got[8];
    return recv(peer, got, sizeof got, MSG_DONTWAIT) == 0;
  }));
  EXPECT_EQ(core.count_sockets(), 0u);
  EXPECT_EQ(disconnects, 0);
  // The client connects again afterwards.
  client.connect("127.0.0.1", listener.port, 0);
  EXPECT_GE(client.get_descriptor(), 0);
  close(peer);
  close(listener.accept_one());
}
