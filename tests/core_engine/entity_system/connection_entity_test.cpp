#include "core_engine/entity_system/connection_entity.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/entity_system/scripting/lua_entity.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/codecs/md5.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/network/network_core.h"
#include "core_engine/network/network_interfaces.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/manual_clock.h"
#include "game_engine/core/connection_manager.h"
#include "tests/support/loopback_game_server.h"
#include "tests/support/loopback_login_server.h"
#include "tests/support/recording_logger.h"

namespace {

using DDS = DynamicDataStruct;
using Bytes = std::vector<uint8_t>;
using Login = LoopbackLoginServer;
using namespace std::chrono_literals;

const char* const kServerProtocol = "loopback_server";

// Keeps a copy of every message it is given and the thread it came on.
class Observer : public Entity {
 public:
  bool process_message(Message* msg) override {
    seen.emplace_back(*msg);
    threads.push_back(std::this_thread::get_id());
    return true;
  }
  std::vector<Message> seen;
  std::vector<std::thread::id> threads;
};

// The connection entity's types that only local entities may send.
const char* const kLocalOnlyTypes[] = {"register_for_connection_updates",
                                       "unregister_for_connection_updates",
                                       "start_event",
                                       "disconnect",
                                       "get_status",
                                       "get_server_ping",
                                       "ping_server"};

// The game's messages that these tests exchange, in the server's dictionary.
void add_session_sections(Protocol& p) {
  for (auto [field, type] : std::vector<std::pair<const char*, uint32_t>>{{"ping_id", DDS::T_INT},
                                                                          {"time", DDS::T_INT},
                                                                          {"up", DDS::T_INT},
                                                                          {"down", DDS::T_INT},
                                                                          {"stime", DDS::T_INT}}) {
    p.add_field("ping", field, type);
  }
  p.add_field("pong", "stime", DDS::T_INT);
  p.add_field("pong", "ctime", DDS::T_DOUBLE);
  const std::vector<std::pair<const char*, std::vector<std::pair<const char*, uint32_t>>>>
      sections = {
          {"server_pong", {{"time", DDS::T_INT}, {"ping_id", DDS::T_INT}}},
          {"chat_line", {{"text", DDS::T_STRING}}},
          {"destroy_entity", {{"name", DDS::T_STRING}, {"instance", DDS::T_INT}}},
          {"bounce",
           {{"__error_description", DDS::T_STRING},
            {"name", DDS::T_STRING},
            {"instance", DDS::T_INT}}},
          {"login_status", {{"status", DDS::T_INT}, {"error_code", DDS::T_STRING}}},
          {"connection_data", {{"connection_id", DDS::T_INT}}},
          {"absent_probe", {{"n", DDS::T_INT}}},
          {"name_list", {{"names", DDS::T_STRING_ARRAY}}},
      };
  for (const auto& [section, fields] : sections) {
    p.register_section(section, -1);
    for (auto [field, type] : fields) p.add_field(section, field, type);
  }
  // Types a hostile server may send that only local entities may.
  for (const char* local_only : kLocalOnlyTypes) p.register_section(local_only, -1);
  p.register_section("shutdown_entity", -1);
}

// Protocol data as the server writes it, of any version, with one section.
Bytes protocol_data_of_version(uint32_t version) {
  DynamicBuffer plain;
  plain.write_packed_uint(version);
  plain.write_packed_uint(1);
  plain.write_string("ping");
  plain.write_packed_uint(1);
  plain.write_packed_uint(0);
  Compressor zlib(0);
  zlib.compress(plain.data, plain.size, false);
  return Bytes(zlib.output.data, zlib.output.data + zlib.output.size);
}

Message server_message(const char* type, const char* from, int32_t from_instance, const char* to,
                       int32_t to_instance) {
  Message m;
  m.set_type(type);
  m.set_sender(from, from_instance);
  m.set_recipient(to, to_instance);
  return m;
}

uint32_t u32_at(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
uint16_t u16_at(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
std::string text_at(const Bytes& b, size_t at, size_t size) {
  return std::string(reinterpret_cast<const char*>(b.data()) + at, size);
}
std::string padded(const std::string& text, size_t size) {
  return text + std::string(size - text.size(), '\0');
}

Login::Session numbered_session() {
  Login::Session session{};
  for (size_t i = 0; i < session.size(); ++i) session[i] = static_cast<uint8_t>(0xA0 + i);
  return session;
}

// A port on 127.0.0.1 that refuses connections.
uint16_t closed_port() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

// A real message system with a connection entity over the client's own
// connection manager and network core. The clock is manual, so time-outs
// are reached by advancing it; frames run the central timer and the main
// queue as the client's loop does.
class ConnectionEntityThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Protocol::create("default", false), nullptr);
    Protocol* server = Protocol::create(kServerProtocol, false);
    ASSERT_NE(server, nullptr);
    add_session_sections(*server);
    connection_manager = std::make_unique<ConnectionManager>();
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->register_entity_type("connection_entity", &ConnectionEntity::create);
    manager->register_entity_type("observer", [] { return std::make_unique<Observer>(); });
    manager->initialize_entity("observer", 0, "observer", nullptr);
    frame();
    main_thread = std::this_thread::get_id();
  }
  void TearDown() override {
    system.reset();
    connection_manager.reset();
    Protocol::destroy_all();
  }

  ConnectionEntity* add_connection(const char* name = "game_connection", int32_t instance = 0,
                                   bool non_threaded = false, bool with_manager = true) {
    auto* init = new Message;
    if (with_manager) init->set_pointer_var("connection_manager", connection_manager.get());
    if (non_threaded) init->set_int_var("non_threaded", 1);
    manager->initialize_entity(name, instance, "connection_entity", init);
    frame();
    auto* entity = static_cast<ConnectionEntity*>(manager->get_entity(name, instance));
    if (entity) {
      system->post_message("register_for_connection_updates", name, instance, nullptr, "observer",
                           0);
      frame();
    }
    return entity;
  }

