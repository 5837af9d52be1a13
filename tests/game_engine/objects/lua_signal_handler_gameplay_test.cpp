// The gameplay signal handler in real Lua states with the scene widget
// package and a real camera widget: which states connect the picking
// signals, what handlers answer, missing and failing handlers, handlers by
// name, the order of two handlers, and a real pick through Lua handlers.
#include "game_engine/objects/lua_signal_handler_gameplay.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/widgets/or_accumulator.h"
#include "core_engine/gui_extension/scripting/scene_widgets_package.h"
#include "core_engine/gui_extension/scripting/scene_widgets_script_api.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "tests/core_engine/gui_extension/camera_widget_fixture.h"
#include "tests/support/lua_chunk.h"
#include "tests/support/lua_test_helpers.h"

namespace {

// Adds a Lua state to the camera widget's world. Each test creates its signal handler as a local
// on L, so the handler is destroyed when the test body ends, before TearDown closes the state.
class GameplaySignalsTest : public CameraWidgetTest {
 protected:
  // The base runs first because the widget, camera and graph used here come from it. The Lua
  // packages are opened before the widget is pushed, as the push needs its type registered.
  void SetUp() override {
    CameraWidgetTest::SetUp();
    widget->add_camera(camera, graph.get());
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    ASSERT_EQ(tolua_scene_graph_widget_open(L), 1);
    ASSERT_EQ(run(kLuaTestHelpers), "");
    // The test chunks reach the widget under the global name "view".
    script_push_scene_widget<CameraWidget>(L, widget.get(), "CameraWidget");
    lua_setglobal(L, "view");
    // Drops whatever setup logged, so the tests count only their own messages.
    logger.take();
  }
  // Lua closes first, while the widget that "view" refers to still exists.
  void TearDown() override {
    lua_close(L);
    CameraWidgetTest::TearDown();
  }
  // Callers compare the result with "", which is what a chunk that ran without error gives.
  std::string run(const std::string& chunk) { return run_lua_chunk(L, chunk); }
  // The messages logged under `module` at `level` since the last call.
  std::vector<std::string> logged(const std::string& module, int level) {
    return logger.take_messages(module, level);
  }
  // Every owner on the widget's centre ray, nearest first without a sort.
  std::vector<int32_t> pick() {
    std::vector<Scene::Node*> out;
    widget->pick_objects(100.0f, out, kW / 2, kH / 2);
    std::vector<int32_t> ids;
    // The cast is unchecked, so this helper is valid only while the picked nodes are
    // DynamicObjectNode.
    for (Scene::Node* node : out)
      ids.push_back(static_cast<Scene::DynamicObjectNode*>(node)->get_object_id());
    return ids;
  }

  lua_State* L = nullptr;
};

TEST_F(GameplaySignalsTest, OnlyTheGameplayHandlersStatesConnectThePickingSignals) {
  {
    // The inner scope destroys this handler before the gameplay one is created, so the second half
    // shows what the gameplay handler alone adds.
    LuaSignalHandlerAppEntity application(L);
    // A refusal gives the script nil instead of raising an error, so the chunk itself still
    // succeeds.
    EXPECT_EQ(run("eq(connect_signal(view.pick_object_request, function() end), nil, 'refused')"),
              "");
    bool found = false;
    for (const auto& call : logger.take()) {
      // Searches all drained messages for the type name, without depending on the module, the
      // level or the rest of the text.
      found |= call.message.find("Unknown signal type: sigc::signal1<bool,int,or_accumulator>") !=
               std::string::npos;
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(widget->pick_object_request.empty());
  }
  LuaSignalHandlerGameplay gameplay(L);
  EXPECT_EQ(run(R"lua(
    local request = connect_signal(view.pick_object_request, function() return true end)
    eq(tolua.type(request), "lua_connection", "request")
    local sort = connect_signal(view.pick_object_sort, function() return true end)
    eq(tolua.type(sort), "lua_connection", "sort")
  )lua"),
            "");
  EXPECT_TRUE(widget->pick_object_request.emit(3));
  EXPECT_TRUE(widget->pick_object_sort.emit(1, 2, 0.5, 0.25));
  // The connection goes straight from one call to the other without being stored in a variable.
  EXPECT_EQ(run("disconnect_signal(connect_signal(view.pick_object_request, print))"), "");
}

// Answers follow Lua's idea of truth: nil and false mean no, while 0, a string or a table mean
// yes, unlike 0 in C++. Only the first returned value counts, so "return false, true" is a no.
TEST_F(GameplaySignalsTest, WhatAHandlerAnswers) {
  LuaSignalHandlerGameplay gameplay(L);
  struct Case {
    const char* body;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"", false},
                                         {"return nil", false},
                                         {"return false", false},
                                         {"return true", true},
                                         {"return 0", true},
                                         {"return 'x'", true},
                                         {"return {}", true},
                                         {"return false, true", false}}) {
    SCOPED_TRACE(c.body);
    // c is deliberately a global, because a later chunk has to disconnect it.
    ASSERT_EQ(run(std::string("c = connect_signal(view.pick_object_request, function() ") + c.body +
                  " end)"),
              "");
    // An emission has to pop what it pushed; a leftover value would make the stack grow with each
    // signal.
    const int top = lua_gettop(L);
    EXPECT_EQ(widget->pick_object_request.emit(4), c.want);
    EXPECT_EQ(lua_gettop(L), top);
    // A handler left connected would answer for the next case too: a remaining "return true" would
    // turn the final no into a yes.
    ASSERT_EQ(run("disconnect_signal(c)"), "");
    EXPECT_TRUE(logged("LuaSignalHandlerGameplay", Logger::ERROR_SEVERE).empty());
  }
}

