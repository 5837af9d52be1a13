/*
 * Drives a ConnectionManager over a real loopback TCP connection and checks what it puts on the
 * wire. In the fixture tests connect() joins the manager to a listening socket, send_message()
 * writes to it, next_packet() reads one packet at the peer end and decode() unpacks its body with
 * the fixture's protocol. Packets must be read in the order sent, since sequence numbers, name
 * codes and the scrambling state all build on earlier packets. The position tests add a dictionary
 * section and look inside the binary record. The last two tests need no socket.
 */
#include "game_engine/core/connection_manager.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/network_core.h"
#include "core_engine/network/stream_scrambler.h"
#include "core_engine/network/tcp_client.h"
#include "game_engine/core/location_constants.h"
#include "game_engine/core/position_record.h"
#include "tests/core_engine/network/loopback_sockets.h"
#include "tests/support/packet_stream.h"
#include "tests/support/protocol_dictionary.h"
#include "tests/support/recording_logger.h"

namespace {

using packet_stream::Bytes;
using packet_stream::Packet;

// What the peer learns from one body: the message plus the name codes that came with it. Code 0 is
// a real code, the one the first sender gets, so look at ok before trusting the numbers.
struct Decoded {
  std::unique_ptr<Message> msg = std::make_unique<Message>();
  uint32_t sender_code = 0;
  uint32_t recipient_code = 0;
  bool ok = false;
};

// The value of i tells one message from another after it has crossed the wire, which is how the
// tests check order.
Message update(int32_t i, const char* sender = "player_connection",
               const char* recipient = "game_core") {
  Message m;
  m.set_type("state_update");
  m.set_sender(sender, 0);
  m.set_recipient(recipient, 2);
  m.set_int_var("i", i);
  return m;
}

// A server end of the loopback connection that reads the client's packets
// and undoes the scrambling as the game server does.
class ConnectionManagerThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    protocol = Protocol::create("default", false);
    ASSERT_NE(protocol, nullptr);
    protocol_test::add_rich_sections(*protocol);
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback::local_address(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    manager = std::make_unique<ConnectionManager>();
  }
  void TearDown() override {
    // The manager goes first, while the protocol and the network core it works with still exist.
    // After destroy_all() the raw protocol pointer must not be used.
    manager.reset();
    if (peer >= 0) close(peer);
    close(listener);
    Protocol::destroy_all();
  }

  // Can be called again for a reconnect, and then drops the old peer first. The client can reach
  // kConnected before accept4() runs because the kernel completes the handshake for a listening
  // socket by itself. A failed ASSERT here leaves only this helper, not the calling test.
  void connect() {
    if (peer >= 0) close(peer);
    manager->connect("127.0.0.1", loopback::port_of(listener), 0);
    ASSERT_EQ(manager->get_tcp_client()->get_state(), TcpClient::kConnected);
    peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
  }

  // Unscrambles the body in place and moves server_state and server_count on by its length, so
  // each packet has to pass through here exactly once and in arrival order.
  Packet next_packet() {
    Packet p;
    EXPECT_TRUE(packet_stream::read_packet(peer, p));
    if (unscramble) {
      StreamScrambler::apply(p.body.data(), p.body.size(), server_state, server_count);
    }
    return p;
  }

  Decoded decode(const Packet& p) {
    Decoded d;
    d.ok = protocol->unpack_message(*d.msg, p.body.data(), static_cast<uint32_t>(p.body.size()),
                                    &d.sender_code, &d.recipient_code);
    return d;
  }

  RecordingLogger logger;
  NetworkCore core{1, true};
  Protocol* protocol = nullptr;
  std::unique_ptr<ConnectionManager> manager;
  int listener = -1;
  int peer = -1;
  // Has to agree with the manager's scramble_outgoing, otherwise the bodies reach decode()
  // garbled.
  bool unscramble = false;
  // The server's copy of the running state. It starts where the client starts, and connect()
  // leaves it alone so that it carries over a reconnect.
  uint32_t server_state = StreamScrambler::kInitialState;
  uint32_t server_count = 0;
};