  void frame() {
    timer.update();
    system->update();
  }

  // Runs frames until the condition holds; false after ten seconds.
  bool run_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  Observer& observer() { return *static_cast<Observer*>(manager->get_entity("observer", 0)); }

  // A second observer, "target", for the server's messages to local entities.
  Observer* add_target() {
    manager->initialize_entity("target", 0, "observer", nullptr);
    frame();
    return static_cast<Observer*>(manager->get_entity("target", 0));
  }

  std::vector<Message> seen_of(const char* type) {
    std::vector<Message> out;
    for (const Message& m : observer().seen) {
      if (m.is_type(type)) out.push_back(m);
    }
    return out;
  }
  void forget_seen() {
    observer().seen.clear();
    observer().threads.clear();
  }

  // Waits for a status update that matches.
  bool update_with(int32_t is_connected, const std::string& code) {
    return run_until([&] {
      for (const Message& m : seen_of("connection_update")) {
        if (m.get_int_var("is_connected") == is_connected &&
            m.get_str_var("error_code_from_server") == code) {
          return true;
        }
      }
      return false;
    });
  }
  bool connected_update() {
    return run_until([&] {
      for (const Message& m : seen_of("connection_update")) {
        if (m.get_int_var("is_connected") == 1) return true;
      }
      return false;
    });
  }
  // Waits until the entity is idle and returns the last update.
  Message final_update(ConnectionEntity* entity) {
    EXPECT_TRUE(run_until([&] { return !entity->is_active(); }));
    for (int i = 0; i < 3; ++i) frame();
    const std::vector<Message> updates = seen_of("connection_update");
    EXPECT_FALSE(updates.empty());
    return updates.empty() ? Message() : updates.back();
  }

  void connect(const char* name, int32_t instance, uint16_t port, bool with_user = true) {
    auto* msg = new Message;
    msg->set_str_var("host", "127.0.0.1");
    msg->set_int_var("tcp_port", port);
    if (with_user) {
      msg->set_str_var("username", "hero");
      msg->set_str_var("password", "s3cret");
    }
    system->post_message("connect_to_server", name, instance, msg, "observer", 0);
    frame();
  }

  // Runs frames until the game server has a message of that type from the
  // client; null after ten seconds.
  std::unique_ptr<Message> from_client(LoopbackGameServer& game, const char* type) {
    std::unique_ptr<Message> found;
    run_until([&] {
      found = game.wait_for_message(type, 1ms);
      return found != nullptr;
    });
    return found;
  }