TEST_F(GameplaySignalsTest, FailingAndMissingHandlersAnswerNoAndAreLogged) {
  LuaSignalHandlerGameplay gameplay(L);
  ASSERT_EQ(run(R"lua(
    calls = 0
    c = connect_signal(view.pick_object_request, function(id)
      calls = calls + 1
      error("broken " .. id)
    end)
  )lua"),
            "");
  // The second round shows that an error does not disconnect the handler: it is called again and
  // reported again, once per emission.
  for (int round = 1; round <= 2; ++round) {
    EXPECT_FALSE(widget->pick_object_request.emit(6));
    EXPECT_EQ(eval_lua_expression(L, "calls"), std::to_string(round));
    // Taking the messages empties the log, so each round sees only its own report.
    const std::vector<std::string> reported = logged("LuaHelpers", Logger::INFO);
    ASSERT_EQ(reported.size(), 1u);
    // Lua's error() puts the position in front of the message, so the text is searched for instead
    // of compared whole.
    EXPECT_NE(reported[0].find("broken 6"), std::string::npos) << reported[0];
  }
  ASSERT_EQ(run("disconnect_signal(c)"), "");

  // By name: looked up at each emission.
  ASSERT_EQ(run("c = connect_signal(view.pick_object_request, 'h')"), "");
  // Connecting by name succeeded although no global h exists yet; the miss shows only now, as a no
  // and a logged error.
  EXPECT_FALSE(widget->pick_object_request.emit(1));
  EXPECT_EQ(logged("LuaSignalHandlerGameplay", Logger::ERROR_SEVERE),
            std::vector<std::string>{"Handler h not found in lua state!"});
  ASSERT_EQ(run("function h(id) seen = id; return true end"), "");
  EXPECT_TRUE(widget->pick_object_request.emit(9));
  EXPECT_EQ(eval_lua_expression(L, "seen"), "9");
  // Replacing the global is enough; the existing connection calls the new function without
  // reconnecting.
  ASSERT_EQ(run("function h(id) seen = -id; return false end"), "");
  EXPECT_FALSE(widget->pick_object_request.emit(9));
  EXPECT_EQ(eval_lua_expression(L, "seen"), "-9");
  ASSERT_EQ(run("h = nil"), "");
  EXPECT_FALSE(widget->pick_object_request.emit(9));
  // The log was last emptied before h was defined, so a count of one also proves that the
  // successful calls in between logged no such error.
  EXPECT_EQ(logged("LuaSignalHandlerGameplay", Logger::ERROR_SEVERE).size(), 1u);
}