TEST_F(ConnectionManagerThreads, NamesTravelInFullOnceThenAsCodesAndDecodeToTheFullName) {
  connect();
  manager->set_ready(true);
  // A message that cannot travel gives its names no codes.
  Message lost = update(0, "ghost", "nowhere");
  lost.set_recipient_instance(-1);
  manager->send_message(lost);
  manager->send_message(update(1));
  manager->send_message(update(2));
  manager->send_message(update(3, "player_connection", "chat"));
  const Packet first = next_packet();
  const Packet second = next_packet();
  const Packet third = next_packet();
  EXPECT_EQ(first.sequence, 0);
  EXPECT_EQ(first.length, static_cast<int32_t>(first.body.size()));

  struct Want {
    const Packet* packet;
    std::string sender, recipient;
    uint32_t sender_code, recipient_code;
  };
  // Senders and recipients share one code table: player_connection takes 0, game_core 1 and chat
  // 2. The first packet brings both names with their codes, the second only codes, the third only
  // the new name. Had the lost message claimed codes for ghost and nowhere, player_connection
  // would have come out as 2.
  for (const Want& w : std::vector<Want>{{&first, "player_connection", "game_core", 0, 1},
                                         {&second, "", "", 0, 1},
                                         {&third, "", "chat", 0, 2}}) {
    const Decoded d = decode(*w.packet);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(std::string(d.msg->get_sender_name()), w.sender);
    EXPECT_EQ(std::string(d.msg->get_recipient_name()), w.recipient);
    EXPECT_EQ(d.sender_code, w.sender_code);
    EXPECT_EQ(d.recipient_code, w.recipient_code);
  }

  // The same bodies sent back decode to the full names on the client.
  std::vector<std::unique_ptr<Message>> back;
  // The handler takes ownership of the message; setting the caller's pointer to null marks it as
  // taken, so it is not freed twice.
  manager->signal_message.connect([&](Message*& msg) {
    back.emplace_back(msg);
    msg = nullptr;
    return true;
  });
  // Each packet carries its own sequence number and announces the next one: 0 announces 10, 10
  // announces 11, 11 announces 12. The jump from 0 to 10 shows that the announced number counts,
  // not an increment of one. All three are sent together, so the client may find them in a single
  // read and must split them.
  Bytes stream = packet_stream::packet(first.body, 0, 10);
  for (const Bytes& b :
       {packet_stream::packet(second.body, 10, 11), packet_stream::packet(third.body, 11, 12)}) {
    stream.insert(stream.end(), b.begin(), b.end());
  }
  ASSERT_EQ(send(peer, stream.data(), stream.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(stream.size()));
  ASSERT_TRUE(loopback::eventually([&] {
    manager->process();
    return back.size() == 3;
  }));
  for (const auto& m : back) EXPECT_STREQ(m->get_sender_name(), "player_connection");
  EXPECT_STREQ(back[1]->get_recipient_name(), "game_core");
  EXPECT_STREQ(back[2]->get_recipient_name(), "chat");
  EXPECT_EQ(back[1]->get_int_var("i"), 2);
}

TEST_F(ConnectionManagerThreads, MessagesSentBeforeReadyLeaveInOrderWithASequenceChain) {
  connect();
  for (int32_t i = 1; i <= 4; ++i) manager->send_message(update(i));
  EXPECT_EQ(manager->get_queued_count(), 4u);
  // Becoming ready flushes the queue before returning, which is why the count is 0 on the next
  // line and message 5 lands behind the four that waited.
  manager->set_ready(true);
  EXPECT_EQ(manager->get_queued_count(), 0u);
  manager->send_message(update(5));
  // The first packet of a connection has sequence 0; after that each packet must bear the number
  // its predecessor announced.
  uint16_t announced = 0;
  for (int32_t i = 1; i <= 5; ++i) {
    const Packet p = next_packet();
    EXPECT_EQ(p.sequence, announced) << i;
    announced = p.next;
    const Decoded d = decode(p);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.msg->get_int_var("i"), i);
  }
}

