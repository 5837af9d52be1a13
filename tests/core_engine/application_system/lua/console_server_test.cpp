// The console's server commands over a real login and game session with the
// loopback servers: a backslash line reaches the server through a player
// client entity, and a server's attempt to run a console command is refused.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/application_system/lua/console.h"
#include "core_engine/entity_system/connection_entity.h"
#include "core_engine/entity_system/connection_manager_base.h"
#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/network/network_core.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/platform/mutex.h"
#include "game_engine/core/connection_manager.h"
#include "tests/support/loopback_game_server.h"
#include "tests/support/loopback_login_server.h"
#include "tests/support/quiet_global_vars.h"
#include "tests/support/recording_logger.h"

namespace {

using DDS = DynamicDataStruct;
using Login = LoopbackLoginServer;
using namespace std::chrono_literals;

// SetUp builds the protocol of this name and the loopback game server is given the same name, so
// both sides work from one set of sections and fields.
const char* const kServerProtocol = "console_server";

// Keeps the connection updates it is sent.
class Observer : public Entity {
 public:
  // Nothing clears the flag, so it tells that a connection was made at some time, not that it
  // still stands.
  bool process_message(Message* msg) override {
    if (msg->is_type("connection_update") && msg->get_int_var("is_connected") == 1)
      connected = true;
    return true;
  }
  bool connected = false;
};

// Stands in for the player client: console commands go on to the server
// over the game connection.
class ForwardingPlayerClient : public Entity {
 public:
  bool process_message(Message* msg) override {
    if (!msg->is_type("console_run_command")) return true;
    // Looked up anew for each command. A null entity or one of another type gives null, and the
    // command is then dropped without an error.
    auto* connection = dynamic_cast<ConnectionEntity*>(
        EntityManager::get_instance()->get_entity("game_connection", 0));
    ConnectionManagerBase* manager =
        connection != nullptr ? connection->get_connection_manager() : nullptr;
    if (manager == nullptr) return true;
    // The optional allows the lock to be taken only when the manager has one, yet holds it to the
    // end of the function, so that it covers the send.
    std::optional<MutexLock> hold;
    if (Mutex* lock = manager->get_owner_lock()) hold.emplace(*lock);
    // Only the copy gets a new recipient; the message being processed keeps its own. The copy
    // carries the sender along, which the test checks later.
    Message copy(*msg);
    copy.set_recipient("player_connection", 0);
    manager->send_message(copy);
    return true;
  }
};

// Wires a console, an observer and a forwarding player client to one entity system that moves only
// when frame() is called. log_in must come before anything that needs the server.
class ConsoleServerThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    ASSERT_NE(Protocol::create("default", false), nullptr);
    Protocol* server = Protocol::create(kServerProtocol, false);
    ASSERT_NE(server, nullptr);
    // execute_command is declared although the console refuses it: it has to be able to cross the
    // network for the refusal to be tested.
    for (const char* section : {"console_run_command", "execute_command", "print"}) {
      server->register_section(section, -1);
    }
    server->add_field("console_run_command", "command", DDS::T_STRING);
    server->add_field("execute_command", "command", DDS::T_STRING);
    server->add_field("print", "message", DDS::T_STRING);
    connection_manager = std::make_unique<ConnectionManager>();
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->register_entity_type("connection_entity", &ConnectionEntity::create);
    manager->register_entity_type("observer", [] { return std::make_unique<Observer>(); });
    manager->register_entity_type("player_client",
                                  [] { return std::make_unique<ForwardingPlayerClient>(); });
    manager->initialize_entity("observer", 0, "observer", nullptr);
    manager->initialize_entity("player_client", 0, "player_client", nullptr);
    auto* init = new Message;
    // The connection entity gets a plain pointer, so the fixture keeps ownership and must keep the
    // manager alive longer than the entity.
    init->set_pointer_var("connection_manager", connection_manager.get());
    manager->initialize_entity("game_connection", 0, "connection_entity", init);
    frame();
    // Posted, not called directly, so the frame after it gives the system a turn to deliver the
    // registration before a login starts.
    system->post_message("register_for_connection_updates", "game_connection", 0, nullptr,
                         "observer", 0);
    frame();

