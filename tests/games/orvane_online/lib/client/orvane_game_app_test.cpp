// The game's applications: the game application waits for the texts, then
// shows the loading screen and launches the main menu once per start of its
// timer, starts and loses game cores and tells the main menu whether to load
// the characters again; the game's Lua application has the client's
// functions; both descriptors.
#include "games/orvane_online/lib/client/orvane_game_app.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/entity_system/message.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"
#include "core_engine/resource_system_extension/bindings/text_manager/text_manager.h"
#include "core_engine/resource_system_extension/types/base/base_resource_types.h"
#include "game_engine/common_entities/loading_screen.h"
#include "games/orvane_online/lib/client/orvane_lua_app.h"
#include "games/orvane_online/lib/client/player_connection/player_connection.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/games/orvane_online/lib/client/menu_text_resource.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/memory_archive.h"
#include "tests/support/run_frames_until.h"

namespace {

// The list row and the text resource must share this id and the description "eng_menu".
constexpr int32_t kGameAppMenuText = 301;
// Instance 1 is a probe and instance 0 the real connection, so messages meant for the
// application's own connection can be told apart.
constexpr int32_t kPlayerConnectionInstance = 1;

// Notes the name of each call into the script, so a test can read the order of the loading
// screen's calls from the global table.
const char* const kLoadingScript = R"lua(
calls = {}
function lua_interface(entity, msg, name) calls[#calls + 1] = name end
function lua_tick() end
)lua";

// The game application on the real entity system and a manual clock, with
// a text manager whose English texts a real resource manager serves from
// a memory store, the loading screen (its script in a script source), the
// real player connection at "player_connection":0 and probes as the
// application manager and as "player_connection":1, the application's own.
class OrvaneGameAppThreads : public testing::Test {
 protected:
  void SetUp() override {
    auto source = std::make_unique<MemoryArchive>();
    source->add_file(LoadingScreen::kScriptPath, kLoadingScript,
                     std::string(kLoadingScript).size());
    // The script manager takes the source over, hence the release.
    ASSERT_TRUE(scripts.add_script_source(source.release()));
    world.vars.set_int_var("res_cache_enabled", 1);
    // The list and the text have to be in the store before the resource manager starts on it.
    store = std::make_unique<MemoryRetriever>("memory retriever");
    store->offer(
        resource_test::list_resource({resource_test::ListRow(kGameAppMenuText, "eng_menu", "TEXT")}));
    store->offer(menu_text_resource(kGameAppMenuText, "eng_menu", "Title"));
    resource_test::start_list_manager(world);
    resources =
        resource_test::start_resource_manager(world, *store, 20, register_base_resource_types);
    ASSERT_NE(resources, nullptr);
    ASSERT_TRUE(resources->is_ready());
    EntityManager& entities = *world.manager;
    entities.register_entity_type("text_manager", &TextManager::create);
    // Only the type is made known here. The application creates the screen itself, and the test
    // relies on there being none until then.
    entities.register_entity_type("loading_screen", &make_loading_screen);
    entities.register_entity_type("player_connection", &PlayerConnection::create);
    entities.register_entity_type(OrvaneGameApp::kEntityType, &OrvaneGameApp::create);
    entities.initialize_entity("text_manager", 0, "text_manager", nullptr);
    applications = world.add_recorder("application_manager", 0);
    own_player_connection = world.add_recorder("player_connection", kPlayerConnectionInstance);
    auto* player_init = new Message;
    player_init->set_int_var("game_connection_instance", 0);
    entities.initialize_entity("player_connection", 0, "player_connection", player_init);
    world.frame(20);
  }
  // The entities go first, while the hook is still in place. The hook is static and would
  // otherwise stay set for the next test.
  void TearDown() override {
    world.system.reset();
    PlayerConnection::set_game_app_hook(nullptr);
  }