TEST_F(ConnectionManagerThreads, AMessageTheDictionaryCannotExpressArrivesAsPackedMessage) {
  connect();
  manager->set_ready(true);
  // No section describes this type, so the message cannot be written field by field. It travels
  // whole, as the data of a packed_message that keeps the original sender.
  Message odd;
  odd.set_type("no_such_type");
  odd.set_sender("player_connection", 0);
  odd.set_recipient("game_core", 0);
  odd.set_str_var("note", "carried whole");
  manager->send_message(odd);
  const Decoded d = decode(next_packet());
  ASSERT_TRUE(d.ok);
  EXPECT_STREQ(d.msg->get_type(), "packed_message");
  EXPECT_STREQ(d.msg->get_sender_name(), "player_connection");
  // The carried bytes must equal what pack() produces on the original, and they must also unpack
  // to the same type and variable.
  std::vector<uint8_t> expected;
  odd.pack(expected);
  int32_t size = 0;
  const auto* record = static_cast<const uint8_t*>(d.msg->get_data_var("packed_message", size));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(record, record + size), expected);
  Message inner;
  ASSERT_TRUE(inner.unpack(record, static_cast<uint32_t>(size)));
  EXPECT_STREQ(inner.get_type(), "no_such_type");
  EXPECT_EQ(inner.get_str_var("note"), "carried whole");
}

// The server undoes the scrambling with its own copy of the state; the
// state runs on across messages and across a reconnect.
TEST_F(ConnectionManagerThreads, ScrambledBodiesUnscrambleOnTheServerAcrossAReconnect) {
  connect();
  manager->set_ready(true);
  // Switched on before the first message, so both ends begin at the initial state with a count of
  // 0. A body sent unscrambled but unscrambled by the server would put the two out of step.
  manager->scramble_outgoing = true;
  unscramble = true;
  manager->send_message(update(1));
  manager->send_message(update(2));
  const Packet first = next_packet();
  // The header is never scrambled.
  EXPECT_EQ(first.sequence, 0);
  EXPECT_EQ(first.length, static_cast<int32_t>(first.body.size()));
  // The first packet is already read, so building this list reads just the second. Its body is
  // unscrambled with the state the first one left behind.
  for (const Packet& p : {first, next_packet()}) {
    const Decoded d = decode(p);
    ASSERT_TRUE(d.ok);
  }
  manager->disconnect();
  connect();
  // Sent without another set_ready(true): readiness outlasts the disconnect. The sequence starts
  // again at 0 while the scrambling state does not.
  manager->send_message(update(3));
  const Packet after = next_packet();
  EXPECT_EQ(after.sequence, 0);
  const Decoded d = decode(after);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.msg->get_int_var("i"), 3);
  // Names are codes of the new connection's table again.
  EXPECT_STREQ(d.msg->get_sender_name(), "player_connection");
  // Both ends have now processed the same bytes of three messages, so state and count must match
  // exactly.
  EXPECT_EQ(manager->get_tcp_client()->scramble_state, server_state);
  EXPECT_EQ(manager->get_tcp_client()->scramble_count, server_count);
}

// The player object's position message.
Message position_update(std::vector<float> location_info, int32_t sequence = 9) {
  Message m;
  m.set_type("update_abs_pos");
  m.set_sender("player_connection", 0);
  m.set_recipient("player", 0);
  DynamicDataStruct record;
  record.set_float_array_var("location_info", &location_info);
  record.set_int_var("elapsed", 40);
  record.set_int_var("sequence", sequence);
  record.set_int_var("flags", 0x105);
  m.set_dynamic_data_struct_var("msgdata", &record);
  return m;
}

// Elements 0 to 2, 4 and 6 are the ones that reach the record, and they are all nonzero and
// different, so a swapped index shows up.
const std::vector<float> kWalking{310.5f, 12.25f, -88.0f, 0.0f, 2.0f, 0.0f, 3.5f, 0.0f, 0.0f};

// Copies the bytes out rather than casting the pointer, which avoids alignment and aliasing
// trouble. The caller must make sure that offset plus the size of T stays inside the record.
template <typename T>
T field(const uint8_t* record, size_t offset) {
  T v;
  std::memcpy(&v, record + offset, sizeof v);
  return v;
}

class PositionRecordOnTheWire : public ConnectionManagerThreads {
 protected:
  void SetUp() override {
    ConnectionManagerThreads::SetUp();
    // Must follow the base SetUp(), which creates the protocol. Declaring msgdata as plain data
    // means that a packed record fits the section and a nested struct does not.
    protocol->register_section("update_abs_pos", -1);
    protocol->add_field("update_abs_pos", "msgdata", DynamicDataStruct::T_DATA);
  }