  bool logged(const std::string& text, int level) {
    std::lock_guard<std::mutex> hold(logger.calls_mutex);
    for (const auto& call : logger.calls) {
      if (call.message == text && call.level == level && call.module == "ConnectionEntity") {
        return true;
      }
    }
    return false;
  }
  bool logged_containing(const std::string& text) {
    std::lock_guard<std::mutex> hold(logger.calls_mutex);
    for (const auto& call : logger.calls) {
      if (call.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // A whole login of game_connection:0 through both servers, then the
  // server's dictionary.
  std::unique_ptr<LoopbackLoginServer> log_in(LoopbackGameServer& game) {
    auto login = std::make_unique<LoopbackLoginServer>(
        std::vector<Login::Step>{Login::read_request(), Login::first_answer(0),
                                 Login::redirect(game.port(), numbered_session())});
    connect("game_connection", 0, login->port());
    EXPECT_TRUE(game.wait_for_session());
    EXPECT_TRUE(connected_update());
    EXPECT_TRUE(game.send_protocol_data());
    return login;
  }

  // The manual clock outlives every thread that reads it.
  ManualClock clock;
  RecordingLogger logger;
  CentralTimer timer;
  NetworkCore core{1, true};
  std::unique_ptr<ConnectionManager> connection_manager;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
  std::thread::id main_thread;
};

TEST_F(ConnectionEntityThreads, AFullLoginSendsBothRequestsAsLaidOutAndReportsTheSession) {
  GlobalVars vars;
  vars.set_str_var("cl_referer", "orvane");
  set_path_override("volume-7");
  LoopbackGameServer game(kServerProtocol);
  LoopbackLoginServer login({Login::read_request(), Login::first_answer(0),
                             Login::redirect(game.port(), numbered_session())});
  ConnectionEntity* entity = add_connection("game_connection", 3);
  ASSERT_NE(entity, nullptr);
  connect("game_connection", 3, login.port());
  ASSERT_TRUE(game.wait_for_session());
  ASSERT_TRUE(connected_update());
  set_path_override("");

  ASSERT_TRUE(login.wait_for_requests(1));
  const Bytes request = login.requests()[0];
  ASSERT_EQ(request.size(), 136u);
  EXPECT_EQ(u32_at(request, 0), 128u);
  EXPECT_EQ(u16_at(request, 4), 0);
  EXPECT_EQ(u32_at(request, 8), 0u);
  EXPECT_EQ(text_at(request, 12, 32), padded("hero", 32));
  EXPECT_EQ(text_at(request, 44, 32), padded("s3cret", 32));
  const MacAddress mac = get_interface_mac(get_route_interface("127.0.0.1"));
  std::string hardware(16, '\0');
  if (std::any_of(mac.begin(), mac.end(), [](uint8_t b) { return b != 0; })) {
    MD5 digest(mac_to_string(mac));
    hardware.assign(reinterpret_cast<const char*>(digest.raw_digest().get()), 16);
  }
  EXPECT_EQ(text_at(request, 76, 16), hardware);
  EXPECT_EQ(text_at(request, 92, 4), "orva");
  EXPECT_EQ(request[96], 2);
  MD5 identity(std::string("volume-7"));
  EXPECT_EQ(text_at(request, 97, 16),
            std::string(reinterpret_cast<const char*>(identity.raw_digest().get()), 16));
  EXPECT_EQ(text_at(request, 113, 23), std::string(23, '\0'));

  const Bytes session = game.session_request();
  ASSERT_EQ(session.size(), 108u);
  EXPECT_EQ(u32_at(session, 0), 100u);
  // The game connection's chain starts again at 0.
  EXPECT_EQ(u16_at(session, 4), 0);
  const Login::Session block = numbered_session();
  EXPECT_TRUE(std::equal(block.begin(), block.end(), session.begin() + 8));
  EXPECT_EQ(text_at(session, 72, 32), padded("game_connection", 32));
  EXPECT_EQ(u32_at(session, 104), 3u);

  const Message last = seen_of("connection_update").back();
  EXPECT_EQ(last.get_int_var("is_connected"), 1);
  EXPECT_EQ(last.get_int_var("error_code"), 0);
  EXPECT_EQ(last.get_str_var("host"), "127.0.0.1");
  EXPECT_EQ(last.get_int_var("tcp_port"), login.port());
  EXPECT_EQ(entity->get_user_name(), "hero");

  // With the server's dictionary the client's messages travel, scrambled
  // after the session request: a round trip through the server.
  ASSERT_TRUE(game.send_protocol_data());
  system->post_message("ping_server", "game_connection", 3, nullptr, "observer", 0);
  const std::unique_ptr<Message> ping = from_client(game, "ping");
  ASSERT_NE(ping, nullptr);
  EXPECT_STREQ(ping->get_sender_name(), "game_connection");
  EXPECT_EQ(ping->get_sender_instance(), 3);
  EXPECT_STREQ(ping->get_recipient_name(), "player_connection");
  EXPECT_EQ(ping->get_int_var("ping_id"), 0);
  EXPECT_TRUE(ping->is_var("time") && ping->is_var("up") && ping->is_var("down"));
  EXPECT_EQ(game.sequence_errors(), 0);
  EXPECT_EQ(game.decode_errors(), 0);
  ASSERT_TRUE(run_until([&] { return !seen_of("pong").empty(); }));
  EXPECT_TRUE(seen_of("pong")[0].is_var("icmp_ping"));

  clock.advance_milliseconds(40);
  frame();
  Message answer = server_message("server_pong", "player_connection", 0, "game_connection", 3);
  answer.set_int_var("time", ping->get_int_var("time"));
  answer.set_int_var("ping_id", 0);
  ASSERT_TRUE(game.send(answer));
  ASSERT_TRUE(run_until([&] { return seen_of("pong").size() == 2; }));
  EXPECT_EQ(seen_of("pong")[1].get_int_var("ping"), 40);

  // The password never reaches the log.
  EXPECT_FALSE(logged_containing("s3cret"));
}

struct RefusalRow {
  std::vector<Login::Step> answers;
  std::string code;
  std::string line;
};

TEST_F(ConnectionEntityThreads, RefusedLoginsEndWithTheirStatusCodeAndLogLine) {
  const std::vector<RefusalRow> rows = {
      {{Login::first_answer(1)}, "C008", "Connection error: user hero not found\n"},
      {{Login::first_answer(2)}, "C005", "Connection error: user hero is disabled\n"},
      {{Login::first_answer(3)}, "C006", "Connection error: user hero already logged in\n"},
      {{Login::first_answer(4)},
       "C007",
       "Connection error: server reported a database error for user hero\n"},
      {{Login::first_answer(5)}, "C009", "Connection error: user hero is banned\n"},
      {{Login::first_answer(6)}, "C010", "Connection error: server is full\n"},
      {{Login::first_answer(7)}, "C012", "Connection error: server is not available\n"},
      {{Login::first_answer(0), Login::server_full()},
       "C010",
       "Connection error: server is full\n"},
  };
  ConnectionEntity* entity = add_connection();
  ASSERT_NE(entity, nullptr);
  // One entity takes every attempt: each ending leaves it idle.
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.code + " " + row.line);
    forget_seen();
    logger.take();
    std::vector<Login::Step> script{Login::read_request()};
    script.insert(script.end(), row.answers.begin(), row.answers.end());
    script.push_back(Login::hold());
    LoopbackLoginServer login(script);
    connect("game_connection", 0, login.port());
    ASSERT_TRUE(login.wait_for_requests(1));
    const Message last = final_update(entity);
    EXPECT_EQ(last.get_int_var("is_connected"), 0);
    EXPECT_EQ(last.get_str_var("error_code_from_server"), row.code);
    EXPECT_TRUE(logged(row.line, Logger::WARNING));
    for (const Message& m : seen_of("connection_update")) {
      EXPECT_EQ(m.get_int_var("is_connected"), 0);
    }
  }
}

// A connect without a user name logs in again with the stored credentials.
TEST_F(ConnectionEntityThreads, AReconnectWithoutUserNameReusesTheCredentials) {
  ConnectionEntity* entity = add_connection();
  ASSERT_NE(entity, nullptr);
  Bytes first;
  for (const bool with_user : {true, false}) {
    LoopbackLoginServer login({Login::read_request(), Login::first_answer(1), Login::hold()});
    connect("game_connection", 0, login.port(), with_user);
    ASSERT_TRUE(login.wait_for_requests(1));
    final_update(entity);
    const Bytes request = login.requests()[0];
    if (with_user) {
      first = request;
      continue;
    }
    EXPECT_EQ(text_at(request, 12, 64), text_at(first, 12, 64));
    EXPECT_EQ(text_at(request, 44, 32), padded("s3cret", 32));
  }
}

TEST_F(ConnectionEntityThreads, AQueuePlaceIsReportedAndTheLoginGoesOnAfterIt) {
  LoopbackGameServer game(kServerProtocol);
  LoopbackLoginServer login({Login::read_request(), Login::first_answer(0),
                             Login::queue_position(42), Login::first_answer(0),
                             Login::redirect(game.port(), numbered_session())});
  ASSERT_NE(add_connection(), nullptr);
  connect("game_connection", 0, login.port());
  ASSERT_TRUE(update_with(0, "C014"));
  for (const Message& m : seen_of("connection_update")) {
    if (m.get_str_var("error_code_from_server") == "C014") {
      EXPECT_EQ(m.get_int_var("connection_queue_size"), 42);
    }
  }
  ASSERT_TRUE(game.wait_for_session());
  EXPECT_TRUE(connected_update());
}

TEST_F(ConnectionEntityThreads, AServerThatNeverAnswersTimesOutOnTheHandshakeClock) {
  LoopbackLoginServer login({Login::read_request(), Login::hold()});
  ConnectionEntity* entity = add_connection();
  ASSERT_NE(entity, nullptr);
  connect("game_connection", 0, login.port());
  ASSERT_TRUE(login.wait_for_requests(1));
  frame();
  EXPECT_TRUE(entity->is_active());
  // The handshake's stopwatch may start just after the request left: move
  // the clock on until the run sees the limit passed.
  ASSERT_TRUE(run_until([&] {
    clock.advance_microseconds(ConnectionEntity::kHandshakeLimitUs + 1000);
    return logged("Connection timeout\n", Logger::ERROR_SEVERE);
  }));
  const Message last = final_update(entity);
  EXPECT_EQ(last.get_int_var("is_connected"), 0);
}

TEST_F(ConnectionEntityThreads, ServerMessagesReachLocalEntitiesOnTheMainThreadMarked) {
  LoopbackGameServer game(kServerProtocol);
  ASSERT_NE(add_connection(), nullptr);
  auto login = log_in(game);
  Observer* target = add_target();
  ASSERT_NE(target, nullptr);

  Message chat = server_message("chat_line", "game_core", 5, "target", 0);
  chat.set_str_var("text", "well met");
  ASSERT_TRUE(game.send(chat));
  ASSERT_TRUE(run_until([&] { return !target->seen.empty(); }));
  EXPECT_EQ(target->threads[0], main_thread);
  EXPECT_TRUE(target->seen[0].is_type("chat_line"));
  EXPECT_EQ(target->seen[0].get_sender(), EntityInfo("game_core", 5));
  EXPECT_TRUE(target->seen[0].is_from_network());
  EXPECT_EQ(target->seen[0].get_str_var("text"), "well met");

  // The server may not kill local entities: neither directly nor through
  // the error report's bounce, which keeps the origin mark.
  Message kill = server_message("destroy_entity", "game_core", 5, "entity_manager", 0);
  kill.set_str_var("name", "target");
  kill.set_int_var("instance", 0);
  ASSERT_TRUE(game.send(kill));
  Message bounce = server_message("bounce", "entity_manager", 0, "error_report", 0);
  bounce.set_str_var("__error_description", "destroy_entity");
  bounce.set_str_var("name", "target");
  bounce.set_int_var("instance", 0);
  ASSERT_TRUE(game.send(bounce));
  ASSERT_TRUE(run_until([&] {
    int refusals = 0;
    std::lock_guard<std::mutex> hold(logger.calls_mutex);
    for (const auto& call : logger.calls) {
      if (call.message.find("Refused destroy_entity from the network") != std::string::npos) {
        ++refusals;
      }
    }
    return refusals == 2;
  }));
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_NE(manager->get_entity("target", 0), nullptr);
}

// Arrays of strings of a few bytes, framed: they cost far more in memory
// than on the wire, and still arrive whole.
TEST_F(ConnectionEntityThreads, ArraysOfShortStringsArriveWhole) {
  LoopbackGameServer game(kServerProtocol);
  ConnectionEntity* connection = add_connection();
  ASSERT_NE(connection, nullptr);
  auto login = log_in(game);
  Observer* target = add_target();
  ASSERT_NE(target, nullptr);
  const struct { uint32_t count, length; } cases[] = {{100000, 0}, {100000, 1}, {30000, 3}};
  std::vector<std::vector<std::string>> sent;
  for (const auto& c : cases) {
    std::vector<std::string> names(c.count, std::string(c.length, 'n'));
    for (uint32_t i = 0; i < c.count && c.length > 0; ++i) names[i][0] = char('a' + i % 26);
    Message list = server_message("name_list", "game_core", 5, "target", 0);
    list.set_string_array_var("names", &names);
    ASSERT_TRUE(game.send(list));
    sent.push_back(std::move(names));
  }
  ASSERT_TRUE(run_until([&] { return target->seen.size() == sent.size(); }));
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(target->seen[i].get_string_array_var("names"), sent[i]);
  }
  EXPECT_TRUE(connection->is_connected());
  EXPECT_FALSE(logged_containing("more memory than its size allows"));
}

