// The game application on the real entity system: its window, the game
// cores it starts and loses, the record it keeps for them, the focus it
// keeps on the window, the end of the game when the window closes, and
// the messages it refuses from the network.
#include "game_engine/core/game_app.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/entity_system/connection_entity.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/gui_extension/scripting/scene_widgets_package.h"
#include "core_engine/gui_extension/scripting/scene_widgets_script_api.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/connection_manager.h"
#include "tests/game_engine/core/game_app_fixture.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/test_event_import.h"

namespace {

using GameAppTest = GameAppFixture;

// The values hero, 3 and 4 come from creation_record(). That record names no core type, so
// "game_core" is what the application falls back on.
TEST_F(GameAppTest, CreationShowsTheGameWindowFullScreenAndReadsTheRecord) {
  CountingGameApp* app = create_app();
  ASSERT_NE(app, nullptr);
  Window* window = app->get_widget();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->get_parent(), screen.get());
  EXPECT_EQ(window->get_title(), "Game");
  EXPECT_TRUE(window->can_focus());
  EXPECT_FALSE(window->get_dockable());
  EXPECT_TRUE(window->get_fullscreen_mode());
  EXPECT_EQ(window->get_width(), kWidth);
  EXPECT_EQ(window->get_height(), kHeight);
  EXPECT_EQ(app->get_core_entity_type(), "game_core");
  EXPECT_EQ(app->get_username(), "hero");
  EXPECT_EQ(app->get_game_connection_instance(), 3);
  EXPECT_EQ(app->get_player_connection_instance(), 4);
  // No session has started yet, hence no core, an empty record and shortcuts attached to no
  // widget.
  EXPECT_EQ(app->get_game_core(), nullptr);
  EXPECT_EQ(app->get_game_core_data().get_var_count(), 0);
  EXPECT_EQ(app->get_game_window()->shortcuts.get_widget(), nullptr);

  // Deletion takes the window off the screen and leaves full-screen mode.
  const int32_t children = screen->get_child_count();
  world.manager->kill_entity("game_app", 0);
  frames(2);
  // Comparing with the earlier count keeps the check independent of whatever else the screen
  // holds.
  EXPECT_EQ(screen->get_child_count(), children - 1);
}

// Each core is told how many games were started before it, while the application's counter already
// includes the current one. The first core reads 0 when the counter is 1, the second reads 1 when
// it is 2.
TEST_F(GameAppTest, EachSessionStartsAGameCoreThatKnowsHowManyRanBefore) {
  CountingGameApp* app = create_app();
  ASSERT_NE(app, nullptr);
  start_session();
  RecordingGameCore* first = core();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(app->get_game_core(), first);
  EXPECT_EQ(app->get_game_started_count(), 1);
  EXPECT_EQ(first->init_record.get_int_var("game_started_count"), 0);
  // The comparison is made on the Widget base, whose address may differ from the Window's own
  // under multiple inheritance.
  EXPECT_EQ(first->init_record.get_pointer_var("destination_widget"),
            static_cast<Widget*>(app->get_widget()));
  // This 4 is from the application's creation record. start_session() sends only a name and the
  // start data.
  EXPECT_EQ(first->init_record.get_int_var("player_connection_instance"), 4);
  // The rest of the record is the message's.
  EXPECT_EQ(first->init_record.get_str_var("name"), "hero");
  EXPECT_EQ(first->init_record.get_dynamic_data_struct_var("start_game_data")
                .get_int_var("world_instance"),
            5);
  EXPECT_EQ(first->get_destination_widget(), app->get_widget());
  EXPECT_TRUE(app->get_widget()->has_focus());

  // The core's own end counts as a loss, as any removal does.
  first->suicide();
  frames(3);
  // From here on first points to a core that is gone, so the test looks the address up again
  // through core().
  EXPECT_EQ(core(), nullptr);
  EXPECT_EQ(app->cores_lost, 1);
  EXPECT_EQ(app->get_game_core(), nullptr);

  start_session();
  RecordingGameCore* second = core();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->init_record.get_int_var("game_started_count"), 1);
  EXPECT_EQ(app->get_game_started_count(), 2);
  // The second core is removed from outside instead of ending itself, and the loss is counted just
  // the same.
  world.manager->kill_entity("game_core", 0);
  frames(2);
  EXPECT_EQ(app->cores_lost, 2);
}

