// The client's hot keys and handlers in the test process: start-up's
// entities on the recording back end with the offscreen SDL window, real
// SDL key events, the client's own applets, and the Steam tagging of
// screenshots against the fake Steam library.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/console.h"
#include "core_engine/application_system/lua/console_view.h"
#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/lua_opener.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "core_engine/platform/steamworks/steamworks_abi.h"
#include "core_engine/platform/steamworks/steamworks_library.h"
#include "game_engine/core/game_app.h"
#include "games/orvane_online/lib/client/game_client.h"
#include "games/orvane_online/lib/client/orvane_game_core.h"
#include "games/orvane_online/scripts/scripts_digest.h"
#include "tests/support/client_folder.h"
#include "tests/support/fake_steamworks/fake_steamworks.h"
#include "tests/support/fake_steamworks/fake_steamworks_paths.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/working_folder_guard.h"
#include "tools/internal/applets/info_applet/info_applet.h"
#include "tools/internal/applets/lag_applet/lag_applet.h"
#include "tools/internal/applets/screenshot_applet/screenshot_applet.h"

namespace {

// The tagging test gives the fake Steam library this id as the local user and later expects the
// same value in the client's tagging table and as the tagged user.
constexpr uint64_t kUserId = 76561198000000042ull;

// Makes steps of GameClient callable from the fixture, so that start() can run them one at a time
// and put the recording renderer and the offscreen window between them. It overrides nothing: what
// the tests see is GameClient's own behaviour.
class HotKeyClient : public GameClient {
 public:
  HotKeyClient() : GameClient(kScriptsArchiveDigest) {}
  using GameClient::create_input;
  using GameClient::entity_manager;
  using GameClient::init_base;
  using GameClient::send_now;
  using GameClient::set_renderer;
};

// An entity with no behaviour of its own. Registered as "game_core", it is enough to turn
// is_game_running() from false to true, which saves the tests that need only this a whole session.
class GameCoreStandIn : public Entity {};

// What a probe on the state preparations saw: each step's name, and
// whether the state knew LuaEntity and had GAME set when the step ran.
struct OpenedStep {
  std::string name;
  bool knows_lua_entity;
  bool game_set;
};
// At file level because the probe is a plain function with no object to write to. The list keeps
// its content between tests, so a test that uses it clears it first.
std::vector<OpenedStep> opened_steps;
// Called in the middle of a state's preparation, so the Lua stack must be left as it was found:
// two values are pushed and two popped. The first answer is taken before the second push, because
// index -1 then means another value. A missing metatable or global is nil, which reads as false
// here.
void record_opened_step(lua_State* L, const char* name) {
  luaL_getmetatable(L, "LuaEntity");
  const bool known = lua_istable(L, -1);
  lua_getglobal(L, "GAME");
  opened_steps.push_back({name, known, lua_toboolean(L, -1) != 0});
  lua_pop(L, 2);
}

// Start-up's entities made by the client itself, in a play folder, with
// Steam from the fake library or from none.
class GameClientHotKeysThreads : public ::testing::Test {
 protected:
  // Brings the client up step by step. An ASSERT that fails in here only leaves this function; the
  // test body goes on with whatever was set up until then.
  void start(bool steam, const std::vector<std::string>& lines = {}) {
    // A play folder with the game's data: its resource list loads, so no
    // failure box waits for a click.
    play = std::make_unique<ClientFolder>(0, lines);
    ASSERT_TRUE(play->ready()) << play->error();
    folder = std::make_unique<WorkingFolderGuard>(play->path());
    // The override is set in both cases and before the client exists, so whether Steam is found
    // depends on the test's argument and not on the machine it runs on.
    SteamworksLibrary::get_instance().set_path_override(steam ? std::string(fake_steamworks_path())
                                                              : play->file("no_steam_here.so"));
    if (steam) {
      fake = std::make_unique<FakeSteamworks>(fake_steamworks_path());
      fake->set_user_id(kUserId);
    }
    client = std::make_unique<HotKeyClient>();
    // Built like main's arguments: a writable array, since init_base takes char pointers, and a
    // closing null that the count of 1 leaves out.
    char program[] = "orvane_client";
    char* list[] = {program, nullptr};
    client->init_base(1, list);
    // Must come before create_renderer: the static_cast on the next line holds only if the factory
    // makes a RecordingRenderizer.
    RecordingRenderizer::install_factory();
    renderer = static_cast<RecordingRenderizer*>(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_NE(renderer, nullptr);
    renderer->accept_display_mode = true;
    renderer->current_mode = {320, 240, 32, 0};
    // The client owns the renderer from here on. The fixture's raw pointer stays for reading the
    // recorded calls and is good only while the client keeps this renderer.
    client->set_renderer(std::unique_ptr<Renderizer>(renderer));
    ASSERT_TRUE(start_video()) << SDL_GetError();
    // Events that SDL raised while the window came up are fetched and dropped before the input
    // exists, so the first events a test's frame handles are its own keys.
    pump_events();
    platform_event_queue().clear();
    client->create_input();
    // Replaces the frame's idle sleep, so the frames of a test run without pauses.
    client->set_sleep_function([](int64_t) {});
    ASSERT_TRUE(client->create_entities());
    frames(2);
  }
  // Takes things down against the order of start(). The client goes first, while the window, the
  // fake library and the play folder are still there; the working folder is restored before the
  // play folder is given up. The library object is a singleton that outlives the test, so its path
  // override is set anew too.
  void TearDown() override {
    client.reset();
    platform_event_queue().clear();
    destroy_window();
    fake.reset();
    SteamworksLibrary::get_instance().set_path_override("");
    folder.reset();
    play.reset();
  }

  void frames(int count) {
    for (int i = 0; i < count; ++i) client->frame();
  }
  // A key pressed and released with the modifiers, as SDL reports it.
  void press(SDL_Scancode scancode, Uint16 mod = KMOD_NONE) {
    // Both events are queued before a single frame runs, so that frame handles the press together
    // with its release. Only the scancode and the modifiers are filled in; the key symbol stays
    // zero, so the client has to find the key from the scancode.
    for (const bool down : {true, false}) {
      SDL_Event e{};
      e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = scancode;
      e.key.keysym.mod = mod;
      // SDL returns 1 for a queued event, 0 for one dropped by a filter and a negative number on
      // error, so only 1 will do.
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    pump_events();
    frames(1);
  }
  template <typename T>
  T* entity(const char* name) {
    // Null both when instance 0 of that name does not exist and when it is of another type, so a
    // test's null check covers the type as well.
    return dynamic_cast<T*>(client->entity_manager()->get_entity(name, 0));
  }
  // Picks the mode changes out of the recorder's whole call list, oldest first, with their
  // arguments. It covers what was recorded since the last clear_calls().
  std::vector<std::vector<int64_t>> display_mode_calls() {
    std::vector<std::vector<int64_t>> out;
    for (const auto& call : renderer->calls()) {
      if (call.name == "set_display_mode") out.push_back(call.args);
    }
    return out;
  }
  void add_game_core() {
    ASSERT_TRUE(client->entity_manager()->create_entity("game_core", 0, new GameCoreStandIn));
  }
  // The game application on the client's screen, making game cores of the
  // game's type, gets a session with this start record as the player
  // connection hands it over; the game core it made, or null.
  OrvaneGameCore* start_session(int32_t privileges, int32_t max_characters) {
    EntityManager* manager = client->entity_manager();
    // A second session in the same test finds the application of the first and skips its creation;
    // only the connection message below is sent again.
    if (!manager->get_entity("game_app", 0)) {
      auto app = std::make_unique<GameApp>();
      app->set_screen(client->get_screen());
      auto* init = new Message;
      init->set_str_var("core_entity_name", OrvaneGameCore::kEntityType);
      init->set_str_var("username", "hero");
      init->set_int_var("game_connection_instance", client->get_game_connection_instance());
      init->set_int_var("player_connection_instance", 0);
      // The unique_ptr keeps the application until the manager has accepted it. On a refusal it is
      // deleted here and null is returned; on success release() leaves it to the manager, so it is
      // not deleted twice.
      if (!manager->create_entity("game_app", 0, app.get(), init)) return nullptr;
      app.release();
    }
    DynamicDataStruct start;
    start.set_int_var("privileges", privileges);
    start.set_int_var("max_characters", max_characters);
    start.set_int_var("world_instance", 1);
    auto* established = new Message;
    established->set_dynamic_data_struct_var("start_game_data", &start);
    established->set_str_var("name", "Grimbold");
    // Sent under the name of "player_connection" 0, the same instance the application was given at
    // its creation.
    client->send_now("game_app", 0, "connection_established", established, "player_connection", 0);
    frames(2);
    // The cast also rejects a GameCoreStandIn under the same name. A core left from an earlier
    // session would be returned like a new one, so a test kills the old core and runs frames
    // before it starts another session.
    return dynamic_cast<OrvaneGameCore*>(manager->get_entity("game_core", 0));
  }
  // Files under "screenshots" once the saver is done with them.
  static size_t shots_within_seconds(int seconds, HotKeyClient& client) {
    // Uses the real steady clock, since the file is waited for in real time. Frames keep running
    // while it waits, and the function returns at the first look that finds a file; the limit is
    // used up only when none appears, and then the result is 0.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < give_up) {
      client.frame();
      size_t count = 0;
      // A relative path, resolved in the play folder that the working folder guard has entered.
      // The folder may not exist yet, and iterating over a missing one would throw.
      if (std::filesystem::is_directory("screenshots")) {
        for (const auto& file : std::filesystem::directory_iterator("screenshots")) {
          // Names that begin with a dot are passed over and do not end the wait.
          if (file.path().filename().string()[0] != '.') ++count;
        }
      }
      if (count > 0) return count;
    }
    return 0;
  }

  std::unique_ptr<ClientFolder> play;
  std::unique_ptr<WorkingFolderGuard> folder;
  std::unique_ptr<FakeSteamworks> fake;
  std::unique_ptr<HotKeyClient> client;
  RecordingRenderizer* renderer = nullptr;
};

TEST_F(GameClientHotKeysThreads, StartUpRegistersTheFourHotKeysOnTheScreen) {
  start(false);
  ASSERT_NE(client->get_screen(), nullptr);
  EXPECT_EQ(client->get_shortcut_handler().get_widget(), client->get_screen());
  struct Row {
    GameClient::HotKey key;
    uint16_t code;
    bool alt;
  };
  // The order of the rows matters: row i is compared with the i-th registered shortcut. A hot key
  // registered at another place therefore fails here even if its code and modifiers are right.
  const std::vector<Row> rows = {{GameClient::kInfoKey, 105, true},
                                 {GameClient::kLagKey, 112, true},
                                 {GameClient::kScreenshotKey, 316, false},
                                 {GameClient::kFullscreenKey, 13, true}};
  // Fatal on a mismatch, because the loop indexes the shortcut list by the row number.
  ASSERT_EQ(client->get_shortcut_handler().get_shortcuts().size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].code);
    const ConnectionHolder& record = client->get_hot_key(rows[i].key);
    // Compares addresses: the handler has to hold the client's own record, not an equal copy of
    // it.
    EXPECT_EQ(client->get_shortcut_handler().get_shortcuts()[i], &record);
    EXPECT_EQ(record.code, rows[i].code);
    EXPECT_EQ(record.alt, rows[i].alt);
    // Each of the other modifier flags must be off; a single one set makes the expression true and
    // fails the row.
    EXPECT_FALSE(record.shift || record.control || record.mode || record.extra);
    EXPECT_TRUE(record.get_connection().has_value());
  }
  // The applets, and the game connection watched by "Lag".
  EXPECT_NE(entity<ScreenshotApplet>("screenshot"), nullptr);
  EXPECT_NE(entity<InfoApplet>("Info"), nullptr);
  auto* lag = entity<LagApplet>("Lag");
  ASSERT_NE(lag, nullptr);
  ASSERT_EQ(lag->get_connections().size(), 1u);
  EXPECT_STREQ(lag->get_connections()[0]->connection.get_name(), "game_connection");
  EXPECT_EQ(lag->get_connections()[0]->connection.get_instance(),
            client->get_game_connection_instance());
}

