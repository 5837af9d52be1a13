// A scene graph widget drawn on llvmpipe through the Screen: a red box
// before a green wall, with and without black bars, read back from the
// window's top left.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/gui_extension/scene_graph_widget.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/support/folder_material_loader.h"

namespace {

constexpr int kW = 320, kH = 240;
using Pixel = std::array<int, 4>;

const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlack{0, 0, 0, 255};

// Compares red, green and blue with a slack of 3 steps each and ignores alpha. For a wanted 255, a
// 252 passes and a 251 does not.
bool near_color(const Pixel& got, const Pixel& want) {
  for (size_t i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > 3) return false;
  }
  return true;
}

// Builds the text of a material with one pass and a fixed colour, given as four numbers between
// commas. The pass names its shaders v and c, the files v.vert and c.frag that SetUp writes.
std::string color_material(const char* rgba) {
  return std::string("property vec4 MaterialColor\n{\nvalue = ") + rgba +
         "\n}\ntechnique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n}\n}\n";
}

// Opens a real GL window and fills it with one scene graph widget that sees two boxes, so that a
// test only has to draw and read pixels back.
class CameraWidgetGLTest : public OpenRendererTest {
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
    // The flat material is written as red, which is how the box added without a material of its
    // own gets its colour.
    write_shader_file("material.flat.gl", color_material("1, 0, 0, 1"));
    write_shader_file("material.green.gl", color_material("0, 1, 0, 1"));
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    renderer->material_loader = loader.get();
    // Comes after the shader files are written and the loader is set, because the standard
    // materials are read through that loader from that folder.
    renderer->create_standard_materials();

    Screen::reset_previous_size_for_tests();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(kW, kH);
    widget = std::make_unique<SceneGraphWidget>();
    ASSERT_FALSE(screen->add_child(widget.get()));
    widget->set_pos(0, 0);
    widget->set_size(kW, kH);

