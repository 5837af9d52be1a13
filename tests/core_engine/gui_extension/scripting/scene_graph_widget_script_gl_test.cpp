// A scene graph widget made by a script on llvmpipe: the scene graph the
// script reads from it takes a mesh node (through a C++ function, as the
// game's own bindings would) and the window shows it.
#include <GL/gl.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tolua++.h>
#include <lua.hpp>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/gui/scripting/gui_package.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/scripting/scene_widgets_package.h"
#include "core_engine/gui_extension/scripting/scene_widgets_script_api.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/scripting/misc_package.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/support/folder_material_loader.h"
#include "tests/support/lua_test_helpers.h"

namespace {

// Window, screen and widget all use this size, so widget coordinates and window pixels coincide in
// the test.
constexpr int kW = 320, kH = 240;
using Pixel = std::array<int, 4>;

// Kept at file scope because add_box() has the fixed signature of a Lua C function and cannot
// reach the fixture. SetUp fills it and TearDown empties it.
CountedPtr<Mesh> g_box;

// add_box(graph): a unit box at the origin under a visibility volume.
int add_box(lua_State* L) {
  tolua_Error error;
  // Refuses anything but a scene graph. tolua_error raises a Lua error and does not come back, so
  // the return after it is never reached; the script's call with the widget itself relies on this.
  if (!tolua_isusertype(L, 1, "ClientSceneGraph", 0, &error)) {
    tolua_error(L, "#ferror in function 'add_box'.", &error);
    return 0;
  }
  auto* graph = static_cast<ClientSceneGraph*>(tolua_tousertype(L, 1, nullptr));
  Scene::VisibilityVolumeNode* volume = graph->create_visibility_volume_node(false);
  graph->get_root_node()->add_child(volume, true);
  auto* bounds = new BoxVolume();
  // The box is set before the volume enters the spatial index, so the index receives a volume that
  // already has its extent.
  bounds->set(Vector3D(-0.5f, -0.5f, -0.5f), Vector3D(0.5f, 0.5f, 0.5f));
  volume->set_original_own_volume(bounds);
  graph->get_spatial_index()->insert(volume);
  Scene::StaticMeshNode* node = graph->create_static_mesh_node();
  graph->get_root_node()->add_child(node, true);
  node->set_mesh(g_box.get(), 0);
  // The mesh node hangs in two places: it is a child of the root node, and it is also listed in
  // the volume.
  volume->add_node(node);
  return 0;
}

// Fixture for drawing a 3D scene inside a GUI widget. It needs more than the GUI: shader and
// material files on disk, a loader that reads them, and a shared box mesh. Lua is then opened with
// the scene graph widget package and the C++ function add_box().
class SceneGraphWidgetScriptGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    use_plain_scene(100.0f);
    ASSERT_NE(open(kW, kH), nullptr);
    write_shader_file("v.vert", standard_shader_texts::kVertex);
    write_shader_file("c.frag", standard_shader_texts::kColor);
    write_shader_file("pv.vert", standard_shader_texts::kPresentVertex);
    write_shader_file("pf.frag", standard_shader_texts::kPresentFragment);
    write_shader_file("material.present.gl", standard_shader_texts::kPresent);
    write_shader_file("material.basic.gl", standard_shader_texts::kBasic);
    // A flat material whose MaterialColor is opaque red, built from the v.vert and c.frag files
    // written above. Red is what the test looks for in the middle of the window.
    write_shader_file("material.flat.gl",
                      "property vec4 MaterialColor\n{\nvalue = 1, 0, 0, 1\n}\ntechnique "
                      "Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n}\n}\n");
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    // Installed before the standard materials are created, so that materials asked for there can
    // come from the files just written. The renderer is handed a raw pointer; the fixture keeps
    // the loader alive.
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();
    g_box = CountedPtr<Mesh>::adopt(new Mesh());
    BoxVolume shape;
    shape.set(Vector3D(-0.5f, -0.5f, -0.5f), Vector3D(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(MeshUtils::mesh_from_polygon_volume(shape, *g_box));
    g_box->create_renderables(0);

    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kW, kH);
    L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(tolua_misc_open(L), 1);
    ASSERT_EQ(tolua_gui_open(L), 1);
    ASSERT_EQ(tolua_scene_graph_widget_open(L), 1);
    lua_register(L, "add_box", add_box);
    ASSERT_EQ(luaL_dostring(L, kLuaTestHelpers), 0);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an assertion in SetUp failed, so `L` and `renderer` may
    // still be null here.
    if (L) lua_close(L);
    screen.reset();
    // The mesh is dropped before the base class closes down, while the renderer that made its
    // renderables is still there.
    g_box = {};
    Screen::reset_previous_size_for_tests();
    // Cleared before the loader is freed, so the renderer never holds a dangling pointer.
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }
  std::string run(const char* chunk) {
    if (luaL_dostring(L, chunk) == 0) return "";
    std::string error = lua_tostring(L, -1);
    lua_pop(L, 1);
    return error;
  }
  // Draws one frame into the back buffer of the window. The target and viewport are set afresh
  // each time, and the blue clear colour keeps the background apart from the red box.
  // queue_redraw() asks for a new drawing even if no widget has changed.
  void draw() {
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    screen->queue_redraw();
    screen->draw_tree();
  }
  // Takes coordinates from the top left and flips the row for GL: y = 5 reads row 234 of 240.
  static Pixel pixel(int x, int y) {
    unsigned char p[4] = {};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, kH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }

  std::unique_ptr<FolderMaterialLoader> loader;
  std::unique_ptr<Screen> screen;
  lua_State* L = nullptr;
};

TEST_F(SceneGraphWidgetScriptGLTest, ScriptedWidgetShowsTheNodeAddedToItsGraph) {
  // rawequal compares without metamethods, so these lines prove that repeated getter calls give
  // the very same Lua value, not just an equal one.
  ASSERT_EQ(run(R"lua(
    view = SceneGraphWidget:new()
    graph = view:get_scene_graph()
    eq(rawequal(graph, view:get_scene_graph()), true, "graph")
    eq(rawequal(view:get_sun_light(), view:get_sun_light()), true, "sun")
    eq(rawequal(view:get_camera_node(), view:get_camera_node()), true, "camera")
    add_box(graph)
    fails(function() add_box(view) end, nil, "a widget is no scene graph")
  )lua"),
            "");
  // The pointer outlives the pop because the global `view` still refers to the widget.
  lua_getglobal(L, "view");
  auto* view = static_cast<SceneGraphWidget*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  ASSERT_NE(view, nullptr);
  ASSERT_FALSE(screen->add_child(view));
  view->set_pos(0, 0);
  view->set_size(kW, kH);
  Scene::CameraNode* camera = view->get_camera_node();
  // Seen from 5 units away, the box's front face lies 4.5 from the camera. At 45 degrees half the
  // view there spans about 1.86 units against 0.5 for half the box, so the box covers the centre
  // and stays well clear of the corner.
  camera->set_view_direct({0, 0, 5}, {0, 0, 0}, 45.0f);
  camera->update();
  draw();
  draw();
  const Pixel centre = pixel(kW / 2, kH / 2);
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(centre[1], 60);
  EXPECT_LT(centre[2], 60);
  const Pixel corner = pixel(5, 5);
  EXPECT_LT(corner[0], 60);
  // Taken off the screen before the script deletes it, so the screen is not left with a child that
  // no longer exists.
  screen->remove_child(view);
  ASSERT_EQ(run("view:delete()"), "");
}

}  // namespace