// A Lua handler can tell a server's message from a local one, whatever
// sender the server wrote, and cannot change what it reads.
TEST_F(ConnectionEntityThreads, LuaHandlersReadWhetherAMessageCameFromTheNetwork) {
  LoopbackGameServer game(kServerProtocol);
  ASSERT_NE(add_connection(), nullptr);
  auto login = log_in(game);
  manager->register_entity_type("lua", [] { return std::make_unique<LuaEntity>(); });
  manager->initialize_entity("console", 0, "lua", nullptr);
  frame();
  auto* lua = static_cast<LuaEntity*>(manager->get_entity("console", 0));
  ASSERT_NE(lua, nullptr);
  lua_State* L = lua->get_main_state();
  ASSERT_EQ(luaL_dostring(L, R"lua(
    seen = {}
    message_handlers.chat_line = function(self, msg)
      local ok, err = pcall(function() msg.is_from_network = false end)
      seen[#seen + 1] = {msg:get_str_var("text"), msg:is_from_network(), err}
    end
  )lua"),
            0)
      << lua_tostring(L, -1);

  Message chat = server_message("chat_line", "console", 0, "console", 0);
  chat.set_str_var("text", "from afar");
  ASSERT_TRUE(game.send(chat));
  ASSERT_TRUE(run_until([&] {
    lua_getglobal(L, "seen");
    const size_t count = lua_objlen(L, -1);
    lua_pop(L, 1);
    return count == 1;
  }));
  auto* local = new Message;
  local->set_str_var("text", "from here");
  system->post_message("chat_line", "console", 0, local, "console", 0);
  ASSERT_TRUE(run_until([&] {
    lua_getglobal(L, "seen");
    const size_t count = lua_objlen(L, -1);
    lua_pop(L, 1);
    return count == 2;
  }));
  ASSERT_EQ(luaL_dostring(L, R"lua(
    assert(seen[1][2] == true, "the server's message")
    assert(seen[2][2] == false, "the local message")
    for i = 1, 2 do
      assert(string.find(tostring(seen[i][3]), "is_from_network is read-only", 1, true), i)
    end
  )lua"),
            0)
      << lua_tostring(L, -1);
}

// A server that tries to stop, register with or drive local entities, or to
// fill the queue with messages nobody will take, leaves everything as it was.
TEST_F(ConnectionEntityThreads, AHostileServerNeitherStopsNorDrivesNorFillsTheClient) {
  LoopbackGameServer game(kServerProtocol);
  ConnectionEntity* connection = add_connection();
  ASSERT_NE(connection, nullptr);
  auto login = log_in(game);
  Observer* target = add_target();
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(run_until([&] { return connection->is_connected(); }));
  forget_seen();
  const size_t listeners = connection->get_listener_count();
  // Once the login's last messages are through, none is alive.
  const int32_t live_messages = 0;
  ASSERT_TRUE(run_until([&] { return Message::get_message_count() == live_messages; }));
  forget_seen();

  // One dictionary per connection: a second would replace it again and again.
  ASSERT_TRUE(game.send_protocol_data());
  ASSERT_TRUE(run_until(
      [&] { return logged_containing("(game_connection:0) Refused a second protocol_data"); }));
  ASSERT_TRUE(game.send(server_message("shutdown_entity", "game_core", 5, "target", 0)));
  ASSERT_TRUE(game.send(server_message("shutdown_entity", "game_core", 5, "game_connection", 0)));
  // The error report answers the claimed sender with the described type.
  for (const char* victim : {"target", "game_connection"}) {
    Message bounce = server_message("bounce", victim, 0, "error_report", 0);
    bounce.set_str_var("__error_description", "shutdown_entity");
    ASSERT_TRUE(game.send(bounce));
  }
  for (const char* type : kLocalOnlyTypes) {
    ASSERT_TRUE(game.send(server_message(type, "observer", 0, "game_connection", 0)));
  }
  constexpr int kAbsent = 3000;
  for (int i = 0; i < kAbsent; ++i) {
    const std::string nobody = "nobody_" + std::to_string(i);
    Message probe = server_message("absent_probe", "game_core", 5, nobody.c_str(), 0);
    probe.set_int_var("n", i);
    ASSERT_TRUE(game.send(probe));
  }
  {
    Message last = server_message("chat_line", "game_core", 5, "target", 0);
    last.set_str_var("text", "still here");
    ASSERT_TRUE(game.send(last));
  }
  ASSERT_TRUE(run_until([&] { return !target->seen.empty(); }));
  // The bounces take one more pass through the queue.
  for (int i = 0; i < 5; ++i) frame();

  auto count_logged = [&](const std::string& text) {
    int found = 0;
    std::lock_guard<std::mutex> hold(logger.calls_mutex);
    for (const auto& call : logger.calls) {
      if (call.message.find(text) != std::string::npos) ++found;
    }
    return found;
  };
  EXPECT_EQ(count_logged("(target:0) Refused shutdown_entity from the network"), 2);
  EXPECT_EQ(count_logged("(game_connection:0) Refused shutdown_entity from the network"), 2);
  for (const char* type : kLocalOnlyTypes) {
    EXPECT_EQ(count_logged(std::string("Refused ") + type + " from the network"), 1) << type;
  }
  EXPECT_EQ(count_logged("Dropped a message from the network for an absent recipient"), kAbsent);

  EXPECT_EQ(manager->get_entity("target", 0), target);
  EXPECT_EQ(manager->get_entity("game_connection", 0), connection);
  EXPECT_TRUE(connection->is_connected());
  EXPECT_TRUE(connection->is_active());
  EXPECT_EQ(connection->get_listener_count(), listeners);
  ASSERT_EQ(target->seen.size(), 1u);
  EXPECT_EQ(target->seen[0].get_str_var("text"), "still here");

  // Still working for local senders.
  system->post_message("get_status", "game_connection", 0, nullptr, "observer", 0);
  EXPECT_TRUE(run_until([&] { return !seen_of("connection_status").empty(); }));
  EXPECT_TRUE(seen_of("connection_update").empty());
  forget_seen();
  target->seen.clear();
  EXPECT_EQ(Message::get_message_count(), live_messages);
}

TEST_F(ConnectionEntityThreads, ProtocolDataThatDoesNotLoadLogsAndDisconnects) {
  struct Row {
    Bytes data;
    std::string line;
  };
  // A bad block keeps the protocol compatible; another version does not,
  // for good, so it comes last.
  const std::vector<Row> rows = {
      {Bytes{1, 2, 3, 4}, "Error setting communications protocol: disconnecting.\n"},
      {protocol_data_of_version(Protocol::kVersion - 1),
       "You are using an obsolete or incompatible client!\n"},
  };
  ConnectionEntity* entity = add_connection();
  ASSERT_NE(entity, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    forget_seen();
    LoopbackGameServer game(kServerProtocol);
    LoopbackLoginServer login({Login::read_request(), Login::first_answer(0),
                               Login::redirect(game.port(), numbered_session())});
    connect("game_connection", 0, login.port());
    ASSERT_TRUE(game.wait_for_session());
    ASSERT_TRUE(connected_update());
    ASSERT_TRUE(game.send_protocol_data(row.data));
    ASSERT_TRUE(run_until([&] { return logged(row.line, Logger::ERROR_SEVERE); }));
    // The last of the ending's updates comes with the address cleared.
    ASSERT_TRUE(run_until([&] {
      const std::vector<Message> updates = seen_of("connection_update");
      return !updates.empty() && updates.back().get_str_var("host").empty();
    }));
    const Message last = seen_of("connection_update").back();
    EXPECT_EQ(last.get_int_var("is_connected"), 0);
    EXPECT_EQ(last.get_int_var("tcp_port"), 0);
    EXPECT_TRUE(run_until([&] { return !entity->is_active(); }));
  }
}

TEST_F(ConnectionEntityThreads, AServerPingIsAnsweredAndTimesTheServerPing) {
  LoopbackGameServer game(kServerProtocol);
  ASSERT_NE(add_connection(), nullptr);
  auto login = log_in(game);
  Message ping = server_message("ping", "player_connection", 0, "game_connection", 0);
  ping.set_int_var("stime", 12345);
  clock.advance_milliseconds(700);
  frame();
  ASSERT_TRUE(game.send(ping));
  const std::unique_ptr<Message> pong = from_client(game, "pong");
  ASSERT_NE(pong, nullptr);
  EXPECT_EQ(pong->get_int_var("stime"), 12345);
  EXPECT_STREQ(pong->get_sender_name(), "player_client");
  EXPECT_STREQ(pong->get_recipient_name(), "player_connection");
  EXPECT_TRUE(pong->is_var("ctime"));
  EXPECT_GE(pong->get_double_var("ctime"), 700.0);

  clock.advance_milliseconds(2500);
  frame();
  system->post_message("get_server_ping", "game_connection", 0, nullptr, "observer", 0);
  ASSERT_TRUE(run_until([&] { return !seen_of("server_ping").empty(); }));
  EXPECT_EQ(seen_of("server_ping")[0].get_int_var("server_ping"), 2500);
}

TEST_F(ConnectionEntityThreads, TheEditorConnectionIsInSessionAfterTheFirstAnswer) {
  LoopbackLoginServer login({Login::read_request(), Login::first_answer(0), Login::hold()});
  ConnectionEntity* entity = add_connection("editor_connection");
  ASSERT_NE(entity, nullptr);
  connect("editor_connection", 0, login.port());
  ASSERT_TRUE(connected_update());
  EXPECT_TRUE(entity->is_connected());
  system->post_message("disconnect", "editor_connection", 0, nullptr, "observer", 0);
  const Message last = final_update(entity);
  EXPECT_EQ(last.get_int_var("is_connected"), 0);
  EXPECT_EQ(entity->get_host(), "");
}

TEST_F(ConnectionEntityThreads, AFirstAnswerOutOfSequenceEndsTheAttempt) {
  LoopbackLoginServer login(
      {Login::read_request(), Login::with_sequence(Login::first_answer(0), 77), Login::hold()});
  ConnectionEntity* entity = add_connection();
  ASSERT_NE(entity, nullptr);
  connect("game_connection", 0, login.port());
  const Message last = final_update(entity);
  EXPECT_TRUE(
      logged("Server sent an incorrect sequence number! Disconnecting.", Logger::ERROR_MINOR));
  EXPECT_EQ(last.get_int_var("is_connected"), 0);
  // The address is forgotten after the last update.
  EXPECT_EQ(entity->get_host(), "");
  EXPECT_EQ(entity->get_tcp_port(), 0);
}

TEST_F(ConnectionEntityThreads, AGameServerThatRefusesTheRedirectEndsWithC012) {
  LoopbackLoginServer login({Login::read_request(), Login::first_answer(0),
                             Login::redirect(closed_port(), numbered_session())});
  ConnectionEntity* entity = add_connection();
  ASSERT_NE(entity, nullptr);
  connect("game_connection", 0, login.port());
  const Message last = final_update(entity);
  EXPECT_TRUE(logged("connection to game server failed.\n", Logger::ERROR_SEVERE));
  EXPECT_EQ(last.get_int_var("is_connected"), 0);
  EXPECT_EQ(last.get_str_var("error_code_from_server"), "C012");
}

TEST_F(ConnectionEntityThreads, ConnectingAgainWhileConnectingAnswersErrorCode11) {
  LoopbackLoginServer login({Login::read_request(), Login::hold()});
  ConnectionEntity* entity = add_connection();
  ASSERT_NE(entity, nullptr);
  connect("game_connection", 0, login.port());
  ASSERT_TRUE(login.wait_for_requests(1));
  connect("game_connection", 0, login.port());
  ASSERT_TRUE(run_until([&] {
    for (const Message& m : seen_of("connection_update")) {
      if (m.get_int_var("error_code") == ConnectionEntity::kErrorConnecting) return true;
    }
    return false;
  }));
  EXPECT_EQ(login.connection_count(), 1u);
  system->post_message("disconnect", "game_connection", 0, nullptr, "observer", 0);
  const Message last = final_update(entity);
  EXPECT_EQ(last.get_int_var("is_connected"), 0);
  EXPECT_EQ(last.get_int_var("error_code"), 0);
}

// The non-threaded mode: the handshake inside the handler, the session
// polled by the connection timer. The server's "login_status" says logged
// in; losing the connection then turns C000 into C013.
TEST_F(ConnectionEntityThreads, NonThreadedSessionEndsWithC013WhenTheServerLeaves) {
  LoopbackGameServer game(kServerProtocol);
  ConnectionEntity* entity = add_connection("game_connection", 0, true);
  ASSERT_NE(entity, nullptr);
  auto login = log_in(game);
  Message status = server_message("login_status", "game_core", 0, "game_connection", 0);
  status.set_int_var("status", 1);
  status.set_str_var("error_code", "C000");
  ASSERT_TRUE(game.send(status));
  ASSERT_TRUE(update_with(1, "C000"));
  game.close_client();
  ASSERT_TRUE(update_with(0, "C013"));
  EXPECT_FALSE(entity->is_active());
}

TEST_F(ConnectionEntityThreads, LoginStatusZeroDisconnectsWithTheServersCode) {
  LoopbackGameServer game(kServerProtocol);
  ConnectionEntity* entity = add_connection();
  ASSERT_NE(entity, nullptr);
  auto login = log_in(game);
  Message data = server_message("connection_data", "game_core", 0, "game_connection", 0);
  data.set_int_var("connection_id", 991);
  ASSERT_TRUE(game.send(data));
  ASSERT_TRUE(run_until([&] { return entity->get_connection_id() == 991; }));
  Message status = server_message("login_status", "game_core", 0, "game_connection", 0);
  status.set_int_var("status", 0);
  status.set_str_var("error_code", "C007");
  ASSERT_TRUE(game.send(status));
  ASSERT_TRUE(update_with(0, "C007"));
  EXPECT_TRUE(run_until([&] { return !entity->is_active(); }));
}

TEST_F(ConnectionEntityThreads, ALocalSourceStandsInForTheServer) {
  ConnectionEntity* entity = add_connection();
  ASSERT_NE(entity, nullptr);
  std::mutex source_mutex;
  std::deque<Message*> pending;
  entity->set_local_source([&]() -> Message* {
    std::lock_guard<std::mutex> hold(source_mutex);
    if (pending.empty()) return nullptr;
    Message* msg = pending.front();
    pending.pop_front();
    return msg;
  });
  connect("game_connection", 0, 1, false);
  {
    auto* ask = new Message;
    ask->set_type("get_status");
    ask->set_sender("observer", 0);
    ask->set_recipient("game_connection", 0);
    std::lock_guard<std::mutex> hold(source_mutex);
    pending.push_back(ask);
  }
  ASSERT_TRUE(run_until([&] { return !seen_of("connection_status").empty(); }));
  const Message status = seen_of("connection_status")[0];
  EXPECT_EQ(status.get_int_var("is_connected"), 1);
  EXPECT_EQ(status.get_str_var("host"), "localhost");
  EXPECT_EQ(status.get_int_var("tcp_port"), ConnectionEntity::kLocalPort);
  system->post_message("disconnect", "game_connection", 0, nullptr, "observer", 0);
  EXPECT_TRUE(run_until([&] { return !entity->is_active(); }));
}

// ---- without a connection ----

class ConnectionEntityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->register_entity_type("connection_entity", &ConnectionEntity::create);
    manager->register_entity_type("observer", [] { return std::make_unique<Observer>(); });
    manager->initialize_entity("observer", 0, "observer", nullptr);
    frame();
  }
  void frame() {
    timer.update();
    system->update();
    system->update();
  }
  Observer& observer() { return *static_cast<Observer*>(manager->get_entity("observer", 0)); }

  // A second observer, "target", for the server's messages to local entities.
  Observer* add_target() {
    manager->initialize_entity("target", 0, "observer", nullptr);
    frame();
    return static_cast<Observer*>(manager->get_entity("target", 0));
  }
  void post(const char* type, Message* msg = nullptr) {
    system->post_message(type, "game_connection", 0, msg, "observer", 0);
    frame();
  }
  size_t count_of(const char* type) {
    return static_cast<size_t>(std::count_if(observer().seen.begin(), observer().seen.end(),
                                             [&](const Message& m) { return m.is_type(type); }));
  }

  ManualClock clock;
  RecordingLogger logger;
  CentralTimer timer;
  ConnectionManager connection_manager;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
};