    Scene::CameraNode* camera = widget->get_camera_node();
    // From z = 5 the red box, with its front at z = 0.5, stands 4.5 away and the wall, with its
    // front at z = -9.5, 14.5 away.
    camera->set_view_direct({0, 0, 5}, {0, 0, 0}, 45.0f);
    camera->set_near_plane(1.0f);
    camera->set_far_plane(100.0f);
    camera->update();
    add_box(red_at, 0.5f, 0.5f, 0.5f, nullptr);
    // At 14.5 away the view reaches about 14.5 × 0.414 = 6 units up and 8 sideways, so half sizes
    // of 40 cover the window with much to spare.
    add_box({0, 0, -10}, 40.0f, 40.0f, 0.5f, "material.green");
  }
  void TearDown() override {
    // The scene goes before the meshes its nodes use, and the meshes go before the renderer is
    // torn down in the base.
    widget.reset();
    screen.reset();
    meshes = {};
    Screen::reset_previous_size_for_tests();
    // TearDown also runs when SetUp stopped at a failed assertion, so there may be no renderer. If
    // there is one, it must drop its raw pointer before the loader is deleted.
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }

  // A box of the given half sizes around `at`, under a visibility volume
  // of the same size; `material` replaces the flat one.
  void add_box(const Vector3D& at, float hx, float hy, float hz, const char* material) {
    Scene::ClientSceneGraph& graph = *widget->get_scene_graph();
    // The mesh is counted: adopt takes over the reference of the new object, and the copy kept in
    // meshes holds it until TearDown.
    auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
    BoxVolume shape;
    // The mesh is shaped around its own origin and moved into place by its node further down.
    shape.set(Vector3D(-hx, -hy, -hz), Vector3D(hx, hy, hz));
    ASSERT_TRUE(MeshUtils::mesh_from_polygon_volume(shape, *mesh));
    if (material) {
      for (uint32_t s = 0; s < mesh->get_surface_count(); ++s) {
        mesh->get_surface(s)->set_material(renderer->create_material(material));
      }
    }
    mesh->create_renderables(0);
    Scene::VisibilityVolumeNode* volume = graph.create_visibility_volume_node(false);
    graph.get_root_node()->add_child(volume, true);
    auto* bounds = new BoxVolume();
    // The visibility volume's node is never moved, so its bounds are given in world coordinates
    // with `at` already added.
    bounds->set(Vector3D(at.x - hx, at.y - hy, at.z - hz),
                Vector3D(at.x + hx, at.y + hy, at.z + hz));
    volume->set_original_own_volume(bounds);
    graph.get_spatial_index()->insert(volume);
    Scene::StaticMeshNode* node = graph.create_static_mesh_node();
    graph.get_root_node()->add_child(node, true);
    node->set_mesh(mesh.get(), 0);
    node->set_position(at.x, at.y, at.z);
    volume->add_node(node);
    meshes[mesh_count++] = mesh;
  }

  // The window cleared blue, then the GUI drawn once.
  void draw() {
    // Bound through the state cache and not by a raw GL call, so that the cache still knows which
    // framebuffer is current.
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glViewport(0, 0, kW, kH);
    // Blue is none of the colours the tests expect, so a pixel the GUI failed to cover cannot pass
    // by chance.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    screen->queue_redraw();
    screen->draw_tree();
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
  }
  static Pixel pixel(int x, int y) {
    unsigned char p[4] = {};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom while the tests count from the top, so row 0 is read at 239
    // and row 239 at 0.
    glReadPixels(x, kH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
  // Where a world point lands in the window for a view of rows top to
  // kH - bottom, through the camera as the last frame left it.
  std::array<int, 2> window_of(const Vector3D& point, int top, int bottom) {
    const Projection& p = widget->get_camera_node()->projection;
    const Vector4D clip = p.projection_matrix * (p.view_matrix * Vector4D(point, 1.0f));
    // The scene fills only the rows between the bars. With bars of 20 and 20 the height is 200,
    // and a point on the view axis lands in row 20 + 0.5 × 200 = 120.
    const float height = static_cast<float>(kH - top - bottom);
    return {static_cast<int>((clip.x / clip.w + 1.0f) * 0.5f * kW),
            top + static_cast<int>((1.0f - clip.y / clip.w) * 0.5f * height)};
  }
  // Checks the view: red at the box's centre, green away from its cover.
  void expect_view(int top, int bottom) {
    const auto centre = window_of(red_at, top, bottom);
    EXPECT_TRUE(near_color(pixel(centre[0], centre[1]), kRed)) << centre[0] << " " << centre[1];
    // Starts as an inverted rectangle, so that the first corner sets all four sides.
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
    for (int corner = 0; corner < 8; ++corner) {
      const auto c = window_of(Vector3D(red_at.x + ((corner & 1) ? 0.5f : -0.5f),
                                        red_at.y + ((corner & 2) ? 0.5f : -0.5f),
                                        red_at.z + ((corner & 4) ? 0.5f : -0.5f)),
                               top, bottom);
      // The projected corners are widened by 2 pixels on each side, which keeps the box's rounded
      // edges out of the green check.
      x0 = std::min(x0, c[0] - 2);
      y0 = std::min(y0, c[1] - 2);
      x1 = std::max(x1, c[0] + 2);
      y1 = std::max(y1, c[1] + 2);
    }
    int checked = 0;
    for (int y = top; y < kH - bottom; y += 4) {
      for (int x = 0; x < kW; x += 4) {
        // Points within the rectangle around the box are left out, as red and green both occur
        // there.
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1) continue;
        ++checked;
        ASSERT_TRUE(near_color(pixel(x, y), kGreen)) << x << " " << y;
      }
    }
    // Without bars there are 80 × 60 = 4800 sample points, with bars of 20 there are 80 × 50 =
    // 4000. The bound makes sure the excluded rectangle did not swallow most of them and leave the
    // check empty.
    EXPECT_GT(checked, 2000);
  }

  // Off centre both ways, so that a mirrored or upside down picture would show the box in the
  // wrong place.
  const Vector3D red_at{1.0f, 0.5f, 0.0f};
  std::unique_ptr<FolderMaterialLoader> loader;
  std::unique_ptr<Screen> screen;
  std::unique_ptr<SceneGraphWidget> widget;
  // Holds the two boxes SetUp makes. add_box stores at mesh_count without a bound check, so a
  // further box needs a larger array.
  std::array<CountedPtr<Mesh>, 2> meshes;
  int mesh_count = 0;
};

TEST_F(CameraWidgetGLTest, RedBoxBeforeGreenWallFillsTheWidget) {
  draw();
  expect_view(0, 0);
  // The widget's own projection agrees with the window.
  const Vector3D p = widget->project(red_at);
  const auto centre = window_of(red_at, 0, 0);
  EXPECT_NEAR(p.x, static_cast<float>(centre[0]), 1.0f);
  EXPECT_NEAR(p.y, static_cast<float>(centre[1]), 1.0f);
}

TEST_F(CameraWidgetGLTest, BarsAreBlackAndTheSceneStaysBetweenThem) {
  widget->set_top_bar(20);
  widget->set_bottom_bar(20);
  draw();
  // The first, a middle and the last row of each bar: 0, 10 and 19 at the top, 220, 230 and 239 at
  // the bottom.
  for (int y : {0, 10, 19, kH - 20, kH - 10, kH - 1}) {
    for (int x = 0; x < kW; x += 16) {
      ASSERT_TRUE(near_color(pixel(x, y), kBlack)) << x << " " << y;
    }
  }
  expect_view(20, 20);
}

}  // namespace