  // Null once the text manager has been killed, so load_texts() may be used only while it lives.
  TextManager* texts() {
    return dynamic_cast<TextManager*>(world.manager->get_entity("text_manager", 0));
  }
  // The name and the two connection instances are the values the launch must later pass on to the
  // menu. The result is null if the entity was not made.
  OrvaneGameApp* create_app() {
    auto* init = new Message;
    init->set_str_var("username", "hero");
    init->set_int_var("game_connection_instance", 3);
    init->set_int_var("player_connection_instance", kPlayerConnectionInstance);
    // Any entity type does for the game core here.
    init->set_str_var("core_entity_name", "recorder");
    world.manager->initialize_entity("game_app", 0, OrvaneGameApp::kEntityType, init);
    world.frame(20);
    return dynamic_cast<OrvaneGameApp*>(world.manager->get_entity("game_app", 0));
  }
  // Setting the languages only starts the loading, so frames are run until the texts are ready.
  void load_texts() {
    texts()->set_base_language("eng");
    texts()->set_language("eng");
    ASSERT_TRUE(run_frames_until([&] { return texts()->is_ready(); }, [&] { world.frame(10); }));
  }
  // Frames of 10 ms until the timer has ticked `ticks` more times or has
  // stopped (a tick that stops it is not counted).
  void run_ticks(OrvaneGameApp* app, uint32_t ticks) {
    const TimerEvent& timer = app->get_load_texts_timer();
    // A target, not a number of frames: with a count of 4 and one tick asked for, frames run until
    // the count is 5.
    const uint32_t until = timer.get_execute_count() + ticks;
    ASSERT_TRUE(
        run_frames_until([&] { return !timer.is_started() || timer.get_execute_count() >= until; },
                         [&] { world.frame(10); }));
  }
  std::vector<Message> launches() { return applications->of_type("launch_application"); }
  LoadingScreen* loading_screen() {
    return dynamic_cast<LoadingScreen*>(world.manager->get_entity("loading_screen", 0));
  }
  // Plays the real player connection's report that a connection stands, upon which the application
  // makes its game core. Two frames are run before the core is looked for.
  void start_game() {
    world.post("connection_established", "game_app", 0, new Message, "player_connection", 0);
    world.frame(10);
    world.frame(10);
    ASSERT_NE(world.manager->get_entity("game_core", 0), nullptr);
  }
  // The launch's nested record for the menu.
  static const DynamicDataStruct& menu_record(const Message& launch) {
    // The reference points into the message. With a temporary from launches() it is good only
    // within the same statement.
    return launch.get_dynamic_data_struct_var("init_msg");
  }

