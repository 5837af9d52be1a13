/*
 * Runs one client through connect, send, receive and peer close on a core with its own worker
 * thread. The test never calls poll_once: it blocks in recv for the outgoing bytes and otherwise
 * repeats get_state or poll until the worker has done its part.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core_engine/network/network_core.h"
#include "core_engine/network/tcp_client.h"
#include "tests/core_engine/network/loopback_sockets.h"

// The client as the game runs it: one threaded worker moves the bytes.

TEST(TcpClientThreads, AsynchronousConnectOnAThreadedCore) {
  NetworkCore core(1, true);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback::local_address(0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  TcpClient client;
  client.connect("127.0.0.1", loopback::port_of(listener), TcpClient::kAsynchronous);
  ASSERT_TRUE(loopback::eventually([&] {
    const int state = client.get_state();
    // Any state other than these two, even a brief one, fails the test along with its number.
    EXPECT_TRUE(state == TcpClient::kConnecting || state == TcpClient::kConnected) << state;
    return state != TcpClient::kConnecting;
  }));
  ASSERT_EQ(client.get_state(), TcpClient::kConnected);
  EXPECT_TRUE(core.is_running());
  const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);

  client.send("ping", 4);
  char received[8] = {};
  // MSG_WAITALL holds the call until all four bytes are there, so the worker may deliver them
  // whenever it likes.
  ASSERT_EQ(recv(peer, received, 4, MSG_WAITALL), 4);
  EXPECT_STREQ(received, "ping");
  ASSERT_EQ(send(peer, "pong", 4, 0), 4);
  // Returns 0 until the worker has received the reply, hence the repetition; the single 1 leaves
  // "pong" in the buffer.
  ASSERT_TRUE(loopback::eventually([&] { return client.poll() == 1; }));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.get_buffer().read_data()),
                        client.get_buffer().unread()),
            "pong");

  close(peer);
  ASSERT_TRUE(loopback::eventually([&] { return client.get_state() == TcpClient::kNotConnected; }));
  close(listener);
}