TEST_F(ConnectionEntityTest, ListenersRegisterOnceAndUnknownOnesUnregisterNothing) {
  auto* init = new Message;
  init->set_pointer_var("connection_manager", &connection_manager);
  manager->initialize_entity("game_connection", 0, "connection_entity", init);
  frame();
  auto* entity = static_cast<ConnectionEntity*>(manager->get_entity("game_connection", 0));
  ASSERT_NE(entity, nullptr);
  post("register_for_connection_updates");
  post("register_for_connection_updates");
  EXPECT_EQ(entity->get_listener_count(), 1u);
  system->post_message("unregister_for_connection_updates", "game_connection", 0, nullptr,
                       "stranger", 4);
  frame();
  EXPECT_EQ(entity->get_listener_count(), 1u);
  post("disconnect");
  EXPECT_EQ(count_of("connection_update"), 1u);
  post("unregister_for_connection_updates");
  EXPECT_EQ(entity->get_listener_count(), 0u);

  // Not connected: the round trip answers at once with zeros.
  post("ping_server");
  ASSERT_EQ(count_of("pong"), 1u);
  const Message& pong = observer().seen.back();
  EXPECT_EQ(pong.get_int_var("ping"), 0);
  EXPECT_EQ(pong.get_int_var("icmp_ping"), 0);
  EXPECT_FALSE(pong.get_bool_var("connected"));

  // Unknown ids and answers without a time are ignored.
  auto* stray = new Message;
  stray->set_int_var("ping_id", 12);
  stray->set_int_var("time", 1);
  post("server_pong", stray);
  auto* untimed = new Message;
  untimed->set_int_var("ping_id", 0);
  post("server_pong", untimed);
  EXPECT_EQ(count_of("pong"), 1u);

  post("get_tcp_msg_client_ptr");
  ASSERT_EQ(count_of("set_connection_ptr"), 1u);
  EXPECT_EQ(observer().seen.back().get_pointer_var("connection_ptr"), &connection_manager);
}

