// The widget node and scene graph widget packages in a real Lua state with
// the core and GUI packages, over a camera widget on the recording back end.
#include "core_engine/gui_extension/scripting/scene_widgets_package.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "core_engine/application_system/lua/lua_signal_handler_app_entity.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui_extension/scripting/scene_widgets_script_api.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/core_engine/gui_extension/camera_widget_fixture.h"
#include "tests/support/lua_test_helpers.h"
#include "tests/support/test_paths.h"
#include "tests/support/tolua_registration.h"

namespace {

using Names = std::vector<std::string>;

// Fixture that puts a Lua state on top of the scene built by CameraWidgetTest. The helpers hand
// C++ objects to scripts as globals and fetch script-made objects back as C++ pointers, so a test
// can act on one side and check on the other.
class SceneWidgetsPackageTest : public CameraWidgetTest {
 protected:
  void SetUp() override {
    CameraWidgetTest::SetUp();
    widget->add_camera(camera, graph.get());
    L = luaL_newstate();
    luaL_openlibs(L);
    // The core and GUI packages come first, because the two packages under test build on types
    // such as Widget.
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    ASSERT_EQ(tolua_widget_node_open(L), 1);
    ASSERT_EQ(tolua_scene_graph_widget_open(L), 1);
    ASSERT_EQ(run(kLuaTestHelpers), "");
  }
  void TearDown() override {
    // Closed before the base class destroys the scene and widgets that Lua values may still refer
    // to.
    lua_close(L);
    CameraWidgetTest::TearDown();
  }
  std::string run(const std::string& chunk) {
    // Loading and running share one error path: both leave a single error value on the stack. It
    // need not be a string, hence the fallback text, and it is popped so that the stack stays
    // level between calls.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "chunk") != 0 ||
        lua_pcall(L, 0, 0, 0) != 0) {
      std::string error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error without text)";
      lua_pop(L, 1);
      return error;
    }
    return "";
  }
  // A widget node in the scene, as the game hands one to scripts.
  WidgetNode* give_node(const char* name) {
    auto* node = new WidgetNode();
    // The scene graph holds the node and the script only gets a value that refers to it. The raw
    // pointer is returned so that a test can inspect the node or destroy it under the script.
    graph->get_root_node()->add_child(node, true);
    script_push_scene_widget<WidgetNode>(L, node, "WidgetNode");
    lua_setglobal(L, name);
    return node;
  }
  // Lends an existing widget to scripts under a global name; ownership stays with the caller's
  // unique_ptr.
  void give_camera_widget(const char* name, CameraWidget* w) {
    script_push_scene_widget<CameraWidget>(L, w, "CameraWidget");
    lua_setglobal(L, name);
  }
  template <typename T>
  T* global(const char* name, const char* type) {
    // The cast is unchecked, so the caller must choose a `T` that matches the object; `type` only
    // labels the failure message. A global that is missing or not a userdata gives null and a
    // recorded failure, and callers assert before using the result.
    lua_getglobal(L, name);
    T* value = lua_isuserdata(L, -1) ? static_cast<T*>(tolua_tousertype(L, -1, nullptr)) : nullptr;
    lua_pop(L, 1);
    EXPECT_NE(value, nullptr) << name << " " << type;
    return value;
  }

  lua_State* L = nullptr;
};