TEST_F(GameClientHotKeysThreads, KeysToggleTheAppletsAndTheWindowKind) {
  start(false);
  auto* info = entity<InfoApplet>("Info");
  auto* lag = entity<LagApplet>("Lag");
  ASSERT_NE(info, nullptr);
  ASSERT_NE(lag, nullptr);

  press(SDL_SCANCODE_I, KMOD_LALT);
  EXPECT_TRUE(info->is_shown());
  EXPECT_TRUE(info->get_window()->is_visible());
  press(SDL_SCANCODE_I);
  EXPECT_TRUE(info->is_shown());
  press(SDL_SCANCODE_I, KMOD_LALT);
  EXPECT_FALSE(info->is_shown());

  press(SDL_SCANCODE_P, KMOD_LALT);
  EXPECT_TRUE(lag->get_window()->is_visible());
  press(SDL_SCANCODE_P, KMOD_LALT);
  EXPECT_FALSE(lag->get_window()->is_visible());

  // Drops what start-up recorded, so the list compared below holds only the calls caused by the
  // Return key.
  renderer->clear_calls();
  press(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(display_mode_calls().empty());
  press(SDL_SCANCODE_RETURN, KMOD_LALT);
  press(SDL_SCANCODE_RETURN, KMOD_RALT);
  // Return alone made no call. The two Alt presses made one each, and only the last argument
  // differs: 1 for the first press, 0 for the second, which leads back to the 0 in current_mode
  // from start(). Left and right Alt count alike.
  EXPECT_EQ(display_mode_calls(), (std::vector<std::vector<int64_t>>{{0, 0, 0, 1}, {0, 0, 0, 0}}));
}

TEST_F(GameClientHotKeysThreads, PrintSavesAScreenshotFileAtOnce) {
  start(false);
  press(SDL_SCANCODE_PRINTSCREEN);
  auto* shots = entity<ScreenshotApplet>("screenshot");
  ASSERT_NE(shots, nullptr);
  ASSERT_NE(shots->get_gallery(), nullptr);
  // Saved, not collected: the gallery's controls stay hidden.
  EXPECT_FALSE(shots->get_gallery()->get_save_all_button().is_visible());
  EXPECT_EQ(shots_within_seconds(60, *client), 1u);
  // No game core was added and Steam is absent, so there is no handle to remember.
  EXPECT_TRUE(client->get_tagging_table().empty());
}

TEST_F(GameClientHotKeysThreads, ScreenshotsInAGameAreTaggedWithTheOwnUserWhenReady) {
  start(true, {"vg_screenshot_autotag = 1"});
  ASSERT_TRUE(fake->is_loaded());
  // Exactly one registration: the client listens for the notice from start-up on, before a
  // screenshot is taken.
  EXPECT_EQ(fake->registered(kSteamScreenshotReadyId), 1);

  // The main menu: no game, nothing recorded.
  press(SDL_SCANCODE_PRINTSCREEN);
  EXPECT_EQ(fake->last_screenshot().calls, 1);
  EXPECT_TRUE(client->get_tagging_table().empty());

  // The only change between the two key presses, so the table entry that follows comes from the
  // running game.
  add_game_core();
  press(SDL_SCANCODE_PRINTSCREEN);
  auto* shots = entity<ScreenshotApplet>("screenshot");
  ASSERT_NE(shots, nullptr);
  const uint32_t handle = shots->get_last_handle();
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(client->get_tagging_table().count(handle), 1u);
  // The entry maps the screenshot's handle to a list of users to tag, here just the local one.
  // Nothing is tagged yet, since the library has not reported the screenshot as ready.
  EXPECT_EQ(client->get_tagging_table().at(handle), std::vector<uint64_t>{kUserId});
  EXPECT_EQ(fake->tagged_user(), 0u);

  // Another handle's notice and a short record change nothing.
  const SteamScreenshotReady other{handle + 100};
  fake->queue_callback(kSteamScreenshotReadyId, &other, sizeof(other));
  // The handle is the right one, but only 2 of its 4 bytes are announced. The notice has to be
  // refused for its size, before the handle is read from it.
  fake->queue_callback(kSteamScreenshotReadyId, &handle, 2);
  frames(1);
  EXPECT_EQ(fake->tagged_user(), 0u);
  EXPECT_EQ(client->get_tagging_table().size(), 1u);

  const SteamScreenshotReady ready{handle};
  // The full record with the matching handle does two things in one frame: it tags the user and
  // removes the entry.
  fake->queue_callback(kSteamScreenshotReadyId, &ready, sizeof(ready));
  frames(1);
  EXPECT_EQ(fake->tagged_user(), kUserId);
  EXPECT_TRUE(client->get_tagging_table().empty());
}

// The same steps as in a tagged game with only the setting changed. The screenshot still reaches
// Steam once, so the setting governs the tagging table and not the capture.
TEST_F(GameClientHotKeysThreads, NothingIsRecordedWithoutAutotag) {
  start(true, {"vg_screenshot_autotag = 0"});
  add_game_core();
  press(SDL_SCANCODE_PRINTSCREEN);
  EXPECT_EQ(fake->last_screenshot().calls, 1);
  EXPECT_TRUE(client->get_tagging_table().empty());
}

TEST_F(GameClientHotKeysThreads, TheConsoleOpensOnlyInAGame) {
  start(false);
  auto* console = entity<Console>("console");
  ASSERT_NE(console, nullptr);
  ASSERT_NE(console->get_view(), nullptr);
  Window& window = console->get_view()->get_window();
  EXPECT_FALSE(client->is_game_running());
  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(window.is_visible());

  add_game_core();
  EXPECT_TRUE(client->is_game_running());
  press(SDL_SCANCODE_F11);
  EXPECT_TRUE(window.is_visible());
  // The kill is followed by frames before the check, so the test does not ask for the core to be
  // gone at the moment of the call.
  client->entity_manager()->kill_entity("game_core", 0);
  frames(2);
  EXPECT_FALSE(client->is_game_running());
}

// The game core's state gets the engine's packages, then the game's, in
// their order.
TEST_F(GameClientHotKeysThreads, TheGamesCoreOpensItsPackagesAfterTheEngines) {
  start(false);
  opened_steps.clear();
  // Set after start() and taken away right after the session, before the first check that could
  // leave the test, so later states do not call into this test's list.
  LuaOpener::set_probe(&record_opened_step);
  OrvaneGameCore* core = start_session(6, 2);
  LuaOpener::set_probe(nullptr);
  ASSERT_NE(core, nullptr);
  std::vector<std::string> names;
  for (const OpenedStep& step : opened_steps) names.push_back(step.name);
  // The place of a step; past the end when it did not run.
  const auto at = [&](const std::string& name) {
    // With five steps recorded, a name at the third place gives 2 and a missing one gives 5. A
    // comparison with names.size() therefore tells whether a step ran.
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const std::vector<std::string> game{"tolua_character_doll_open", "tolua_objects_open",
                                      "register_client_lua_functions"};
  // Fails also when the engine's step never ran, because its place would then be the end of the
  // list and not below another one.
  ASSERT_LT(at("tolua_lua_entity_open"), at(game[0]));
  ASSERT_LT(at(game[2]), names.size());
  EXPECT_LT(at(game[0]), at(game[1]));
  EXPECT_LT(at(game[1]), at(game[2]));
  EXPECT_TRUE(opened_steps[at(game[0])].knows_lua_entity);
  // GAME is still unset while the game's packages open, yet true in the finished state below: it
  // is set after these steps.
  for (const std::string& name : game) EXPECT_FALSE(opened_steps[at(name)].game_set);
  lua_State* L = core->get_main_state();
  // This value stays on the stack during the loop, where each round pops only its own metatable;
  // the last pop removes it.
  lua_getglobal(L, "GAME");
  EXPECT_TRUE(lua_toboolean(L, -1));
  // The game's packages' types are there.
  for (const char* type :
       {"ActionableObject", "CharacterDoll", "VisualEffects::Listener",
        "sigc::signal6<void,Resource::ID,Engine3D::Mesh*,string,string,RGBA_Color*,float>"}) {
    luaL_getmetatable(L, type);
    EXPECT_TRUE(lua_istable(L, -1)) << type;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

// The game's own core decides, beside the client's "a game runs": a player
// of privilege level 5 cannot open the console, one of level 6 can.
TEST_F(GameClientHotKeysThreads, TheGamesCoreLetsOnlyPrivilegedPlayersOpenTheConsole) {
  start(false);
  auto* console = entity<Console>("console");
  ASSERT_NE(console, nullptr);
  Window& window = console->get_view()->get_window();

  OrvaneGameCore* core = start_session(5, 4);
  ASSERT_NE(core, nullptr);
  // The core's address has to be a multiple of 16. It is checked again for the second core, which
  // is a separate allocation.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(core) % 16, 0u);
  EXPECT_EQ(core->get_player_privilege_level(), 5);
  EXPECT_TRUE(client->is_game_running());
  lua_State* L = core->get_main_state();
  ASSERT_NE(L, nullptr);
  lua_getglobal(L, "player_max_characters");
  EXPECT_EQ(lua_tonumber(L, -1), 4);
  lua_getglobal(L, "GAME");
  // lua_toboolean is also true for numbers, strings and tables, so the type is checked on its own.
  EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 2);
  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(window.is_visible());

  // The first core must be gone before the next session, or start_session could hand back the
  // level 5 core.
  client->entity_manager()->kill_entity("game_core", 0);
  frames(2);
  core = start_session(6, 2);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(core) % 16, 0u);
  press(SDL_SCANCODE_F11);
  EXPECT_TRUE(window.is_visible());
  // Closes the console again. Otherwise the last check for a hidden window could not tell a
  // refused key from one that closed an open console.
  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(window.is_visible());

  // Without a game the client's own answer refuses, whatever the last
  // player's level: the core's predicate went with it.
  client->entity_manager()->kill_entity("game_core", 0);
  frames(2);
  EXPECT_FALSE(client->is_game_running());
  press(SDL_SCANCODE_F11);
  EXPECT_FALSE(window.is_visible());
  // One slot is left, the client's own. A second one would mean that the dead core's predicate is
  // still connected and would be called on the next key.
  EXPECT_EQ(console->get_view()->toggle_permission_signal.size(), 1u);
}

}  // namespace
