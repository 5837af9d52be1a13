/*
 * Drives a player connection inside an entity system whose other members are mostly probes that
 * keep copies of what they receive. One fixture logs it in to loopback login and game servers, so
 * messages cross a real connection; the other puts a probe in place of the game connection and
 * plays its answers by hand. A networked test adds the player connection, logs in, sends or posts,
 * and then waits before it looks, since messages are handled in later frames. The waiting helpers
 * send a numbered marker behind the earlier messages, so a check that nothing happened is made
 * only after it could have happened.
 */
#include "games/orvane_online/lib/client/player_connection/player_connection.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "tests/support/sanitizer_build.h"
#if defined(ORV_TEST_ASAN)
// AddressSanitizer's: empties its quarantine of freed blocks and gives the
// memory back to the system.
extern "C" void __sanitizer_purge_allocator();
#endif

#include "core_engine/entity_system/connection_entity.h"
#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/network/network_core.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "game_engine/core/client_global_vars.h"
#include "game_engine/core/connection_manager.h"
#include "tests/support/fake_steamworks/fake_steamworks.h"
#include "tests/support/fake_steamworks/fake_steamworks_paths.h"
#include "tests/support/game_dictionary.h"
#include "tests/support/loopback_game_server.h"
#include "tests/support/loopback_login_server.h"
#include "tests/support/recording_logger.h"

namespace {

using DDS = DynamicDataStruct;
using Login = LoopbackLoginServer;
using namespace std::chrono_literals;

const char* const kServerProtocol = "loopback_game";
const char* const kModule = "Player Connection";

// Keeps a copy of every message it is given.
class Probe : public Entity {
 public:
  bool process_message(Message* msg) override {
    seen.emplace_back(*msg);
    return true;
  }
  std::vector<Message> seen;
};

// Reports success without writing, so variables changed by a test stay in memory.
class QuietClientVars : public ClientGlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

Message from_server(const char* type) {
  Message m;
  m.set_type(type);
  m.set_sender("player", 0);
  m.set_recipient("player_connection", 0);
  return m;
}

// The owner is a parameter so that a test can have the server name an entity other than game_app.
Message start_game(int32_t player_id, const char* owner = "game_app") {
  Message m = from_server("start_game");
  m.set_int_var(PlayerConnection::kPlayerObjectIdKey, player_id);
  m.set_int_var("user_id", 5);
  m.set_str_var("name", "Grimbold");
  m.set_str_var("owner_entity_name", owner);
  m.set_int_var("owner_entity_instance", 0);
  m.set_int_var("character_id", 31);
  return m;
}

// An empty or zero argument leaves its field out of the message. object_list({11}, {12}, 0) has
// both arrays and no events, object_list({}, {}, 13) has only a three-byte event stored under the
// key 13, and object_list({}, {}, 0) has no field at all.
Message object_list(std::vector<int32_t> created, std::vector<int32_t> removed, int32_t visual) {
  Message m = from_server("nearby_dynamic_object_list");
  if (!created.empty()) m.set_int_array_var("new_doid_list", &created);
  if (!removed.empty()) m.set_int_array_var("removed_doid_list", &removed);
  if (visual != 0) {
    DDS events;
    const uint8_t block[] = {1, 2, 3};
    events.set_data_var(visual, block, sizeof block);
    m.set_dynamic_data_struct_var("visual_event_list", &events);
  }
  return m;
}

// A real message system with the game connection (connection entity and
// the client's connection manager), the player connection and probes at
// the addresses it sends to, logged in to loopback servers speaking the
// game's dictionary.
class PlayerConnectionThreads : public ::testing::Test {
 protected:
  // Types are registered before any entity is made by their names, and a frame runs before the
  // game connection is looked up, because a new entity is there only after an update. The observer
  // registers for connection updates here, so log_in() can later wait for them.
  void SetUp() override {
    ASSERT_NE(Protocol::create("default", false), nullptr);
    // The loopback server member was given this name when the fixture was built, before the
    // protocol existed. The game's sections have to be in it before the server hands its
    // dictionary to the client.
    Protocol* server = Protocol::create(kServerProtocol, false);
    ASSERT_NE(server, nullptr);
    game_dictionary::add_game_sections(*server);
    connection_manager = std::make_unique<ConnectionManager>();
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->register_entity_type("connection_entity", &ConnectionEntity::create);
    manager->register_entity_type("player_connection", &PlayerConnection::create);
    manager->register_entity_type("probe", [] { return std::make_unique<Probe>(); });
    for (const char* name :
         {"observer", "game_core", "game_app", "player_client", "Info", "main_menu", "elsewhere"}) {
      manager->initialize_entity(name, 0, "probe", nullptr);
    }
    auto* init = new Message;
    init->set_pointer_var("connection_manager", connection_manager.get());
    manager->initialize_entity("game_connection", 0, "connection_entity", init);
    frame();
    connection = static_cast<ConnectionEntity*>(manager->get_entity("game_connection", 0));
    ASSERT_NE(connection, nullptr);
    system->post_message("register_for_connection_updates", "game_connection", 0, nullptr,
                         "observer", 0);
    frame();
  }
  // The order matters. The hook is static and may refer to a test's locals, so it goes first. The
  // entities hold the connection manager's address, so the system goes before the manager, and the
  // protocols go last, when no connection is left to use them.
  void TearDown() override {
    PlayerConnection::set_game_app_hook(nullptr);
    system.reset();
    connection_manager.reset();
    Protocol::destroy_all();
  }