// The expected lists are compared in order, so moving a registration fails as surely as adding or
// removing one. Names come from the binding sources, grouped by key: "types" for the declared
// types, the empty key for what is registered at the top level, and a class name for its members.
TEST_F(SceneWidgetsPackageTest, RegistrationOrderOfBothPackages) {
  auto node = tolua_registration::registered_names(ORV_WIDGET_NODE_BINDINGS_SOURCE, "widget_node");
  EXPECT_EQ(node["types"], (Names{"GraphicNode", "WidgetNode", "Widget"}));
  EXPECT_EQ(node[""], (Names{"class WidgetNode"}));
  EXPECT_EQ(node["WidgetNode"],
            (Names{"get_top_widget", "get_min_scale", "get_max_scale", "get_scale_factor",
                   "set_min_scale", "set_max_scale", "set_scale_factor", "set_stay_on_screen",
                   "get_stay_on_screen", "set_visible", "is_visible"}));
  auto scene = tolua_registration::registered_names(ORV_SCENE_GRAPH_WIDGET_BINDINGS_SOURCE,
                                                    "scene_graph_widget");
  EXPECT_EQ(scene["types"], (Names{"CameraNode", "DirectionalLightInfluencer", "SceneGraphWidget",
                                   "sigc::signal1<bool,int,or_accumulator>",
                                   "sigc::signal4<bool,int,int,double,double,or_accumulator>",
                                   "ClientSceneGraph", "CameraWidget", "Widget"}));
  EXPECT_EQ(scene[""], (Names{"class CameraWidget", "class SceneGraphWidget"}));
  EXPECT_EQ(scene["CameraWidget"], (Names{"new", "new_local", ".call", "delete",
                                          "pick_object_request", "pick_object_sort"}));
  EXPECT_EQ(scene["SceneGraphWidget"],
            (Names{"new", "new_local", ".call", "delete", "get_sun_light", "get_scene_graph",
                   "get_camera_node"}));
  // Scripts cannot own nodes, so their class has no collector. A camera widget can be made by
  // calling the class, and get_width() reaches it by inheritance from Widget.
  EXPECT_EQ(run(R"lua(
    eq(rawget(WidgetNode, ".collector"), nil, "no collector on nodes")
    local w = CameraWidget()
    eq(w:get_width() >= 0, true, "Widget members reach camera widgets")
  )lua"),
            "");
  // SetUp has already opened both packages in this state, so this also shows that registering them
  // a second time raises no error.
  for (lua_CFunction entry : {luaopen_widget_node, luaopen_scene_graph_widget}) {
    lua_pushcfunction(L, entry);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), 0);
  }
}

// Drives each setter from Lua and reads it back, first checking the defaults of 10, 20 and 1 for
// the scales. The last call stores a NaN made by 0/0, which C++ then looks for.
TEST_F(SceneWidgetsPackageTest, WidgetNodeMembersFromScript) {
  WidgetNode* node = give_node("node");
  EXPECT_EQ(run(R"lua(
    eq(node:get_min_scale(), 10, "min")
    eq(node:get_max_scale(), 20, "max")
    eq(node:get_scale_factor(), 1, "factor")
    node:set_min_scale(0.5)
    eq(node:get_min_scale(), 0.5, "min set")
    node:set_max_scale(30)
    node:set_scale_factor(2)
    eq(node:get_max_scale(), 30, "max set")
    eq(node:get_scale_factor(), 2, "factor set")
    node:set_stay_on_screen(true)
    eq(node:get_stay_on_screen(), true, "stay")
    node:set_stay_on_screen(false)
    eq(node:get_stay_on_screen(), false, "stay off")
    eq(node:is_visible(), true, "visible")
    node:set_visible(false)
    eq(node:is_visible(), false, "hidden")
    top = node:get_top_widget()
    eq(rawequal(top, node:get_top_widget()), true, "same top widget box")
    eq(top:is_visible(), false, "top widget hidden at first")
    node:set_min_scale(0/0)
  )lua"),
            "");
  // NaN differs even from itself, so an equality check could not confirm it; the value has gone
  // through the setter unchanged.
  EXPECT_TRUE(std::isnan(node->get_min_scale()));
  EXPECT_FALSE(node->is_visible());
  // The scene destroys the node: the script's values of it go dead.
  delete node;
  // The globals `node` and `top` still exist in Lua after the delete. Using them must raise an
  // error instead of reaching freed memory, and that includes the top widget, which went with its
  // node.
  EXPECT_EQ(run(R"lua(
    fails(function() node:get_min_scale() end, nil, "destroyed node")
    fails(function() top:is_visible() end, nil, "its top widget")
  )lua"),
            "");
  // Checks the wording as well: the failure is reported as an invalid self. The final true makes
  // string.find search for plain text and not a pattern.
  EXPECT_EQ(run(R"lua(
    local ok, err = pcall(function() node:get_min_scale() end)
    eq(string.find(err, "invalid 'self'", 1, true) ~= nil, true, err)
  )lua"),
            "");
}