// Covers two ways for a start to fail: a type nobody registered, and an address already held by
// another entity. Each case gets a new application, so its counters begin at zero.
TEST_F(GameAppTest, AGameCoreThatCannotBeMadeIsLoggedAndNothingIsConnected) {
  struct Case {
    const char* label;
    const char* core_type;
    bool address_taken;
  };
  for (const Case& c :
       {Case{"unknown type", "no_such_core", false}, Case{"address taken", "game_core", true}}) {
    SCOPED_TRACE(c.label);
    // The recorder has to sit at "game_core":0 before the session starts, so that the new core
    // collides with it.
    if (c.address_taken) world.add_recorder("game_core", 0);
    Message* init = creation_record();
    init->set_str_var("core_entity_name", c.core_type);
    CountingGameApp* app = create_app(init);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->get_core_entity_type(), c.core_type);
    world.log_lines();
    start_session();
    EXPECT_EQ(app->get_game_core(), nullptr);
    // core() casts to RecordingGameCore, so it yields null even while the recorder holds the
    // address.
    EXPECT_EQ(core(), nullptr);
    bool logged = false;
    for (const auto& call : world.logger.take()) {
      if (call.message == "Game Core could not be initialized!\n") {
        logged = true;
        EXPECT_EQ(call.module, "Game App");
        EXPECT_EQ(call.level, Logger::ERROR_CRASH);
      }
    }
    EXPECT_TRUE(logged);
    // Whatever holds the address is not the application's game core.
    if (c.address_taken) {
      // Killed before cores_lost is checked, so that the check also covers the removal of an
      // entity the application did not start.
      world.manager->kill_entity("game_core", 0);
      frames(2);
    }
    EXPECT_EQ(app->cores_lost, 0);
    // A failed start is still counted.
    EXPECT_EQ(app->get_game_started_count(), 1);
    // Frees "game_app":0 for the next case, which creates its application at the same address.
    world.manager->kill_entity("game_app", 0);
    frames(2);
  }
}