  PlayerConnection* add_player_connection(bool exit_on_disconnect = true) {
    auto* init = new Message;
    init->set_int_var("game_connection_instance", 0);
    init->set_bool_var("exit_on_disconnect", exit_on_disconnect);
    manager->initialize_entity("player_connection", 0, "player_connection", init);
    frame();
    auto* player = static_cast<PlayerConnection*>(manager->get_entity("player_connection", 0));
    EXPECT_NE(player, nullptr);
    // The player connection gets the connection manager's pointer through messages, some frames
    // after it starts. Waiting here means that a test which logs in next has a player connection
    // that already knows its link.
    EXPECT_TRUE(run_until([&] { return player->get_connection_ptr() != nullptr; }));
    return player;
  }

  // Local messages move only when the test runs a frame, so a wait that merely sleeps would never
  // see them arrive.
  void frame() {
    timer.update();
    system->update();
  }

  // Measures the limit with the real steady clock, since the connection works in real time. A
  // frame runs before each look, so even a condition that is already true costs one frame. A
  // timeout only returns false: the caller has to assert on it.
  bool run_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      frame();
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // Null when the entity does not exist. The cast is unchecked, so the name must be that of a
  // probe, not of a real connection entity.
  Probe* probe(const char* name, int32_t instance = 0) {
    return static_cast<Probe*>(manager->get_entity(name, instance));
  }
  // Returns copies in arrival order, so they stay usable after the probe is cleared or killed. A
  // missing probe gives an empty list, the same as a probe that got nothing.
  std::vector<Message> seen_of(const char* name, const char* type, int32_t instance = 0) {
    std::vector<Message> out;
    if (Probe* p = probe(name, instance)) {
      for (const Message& m : p->seen) {
        if (m.is_type(type)) out.push_back(m);
      }
    }
    return out;
  }

  // Logs the game connection in and hands out the game's dictionary; the
  // player connection is told the link is up.
  void log_in() {
    // The login server plays a fixed script: read the request, answer with 0, then send the client
    // on to the game server's port.
    login = std::make_unique<LoopbackLoginServer>(std::vector<Login::Step>{
        Login::read_request(), Login::first_answer(0), Login::redirect(game.port(), {})});
    auto* msg = new Message;
    msg->set_str_var("host", "127.0.0.1");
    msg->set_int_var("tcp_port", login->port());
    msg->set_str_var("username", "hero");
    msg->set_str_var("password", "s3cret");
    system->post_message("connect_to_server", "game_connection", 0, msg, "observer", 0);
    ASSERT_TRUE(run_until([&] { return game.wait_for_session(1ms); }));
    // Any earlier update with is_connected 1 would satisfy this at once, so a test that logs in
    // more than once has to clear the observer first.
    ASSERT_TRUE(run_until([&] {
      for (const Message& m : seen_of("observer", "connection_update")) {
        if (m.get_int_var("is_connected") == 1) return true;
      }
      return false;
    }));
    ASSERT_TRUE(game.send_protocol_data());
    // The connection's thread makes it ready under the owner lock.
    ASSERT_TRUE(run_until([&] {
      MutexLock hold(*connection_manager->get_owner_lock());
      return connection_manager->is_ready();
    }));
  }

  void send(const Message& m) { ASSERT_TRUE(game.send(m)); }

  // Every server message sent so far has been handled, and what it sent
  // locally has arrived: "Info" gets a status sent after them.
  void sync() {
    Message status = from_server("server_status");
    // The number makes each text unique: the second call waits for "sync 2", and the "sync 1"
    // still in the probe's list cannot end it early.
    const std::string text = "sync " + std::to_string(++syncs);
    status.set_str_var("text", text.c_str());
    send(status);
    ASSERT_TRUE(run_until([&] {
      const std::vector<Message> seen = seen_of("Info", "server_status");
      return !seen.empty() && seen.back().get_str_var("text") == text;
    }));
  }

  // A message of a local entity to the player connection.
  void post_local(const char* type, Message* msg = nullptr, const char* from = "main_menu") {
    // The message is handed over to the system; callers allocate it and do not delete it.
    system->post_message(type, "player_connection", 0, msg, from, 0);
  }

  // The next message of that type the server received; null after ten
  // seconds.
  std::unique_ptr<Message> at_server(const char* type) {
    // Frames run between the short waits, because a local message leaves for the server only when
    // the player connection handles it. A message returned here is taken from the server's list,
    // so a second call for the same type waits for the next one.
    std::unique_ptr<Message> found;
    run_until([&] {
      found = game.wait_for_message(type, 1ms);
      return found != nullptr;
    });
    return found;
  }

  // Every local message posted so far has reached the server or been
  // dropped: the server gets one posted after them.
  void sync_to_server() {
    auto* marker = new Message;
    // The counter is shared with sync(), so no two markers of a test have the same number.
    marker->set_int_var("alt", ++syncs);
    post_local("ping", marker);
    const std::unique_ptr<Message> ping = at_server("ping");
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(ping->get_int_var("alt"), syncs);
  }

  // Counts log calls that contain the text, not how often it occurs in one call. A level of -1
  // accepts every level. The lock is held because the connection's thread may log while the test
  // reads.
  size_t logged(const std::string& text, int level = -1) {
    std::lock_guard<std::mutex> hold(logger.calls_mutex);
    size_t count = 0;
    for (const auto& call : logger.calls) {
      if (call.message.find(text) != std::string::npos && (level < 0 || call.level == level)) {
        ++count;
      }
    }
    return count;
  }

