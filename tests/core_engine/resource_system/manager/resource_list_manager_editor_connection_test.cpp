/*
 * Connects a real editor connection to a scripted login server on the loopback address and checks
 * that a protocol dictionary given to the list manager makes it ready. A ping queued before that
 * has to go out afterwards, and a ping from the server has to be answered. The test packs and
 * decodes traffic with a second protocol that plays the server's side. Network work happens on
 * other threads, so each stage runs frames until its condition holds before the next begins.
 */
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/connection_entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/network_core.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "game_engine/core/connection_manager.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/loopback_login_server.h"

namespace {

using DDS = DynamicDataStruct;
using Login = LoopbackLoginServer;
using resource_test::Recorder;
using resource_test::World;
using namespace std::chrono_literals;

// Protocols are process-wide: none outlives the test.
struct ProtocolsGuard {
  // Runs on every way out of the test, a failed ASSERT included. The guard is the test's first
  // local and so is destroyed last, after the connection and entities that use the protocols.
  ~ProtocolsGuard() { Protocol::destroy_all(); }
};

// Reads a little-endian number: bytes 5, 1, 0, 0 give 5 + 256 = 261. The caller must make sure
// that four bytes are there.
uint32_t u32_at(const Login::Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

// A server ping in the server's dictionary, both names in full.
Login::Step server_ping(Protocol& server) {
  Message ping;
  ping.set_type("ping");
  ping.set_sender("player_connection", 0);
  ping.set_recipient("editor_connection", 0);
  DynamicBuffer body;
  uint32_t size = 0;
  EXPECT_TRUE(server.pack_message(ping, body, size, 0, 1));
  Login::Step step;
  step.kind = Login::Step::SEND;
  // Copies the bytes, since the buffer is gone when the function returns and the step is sent much
  // later.
  step.body.assign(body.data, body.data + body.size);
  return step;
}

// Splits the framed stream into messages decoded with the server's
// dictionary; names sent once come back from their codes.
std::vector<Message> decode_stream(const Login::Bytes& stream, Protocol& server) {
  std::vector<Message> out;
  std::unordered_map<uint32_t, std::string> names;
  size_t at = 0;
  // The subtraction cannot wrap: the offset only moves past packets that are wholly in the stream.
  while (stream.size() - at >= ConnectionManagerBase::kHeaderSize) {
    const size_t size = u32_at(stream, at);
    // The size counts the body without the header. A packet that has only partly arrived ends the
    // loop without an error, and a later call decodes the longer stream from its start.
    if (stream.size() - at - ConnectionManagerBase::kHeaderSize < size) break;
    Message msg;
    uint32_t codes[2] = {0, 0};
    if (!server.unpack_message(msg, stream.data() + at + ConnectionManagerBase::kHeaderSize,
                               static_cast<uint32_t>(size), &codes[0], &codes[1])) {
      ADD_FAILURE() << "a packet did not decode";
      break;
    }
    // Sender and recipient share one table of names. A name that comes in full is stored under its
    // code, and a later packet with an empty name gets it back from there. An unknown code gives
    // an empty name.
    for (const bool sender : {true, false}) {
      const uint32_t code = sender ? codes[0] : codes[1];
      const std::string name = sender ? msg.get_sender_name() : msg.get_recipient_name();
      if (!name.empty()) {
        names[code] = name;
      } else if (sender) {
        msg.set_sender_name(names[code]);
      } else {
        msg.set_recipient_name(names[code]);
      }
    }
    out.push_back(std::move(msg));
    at += ConnectionManagerBase::kHeaderSize + size;
  }
  return out;
}

}  // namespace

// The editor's connection logs in with the short handshake and stays on the
// login server; the server's dictionary then reaches the list manager, which
// makes the connection ready from the main thread. The ping queued before
// goes out; the server answers it with a ping of its own, which the
// connection thread answers over the same manager.
TEST(ResourceListManagerThreads, EditorProtocolMakesTheRealEditorConnectionReady) {
  ProtocolsGuard protocols;
  // The editor's protocol starts without the fields added to the server's below; it learns of them
  // only through the dictionary.
  ASSERT_NE(Protocol::create("editor", false), nullptr);
  Protocol* server = Protocol::create("editor_server", false);
  ASSERT_NE(server, nullptr);
  for (const char* field : {"ping_id", "time", "up", "down"}) {
    ASSERT_TRUE(server->add_field("ping", field, DDS::T_INT));
  }
  ASSERT_TRUE(server->add_field("pong", "stime", DDS::T_INT));
  ASSERT_TRUE(server->add_field("pong", "ctime", DDS::T_DOUBLE));
  DynamicBuffer dictionary;
  // Packed after all fields are added, so that the dictionary contains them.
  server->copy_packed(dictionary);

  // The connection manager and the servers outlive the entities.
  NetworkCore core{1, true};
  ConnectionManager connection;
  // The server reads one packet before it sends its ping, so that ping cannot overtake the
  // editor's. The final hold keeps the connection open while the answer is awaited.
  LoopbackLoginServer login({Login::read_request(), Login::first_answer(0), Login::read_packet(),
                             server_ping(*server), Login::hold()});
  World world;
  world.manager->register_entity_type("list_manager",
                                      [] { return std::make_unique<ResourceListManager>(); });
  world.manager->register_entity_type("connection_entity", &ConnectionEntity::create);
  world.manager->initialize_entity("list_manager", 0, "list_manager", nullptr);
  Recorder* observer = world.add_recorder("observer", 0);
  auto* init = new Message;
  init->set_pointer_var("connection_manager", &connection);
  init->set_str_var("protocol_name", "editor");
  world.manager->initialize_entity("editor_connection", 0, "connection_entity", init);
  world.frames();
  auto* entity = dynamic_cast<ConnectionEntity*>(world.manager->get_entity("editor_connection", 0));
  ASSERT_NE(entity, nullptr);

  // Runs single frames with short sleeps until the condition holds, for ten seconds at most. A
  // timeout gives false, so the surrounding check fails and the test does not hang.
  auto run_until = [&](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      world.frames(1);
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };

  // Posted before the connect request, so that the observer is registered when the connection
  // comes up.
  world.post("register_for_connection_updates", "editor_connection", 0, nullptr, "observer", 0);
  auto* connect = new Message;
  connect->set_str_var("host", "127.0.0.1");
  connect->set_int_var("tcp_port", login.port());
  connect->set_str_var("username", "builder");
  connect->set_str_var("password", "pw");
  world.post("connect_to_server", "editor_connection", 0, connect, "observer", 0);
  ASSERT_TRUE(run_until([&] {
    for (const Message& m : observer->of_type("connection_update")) {
      if (m.get_int_var("is_connected") == 1) return true;
    }
    return false;
  }));
  // Being logged in is not enough to be ready: no dictionary has been handed over yet.
  EXPECT_FALSE(connection.is_ready());

  // Connected but not ready: the round trip's ping waits in the manager.
  world.post("ping_server", "editor_connection", 0, nullptr, "observer", 0);
  // The observer gets its pong before the dictionary is handed over, so this does not wait for the
  // server's answer.
  ASSERT_TRUE(run_until([&] { return observer->count("pong") == 1; }));

  auto* data = new Message;
  data->set_data_var("protocol_data", dictionary.data, static_cast<int32_t>(dictionary.size));
  // The test hands the dictionary over itself, with the connection as sender; it does not come
  // through the socket.
  world.post("protocol_data", "list_manager", 0, data, "editor_connection", 0);
  ASSERT_TRUE(run_until([&] { return connection.is_ready(); }));
  EXPECT_TRUE(
      World::contains(world.log_lines(Logger::INFO), "Setting editor communications protocol\n"));

  // Both reach the server in the server's dictionary.
  std::vector<Message> received;
  ASSERT_TRUE(run_until([&] {
    // Decodes the whole stream anew on each round, so the result replaces the earlier one and no
    // packet is counted twice.
    received = decode_stream(login.stream_bytes(), *server);
    return received.size() >= 2;
  }));
  ASSERT_EQ(received.size(), 2u);
  const Message& ping = received[0];
  EXPECT_TRUE(ping.is_type("ping"));
  EXPECT_STREQ(ping.get_sender_name(), "editor_connection");
  EXPECT_STREQ(ping.get_recipient_name(), "player_connection");
  EXPECT_EQ(ping.get_int_var("ping_id"), 0);
  EXPECT_TRUE(ping.is_var("time"));
  const Message& pong = received[1];
  EXPECT_TRUE(pong.is_type("pong"));
  // The server's ping was addressed to editor_connection, but the answer goes out under the name
  // player_client.
  EXPECT_STREQ(pong.get_sender_name(), "player_client");
  EXPECT_STREQ(pong.get_recipient_name(), "player_connection");
  EXPECT_TRUE(pong.is_var("ctime"));

  world.post("disconnect", "editor_connection", 0, nullptr, "observer", 0);
  // Waits for the entity to become inactive, so the disconnect has been handled before the locals
  // are destroyed.
  EXPECT_TRUE(run_until([&] { return !entity->is_active(); }));
}