    info = console_application_info();
    std::unique_ptr<Entity> made = info->factory();
    auto* made_console = dynamic_cast<Console*>(made.get());
    ASSERT_NE(made_console, nullptr);
    made_console->set_screen(&screen);
    // The unique_ptr gives up the console here and will not delete it; the pointer fetched below
    // is only borrowed.
    ASSERT_TRUE(manager->create_entity("console", 0, made.release()));
    frame();
    console = dynamic_cast<Console*>(manager->get_entity("console", 0));
    ASSERT_NE(console, nullptr);
  }
  // The system goes first because its entities were given plain pointers to the connection manager
  // and the screen. Left to member destruction, the screen would go before the system, as it is
  // declared later.
  void TearDown() override {
    system.reset();
    connection_manager.reset();
    Protocol::destroy_all();
  }

  void frame() {
    timer.update();
    system->update();
  }
  // Waits in real time, as nothing here moves the manual clock. Each pass runs a frame before
  // asking the condition, so the condition sees the newest state; after ten seconds the result is
  // false.
  bool run_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // A whole login of game_connection:0 through both servers, then the
  // server's dictionary.
  std::unique_ptr<LoopbackLoginServer> log_in(LoopbackGameServer& game) {
    // Byte i holds i, so every run uses the same session, which the login server gives out along
    // with the game server's port.
    Login::Session session{};
    for (size_t i = 0; i < session.size(); ++i) session[i] = static_cast<uint8_t>(i);
    auto login = std::make_unique<LoopbackLoginServer>(std::vector<Login::Step>{
        Login::read_request(), Login::first_answer(0), Login::redirect(game.port(), session)});
    auto* msg = new Message;
    msg->set_str_var("host", "127.0.0.1");
    msg->set_int_var("tcp_port", login->port());
    msg->set_str_var("username", "hero");
    msg->set_str_var("password", "s3cret");
    system->post_message("connect_to_server", "game_connection", 0, msg, "observer", 0);
    frame();
    // No frames run during this wait, so reaching the session must not depend on them. The
    // connected update is a message to an entity and does need frames, hence run_until below.
    EXPECT_TRUE(game.wait_for_session());
    auto* observer = static_cast<Observer*>(manager->get_entity("observer", 0));
    EXPECT_TRUE(run_until([&] { return observer->connected; }));
    EXPECT_TRUE(game.send_protocol_data());
    // Returned so that the caller decides how long the login server lives.
    return login;
  }

  bool logged_containing(const std::string& text) {
    // Held for the whole scan, since another thread may be adding a call.
    std::lock_guard<std::mutex> hold(logger.calls_mutex);
    for (const auto& call : logger.calls) {
      if (call.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Members are built from top to bottom and destroyed in reverse, so the clock, logger, timer and
  // network core exist before anything SetUp makes and outlast it.
  ManualClock clock;
  RecordingLogger logger;
  CentralTimer timer;
  NetworkCore core{1, true};
  std::unique_ptr<QuietGlobalVars> vars;
  std::unique_ptr<ConnectionManager> connection_manager;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
  std::unique_ptr<ApplicationInfo> info;
  Screen screen;
  Console* console = nullptr;
};

TEST_F(ConsoleServerThreads, ABackslashLineReachesTheServerAndTheServerCannotRunCommands) {
  LoopbackGameServer game(kServerProtocol);
  auto login = log_in(game);

  // The literal holds a single backslash. It marks the line for the server and is stripped on the
  // way, so "say hi" arrives.
  EXPECT_TRUE(console->execute("\\say hi"));
  std::unique_ptr<Message> sent;
  // Each pass runs a frame and then waits one millisecond for the message, so the client side
  // keeps moving while the server side is watched.
  ASSERT_TRUE(run_until([&] {
    sent = game.wait_for_message("console_run_command", 1ms);
    return sent != nullptr;
  }));
  EXPECT_EQ(sent->get_str_var("command"), "say hi");
  EXPECT_EQ(sent->get_str_var(Console::kServerCommandKey), "console_run_command");
  EXPECT_STREQ(sent->get_sender_name(), "console");

  // The server may print on the console, not run lines in it.
  lua_State* L = console->get_current_state();
  // Counts the commands that reach Lua, so the test can tell that a refused one is stopped before
  // the script handler as well.
  ASSERT_EQ(luaL_dostring(L, R"lua(
    lua_handled = 0
    message_handlers.execute_command = function() lua_handled = lua_handled + 1 end
  )lua"),
            0);
  Message command;
  command.set_type("execute_command");
  command.set_sender("game_core", 0);
  command.set_recipient("console", 0);
  // If run, this would set a Lua global, so a nil global afterwards shows that it was not. The
  // local command below has the same form and does set its global.
  command.set_str_var("command", "/from_server = 1 + 1");
  ASSERT_TRUE(game.send(command));
  Message print;
  print.set_type("print");
  print.set_sender("game_core", 0);
  print.set_recipient("console", 0);
  print.set_str_var("message", "from the server");
  ASSERT_TRUE(game.send(print));
  StringListColor& output = console->get_view()->get_output();
  // The print was sent after the command on the same connection, so its arrival shows that the
  // command had its turn. Without this wait the checks below could pass merely because nothing had
  // arrived yet.
  ASSERT_TRUE(run_until([&] { return output.get_item_count() > 0; }));
  EXPECT_EQ(output.get_item_text(output.get_item_count() - 1), "from the server");
  EXPECT_TRUE(logged_containing("Refused execute_command from the network"));
  lua_getglobal(L, "from_server");
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_getglobal(L, "lua_handled");
  EXPECT_EQ(lua_tointeger(L, -1), 0);
  lua_pop(L, 2);
  // A local sender still may.
  auto* local = new Message;
  local->set_str_var("command", "/from_here = 1 + 1");
  system->post_message("execute_command", "console", 0, local, "observer", 0);
  // One frame is enough, as this message crosses no network.
  frame();
  lua_getglobal(L, "from_here");
  EXPECT_EQ(lua_tointeger(L, -1), 2);
  lua_getglobal(L, "lua_handled");
  // The same handler now counts one, which shows that the sender's origin made the difference and
  // that the handler was working all along.
  EXPECT_EQ(lua_tointeger(L, -1), 1);
  lua_pop(L, 2);
}

}  // namespace