  // The 32-byte record of a received "update_abs_pos".
  std::vector<uint8_t> record_of(const Packet& p) {
    const Decoded d = decode(p);
    EXPECT_TRUE(d.ok);
    EXPECT_STREQ(d.msg->get_type(), "update_abs_pos");
    int32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(d.msg->get_data_var("msgdata", size));
    if (data == nullptr) return {};
    // Returns a copy because the data belongs to the decoded message, which is gone when this
    // function returns. Without data the result is empty, and callers check the size before
    // reading fields.
    return std::vector<uint8_t>(data, data + size);
  }

  // Checks everything but the message's own sequence, which sits at offset 30 and differs between
  // callers. The size check comes first because the field reads below rely on it.
  void expect_walking(const std::vector<uint8_t>& r, uint32_t counter) {
    ASSERT_EQ(r.size(), 32u);
    EXPECT_TRUE(position_record_checksum_valid(r.data(), r.size()));
    EXPECT_EQ(field<uint16_t>(r.data(), 2), 40);
    EXPECT_EQ(field<uint32_t>(r.data(), 4), counter);
    EXPECT_EQ(field<float>(r.data(), 8), kWalking[0]);
    EXPECT_EQ(field<float>(r.data(), 12), kWalking[1]);
    EXPECT_EQ(field<float>(r.data(), 16), kWalking[2]);
    EXPECT_EQ(field<float>(r.data(), 20), kWalking[6]);
    EXPECT_EQ(field<int32_t>(r.data(), 24), 0x105);
    EXPECT_EQ(field<int16_t>(r.data(), 28), quantise_rot_y(kWalking[4]));
    // Independent of quantise_rot_y(): dividing the stored integer by the scale has to give back
    // 2.0 to within one quantisation step.
    EXPECT_NEAR(field<int16_t>(r.data(), 28) / location_constants::kRotYScale, kWalking[4],
                1.0 / location_constants::kRotYScale);
  }
};

TEST_F(PositionRecordOnTheWire, PositionsLeaveAsNumberedCheckedRecords) {
  connect();
  manager->set_ready(true);
  manager->send_message(position_update(kWalking, 9));
  manager->send_message(position_update(kWalking, 10));
  for (uint32_t counter : {1u, 2u}) {
    SCOPED_TRACE(counter);
    const std::vector<uint8_t> r = record_of(next_packet());
    expect_walking(r, counter);
    // Two separate numbers: the manager's counter runs 1, 2 while the message's own sequence
    // passes through as 9, 10, which is 8 plus the counter.
    EXPECT_EQ(field<uint16_t>(r.data(), 30), 8 + counter);
  }
  EXPECT_EQ(manager->get_location_sequence(), 2u);
}

