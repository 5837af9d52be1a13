/*
 * Drives a ConnectionManagerBase subclass from the far end of a real TCP connection and checks
 * what it frames, decodes, refuses and reports. In most tests the fixture connects the manager to
 * its own listener, packet_stream builds the raw bytes, and they are written to the accepted
 * socket. The manager's process() is then polled until an expected state shows, because arrival
 * time is not fixed. Decoded messages leave through signal_message and are copied into a vector
 * that the assertions read. The last test needs no connection: it watches how queued messages go
 * out when the manager becomes ready.
 */
#include "core_engine/entity_system/connection_manager_base.h"

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/network_core.h"
#include "core_engine/network/tcp_client.h"
#include "core_engine/platform/mutex.h"
#include "tests/core_engine/network/loopback_sockets.h"
#include "tests/support/packet_stream.h"
#include "tests/support/protocol_dictionary.h"
#include "tests/support/recording_logger.h"

// The receive side over real loopback connections; the network core's
// worker thread moves the bytes.

namespace {

using packet_stream::Bytes;

// The base's receive side only; sending belongs to the subclass.
class ReceivingManager : public ConnectionManagerBase {
 public:
  void send_message(const Message&) override {}
};

// Plain copies of a message's values, since the handler in SetUp destroys the message before a
// test can look at it.
struct Received {
  std::string type, sender, recipient;
  int32_t sender_instance = 0;
  int32_t i = 0;
};

// Owns both ends of the connection. The protocol must exist before the manager connects, and a
// test calls connect() before send_bytes(). Members are destroyed in reverse order, so logger and
// core outlive the manager.
class ConnectionManagerBaseThreads : public ::testing::Test {
 public:
  void SetUp() override {
    protocol = Protocol::create("default", false);
    ASSERT_NE(protocol, nullptr);
    protocol_test::add_rich_sections(*protocol);
    manager = std::make_unique<ReceivingManager>();
    // The handler takes the message over: it copies the values, destroys the message, and nulls
    // the caller's pointer through the reference so that the freed message can't be used again.
    manager->signal_message.connect([this](Message*& msg) {
      received.push_back({msg->get_type(), msg->get_sender_name(), msg->get_recipient_name(),
                          msg->get_sender_instance(), msg->get_int_var("i")});
      Message::destroy(msg);
      msg = nullptr;
      return true;
    });
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port; connect() reads it back from the listener, so
    // parallel runs don't collide.
    sockaddr_in address = loopback::local_address(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
  }
  void TearDown() override {
    // The manager goes first, while the protocol its messages are decoded with still exists.
    manager.reset();
    if (peer >= 0) close(peer);
    close(listener);
    Protocol::destroy_all();
  }

  // Connects the manager and accepts its connection as `peer`.
  void connect() {
    // A test may connect several times; the socket accepted for the previous connection is closed
    // first.
    if (peer >= 0) close(peer);
    manager->connect("127.0.0.1", loopback::port_of(listener), 0);
    ASSERT_NE(manager->get_tcp_client(), nullptr);
    // The client can be connected before accept4 runs because the kernel completes the handshake
    // for a listening socket on its own. That lets one thread play both ends.
    ASSERT_EQ(manager->get_tcp_client()->get_state(), TcpClient::kConnected);
    peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
  }

  void send_bytes(const Bytes& bytes) {
    // MSG_NOSIGNAL makes a send to a closed connection return -1, which fails the assertion,
    // instead of killing the test program with SIGPIPE. The socket is blocking, so the full length
    // is expected back.
    ASSERT_EQ(send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Builds an encoded body without its header. The value i identifies the message later, and the
  // codes are what a name can be sent as; the sender's instance is 7 throughout.
  Bytes message(const std::string& type, int32_t i, const char* sender = "game_core",
                uint32_t sender_code = 0, const char* recipient = "player_connection",
                uint32_t recipient_code = 1) {
    Message m;
    m.set_type(type.c_str());
    m.set_sender(sender, 7);
    m.set_recipient(recipient, 0);
    m.set_int_var("i", i);
    return packet_stream::body_of(*protocol, m, sender_code, recipient_code);
  }

  // A message of a built-in type without fields.
  Bytes bare(const char* type) {
    Message m;
    m.set_type(type);
    m.set_sender("game_core", 0);
    m.set_recipient("player_connection", 0);
    return packet_stream::body_of(*protocol, m);
  }

  // Processes until the connection has ended.
  bool disconnected() {
    return loopback::eventually([&] {
      manager->process();
      return manager->get_tcp_client()->get_state() == TcpClient::kNotConnected;
    });
  }

  // Matches the whole text, including its trailing newline, and the module name.
  bool logged(const std::string& text) {
    for (const auto& call : logger.take()) {
      if (call.message == text && call.module == "Connection Manager") return true;
    }
    return false;
  }

  RecordingLogger logger;
  NetworkCore core{1, true};
  Protocol* protocol = nullptr;
  std::unique_ptr<ReceivingManager> manager;
  std::vector<Received> received;
  int listener = -1;
  int peer = -1;
};

TEST_F(ConnectionManagerBaseThreads, PacketsSentOneByteAtATimeDecodeInOrder) {
  connect();
  // The two numbers after each body are the packet's own sequence number and the one it announces
  // for the next packet. They form a chain from 0: 0x1234, 0xBEEF, 7.
  const std::vector<Bytes> packets = {
      packet_stream::packet(message("state_update", 1), 0, 0x1234),
      packet_stream::packet(message("state_update", 2), 0x1234, 0xBEEF),
      packet_stream::packet(bare("ping"), 0xBEEF, 7),
      packet_stream::packet(message("state_update", 3), 7, 0),
  };
  size_t whole = 0;
  for (const Bytes& p : packets) {
    for (size_t k = 0; k < p.size(); ++k) {
      // The next byte goes out only after this one has been seen by the manager, so every possible
      // split point is tested.
      send_bytes(Bytes{p[k]});
      const bool last = k + 1 == p.size();
      // With k = 7 the header is complete: 8 bytes unread, no new message, and the pending length
      // is the body size. At the last byte the message count rises by one, unread falls to 0 and
      // the pending length returns to -1.
      const size_t want_messages = whole + (last ? 1 : 0);
      const uint64_t want_unread = last ? 0 : k + 1;
      ASSERT_TRUE(loopback::eventually([&] {
        manager->process();
        return received.size() == want_messages && manager->get_unread_count() == want_unread;
      })) << "packet "
          << whole << " byte " << k;
      // The header is examined once, when its eighth byte is in.
      EXPECT_EQ(manager->get_pending_length(),
                !last && k + 1 >= 8 ? static_cast<int32_t>(p.size() - 8) : -1);
    }
    ++whole;
  }
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].i, 1);
  EXPECT_EQ(received[1].i, 2);
  EXPECT_EQ(received[2].type, "ping");
  EXPECT_EQ(received[3].i, 3);
  EXPECT_EQ(received[0].sender, "game_core");
  EXPECT_EQ(received[0].sender_instance, 7);
  EXPECT_EQ(received[0].recipient, "player_connection");
  EXPECT_EQ(manager->get_tcp_client()->get_state(), TcpClient::kConnected);
}

TEST_F(ConnectionManagerBaseThreads, TwoWholePacketsDecodeInOneCallAndAPartialOneWaits) {
  connect();
  Bytes stream = packet_stream::packet(message("state_update", 1), 0, 5);
  const Bytes second = packet_stream::packet(message("state_update", 2), 5, 6);
  const Bytes third = packet_stream::packet(message("state_update", 3), 6, 9);
  stream.insert(stream.end(), second.begin(), second.end());
  // Ten bytes are the 8-byte header and two bytes of body, enough for the third packet's length to
  // be known but not for decoding.
  stream.insert(stream.end(), third.begin(), third.begin() + 10);
  send_bytes(stream);
  ASSERT_TRUE(loopback::eventually([&] {
    manager->process();
    // Header bytes stay in the unread count until the whole packet is consumed, hence 10 and not
    // 2.
    return manager->get_unread_count() == 10;
  }));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].i, 2);
  EXPECT_EQ(manager->get_pending_length(), static_cast<int32_t>(third.size() - 8));
  send_bytes(Bytes(third.begin() + 10, third.end()));
  ASSERT_TRUE(loopback::eventually([&] {
    manager->process();
    return received.size() == 3;
  }));
  EXPECT_EQ(received[2].i, 3);
}