TEST_F(GameplaySignalsTest, ArgumentsSelfValuesAndTheOrderOfTwoHandlers) {
  LuaSignalHandlerGameplay gameplay(L);
  ASSERT_EQ(run(R"lua(
    got = {}
    connect_signal(view.pick_object_sort, function(...) got.plain = {n = select("#", ...), ...} end)
    connect_signal(view.pick_object_sort, function(...) got.with = {...} return true end, "me")
    connect_signal(view.pick_object_sort, function() got.third = true end)
  )lua"),
            "");
  // Handlers run in the order they were connected. The first returns nothing, which is a no, so
  // the second runs; its yes ends the emission and the third is never reached.
  EXPECT_TRUE(widget->pick_object_sort.emit(11, -12, 1.5, 2.25));
  // The count comes from select("#"), which includes the trailing nil passed where no self value
  // was given; the length operator would not be reliable there.
  EXPECT_EQ(run(R"lua(
    eq(got.plain.n, 5, "four numbers and the self value")
    eq(got.plain[1], 11, "a id") eq(got.plain[2], -12, "b id")
    eq(got.plain[3], 1.5, "a distance") eq(got.plain[4], 2.25, "b distance")
    eq(got.plain[5], nil, "no self value")
    eq(got.with[5], "me", "self value")
    eq(got.third, nil, "not called after a yes")
  )lua"),
            "");

  // A signal of two ints, as game code may hand one to scripts.
  sigc::signal2<bool, int, int, OrAccumulator> pair;
  // The type name must be registered before a pointer can be pushed under it. Lua gets the plain
  // address of a local, so no script may use the global after this test body ends.
  tolua_usertype(L, LuaSignalHandlerGameplay::kIntIntType);
  tolua_pushusertype(L, &pair, LuaSignalHandlerGameplay::kIntIntType);
  lua_setglobal(L, "pair");
  // The self value is 0 to show that it is passed on as a real third argument and not taken for a
  // missing one.
  ASSERT_EQ(run(R"lua(
    c = connect_signal(pair, function(a, b, self) pair_seen = {a, b, self} return a < b end, 0)
    eq(tolua.type(c), "lua_connection", "connected")
  )lua"),
            "");
  EXPECT_TRUE(pair.emit(1, 2));
  EXPECT_FALSE(pair.emit(2, 1));
  // The second emission overwrote pair_seen, so the values are those of emit(2, 1) followed by the
  // self value.
  EXPECT_EQ(eval_lua_expression(L, "pair_seen[1] .. ' ' .. pair_seen[2] .. ' ' .. pair_seen[3]"),
            "2 1 0");
  ASSERT_EQ(run("disconnect_signal(c)"), "");
  // The same arguments gave yes while connected; a signal without handlers answers no.
  EXPECT_FALSE(pair.emit(1, 2));
}

TEST_F(GameplaySignalsTest, ARealPickThroughLuaHandlers) {
  LuaSignalHandlerGameplay gameplay(L);
  // The owners stand at z = -1.5, -3 and -4.5, so their depths differ and nearest first means 1,
  // 2, 3.
  for (int32_t id : {1, 2, 3}) add_owner(id, Vector3D(0, 0, -1.5f * static_cast<float>(id)));
  screen->draw_tree();
  // With no request handler connected nothing is filtered, although an empty signal would answer
  // no. A connected handler that answers false, as in the next step, removes all three.
  EXPECT_EQ(pick(), (std::vector<int32_t>{1, 2, 3}));

  ASSERT_EQ(run("c = connect_signal(view.pick_object_request, function(id) return false end)"), "");
  EXPECT_EQ(pick(), std::vector<int32_t>{});
  ASSERT_EQ(run("disconnect_signal(c)"), "");
  ASSERT_EQ(run("c = connect_signal(view.pick_object_request, function(id) return id ~= 2 end)"),
            "");
  EXPECT_EQ(pick(), (std::vector<int32_t>{1, 3}));
  ASSERT_EQ(run("disconnect_signal(c)"), "");

  // Yes means that a goes before b, so a > b turns the order round.
  ASSERT_EQ(run("c = connect_signal(view.pick_object_sort, function(a, b) return a > b end)"), "");
  EXPECT_EQ(pick(), (std::vector<int32_t>{3, 2, 1}));
  ASSERT_EQ(run("disconnect_signal(c)"), "");

  // Sorts that answer nonsense still end the pick with every owner once.
  for (const char* body : {"return 1", "return true", "error('no order')"}) {
    SCOPED_TRACE(body);
    ASSERT_EQ(
        run(std::string("c = connect_signal(view.pick_object_sort, function() ") + body + " end)"),
        "");
    const std::vector<int32_t> ids = pick();
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()), (std::set<int32_t>{1, 2, 3}));
    ASSERT_EQ(run("disconnect_signal(c)"), "");
  }
}

}  // namespace