TEST_F(ConnectionEntityTest, WithoutAConnectionManagerItLogsAndNeverConnects) {
  manager->initialize_entity("game_connection", 0, "connection_entity", nullptr);
  frame();
  auto* entity = static_cast<ConnectionEntity*>(manager->get_entity("game_connection", 0));
  ASSERT_NE(entity, nullptr);
  bool said = false;
  for (const auto& call : logger.take()) {
    if (call.message ==
            std::string(log_color_codes[Logger::LIGHT_RED]) + "Missing connection manager!" &&
        call.level == Logger::INFO && call.module == "ConnectionEntity") {
      said = true;
    }
  }
  EXPECT_TRUE(said);
  auto* msg = new Message;
  msg->set_str_var("host", "127.0.0.1");
  msg->set_int_var("tcp_port", 1);
  post("connect_to_server", msg);
  EXPECT_FALSE(entity->is_active());
  EXPECT_EQ(connection_manager.get_tcp_client(), nullptr);
}

TEST_F(ConnectionEntityTest, KillingTheEntityReportsTheEndAndResetsTheManager) {
  auto* init = new Message;
  init->set_pointer_var("connection_manager", &connection_manager);
  manager->initialize_entity("game_connection", 0, "connection_entity", init);
  frame();
  post("register_for_connection_updates");
  connection_manager.set_ready(true);
  connection_manager.scramble_outgoing = true;
  connection_manager.connection_id = 5;
  manager->kill_entity("game_connection", 0);
  frame();
  ASSERT_EQ(count_of("connection_update"), 1u);
  EXPECT_EQ(observer().seen.back().get_int_var("is_connected"), 0);
  EXPECT_FALSE(connection_manager.is_ready());
  EXPECT_FALSE(connection_manager.scramble_outgoing);
  EXPECT_EQ(connection_manager.connection_id, 0);
  // Nothing of the manager calls back into the gone entity.
  EXPECT_TRUE(connection_manager.signal_message.empty());
  EXPECT_TRUE(connection_manager.signal_protocol_data.empty());
}