  // The scripts and the store stand before the world and so outlive it: the managers in the world
  // use them to the end.
  ScriptManager scripts;
  std::unique_ptr<MemoryRetriever> store;
  resource_test::World world;
  // This pointer and the two recorders below belong to the world and end with it in TearDown.
  ResourceManager* resources = nullptr;
  resource_test::Recorder* applications = nullptr;
  resource_test::Recorder* own_player_connection = nullptr;
};

// Follows one application through three launches of the menu: the first when the texts are in, the
// second after a world change, the third after the game core is simply lost. The launches are
// counted over the whole test, so the totals 1, 2 and 3 also show that nothing was launched twice.
TEST_F(OrvaneGameAppThreads, TheMenuComesOnceTheTextsAreInAndAfterEachLossOfTheGame) {
  OrvaneGameApp* app = create_app();
  ASSERT_NE(app, nullptr);
  const TimerEvent& timer = app->get_load_texts_timer();
  EXPECT_TRUE(timer.is_started());
  // The first wait and the repeat are the same, so the application looks for the texts at a steady
  // pace.
  EXPECT_EQ(timer.get_wait_time(), OrvaneGameApp::kLoadTextsMs);
  EXPECT_EQ(timer.get_retrigger_interval(), OrvaneGameApp::kLoadTextsMs);
  EXPECT_TRUE(app->get_load_characters());

  // While the texts load nothing comes.
  run_ticks(app, 4);
  // Four ticks without texts neither stop the timer nor show or launch anything.
  EXPECT_TRUE(timer.is_started());
  EXPECT_TRUE(launches().empty());
  EXPECT_EQ(loading_screen(), nullptr);

  load_texts();
  run_ticks(app, 1);
  // The tick that finds the texts stops the timer, which is why run_ticks also ends on a stopped
  // timer.
  EXPECT_FALSE(timer.is_started());
  world.frame(10);
  ASSERT_NE(loading_screen(), nullptr);
  EXPECT_TRUE(loading_screen()->is_shown());
  const std::vector<std::string> calls =
      lua_string_list(loading_screen()->get_main_state(), "calls");
  // Fatal because the next lines read the first two entries.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "create");
  EXPECT_EQ(calls[1], "show");
  ASSERT_EQ(launches().size(), 1u);
  // Copied because launches() returns a temporary, and the record taken below points into the
  // message.
  const Message first = launches()[0];
  EXPECT_EQ(first.get_str_var("app_name"), "MainMenuV2");
  EXPECT_EQ(first.get_str_var("entity_name"), "main_menu");
  EXPECT_EQ(first.get_int_var("entity_instance"), 0);
  EXPECT_STREQ(first.get_sender_name(), "game_app");
  const DynamicDataStruct& menu = menu_record(first);
  // Compared as a Widget pointer, since the address of the base may differ from that of the
  // derived widget.
  EXPECT_EQ(menu.get_pointer_var("parent_widget"), static_cast<Widget*>(app->get_widget()));
  EXPECT_EQ(menu.get_str_var("username"), "hero");
  EXPECT_EQ(menu.get_int_var("game_connection_instance"), 3);
  EXPECT_EQ(menu.get_int_var("player_connection_instance"), kPlayerConnectionInstance);
  EXPECT_EQ(menu.get_int_var("game_app_instance"), 0);
  EXPECT_TRUE(menu.get_bool_var("load_characters"));
  // Another 200 ms with the timer stopped must not bring a second launch.
  for (int i = 0; i < 20; ++i) world.frame(10);
  EXPECT_EQ(launches().size(), 1u);

  // A world change: the player connection clears the flag through the hook
  // and ends the game core; the menu then keeps its characters.
  start_game();
  // Starting a game does not touch the flag; the world change below is what clears it.
  EXPECT_TRUE(app->get_load_characters());
  auto* change = new Message;
  change->set_int_var("world_instance", 7);
  change->set_from_network(true);
  world.post("change_world_instance", "player_connection", 0, change, "player", 0);
  // Two frames, so that both the world change and the end of the game core that follows from it
  // have been dealt with.
  world.frame(10);
  world.frame(10);
  EXPECT_EQ(world.manager->get_entity("game_core", 0), nullptr);
  EXPECT_EQ(app->get_game_core(), nullptr);
  EXPECT_FALSE(app->get_load_characters());
  // The change arrived through instance 0, but the application reports the end of the game to its
  // own connection, instance 1.
  ASSERT_EQ(own_player_connection->count("exit_game"), 1u);
  EXPECT_STREQ(own_player_connection->of_type("exit_game")[0].get_sender_name(), "game_app");
  // Losing the game starts the timer again. The texts are already there, so a single tick is
  // enough for the next launch.
  EXPECT_TRUE(timer.is_started());
  run_ticks(app, 1);
  ASSERT_EQ(launches().size(), 2u);
  EXPECT_FALSE(menu_record(launches()[1]).get_bool_var("load_characters"));
  // The loading screen there is shown again, not made again.
  EXPECT_EQ(lua_string_list(loading_screen()->get_main_state(), "calls").front(), "create");

  // Any other loss: the next game loads them again.
  start_game();
  // Killed directly, without a world change, so nothing clears the flag this time.
  world.manager->kill_entity("game_core", 0);
  world.frame(10);
  // The recorder has kept the first message, so 2 means one more.
  EXPECT_EQ(own_player_connection->count("exit_game"), 2u);
  run_ticks(app, 1);
  ASSERT_EQ(launches().size(), 3u);
  // The false from the world change held for one launch only; the application had set it back
  // without being told to.
  EXPECT_TRUE(menu_record(launches()[2]).get_bool_var("load_characters"));
}

TEST_F(OrvaneGameAppThreads, WithoutATextManagerTheMenuComesAtTheFirstTick) {
  // Killed before the application exists, so that its first tick already finds no text manager and
  // has nothing to wait for.
  world.manager->kill_entity("text_manager", 0);
  world.frame(10);
  OrvaneGameApp* app = create_app();
  ASSERT_NE(app, nullptr);
  run_ticks(app, 1);
  EXPECT_EQ(launches().size(), 1u);
  EXPECT_FALSE(app->get_load_texts_timer().is_started());
}

// Each descriptor is asked for twice, and the two results must be separate objects, so a caller
// may change or keep its own.
TEST(OrvaneApplicationInfo, TheDescriptorsAreNewEachTimeAndMakeTheirApplications) {
  struct Case {
    std::unique_ptr<ApplicationInfo> (*make)();
    const char* name;
    const char* description;
    // Expected for both the width and the height, and used below to tell the two cases apart.
    int32_t size;
  };
  for (const Case& c :
       {Case{&launcher_application_info, "Orvane Online", "", 20},
        Case{&lua_application_info, "Orvane Lua App", "Orvane Lua Application Entity", 100}}) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ApplicationInfo> info = c.make();
    const std::unique_ptr<ApplicationInfo> again = c.make();
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info.get(), again.get());
    EXPECT_EQ(info->name, c.name);
    EXPECT_EQ(info->description, c.description);
    EXPECT_EQ(info->category, "");
    EXPECT_EQ(info->entity_name, "");
    EXPECT_EQ(info->icon, nullptr);
    EXPECT_EQ(info->width, c.size);
    EXPECT_EQ(info->height, c.size);
    // Fatal because the factory is called on the next line.
    ASSERT_TRUE(info->factory);
    const std::unique_ptr<Entity> made = info->factory();
    // Size 20 marks the game application and 100 the Lua one. The cast checks the real type of the
    // entity, which the descriptor's texts could not show.
    if (c.size == 20) {
      EXPECT_NE(dynamic_cast<OrvaneGameApp*>(made.get()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<OrvaneLuaApp*>(made.get()), nullptr);
    }
  }
}

TEST(OrvaneLuaAppTest, ItsStateHasTheClientsFunctionsBesideALuaApplicationsOwn) {
  resource_test::World world;
  auto made = std::make_unique<OrvaneLuaApp>();
  // Kept because release() gives the entity to the world; the pointer stays good while the world
  // lives.
  OrvaneLuaApp* app = made.get();
  ASSERT_TRUE(world.manager->create_entity("lua_app", 0, made.release(), new Message));
  // A frame is run before the state is asked for, so that the application has started.
  world.frames(1);
  lua_State* L = app->get_main_state();
  ASSERT_NE(L, nullptr);
  for (const char* global : {"get_client_build", "quit_requested", "set_window_title",
                             "gui_from_xml", "TT", "RGBA_Color"}) {
    // For "TT" the expression is type(TT) ~= 'nil'. It shows that the name exists in the state,
    // not what it does.
    EXPECT_EQ(eval_lua_expression(L, std::string("type(") + global + ") ~= 'nil'"), "true")
        << global;
  }
}

}  // namespace