// Covers both ways a script can own the widget: new() with an explicit delete(), and new_local(),
// which leaves it to the collector.
TEST_F(SceneWidgetsPackageTest, SceneGraphWidgetGettersAndDelete) {
  EXPECT_EQ(run(R"lua(
    w = SceneGraphWidget:new()
    sun, graph, camera = w:get_sun_light(), w:get_scene_graph(), w:get_camera_node()
    eq(rawequal(sun, w:get_sun_light()), true, "sun")
    eq(rawequal(graph, w:get_scene_graph()), true, "graph")
    eq(rawequal(camera, w:get_camera_node()), true, "camera")
    eq(tolua.type(graph), "ClientSceneGraph", "graph type")
  )lua"),
            "");
  auto* made = global<SceneGraphWidget>("w", "SceneGraphWidget");
  ASSERT_NE(made, nullptr);
  // Goes through the pointer on the C++ side: a new widget's graph already has a room 0, and that
  // room starts with two influencers.
  Scene::RoomNode* room = made->get_scene_graph()->get_room(0);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->get_influencer_count(), 2u);
  // After delete() the variable `w` still holds its value, but a getter must refuse it. The local
  // widget loses its only reference before the collection, so it is destroyed there without a
  // delete() call.
  EXPECT_EQ(run(R"lua(
    w:delete()
    local ok, err = pcall(function() return w:get_scene_graph() end)
    eq(ok, false, "getter on a deleted widget")
    eq(string.find(err, "invalid 'self'", 1, true) ~= nil, true, err)
    local local_widget = SceneGraphWidget:new_local()
    local_widget = nil
    collectgarbage()
  )lua"),
            "");
}

// A node keeps a pointer to its camera widget, and a script may delete that widget at any time.
// The pointer must then become null, and queueing the node must do nothing.
TEST_F(SceneWidgetsPackageTest, DeletedCameraWidgetIsForgottenByItsNodes) {
  auto* node = new WidgetNode();
  graph->get_root_node()->add_child(node, true);
  graph->get_spatial_index()->insert(node->get_mesh_node());
  // Top widgets start hidden, so this one is given a size and shown. Otherwise the empty render
  // list at the end could be due to a hidden widget and not to the missing camera widget.
  node->get_top_widget()->set_size(10, 10);
  node->get_top_widget()->show();
  EXPECT_EQ(run("view = CameraWidget:new()"), "");
  auto* view = global<CameraWidget>("view", "CameraWidget");
  ASSERT_NE(view, nullptr);
  node->set_camera_widget(view);
  EXPECT_EQ(run("view:delete()"), "");
  EXPECT_EQ(node->get_camera_widget(), nullptr);
  RenderListSet lists;
  // Queued after the widget is gone: the node must notice the null pointer and add no instance to
  // the GUI list.
  node->queue_for_pass(3, *lists.lists[RenderListSet::LIST_GUI]);
  EXPECT_TRUE(lists.lists[RenderListSet::LIST_GUI]->instances.empty());
  EXPECT_EQ(run("fails(function() view:get_width() end, nil, 'deleted view')"), "");
}

// Assigning a signal from Lua makes both widgets share one list of slots; it does not copy the
// slots. The test connects, emits and clears on either side and expects the other side to follow.
TEST_F(SceneWidgetsPackageTest, PickSignalsAreSharedAndDriveThePick) {
  give_camera_widget("view", widget.get());
  auto other = std::make_unique<CameraWidget>();
  give_camera_widget("other", other.get());
  int calls = 0;
  // Returns false and counts its calls, so the emit on the other widget can show both the result
  // and that this very slot ran.
  other->pick_object_request.connect([&calls](int) {
    ++calls;
    return false;
  });
  EXPECT_EQ(run("view.pick_object_request = other.pick_object_request"), "");
  // Shared: the slot connected to the other widget's list now filters here.
  EXPECT_FALSE(widget->pick_object_request.emit(2));
  EXPECT_EQ(calls, 1);
  // Sharing holds before anything connects too, both ways.
  EXPECT_EQ(run("view.pick_object_sort = other.pick_object_sort"), "");
  other->pick_object_sort.connect([](int, int, double, double) { return true; });
  EXPECT_TRUE(widget->pick_object_sort.emit(1, 2, 1.0, 2.0));
  int view_calls = 0;
  // Connected second, on the shared list. The first slot already answers true, and the accumulator
  // stops at the first true, so this one is not reached by the emit below.
  widget->pick_object_sort.connect([&view_calls](int, int, double, double) {
    ++view_calls;
    return false;
  });
  EXPECT_TRUE(other->pick_object_sort.emit(1, 2, 1.0, 2.0));
  // Clearing through `other` also removes the slot connected through `widget`. The next emit finds
  // an empty list and gives false, and the count of 0 confirms that the second slot never ran.
  other->pick_object_sort.clear();
  EXPECT_FALSE(other->pick_object_sort.emit(1, 2, 1.0, 2.0));
  EXPECT_EQ(view_calls, 0);

  // Assignment checks the type: a plain number and a signal with another signature are both
  // refused, with a message naming the given type and the expected one.
  EXPECT_EQ(run(R"lua(
    fails(function() view.pick_object_request = 3 end,
          value_error("number", "sigc::signal1<bool,int,or_accumulator>"), "number")
    fails(function() view.pick_object_request = other.pick_object_sort end,
          value_error("sigc::signal4<bool,int,int,double,double,or_accumulator>",
                      "sigc::signal1<bool,int,or_accumulator>"), "other signal type")
  )lua"),
            "");
}