// A message for another entity that reaches the connection entity goes on
// with its sender, and a server message stays marked as one.
TEST_F(ConnectionEntityTest, TheDefaultHandlingPassesMessagesOnWithTheirOrigin) {
  auto* init = new Message;
  init->set_pointer_var("connection_manager", &connection_manager);
  manager->initialize_entity("game_connection", 0, "connection_entity", init);
  frame();
  auto* entity = static_cast<ConnectionEntity*>(manager->get_entity("game_connection", 0));
  ASSERT_NE(entity, nullptr);
  std::vector<std::string> hooked;
  entity->set_message_hook([&](Message* msg) { hooked.emplace_back(msg->get_type()); });
  for (const bool from_server : {true, false}) {
    auto* msg = new Message;
    msg->set_type("chat_line");
    msg->set_sender("game_core", 5);
    msg->set_recipient("observer", 0);
    msg->set_from_network(from_server);
    msg->life = 1;
    if (!entity->input_message(msg)) Message::destroy(msg);
    frame();
    ASSERT_FALSE(observer().seen.empty());
    const Message& seen = observer().seen.back();
    EXPECT_TRUE(seen.is_type("chat_line"));
    EXPECT_EQ(seen.get_sender(), EntityInfo("game_core", 5));
    EXPECT_EQ(seen.is_from_network(), from_server);
  }
  EXPECT_EQ(hooked, (std::vector<std::string>{"chat_line", "chat_line"}));
}

// A server may not point the client elsewhere nor learn a native address.
TEST_F(ConnectionEntityTest, ConnectAndPointerRequestsFromTheNetworkAreRefused) {
  auto* init = new Message;
  init->set_pointer_var("connection_manager", &connection_manager);
  manager->initialize_entity("game_connection", 0, "connection_entity", init);
  frame();
  auto* entity = static_cast<ConnectionEntity*>(manager->get_entity("game_connection", 0));
  ASSERT_NE(entity, nullptr);
  for (const char* type : {"connect_to_server", "get_tcp_msg_client_ptr"}) {
    auto* msg = new Message;
    msg->set_str_var("host", "127.0.0.1");
    msg->set_int_var("tcp_port", 1);
    msg->set_from_network(true);
    post(type, msg);
  }
  EXPECT_FALSE(entity->is_active());
  EXPECT_EQ(connection_manager.get_tcp_client(), nullptr);
  EXPECT_EQ(count_of("set_connection_ptr"), 0u);
  int refusals = 0;
  for (const auto& call : logger.take()) {
    if (call.message.find("from the network") != std::string::npos) ++refusals;
  }
  EXPECT_EQ(refusals, 2);
}

}  // namespace