TEST_F(PositionRecordOnTheWire, FlyingCameraAndShortArraysLeaveUnchanged) {
  connect();
  manager->set_ready(true);
  struct Case {
    const char* name;
    Message msg;
    size_t warnings;
  };
  Message flying = position_update(kWalking);
  flying.set_bool_var("flying_camera", true);
  // The flying message has all nine floats, so its flag alone keeps it from being converted,
  // silently. Five floats do not reach element 6, which the record needs, and that earns one
  // warning.
  const std::vector<Case> cases{{"flying camera", flying, 0},
                                {"five floats", position_update({1, 2, 3, 4, 5}), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager->send_message(c.msg);
    const Decoded d = decode(next_packet());
    ASSERT_TRUE(d.ok);
    // A record where the dictionary expects a data value: the whole message
    // travels packed, as it was handed over.
    EXPECT_STREQ(d.msg->get_type(), "packed_message");
    int32_t size = 0;
    const auto* bytes = static_cast<const uint8_t*>(d.msg->get_data_var("packed_message", size));
    ASSERT_NE(bytes, nullptr);
    Message inner;
    ASSERT_TRUE(inner.unpack(bytes, static_cast<uint32_t>(size)));
    EXPECT_EQ(inner.get_dynamic_data_struct_var("msgdata"),
              c.msg.get_dynamic_data_struct_var("msgdata"));
    // The protocol reports the mismatch on its own; count ours.
    size_t warnings = 0;
    for (const auto& call : logger.take()) {
      if (call.module != "Connection Manager") continue;
      EXPECT_EQ(call.level, Logger::WARNING);
      EXPECT_NE(call.message.find("location_info"), std::string::npos);
      ++warnings;
    }
    EXPECT_EQ(warnings, c.warnings);
  }
  // Messages left unconverted use up no number, so the next real record would still be 1.
  EXPECT_EQ(manager->get_location_sequence(), 0u);
}

TEST_F(PositionRecordOnTheWire, APositionQueuedBeforeReadyIsPackedOnce) {
  connect();
  manager->send_message(position_update(kWalking));
  EXPECT_EQ(manager->get_queued_count(), 1u);
  manager->set_ready(true);
  // Numbering the message both when it is queued and when it is flushed would leave the counter at
  // 2.
  expect_walking(record_of(next_packet()), 1);
  EXPECT_EQ(manager->get_location_sequence(), 1u);
}

// The connection entity's thread and the main thread both send, one at a
// time under the connection's lock: every record gets its own number.
TEST_F(PositionRecordOnTheWire, CountersStayExactAcrossSendingThreads) {
  connect();
  manager->set_ready(true);
  constexpr uint32_t kEach = 40;
  std::mutex connection_lock;
  const auto sender = [&] {
    for (uint32_t k = 0; k < kEach; ++k) {
      std::lock_guard<std::mutex> hold(connection_lock);
      manager->send_message(position_update(kWalking));
    }
  };
  std::thread entity_thread(sender);
  // The peer reads while both send; decoding waits until the senders are
  // done with the protocol.
  std::vector<Packet> packets;
  // Reading alongside the senders keeps the socket buffers from filling up and stalling them. Only
  // this thread touches the packets vector until it is joined.
  std::thread reader([&] {
    for (uint32_t k = 0; k < 2 * kEach; ++k) packets.push_back(next_packet());
  });
  sender();
  entity_thread.join();
  reader.join();
  // A set drops duplicates, so 80 distinct values with 1 as the lowest and 80 as the highest can
  // only be 1 to 80 without a gap. A record of the wrong size is left out and shows as a missing
  // number.
  std::set<uint32_t> counters;
  for (const Packet& p : packets) {
    const std::vector<uint8_t> r = record_of(p);
    if (r.size() == 32) counters.insert(field<uint32_t>(r.data(), 4));
  }
  ASSERT_EQ(counters.size(), 2 * kEach);
  EXPECT_EQ(*counters.begin(), 1u);
  EXPECT_EQ(*counters.rbegin(), 2 * kEach);
  EXPECT_EQ(manager->get_location_sequence(), 2 * kEach);
}

}  // namespace

TEST(ConnectionManager, SendBeforeTheTcpClientExistsWarnsAndIsLost) {
  RecordingLogger logger;
  ConnectionManager manager;
  // Ready is set so that waiting for readiness cannot explain the outcome. The queued count of 0
  // then shows that the message is not kept for a later connection.
  manager.set_ready(true);
  manager.send_message(update(1, "player_connection", "game_core"));
  EXPECT_EQ(manager.get_queued_count(), 0u);
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message,
            "Attempt to send a message to networked entity game_core while not initialized\n");
  EXPECT_EQ(calls[0].module, "Connection Manager");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
}

// One-byte messages each take byte 0 of the state; the state steps once
// every fourth byte, counted across messages.
TEST(ConnectionManager, OneByteMessagesAreScrambledWithByteZeroOfTheState) {
  uint32_t state = StreamScrambler::kInitialState;
  uint32_t count = 0;
  const uint32_t s0 = StreamScrambler::kInitialState;
  const uint32_t s1 = StreamScrambler::step(s0);
  const uint32_t s2 = StreamScrambler::step(s1);
  // The step happens before the fourth byte is scrambled, not after it, so s0 covers only three
  // bytes, s1 covers bytes four to seven, and the eighth takes s2. A zero body comes out as the
  // key byte itself.
  const uint32_t expected[] = {s0, s0, s0, s1, s1, s1, s1, s2};
  for (size_t k = 0; k < std::size(expected); ++k) {
    uint8_t body = 0;
    StreamScrambler::apply(&body, 1, state, count);
    EXPECT_EQ(body, static_cast<uint8_t>(expected[k])) << k;
  }
  // The Galois step: shift right, the mask fed back when a 1 falls out.
  EXPECT_EQ(StreamScrambler::step(2), 1u);
  // Shifting 1 right leaves 0, so only the mask remains. Shifting 3 leaves 1 and also drops a 1,
  // so the result is 1 combined with the mask.
  EXPECT_EQ(StreamScrambler::step(1), StreamScrambler::kFeedbackMask);
  EXPECT_EQ(StreamScrambler::step(3), 1u ^ StreamScrambler::kFeedbackMask);
}