  // Members are destroyed in reverse order, so the clock, logger and timer outlive the servers,
  // the connection manager and the entity system that are declared after them.
  ManualClock clock;
  RecordingLogger logger;
  CentralTimer timer;
  NetworkCore core{1, true};
  QuietClientVars vars;
  LoopbackGameServer game{kServerProtocol};
  std::unique_ptr<LoopbackLoginServer> login;
  std::unique_ptr<ConnectionManager> connection_manager;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
  ConnectionEntity* connection = nullptr;
  int32_t syncs = 0;
};

// Three lists come before start_game and all three are held, the empty one too. They later make
// two, one and no messages for the game core, and the list sent after start_game makes one more,
// which gives the four expected.
TEST_F(PlayerConnectionThreads, ObjectListsWaitForStartGameThenReachTheGameCoreInArrivalOrder) {
  PlayerConnection* player = add_player_connection();
  log_in();
  send(object_list({11}, {12}, 0));
  send(object_list({}, {}, 13));
  send(object_list({}, {}, 0));
  sync();
  EXPECT_EQ(player->get_held_object_list_count(), 3u);
  // Only start_game releases the lists: until then the game core gets nothing, not even the first
  // of them.
  EXPECT_TRUE(probe("game_core")->seen.empty());

  send(start_game(77));
  send(object_list({21}, {}, 0));
  sync();

  struct Want {
    std::string type;
    std::string field;
    int32_t first;
  };
  const std::vector<Want> wants = {{"create_dynamic_objects", "new_doid_list", 11},
                                   {"destroy_dynamic_objects", "removed_doid_list", 12},
                                   {"visual_event_list", "", 13},
                                   {"create_dynamic_objects", "new_doid_list", 21}};
  const std::vector<Message>& core_seen = probe("game_core")->seen;
  ASSERT_EQ(core_seen.size(), wants.size());
  for (size_t i = 0; i < wants.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(core_seen[i].is_type(wants[i].type.c_str()));
    // Posted as the player connection's own, which the game core accepts.
    EXPECT_FALSE(core_seen[i].is_from_network());
    EXPECT_STREQ(core_seen[i].get_sender_name(), "player_connection");
    if (wants[i].field.empty()) {
      // The event block stays under the key the server used, 13, with its three bytes.
      EXPECT_EQ(core_seen[i].get_dynamic_data_struct_var("visual_event_list").get_data_var_size(13),
                3);
    } else {
      EXPECT_EQ(core_seen[i].get_int_array_var(wants[i].field.c_str()).at(0), wants[i].first);
    }
  }
  EXPECT_EQ(player->get_held_object_list_count(), 0u);
  EXPECT_EQ(player->get_player_object_id(), 77);
  EXPECT_EQ(player->get_user_id(), 5);

  const std::vector<Message> established = seen_of("game_app", "connection_established");
  ASSERT_EQ(established.size(), 1u);
  EXPECT_EQ(established[0].get_int_var(PlayerConnection::kPlayerObjectIdKey), 77);
  EXPECT_EQ(established[0].get_str_var("name"), "Grimbold");
  // The start data travels on as a record inside the message, with the player's object id both in
  // it and at the top level.
  const DDS& data = established[0].get_dynamic_data_struct_var("start_game_data");
  EXPECT_EQ(data.get_int_var("character_id"), 31);
  EXPECT_EQ(data.get_int_var(PlayerConnection::kPlayerObjectIdKey), 77);

  // The server does not choose who builds the game core.
  send(start_game(77, "elsewhere"));
  sync();
  EXPECT_TRUE(probe("elsewhere")->seen.empty());
  // Still one: the second start_game is not redirected to game_app, it is dropped with a warning.
  EXPECT_EQ(seen_of("game_app", "connection_established").size(), 1u);
  EXPECT_EQ(logged("connection_established goes only to game_app", Logger::WARNING), 1u);
}

TEST_F(PlayerConnectionThreads, PositionsFromTheServerGoToTheGameCoreAndThePlayersToTheServer) {
  add_player_connection();
  log_in();
  Message server_position = from_server("update_abs_pos");
  // The block is passed on whole under its own name; only its four-byte size is checked.
  const uint8_t block[] = {4, 7, 0, 0};
  server_position.set_data_var("position_data", block, sizeof block);
  send(server_position);
  ASSERT_TRUE(run_until([&] { return !seen_of("game_core", "global_position_update").empty(); }));
  EXPECT_EQ(seen_of("game_core", "global_position_update")[0].get_data_var_size("position_data"),
            4);

  auto* own = new Message;
  DDS record;
  std::vector<float> location{12.5f, 3.0f, -40.0f, 0.0f, 1.0f, 0.0f, 2.5f, 0.0f, 0.0f};
  record.set_float_array_var("location_info", &location);
  record.set_int_var("elapsed", 16);
  record.set_int_var("sequence", 3);
  record.set_int_var("flags", 1);
  own->set_dynamic_data_struct_var("msgdata", &record);
  post_local("update_abs_pos", own, "player_client");
  const std::unique_ptr<Message> written = at_server("update_abs_pos");
  ASSERT_NE(written, nullptr);
  // The first the server gets is the player's own, packed: its own block
  // never came back.
  EXPECT_FALSE(written->is_var("position_data"));
  ASSERT_EQ(written->get_data_var_size("msgdata"), 32);
  float x = 0.0f;
  // The first float of location_info, 12.5, sits at byte 8 of the 32-byte block. It is copied out
  // because a byte offset into a block promises no alignment for a float.
  std::memcpy(&x, static_cast<const uint8_t*>(written->get_data_var("msgdata")) + 8, sizeof x);
  EXPECT_EQ(x, 12.5f);
  // The message keeps the names of its local sender and recipient on its way to the server.
  EXPECT_STREQ(written->get_sender_name(), "player_client");
  EXPECT_STREQ(written->get_recipient_name(), "player_connection");

  // After a restart notice the next message to pass is not written, the
  // one after it is.
  post_local("restarting_client");
  post_local("exit_game");
  auto* selected = new Message;
  selected->set_int_var("character_id", 9);
  post_local("player_character_selected", selected);
  const std::unique_ptr<Message> selection = at_server("player_character_selected");
  ASSERT_NE(selection, nullptr);
  EXPECT_EQ(selection->get_int_var("character_id"), 9);
  // The selection was posted after exit_game and has arrived, so exit_game would be here by now
  // had it been written. The same holds for a second position.
  EXPECT_EQ(game.wait_for_message("exit_game", 1ms), nullptr);
  EXPECT_EQ(game.wait_for_message("update_abs_pos", 1ms), nullptr);
}

TEST_F(PlayerConnectionThreads, AWorldChangeKillsTheGameCoreAndReplaysTheSelection) {
  SteamworksLibrary::get_instance().set_path_override(fake_steamworks_path());
  FakeSteamworks fake(fake_steamworks_path());
  ASSERT_TRUE(fake.is_loaded());
  // The server gets this number as eight bytes, lowest first: C3 B2 A1 00 01 00 10 01, as in the
  // array below.
  fake.set_user_id(0x0110000100A1B2C3ull);
  std::vector<std::string> hooked;
  PlayerConnection::set_game_app_hook([&](Entity& app) { hooked.emplace_back(app.get_name()); });
  PlayerConnection* player = add_player_connection();
  log_in();

  auto* selected = new Message;
  selected->set_int_var("character_id", 3);
  post_local("player_character_selected", selected);
  const uint8_t steam_id[] = {0xC3, 0xB2, 0xA1, 0x00, 0x01, 0x00, 0x10, 0x01};
  // Used for both the first selection and its replay, so the replay has to carry the same
  // character, the Steam id again and the original sender, main_menu, rather than the player
  // connection.
  auto check_selection = [&](const Message& m) {
    EXPECT_EQ(m.get_int_var("character_id"), 3);
    EXPECT_STREQ(m.get_sender_name(), "main_menu");
    ASSERT_EQ(m.get_data_var_size("steam_id"), 8);
    EXPECT_EQ(std::memcmp(m.get_data_var("steam_id"), steam_id, 8), 0);
  };
  std::unique_ptr<Message> first = at_server("player_character_selected");
  ASSERT_NE(first, nullptr);
  check_selection(*first);
  send(start_game(77));

  // The player connection starts in instance 0, so a change to 0 is no change: the game core lives
  // on and the hook is not called.
  Message same = from_server("change_world_instance");
  same.set_int_var("world_instance", 0);
  send(same);
  sync();
  EXPECT_NE(manager->get_entity("game_core", 0), nullptr);
  EXPECT_TRUE(hooked.empty());

  Message moved = from_server("change_world_instance");
  moved.set_int_var("world_instance", 4);
  send(moved);
  // Waiting for the replay first makes the next checks sound: by then the game core is gone and
  // the hook has run once, with game_app.
  const std::unique_ptr<Message> replayed = at_server("player_character_selected");
  ASSERT_NE(replayed, nullptr);
  check_selection(*replayed);
  EXPECT_EQ(manager->get_entity("game_core", 0), nullptr);
  EXPECT_EQ(hooked, std::vector<std::string>{"game_app"});
  EXPECT_EQ(player->get_world_instance(), 4);

  // Without a game core only the instance is kept.
  Message again = from_server("change_world_instance");
  again.set_int_var("world_instance", 6);
  send(again);
  sync();
  // Two markers are needed. The first shows that the change was handled, the second that anything
  // it might have posted has reached the server, so a missing selection means none was replayed.
  sync_to_server();
  EXPECT_EQ(player->get_world_instance(), 6);
  EXPECT_EQ(game.wait_for_message("player_character_selected", 1ms), nullptr);
  EXPECT_EQ(hooked.size(), 1u);

  SteamworksLibrary::get_instance().set_path_override("");
}

// In the rows with a player, an exit is wanted only when exit_on_disconnect is set and no restart
// is under way: true and false give true, true and true give false. The row without a player never
// reads want_exit.
struct DisconnectRow {
  bool exit_on_disconnect;
  bool restarting;
  bool with_player;
  bool want_exit;
};

TEST_F(PlayerConnectionThreads, AClosedServerTellsThePlayerOnceWhatTheDisconnectionMeans) {
  const std::vector<DisconnectRow> rows = {{true, false, true, true},
                                           {true, true, true, false},
                                           {false, false, true, false},
                                           {true, false, false, false}};
  for (size_t row = 0; row < rows.size(); ++row) {
    const DisconnectRow& r = rows[row];
    SCOPED_TRACE(row);
    // Nothing creates the player client again, so the row without it has to be the last.
    if (!r.with_player) manager->kill_entity("player_client", 0);
    // Updates of the row before would end both waits at once: the 1 in log_in() and the 0 after
    // the server closes.
    probe("observer")->seen.clear();
    add_player_connection(r.exit_on_disconnect);
    if (r.restarting) post_local("restarting_client");
    log_in();
    send(start_game(77));
    sync();
    // The player connection is the one listener, and killing it at the end of the row has to bring
    // the count back to 0, or the manager would keep a listener that no longer exists.
    EXPECT_EQ(connection_manager->get_disconnect_listener_count(), 1u);

    game.close_client();
    // The connection entity's own notice still reaches its listeners.
    ASSERT_TRUE(run_until([&] {
      for (const Message& m : seen_of("observer", "connection_update")) {
        if (m.get_int_var("is_connected") == 0) return true;
      }
      return false;
    }));
    if (r.with_player) {
      ASSERT_TRUE(run_until([&] { return !seen_of("player_client", "disconnected").empty(); }));
      // A local message through the player connection, after the notice.
      post_local("correct_movement");
      ASSERT_TRUE(run_until([&] { return !seen_of("player_client", "correct_movement").empty(); }));
      const std::vector<Message> notices = seen_of("player_client", "disconnected");
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_EQ(notices[0].get_bool_var("exit_on_disconnect"), r.want_exit);
      EXPECT_EQ(notices[0].get_bool_var("restarting_client"), r.restarting);
      probe("player_client")->seen.clear();
    } else {
      // With no player client there is no message to wait for, so a fixed number of frames lets
      // the notice go to an entity that does not exist.
      for (int i = 0; i < 5; ++i) frame();
      EXPECT_EQ(manager->get_entity("player_client", 0), nullptr);
    }
    // The next row logs in through the same connection entity, which has to be inactive before it
    // can be asked to connect again.
    ASSERT_TRUE(run_until([&] { return !connection->is_active(); }));
    manager->kill_entity("player_connection", 0);
    frame();
    EXPECT_EQ(connection_manager->get_disconnect_listener_count(), 0u);
  }
}

TEST_F(PlayerConnectionThreads, ServerAndScriptMessagesHaveTheirEffects) {
  PlayerConnection* player = add_player_connection();
  log_in();
  send(start_game(77));
  // The clone's instance is the player's object id from start_game, 77; the clone messages are
  // sent to that instance.
  manager->initialize_entity("dynamic_object_client", 77, "probe", nullptr);
  sync();

  struct Row {
    std::string name;
    std::function<void()> act;
    std::function<void()> check;
  };
  auto time_of_day = [](float value) {
    Message m = from_server("set_time_of_day");
    m.set_float_var(PlayerConnection::kTimeOfDayKey, value);
    return m;
  };
  // The rows run in order and share state, so they cannot be moved freely. The first sends 30.5,
  // which wraps past 24 to 6.5, and the second expects that 6.5 to be still there. The clone must
  // be toggled before the row that kills it.
  const std::vector<Row> rows = {
      {"time of day", [&] { send(time_of_day(30.5f)); },
       [&] { EXPECT_FLOAT_EQ(vars.get_float_var("env_time_of_day"), 6.5f); }},
      {"time of day ignored",
       [&] {
         vars.set_int_var("dbg_ignore_server_time", 1);
         send(time_of_day(20.0f));
       },
       [&] {
         EXPECT_FLOAT_EQ(vars.get_float_var("env_time_of_day"), 6.5f);
         // Set back so that the variable does not change the meaning of later time messages.
         vars.set_int_var("dbg_ignore_server_time", 0);
       }},
      {"server status",
       [&] {
         Message m = from_server("server_status");
         m.set_int_var("players", 412);
         send(m);
       },
       [&] {
         bool found = false;
         // The markers of sync() are server_status messages too and land in the same probe, so the
         // row looks for the one that has the players field.
         for (const Message& m : seen_of("Info", "server_status")) {
           found = found || (m.is_var("players") && m.get_int_var("players") == 412);
         }
         EXPECT_TRUE(found);
       }},
      {"logger",
       [&] {
         // Emptied first, so that the check counts only what this row logs.
         logger.take();
         logger.channel_calls.clear();
         Message m = from_server("logger");
         m.set_str_var("text", "zone 4 restarts");
         m.set_str_var("user", "hero");
         m.set_str_var("section", "World Server");
         m.set_int_var("type", Logger::ERROR_MINOR);
         m.set_int_var("line_number", 88);
         m.set_str_var("source_filename", "world/zone.cpp");
         send(m);
       },
       [&] {
         std::vector<RecordingLogger::Call> lines;
         for (const auto& call : logger.take()) {
           if (call.module == "World Server") lines.push_back(call);
         }
         ASSERT_EQ(lines.size(), 1u);
         EXPECT_EQ(lines[0].message, "zone 4 restarts");
         EXPECT_EQ(lines[0].context, "hero");
         EXPECT_EQ(lines[0].level, Logger::ERROR_MINOR);
         EXPECT_EQ(lines[0].source, "world/zone.cpp");
         EXPECT_EQ(lines[0].line, 88);
         EXPECT_EQ(lines[0].channel, "server");
         // The channel is switched to "server" for the one line and then back. Without the second
         // call the client's own lines would go on landing in the server's channel.
         ASSERT_GE(logger.channel_calls.size(), 2u);
         EXPECT_EQ(logger.channel_calls[0], "server");
         EXPECT_EQ(logger.channel_calls[1], "default");
         EXPECT_EQ(logger.channel, "default");
       }},
      {"analyzer data",
       [&] {
         logger.take();
         send(from_server("analyzer_data"));
       },
       [&] {
         // The type is known and produces no log line: it is neither reported as unhandled nor
         // named.
         EXPECT_EQ(logged("Unhandled"), 0u);
         EXPECT_EQ(logged("analyzer_data"), 0u);
       }},
      {"toggle clone",
       [&] {
         post_local("toggle_clone");
         auto* with_mode = new Message;
         with_mode->set_int_var("mode", 1);
         post_local("toggle_clone", with_mode);
         post_local("toggle_clone_visibility");
       },
       [&] { EXPECT_EQ(seen_of("dynamic_object_client", "toggle_hide", 77).size(), 2u); }},
      {"kill clone", [&] { post_local("kill_clone"); },
       [&] { EXPECT_EQ(manager->get_entity("dynamic_object_client", 77), nullptr); }},
      {"unhandled",
       [&] {
         logger.take();
         Message m = from_server("unknown_server_notice");
         m.set_int_var("n", 1);
         m.set_str_var("note", "\x1b[2J");
         send(m);
       },
       [&] {
         EXPECT_EQ(logged("Unhandled message from server?\n", Logger::WARNING), 1u);
         // Its dump reaches the log without the server's control bytes.
         EXPECT_EQ(logged("\\x1b[2J"), 1u);
         EXPECT_EQ(logged("\x1b"), 0u);
       }},
      {"correct movement",
       [&] {
         Message m = from_server("correct_movement");
         m.set_int_var("sequence", 12);
         send(m);
       },
       [&] {
         const std::vector<Message> seen = seen_of("player_client", "correct_movement");
         ASSERT_EQ(seen.size(), 1u);
         EXPECT_EQ(seen[0].get_int_var("sequence"), 12);
       }},
      {"set world instance",
       [&] {
         Message m = from_server("set_world_instance");
         m.set_int_var("world_instance", 8);
         send(m);
       },
       [&] { EXPECT_EQ(player->get_world_instance(), 8); }},
      {"visual event",
       [&] {
         // A single event is handed on as a list with one entry: its two bytes are stored under
         // the object id, 40, in the same form the game core gets from object lists.
         Message m = from_server("visual_event");
         const uint8_t block[] = {9, 8};
         m.set_data_var("visual_event", block, sizeof block);
         m.set_int_var("doid", 40);
         send(m);
       },
       [&] {
         const std::vector<Message> seen = seen_of("game_core", "visual_event_list");
         ASSERT_EQ(seen.size(), 1u);
         EXPECT_EQ(seen[0].get_dynamic_data_struct_var("visual_event_list").get_data_var_size(40),
                   2);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.act();
    sync();
    // Local posts went after the server's messages: one more round.
    frame();
    frame();
    row.check();
  }
  // Nothing of the server's went back to it.
  sync_to_server();
  for (const char* type : {"server_status", "logger", "analyzer_data", "set_time_of_day",
                           "unknown_server_notice", "correct_movement", "visual_event"}) {
    // One millisecond is enough, because the marker posted after all the rows has already reached
    // the server.
    EXPECT_EQ(game.wait_for_message(type, 1ms), nullptr) << type;
  }
}

TEST_F(PlayerConnectionThreads, AHostileServerCanNeitherDriveNorFloodNorForgeThroughIt) {
  PlayerConnection* player = add_player_connection();
  log_in();
  // Held lists are bounded.
  logger.take();
  // With a limit of 1024 lists, 976 of the 2000 are dropped. As each list carries its own index,
  // the first one delivered has to be number 976.
  for (int i = 0; i < 2000; ++i) send(object_list({i}, {}, 0));
  sync();
  EXPECT_EQ(player->get_held_object_list_count(), PlayerConnection::kMaxHeldObjectLists);
  // One warning for the whole flood, not one for each list dropped.
  EXPECT_EQ(logged("object lists before start_game", Logger::WARNING), 1u);
  send(start_game(77));
  sync();
  const std::vector<Message> created = seen_of("game_core", "create_dynamic_objects");
  ASSERT_EQ(created.size(), PlayerConnection::kMaxHeldObjectLists);
  // The newest are kept.
  EXPECT_EQ(created.front().get_int_array_var("new_doid_list").at(0), 2000 - 1024);

  manager->initialize_entity("dynamic_object_client", 77, "probe", nullptr);

  // The scripts' control types, and the connection's own, from the server.
  logger.take();
  // The fields added below give the types values that would show if they were obeyed: is_connected
  // 5 would stop the keep-alive, and the pointer would replace the connection manager's address.
  for (const char* type :
       {"player_character_selected", "restarting_client", "toggle_clone", "toggle_clone_visibility",
        "kill_clone", "set_connection_ptr", "connection_update", "client_disconnected"}) {
    Message m = from_server(type);
    if (std::strcmp(type, "toggle_clone") == 0) m.set_int_var("mode", 1);
    if (std::strcmp(type, "connection_update") == 0) m.set_int_var("is_connected", 5);
    if (std::strcmp(type, "set_connection_ptr") == 0) {
      m.set_pointer_var("connection_ptr", reinterpret_cast<void*>(uintptr_t{0x5EED}));
    }
    send(m);
  }
  sync();
  for (const char* type :
       {"player_character_selected", "restarting_client", "toggle_clone", "toggle_clone_visibility",
        "kill_clone", "set_connection_ptr", "connection_update", "client_disconnected"}) {
    EXPECT_EQ(logged(std::string("Refused ") + type + " from the network", Logger::WARNING), 1u)
        << type;
  }
  EXPECT_FALSE(player->is_restarting());
  // The connection's own notice started it; the server's would stop it.
  EXPECT_TRUE(player->is_keep_alive_running());
  EXPECT_EQ(player->get_connection_ptr(), connection_manager.get());
  // Asserted before the probe is used, since the next line would otherwise go through a null
  // pointer.
  ASSERT_NE(manager->get_entity("dynamic_object_client", 77), nullptr);
  EXPECT_TRUE(probe("dynamic_object_client", 77)->seen.empty());
  // client_disconnected was refused, so the player is not told of a disconnection that did not
  // take place.
  EXPECT_TRUE(seen_of("player_client", "disconnected").empty());
  sync_to_server();
  EXPECT_EQ(game.wait_for_message("player_character_selected", 1ms), nullptr);

  // Log lines keep to the logger's levels and carry no control bytes.
  logger.take();
  Message crash = from_server("logger");
  crash.set_str_var("text", "level ninety-nine");
  // 99 lies beyond the logger's levels and is expected to come out as ERROR_CRASH.
  crash.set_int_var("type", 99);
  send(crash);
  Message escapes = from_server("logger");
  // Escape becomes the text \x1b and carriage return \x0d, while tab and newline stay as they are.
  // The section, user and source name get the same treatment, so each of them carries a control
  // byte as well.
  escapes.set_str_var("text", "\x1b[2Jcleared\rforged\tline\n");
  escapes.set_str_var("section", "Zone\x1b[31m");
  escapes.set_str_var("user", "a\x07");
  escapes.set_str_var("source_filename", "x\x7f.cpp");
  send(escapes);
  sync();
  std::vector<RecordingLogger::Call> lines;
  for (const auto& call : logger.take()) {
    // Only the server's lines count here; the client may log on other channels meanwhile.
    if (call.channel == "server") lines.push_back(call);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, Logger::ERROR_CRASH);
  EXPECT_EQ(lines[1].message, "\\x1b[2Jcleared\\x0dforged\tline\n");
  EXPECT_EQ(lines[1].module, "Zone\\x1b[31m");
  EXPECT_EQ(lines[1].context, "a\\x07");
  EXPECT_EQ(lines[1].source, "x\\x7f.cpp");

  // A time of day that is no number changes nothing. The wire cannot carry
  // one as a number: a local sender can.
  vars.set_float_var("env_time_of_day", 9.0f);
  for (float bad :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    auto* m = new Message;
    m->set_float_var(PlayerConnection::kTimeOfDayKey, bad);
    post_local("set_time_of_day", m);
  }
  frame();
  frame();
  EXPECT_FLOAT_EQ(vars.get_float_var("env_time_of_day"), 9.0f);
  // One line for each of the two values: infinity is refused in the same way as NaN.
  EXPECT_EQ(logged("set_time_of_day with a value that is not a number"), 2u);
}

// Resident memory once the sanitizer, where there is one, has let go of the
// blocks it keeps back after they are freed.
uint64_t settled_resident_memory() {
#if defined(ORV_TEST_ASAN)
  __sanitizer_purge_allocator();
#endif
  return get_resident_memory();
}

// Lists of a million equal numbers take a byte a number on the wire and
// four held: what is held before "start_game" is bounded in bytes too.
TEST_F(PlayerConnectionThreads, HeldObjectListsAreBoundedInBytes) {
  PlayerConnection* player = add_player_connection();
  log_in();
  // 200 lists stay far below the limit on their number, so only the limit in bytes can drop any.
  // Held in full they would take about 800 MB, at four million bytes for each array.
  constexpr int kLists = 200;
  const std::vector<int32_t> equal(1000000, 7);
  logger.take();
  sync();
  // Measured after a sync, so that the memory of logging in is already counted. ThreadSanitizer
  // builds leave out the comparison below, hence the attribute.
  [[maybe_unused]] const uint64_t before = settled_resident_memory();
  for (int i = 0; i < kLists; ++i) {
    Message list = from_server("nearby_dynamic_object_list");
    list.set_int_array_var("new_doid_list", &equal);
    // The list's index, kept in a second array, tells later which lists survived, since the large
    // arrays are all equal.
    const std::vector<int32_t> mark = {i};
    list.set_int_array_var("removed_doid_list", &mark);
    send(list);
    // A few at a time, so that what is in flight stays small.
    if (i % 4 == 3) sync();
  }
  sync();
  const uint64_t held_bytes = player->get_held_object_list_bytes();
  const size_t held = player->get_held_object_list_count();
  EXPECT_LE(held_bytes, PlayerConnection::kMaxHeldObjectListBytes);
  // The oldest lists are dropped whole, so the total can end below the limit by up to about one
  // list. That is a little under 4 MiB, and 5 MiB leaves room for it.
  EXPECT_GE(held_bytes, PlayerConnection::kMaxHeldObjectListBytes - (uint64_t{5} << 20));
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, size_t{kLists});
#if !defined(ORV_TEST_TSAN)
  // (ThreadSanitizer's shadow of every block freed stays resident.)
  const uint64_t after = settled_resident_memory();
  // The 64 MiB on top allow for what the process uses besides the held lists. The growth is
  // printed only on failure, when after is the larger, so the unsigned difference cannot wrap.
  EXPECT_LE(after, before + PlayerConnection::kMaxHeldObjectListBytes + (uint64_t{64} << 20))
      << "grew by " << (after - before) / (1 << 20) << " MiB";
#endif
  EXPECT_EQ(logged("bytes: the oldest are dropped", Logger::WARNING), 1u);

  send(start_game(77));
  sync();
  // The newest lists, in arrival order, each whole.
  const std::vector<Message> created = seen_of("game_core", "create_dynamic_objects");
  const std::vector<Message> destroyed = seen_of("game_core", "destroy_dynamic_objects");
  ASSERT_EQ(created.size(), held);
  ASSERT_EQ(destroyed.size(), held);
  for (size_t k = 0; k < held; ++k) {
    SCOPED_TRACE(k);
    // The survivors are the last ones sent. If 60 were held, the first would have index 140 and
    // the k-th after it 140 + k, up to 199.
    EXPECT_EQ(destroyed[k].get_int_array_var("removed_doid_list").at(0),
              kLists - static_cast<int32_t>(held) + static_cast<int32_t>(k));
    EXPECT_EQ(created[k].get_int_array_var("new_doid_list").size(), equal.size());
  }
  // Delivery takes the bytes off the count as well; otherwise lists held later would meet a limit
  // that is already used up.
  EXPECT_EQ(player->get_held_object_list_bytes(), 0u);
}

// Without the network: the entity's own start and its connection notices.
class PlayerConnectionTest : public ::testing::Test {
 protected:
  // Here the game connection is a probe that records requests and never answers, so each test
  // sends the replies itself and decides when they come.
  void SetUp() override {
    system = std::make_unique<EntitySystem>();
    manager = system->get_entity_manager();
    manager->register_entity_type("player_connection", &PlayerConnection::create);
    manager->register_entity_type("probe", [] { return std::make_unique<Probe>(); });
    manager->initialize_entity("game_connection", 0, "probe", nullptr);
    frame();
  }
  void frame() {
    timer.update();
    system->update();
  }
  Probe* connection_probe() {
    return static_cast<Probe*>(manager->get_entity("game_connection", 0));
  }

  RecordingLogger logger;
  CentralTimer timer;
  std::unique_ptr<EntitySystem> system;
  EntityManager* manager = nullptr;
};

TEST_F(PlayerConnectionTest, WithoutAnInitMessageItLogsAndRemovesItself) {
  // The entity manager hands an empty record for a missing one.
  manager->initialize_entity("player_connection", 0, "player_connection", nullptr);
  // Some frames are needed for the start to fail and for the removal it asks for to be carried
  // out.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(manager->get_entity("player_connection", 0), nullptr);
  bool logged = false;
  for (const auto& call : logger.take()) {
    logged = logged ||
             (call.message == "Wrong initialization of player_control entity (p_msg==NULL)\n" &&
              call.level == Logger::ERROR_MINOR && call.module == kModule);
  }
  EXPECT_TRUE(logged);
}

TEST_F(PlayerConnectionTest, ItAsksForTheConnectionThenRegistersAndFollowsItsState) {
  auto* init = new Message;
  init->set_int_var("game_connection_instance", 0);
  manager->initialize_entity("player_connection", 0, "player_connection", init);
  frame();
  frame();
  auto* player = static_cast<PlayerConnection*>(manager->get_entity("player_connection", 0));
  ASSERT_NE(player, nullptr);
  // The start message has no exit_on_disconnect field, and a missing field reads as false.
  EXPECT_FALSE(player->get_exit_on_disconnect());
  // Exactly one request, although two frames have run: it does not ask again while it waits for
  // the answer.
  ASSERT_EQ(connection_probe()->seen.size(), 1u);
  EXPECT_TRUE(connection_probe()->seen[0].is_type("get_tcp_msg_client_ptr"));

  // A local, destroyed before the fixture's system. The null reply at the end of the test removes
  // the player connection first, so none is left holding its address.
  ConnectionManager connection_manager;
  auto* reply = new Message;
  reply->set_pointer_var("connection_ptr", &connection_manager);
  system->post_message("set_connection_ptr", "player_connection", 0, reply, "game_connection", 0);
  frame();
  frame();
  EXPECT_EQ(player->get_connection_ptr(), &connection_manager);
  ASSERT_EQ(connection_probe()->seen.size(), 2u);
  // It registers only once it has the pointer, as its second message to the game connection.
  EXPECT_TRUE(connection_probe()->seen[1].is_type("register_for_connection_updates"));

  // 1 starts the keep-alive, 0 changes nothing, another value stops it.
  for (auto [value, running] :
       std::vector<std::pair<int, bool>>{{1, true}, {0, true}, {3, false}}) {
    auto* update = new Message;
    update->set_int_var("is_connected", value);
    system->post_message("connection_update", "player_connection", 0, update, "game_connection", 0);
    frame();
    EXPECT_EQ(player->is_keep_alive_running(), running) << value;
  }
  // Local messages before the link is up are dropped without a word.
  logger.take();
  system->post_message("exit_game", "player_connection", 0, nullptr, "game_app", 0);
  frame();
  EXPECT_TRUE(logger.take().empty());

  // A null connection ends the entity.
  auto* null_reply = new Message;
  null_reply->set_pointer_var("connection_ptr", nullptr);
  system->post_message("set_connection_ptr", "player_connection", 0, null_reply, "game_connection",
                       0);
  // The pointer was valid until now, so the null has to be acted on even when a connection was
  // already set.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(manager->get_entity("player_connection", 0), nullptr);
}

}  // namespace