// Each stream ends its connection; nothing after the fault is framed.
TEST_F(ConnectionManagerBaseThreads, FaultyHeadersAndBodiesDisconnect) {
  struct Case {
    const char* name;
    std::function<Bytes(ConnectionManagerBaseThreads&)> bad;
    // The log line expected for the fault; when empty, the log is not checked.
    std::string line;
    // The sequence the stream would go on with.
    uint16_t next = 2;
  };
  const std::string sequence_line = "Server sent an incorrect sequence number! Disconnecting.\n";
  const std::string huge_line = "Server sent a ____HUGE____ Packet! > 2097152 bytes\n";
  const std::vector<Case> cases = {
      {"first packet not at sequence 0",
       [](ConnectionManagerBaseThreads& t) {
         return packet_stream::packet(t.message("state_update", 9), 1, 2);
       },
       sequence_line},
      {"sequence other than the announced one",
       [](ConnectionManagerBaseThreads& t) {
         // The first packet is valid and announces 40, so the fault is the second packet carrying
         // 41.
         Bytes b = packet_stream::packet(t.message("state_update", 1), 0, 40);
         const Bytes c = packet_stream::packet(t.message("state_update", 9), 41, 2);
         b.insert(b.end(), c.begin(), c.end());
         return b;
       },
       sequence_line},
      {"body at the size limit",
       [](ConnectionManagerBaseThreads&) {
         Bytes b;
         // The limit itself is already too big: 2097151 is the largest length accepted. No body of
         // that size follows, so the refusal must come from the header alone.
         packet_stream::put_header(b, 2097152, 0, 1);
         return b;
       },
       huge_line},
      {"negative body length",
       [](ConnectionManagerBaseThreads&) {
         Bytes b;
         // A negative length is reported with the same line as an oversized one.
         packet_stream::put_header(b, -1, 0, 1);
         return b;
       },
       huge_line},
      {"body that does not decode",
       [](ConnectionManagerBaseThreads&) {
         // The header is valid here, with the right length and sequence, so only decoding the body
         // can fail.
         return packet_stream::packet(Bytes{0xFF, 0xFF, 0xFF}, 0, 1);
       },
       "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    connect();
    // Drops what was logged before this case, so a line from an earlier case can't satisfy
    // logged() below.
    logger.take();
    Bytes stream = c.bad(*this);
    // A good packet right behind the fault must not come through.
    const Bytes after = packet_stream::packet(message("state_update", 77), c.next, 3);
    stream.insert(stream.end(), after.begin(), after.end());
    send_bytes(stream);
    ASSERT_TRUE(disconnected());
    if (!c.line.empty()) {
      EXPECT_TRUE(logged(c.line));
    }
    // Only 77 is ruled out, because the 40/41 case rightly delivers its first packet, with i = 1.
    for (const Received& r : received) EXPECT_NE(r.i, 77);
    EXPECT_EQ(manager->get_unread_count(), 0u);
    EXPECT_EQ(manager->get_pending_length(), -1);
  }
}

TEST_F(ConnectionManagerBaseThreads, LargestAllowedBodyIsAccepted) {
  // A body of exactly size_limit - 1 bytes that decodes.
  const int32_t largest = manager->get_size_limit() - 1;
  ASSERT_EQ(largest, 2097151);
  Bytes body;
  Message m;
  m.set_type("state_update");
  m.set_sender("game_core", 0);
  m.set_recipient("player_connection", 0);
  // Encoding adds a number of bytes not known here, so the data size grows until the body fits
  // exactly. If the extra were 30, the search would start at 2097087 and stop at 2097121. It can
  // succeed for an extra of 1 to 64 bytes; the assertion after the loop catches the rest.
  for (int32_t n = largest - 64; n < largest && static_cast<int32_t>(body.size()) != largest; ++n) {
    std::vector<uint8_t> block(static_cast<size_t>(n), 0x5A);
    m.set_data_var("d", block.data(), n);
    body = packet_stream::body_of(*protocol, m);
  }
  ASSERT_EQ(static_cast<int32_t>(body.size()), largest);
  connect();
  send_bytes(packet_stream::packet(body, 0, 1));
  ASSERT_TRUE(loopback::eventually([&] {
    manager->process();
    return received.size() == 1;
  }));
  EXPECT_EQ(received[0].type, "state_update");
  EXPECT_EQ(manager->get_tcp_client()->get_state(), TcpClient::kConnected);
}

TEST_F(ConnectionManagerBaseThreads, NamesSentAsCodesDecodeToTheFullName) {
  connect();
  // This packet pairs game_core with code 4 and player_connection with code 1. The later ones send
  // empty names, so codes 4 and 1 must be looked up, while 9 was never paired with a name.
  Bytes stream = packet_stream::packet(message("state_update", 1, "game_core", 4), 0, 1);
  // The same sender by its code only; a code never sent in full stays empty.
  const Bytes by_code = packet_stream::packet(message("state_update", 2, "", 4, "", 1), 1, 2);
  const Bytes unknown = packet_stream::packet(message("state_update", 3, "", 9, "", 1), 2, 3);
  stream.insert(stream.end(), by_code.begin(), by_code.end());
  stream.insert(stream.end(), unknown.begin(), unknown.end());
  send_bytes(stream);
  ASSERT_TRUE(loopback::eventually([&] {
    manager->process();
    return received.size() == 3;
  }));
  EXPECT_EQ(received[1].sender, "game_core");
  EXPECT_EQ(received[1].recipient, "player_connection");
  EXPECT_EQ(received[2].sender, "");
  EXPECT_EQ(received[2].recipient, "player_connection");
}

TEST_F(ConnectionManagerBaseThreads, UntakenProtocolDataIsDestroyedOthersGoToTheMessageSignal) {
  int offered = 0;
  manager->signal_protocol_data.connect([&](Message*&) {
    ++offered;
    // False means the message was not taken. Since protocol_data is sent first, it would be
    // received[0] if it were passed on to signal_message, and i would not be 5.
    return false;
  });
  connect();
  Bytes stream = packet_stream::packet(bare("protocol_data"), 0, 1);
  const Bytes other = packet_stream::packet(message("state_update", 5), 1, 2);
  stream.insert(stream.end(), other.begin(), other.end());
  send_bytes(stream);
  ASSERT_TRUE(loopback::eventually([&] {
    manager->process();
    return received.size() == 1;
  }));
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(received[0].i, 5);
}

TEST_F(ConnectionManagerBaseThreads, BytesSentBeforeThePeerClosedAreStillFramed) {
  connect();
  Bytes stream = packet_stream::packet(message("state_update", 1), 0, 1);
  const Bytes second = packet_stream::packet(message("state_update", 2), 1, 2);
  stream.insert(stream.end(), second.begin(), second.end());
  send_bytes(stream);
  close(peer);
  // Keeps TearDown from closing the descriptor a second time.
  peer = -1;
  ASSERT_TRUE(loopback::eventually([&] {
    manager->process();
    return received.size() == 2;
  }));
  EXPECT_EQ(received[1].i, 2);
}

TEST_F(ConnectionManagerBaseThreads, ReconnectAfterADisconnectInTheMiddleOfAPacket) {
  connect();
  const Bytes cut = packet_stream::packet(message("state_update", 1), 0, 0x4444);
  // Twelve bytes are the header and four bytes of body, so the manager is left waiting with a
  // known pending length.
  send_bytes(Bytes(cut.begin(), cut.begin() + 12));
  ASSERT_TRUE(loopback::eventually([&] {
    manager->process();
    return manager->get_unread_count() == 12;
  }));
  ASSERT_GE(manager->get_pending_length(), 0);
  manager->disconnect();
  EXPECT_EQ(manager->get_unread_count(), 0u);
  EXPECT_EQ(manager->get_pending_length(), -1);

  connect();
  // Sequence 0 is accepted although the cut packet announced 0x4444, so the expected sequence
  // starts over with each connection.
  send_bytes(packet_stream::packet(message("state_update", 2), 0, 1));
  ASSERT_TRUE(loopback::eventually([&] {
    manager->process();
    return received.size() == 1;
  }));
  EXPECT_EQ(received[0].i, 2);
  EXPECT_EQ(manager->get_tcp_client()->get_state(), TcpClient::kConnected);
}

TEST_F(ConnectionManagerBaseThreads, AsynchronousConnectToAClosedPortLogsTheFailure) {
  const int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback::local_address(0);
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The port is read while the socket still holds it. After the close nothing listens there, so
  // the connection attempt is refused.
  const uint16_t port = loopback::port_of(closed);
  close(closed);
  manager->connect("127.0.0.1", port, TcpClient::kAsynchronous);
  ASSERT_TRUE(loopback::eventually([&] {
    manager->process();
    return !manager->is_connecting();
  }));
  EXPECT_TRUE(logged("Connect to server: 127.0.0.1 [Failed]\n"));
}

// set_ready comes from entities other than the owner, on their own thread:
// the queue goes out under the owner's lock, and only while one is set.
class OwnedManager : public ConnectionManagerBase {
 public:
  explicit OwnedManager(Mutex& owner) : owner_(owner) {}
  void send_message(const Message& msg) override {
    if (!is_ready()) {
      queue_copy(msg);
      return;
    }
    bool held = false;
    // The probe runs on its own thread because trying a mutex from the thread that may already
    // hold it gives no reliable answer. A successful try means nobody held it, so it is released
    // at once; join() makes the result visible before it is recorded.
    std::thread([&] {
      held = !owner_.try_lock();
      if (!held) owner_.unlock();
    }).join();
    sent.emplace_back(msg.get_type(), held);
  }
  std::vector<std::pair<std::string, bool>> sent;

 private:
  Mutex& owner_;
};

TEST_F(ConnectionManagerBaseThreads, SetReadySendsTheQueueUnderTheOwnersLock) {
  Mutex owner;
  OwnedManager owned(owner);
  owned.set_owner_lock(&owner);
  for (const char* type : {"first", "second"}) {
    Message m;
    m.set_type(type);
    owned.send_message(m);
  }
  // The two queued messages go through send_message again, in order and with the lock held, which
  // gives the two true entries.
  owned.set_ready(true);
  owned.set_ready(false);
  // With no owner lock set, the third message is still queued and sent, but the probe finds the
  // mutex free and records false.
  owned.set_owner_lock(nullptr);
  Message m;
  m.set_type("third");
  owned.send_message(m);
  owned.set_ready(true);
  EXPECT_EQ(owned.sent, (std::vector<std::pair<std::string, bool>>{
                            {"first", true}, {"second", true}, {"third", false}}));
}

}  // namespace