// Shows what the two signals do to a pick: the request signal decides which objects are let
// through, and the sort signal decides their order. Each slot is disconnected before the next
// case, so the cases do not affect one another.
TEST_F(SceneWidgetsPackageTest, PickingOrdersAndFiltersThroughTheSignals) {
  // Three selectable nodes on the view axis, nearest first by default.
  for (int id : {1, 2, 3}) add_owner(id, {0, 0, static_cast<float>(-3 * id)});
  screen->draw_tree();
  // The nodes lie at z = -3, -6 and -9 on the axis through the origin, so the origin's projection
  // is a screen point behind which all three are found.
  const Vector3D p = widget->project({0, 0, 0});
  // Picks at that point and reduces the nodes to object ids in pick order. The static_cast is
  // valid because the nodes picked here are the ones add_owner() made.
  auto pick = [&] {
    std::vector<Scene::Node*> out;
    widget->pick_objects(100.0f, out, static_cast<int32_t>(std::lround(p.x)),
                         static_cast<int32_t>(std::lround(p.y)));
    std::vector<int32_t> got;
    for (Scene::Node* n : out) {
      got.push_back(static_cast<Scene::DynamicObjectNode*>(n)->get_object_id());
    }
    return got;
  };
  EXPECT_EQ(pick(), (std::vector<int32_t>{1, 2, 3}));
  {
    // With no slot connected everything passes, as the pick above shows; one slot that answers
    // false turns every object away.
    sigc::connection c = widget->pick_object_request.connect([](int) { return false; });
    EXPECT_TRUE(pick().empty());
    c.disconnect();
  }
  {
    // The slot answers whether its first object goes before the second. Comparing ids with a > b
    // reverses the default order, whatever the distances.
    sigc::connection c =
        widget->pick_object_sort.connect([](int a, int b, double, double) { return a > b; });
    EXPECT_EQ(pick(), (std::vector<int32_t>{3, 2, 1}));
    c.disconnect();
  }
  {
    // This slot claims that each object goes before every other, which is no valid ordering. The
    // pick must still end and lose or repeat nothing in its count, so only the size is checked and
    // not the order.
    sigc::connection c =
        widget->pick_object_sort.connect([](int, int, double, double) { return true; });
    EXPECT_EQ(pick().size(), 3u);
    c.disconnect();
  }
}

// The application bridge knows no pick signal; the gameplay handler of the
// game objects serves them (its tests pick through Lua handlers).
TEST_F(SceneWidgetsPackageTest, LuaHandlersOnPickSignalsAreRefusedByTheApplicationBridge) {
  LuaSignalHandlerAppEntity bridge(L);
  give_camera_widget("view", widget.get());
  // Drops what has been logged so far, so that the message searched for below can only come from
  // the connect_signal call.
  logger.take();
  EXPECT_EQ(run(R"lua(
    eq(connect_signal(view.pick_object_request, function() return true end), nil, "refused")
  )lua"),
            "");
  bool found = false;
  for (const auto& call : logger.take()) {
    if (call.message.find("Unknown signal type: sigc::signal1<bool,int,or_accumulator>") !=
        std::string::npos) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
  // The refusal must leave no trace: besides the nil result and the log line, no slot may have
  // been added to the signal.
  EXPECT_TRUE(widget->pick_object_request.empty());
}

}  // namespace