// The presence of the "suicide" variable decides, not its value or type: 0 and an empty text both
// end the application, while a message with only "reason" leaves it running.
TEST_F(GameAppTest, DisconnectedEndsTheApplicationOnlyWhenItSaysSuicide) {
  struct Case {
    const char* label;
    std::function<void(Message&)> fill;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"no suicide", [](Message& m) { m.set_int_var("reason", 1); }, false},
      {"suicide 0", [](Message& m) { m.set_int_var("suicide", 0); }, true},
      {"suicide as text", [](Message& m) { m.set_str_var("suicide", ""); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NE(create_app(), nullptr);
    start_session();
    ASSERT_NE(core(), nullptr);
    auto* msg = new Message;
    c.fill(*msg);
    post("disconnected", msg);
    EXPECT_EQ(app_entity() == nullptr, c.ends);
    // The game goes with the application.
    EXPECT_EQ(core() == nullptr, c.ends);
    // An application that survived its message must be removed here, or the next create_app()
    // would find the address in use. The check after this block then holds for every case: no core
    // outlives its application.
    if (!c.ends) {
      world.manager->kill_entity("game_app", 0);
      frames(2);
    }
    EXPECT_EQ(core(), nullptr);
  }
}

// The record travels in a "game_core_data" message, inside a variable of the same name. The answer
// goes to the sender of the request, here "asker":2.
TEST_F(GameAppTest, TheGameCoreRecordIsKeptAndAnsweredToWhoeverAsks) {
  CountingGameApp* app = create_app();
  ASSERT_NE(app, nullptr);
  post("load_game_core_data", nullptr, "asker", 2);
  ASSERT_EQ(asker->count("game_core_data"), 1u);
  const Message empty = asker->of_type("game_core_data")[0];
  // Asked before anything was saved, the application still answers, with a record of no variables
  // rather than with the variable missing.
  ASSERT_TRUE(empty.is_var("game_core_data"));
  EXPECT_EQ(empty.get_var_type("game_core_data"), DynamicDataStruct::T_DDS);
  EXPECT_EQ(empty.get_dynamic_data_struct_var("game_core_data").get_var_count(), 0);

  auto* save = new Message;
  DynamicDataStruct record;
  record.set_str_var("realm", "north");
  record.set_int_var("visits", 4);
  save->set_dynamic_data_struct_var("game_core_data", &record);
  // post() runs three frames, so the save has been handled before the load request goes out.
  post("save_game_core_data", save, "game_core", 0);
  post("load_game_core_data", nullptr, "asker", 2);
  ASSERT_EQ(asker->count("game_core_data"), 2u);
  const DynamicDataStruct& answered =
      asker->of_type("game_core_data")[1].get_dynamic_data_struct_var("game_core_data");
  EXPECT_EQ(answered.get_str_var("realm"), "north");
  EXPECT_EQ(answered.get_int_var("visits"), 4);

  // A save without a record empties it.
  post("save_game_core_data", new Message, "game_core", 0);
  // The two variables saved above are gone, so a save replaces the record and does not merge into
  // it.
  EXPECT_EQ(app->get_game_core_data().get_var_count(), 0);
}

// The first core's Lua state dies with it. The value 9 reaches the second core through the record
// that the application keeps between games.
TEST_F(GameAppTest, TheGameCoreGetsItsRecordBackAcrossGames) {
  ASSERT_NE(create_app(), nullptr);
  start_session();
  ASSERT_NE(core(), nullptr);
  ASSERT_TRUE(core()->is_initialized());
  // Keeps a session_data table that is already there and creates one only if it is missing, then
  // sets the field to look for later.
  std::string chunk = "session_data = session_data or {}\nsession_data.visits = 9\n";
  ASSERT_EQ(luaL_dostring(core()->get_main_state(), chunk.c_str()), 0);
  world.manager->kill_entity("game_core", 0);
  frames(3);
  start_session();
  ASSERT_NE(core(), nullptr);
  // The record comes to a new core by a request and an answer, which need frames of their own
  // after the start.
  frames(3);
  lua_State* L = core()->get_main_state();
  lua_getglobal(L, "session_data");
  ASSERT_TRUE(lua_istable(L, -1));
  lua_getfield(L, -1, "visits");
  EXPECT_EQ(lua_tonumber(L, -1), 9);
  // Takes off the table and the number pushed above, leaving the Lua stack as it was found.
  lua_pop(L, 2);
}

// Sends five kinds of message marked as coming from the network. Each is checked for having no
// effect, and the warnings are counted at the end.
TEST_F(GameAppTest, MessagesFromTheNetworkAreRefused) {
  CountingGameApp* app = create_app();
  ASSERT_NE(app, nullptr);
  // Marks the message and hands the same pointer back, so that it can be wrapped inside the call
  // to post().
  auto from_network = [](Message* m) {
    m->set_from_network(true);
    return m;
  };
  auto* save = new Message;
  DynamicDataStruct record;
  record.set_int_var("planted", 1);
  save->set_dynamic_data_struct_var("game_core_data", &record);
  post("save_game_core_data", from_network(save), "player", 0);
  EXPECT_EQ(app->get_game_core_data().get_var_count(), 0);

  auto* establish = new Message;
  post("connection_established", from_network(establish), "player", 0);
  EXPECT_EQ(core(), nullptr);
  EXPECT_EQ(app->get_game_started_count(), 0);

  post("load_game_core_data", from_network(new Message), "asker", 2);
  EXPECT_EQ(asker->count("game_core_data"), 0u);

  // With "suicide" set, the same message sent locally would end the application, so its survival
  // shows the refusal.
  auto* disconnected = new Message;
  disconnected->set_int_var("suicide", 1);
  post("disconnected", from_network(disconnected), "player", 0);
  EXPECT_NE(app_entity(), nullptr);

  // This session is local and therefore accepted. Without a running game, set_focus would have no
  // camera to go to, and an unchanged focus would prove nothing.
  start_session();
  ASSERT_NE(core(), nullptr);
  Widget* before = app->get_widget()->poll_focus();
  post("set_focus", from_network(new Message), "player", 0);
  EXPECT_EQ(app->get_widget()->poll_focus(), before);

  size_t refusals = 0;
  for (const std::string& line : world.log_lines(Logger::WARNING)) {
    if (line.find("from the network") != std::string::npos) ++refusals;
  }
  // One warning each for the save, the connection, the load, the disconnection and the focus. The
  // local session adds none.
  EXPECT_EQ(refusals, 5u);
}

// ---- focus ----

class GameAppFocusTest : public GameAppFixture {
 protected:
  // Adds an event dispatcher on the screen and a second focusable panel to compete with the game
  // window. The panel covers 40 x 40 from (10,10), which is where press_on_other() aims.
  void SetUp() override {
    GameAppFixture::SetUp();
    dispatcher = std::make_unique<TestEventImport>();
    dispatcher->set_toplevel_widget(screen.get());
    dispatcher->start_processing();
    other.set_allow_focus(true);
    screen->add_child(&other);
    other.set_pos(10, 10);
    other.set_size(40, 40);
    other.set_input_mode("all");
  }
  void TearDown() override {
    // The entities go first, while the screen that carries the application's window still exists.
    world.system.reset();
    // The panel is a member and outlives the screen, which the base teardown destroys, so it has
    // to leave the screen before that.
    other.unparent();
    dispatcher.reset();
    GameAppFixture::TearDown();
  }
  // Sends a press or a release of button 1 at (20,20), inside the panel, and returns the
  // dispatcher's verdict.
  bool press_on_other(bool down) {
    Event e;
    e.type = MOUSE_BUTTON;
    e.mouse_button.button_index = 1;
    e.mouse_button.pressed = down;
    e.mouse_button.x = e.mouse_button.x_global = 20;
    e.mouse_button.y = e.mouse_button.y_global = 20;
    return dispatcher->process_event(&e);
  }

  std::unique_ptr<TestEventImport> dispatcher;
  Panel other;
};

// A poll timer starts as soon as the window loses the focus and stops once the window has it
// again. While another widget holds the focus, the poll leaves it there.
TEST_F(GameAppFocusTest, TheWindowTakesTheFocusBackOnlyWhenNothingHoldsIt) {
  CountingGameApp* app = create_app();
  ASSERT_NE(app, nullptr);
  Window* window = app->get_widget();
  frames(2);
  EXPECT_TRUE(window->has_focus());
  EXPECT_FALSE(app->get_focus_poll_timer().is_started());

  screen->set_focus(&other, false);
  EXPECT_TRUE(app->get_focus_poll_timer().is_started());
  // One frame is enough for the poll to act, as the last step shows, so three give it ample chance
  // to take the focus from the panel.
  frames(3);
  EXPECT_EQ(window->poll_focus(), &other);
  EXPECT_FALSE(window->has_focus());

  screen->set_focus(nullptr, false);
  frame();
  EXPECT_TRUE(window->has_focus());
  EXPECT_FALSE(app->get_focus_poll_timer().is_started());
}

// Sends the same message in three situations: with a button held, under a modal pop-up, and with
// neither. Only the last moves the focus.
TEST_F(GameAppFocusTest, SetFocusGoesToTheCameraUnlessAPressOrAPopUpOwnsTheInput) {
  CountingGameApp* app = create_app();
  ASSERT_NE(app, nullptr);
  start_session();
  RecordingGameCore* game = core();
  ASSERT_NE(game, nullptr);
  CameraWidget& camera = game->get_camera_widget();
  // A camera that refused the focus would make the final check fail for another reason.
  ASSERT_TRUE(camera.can_focus());

  // A button held on another widget.
  press_on_other(true);
  ASSERT_EQ(dispatcher->get_pressed(), &other);
  // The focus as the press left it, which the next two set_focus messages must not change.
  Widget* before = screen->poll_focus();
  post("set_focus");
  EXPECT_EQ(screen->poll_focus(), before);
  // Released: the dispatcher still names the widget, but nothing is held.
  press_on_other(false);
  // Makes sure the press no longer counts, so that the pop-up alone accounts for the next refusal.
  ASSERT_FALSE(dispatcher->get_mouse_drag_mode());

  // A modal pop-up.
  Panel popup;
  screen->add_child(&popup);
  dispatcher->push_modal(&popup);
  post("set_focus");
  EXPECT_EQ(screen->poll_focus(), before);
  // The pop-up lives on this function's stack, so it must leave both the modal list and the screen
  // before the test returns. Removing it also clears the way for the last message.
  dispatcher->pop_modal(&popup);
  popup.unparent();

  post("set_focus");
  EXPECT_EQ(screen->poll_focus(), &camera);
  EXPECT_TRUE(camera.has_focus());
}

// ---- the window closing, with a connection on its own thread ----

class GameAppThreads : public GameAppFixture {
 protected:
  void SetUp() override {
    GameAppFixture::SetUp();
    world.manager->register_entity_type("connection_entity", &ConnectionEntity::create);
    auto* init = new Message;
    // The manager is a member of the fixture, so it is still there when TearDown drops the entity
    // system.
    init->set_pointer_var("connection_manager", &connection_manager);
    world.manager->initialize_entity("game_connection", 0, "connection_entity", init);
    frames(2);
    connection = dynamic_cast<ConnectionEntity*>(world.manager->get_entity("game_connection", 0));
    ASSERT_NE(connection, nullptr);
    observer = world.add_recorder("observer", 0);
    // Posted in the observer's name, so it is "observer":0 that receives the connection's updates.
    world.post("register_for_connection_updates", "game_connection", 0, nullptr, "observer", 0);
    frames(2);
    // Nothing from a server: the session loop runs on the connection's
    // thread until it is stopped.
    connection->set_local_source([]() -> Message* { return nullptr; });
    // Started only after the local source is set, so the thread finds it in place from its first
    // pass.
    connection->start();
    ASSERT_TRUE(connection->is_active());
  }
  void TearDown() override {
    // The pointer is null if SetUp stopped early, and the entity may have been removed since, so
    // both are checked before the thread is stopped. This comes before the base drops the entity
    // system.
    if (connection && world.manager->is_registered(connection)) connection->stop();
    GameAppFixture::TearDown();
  }

  ConnectionManager connection_manager;
  ConnectionEntity* connection = nullptr;
  resource_test::Recorder* observer = nullptr;
};

TEST_F(GameAppThreads, ClosingTheWindowStopsTheConnectionAndEndsTheGame) {
  Message* init = creation_record();
  // The cast fixes which base address goes into the record, since a pointer variable does not
  // carry its type.
  init->set_pointer_var("connection_ptr", static_cast<Entity*>(connection));
  CountingGameApp* app = create_app(init);
  ASSERT_NE(app, nullptr);
  start_session();
  ASSERT_NE(core(), nullptr);
  // Drops the updates received so far, so that the final count covers only what closing brings.
  observer->received.clear();

  // Fires the close button's signal directly. The next two checks run without a frame between, so
  // the connection must stop and the core must go within this call, while the application itself
  // goes in the frames after.
  app->get_widget()->get_close_button()->push.emit();
  EXPECT_FALSE(connection->is_active());
  EXPECT_EQ(core(), nullptr);
  // Its own loss is not a loss it answers.
  EXPECT_EQ(app->cores_lost, 0);
  frames(3);
  EXPECT_EQ(app_entity(), nullptr);
  // The stop reports the end to the connection's listeners.
  EXPECT_GE(observer->count("connection_update"), 1u);
  // The connection entity itself stays.
  EXPECT_NE(world.manager->get_entity("game_connection", 0), nullptr);
}

// The counterpart to the test above: the record names an entity that is gone by the time the
// application is created. Closing must still end the application, with the running connection
// untouched.
TEST_F(GameAppThreads, AConnectionPointerThatIsNoLongerRegisteredIsLeftAlone) {
  // An entity that went: its address is no registered entity any more.
  resource_test::Recorder* gone = world.add_recorder("gone", 0);
  Message* init = creation_record();
  // Stored while the recorder is still alive. After the kill below, the address may be compared
  // but no longer dereferenced.
  init->set_pointer_var("connection_ptr", static_cast<Entity*>(gone));
  world.manager->kill_entity("gone", 0);
  frames(1);
  CountingGameApp* app = create_app(init);
  ASSERT_NE(app, nullptr);
  app->get_widget()->get_close_button()->push.emit();
  frames(3);
  EXPECT_EQ(app_entity(), nullptr);
  // Not the application's to stop.
  EXPECT_TRUE(connection->is_active());
}

// The game's scripts in the application's state hear the camera widget's
// picking questions too.
TEST_F(GameAppTest, ScriptsConnectHandlersToThePickingSignals) {
  CountingGameApp* app = create_app();
  ASSERT_NE(app, nullptr);
  lua_State* L = app->get_main_state();
  ASSERT_NE(L, nullptr);
  // The widget package must be open in this state before a CameraWidget can be pushed into it as a
  // typed object.
  ASSERT_EQ(tolua_scene_graph_widget_open(L), 1);
  CameraWidget view;
  script_push_scene_widget<CameraWidget>(L, &view, "CameraWidget");
  lua_setglobal(L, "view");
  // An empty result means that the chunk ran without error. The handler notes each id it is asked
  // about and answers true for 7 alone.
  ASSERT_EQ(run_lua_chunk(L, R"lua(
    asked = {}
    picking = connect_signal(view.pick_object_request, function(id)
      asked[#asked + 1] = id
      return id == 7
    end)
  )lua"),
            "");
  EXPECT_EQ(eval_lua_expression(L, "tolua.type(picking)"), "lua_connection");
  // emit() returns the script's answer: 7 == 7 gives true, 8 == 7 gives false. The list checked
  // next shows that both calls arrived, in order.
  EXPECT_TRUE(view.pick_object_request.emit(7));
  EXPECT_FALSE(view.pick_object_request.emit(8));
  EXPECT_EQ(eval_lua_expression(L, "table.concat(asked, ' ')"), "7 8");
}

}  // namespace
