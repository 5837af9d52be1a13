// The frame setup's culling seen on llvmpipe: boxes whose visibility volume
// is in view are drawn, the others not, read back pixel by pixel.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/graphics/api/opengl/window_frame.h"
#include "tests/support/folder_material_loader.h"

using namespace Scene;

namespace {

constexpr int kSize = 128;
using Pixel = std::array<int, 4>;
using Point = std::array<int, 2>;

const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

// Compares red, green and blue with a tolerance of 3 steps per channel and leaves alpha out: 252
// still passes for 255, 251 does not.
bool near_color(const Pixel& got, const Pixel& want) {
  for (size_t i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > 3) return false;
  }
  return true;
}

// Red, for the boxes and for the volume meshes that ask for it.
const char kFlat[] =
    "property vec4 MaterialColor\n{\nvalue = 1, 0, 0, 1\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
    "depth_test = false\n}\n}\n";

// A pixel rectangle with both ends inclusive: x0 = 10 and x1 = 12 take in three columns.
struct Rect {
  int x0, y0, x1, y1;
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Opens a window, writes shaders and materials as files for the loader and builds a graph with a
// camera. A test adds volumes and boxes, calls draw() and then reads the window back.
class FrameSetupGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    use_plain_scene(100.0f);
    ASSERT_NE(open(kSize, kSize), nullptr);
    write_shader_file("v.vert", standard_shader_texts::kVertex);
    write_shader_file("c.frag", standard_shader_texts::kColor);
    write_shader_file("pv.vert", standard_shader_texts::kPresentVertex);
    write_shader_file("pf.frag", standard_shader_texts::kPresentFragment);
    write_shader_file("material.present.gl", standard_shader_texts::kPresent);
    write_shader_file("material.basic.gl", standard_shader_texts::kBasic);
    write_shader_file("material.flat.gl", kFlat);
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    // The renderer gets a bare pointer and the fixture keeps ownership, which is why TearDown
    // clears it before freeing the loader.
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();

    graph = std::make_unique<ClientSceneGraph>();
    box = CountedPtr<Mesh>::adopt(new Mesh());
    BoxVolume unit;
    unit.set(Vector3D(-0.5f, -0.5f, -0.5f), Vector3D(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(MeshUtils::mesh_from_polygon_volume(unit, *box));
    box->create_renderables(0);
    camera = graph->create_camera_node();
    graph->get_root_node()->add_child(camera, true);
    camera->set_view_direct({0, 0, 12}, {0, 0, 0}, 45.0f);
    camera->set_aspect(1.0f);
    camera->update();
  }
  void TearDown() override {
    // Users go before what they use: the graph lets go of the shared mesh before box does, and the
    // base class is torn down last.
    settings.reset();
    set.reset();
    graph.reset();
    box.reset();
    // SetUp may return early on an assertion, so a renderer is not taken for granted here.
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }

  // A visibility volume of half size 0.5 around `at`.
  VisibilityVolumeNode* add_volume(const Vector3D& at) {
    VisibilityVolumeNode* volume = graph->create_visibility_volume_node(false);
    graph->get_root_node()->add_child(volume, true);
    auto* shape = new BoxVolume();
    shape->set(Vector3D(at.x - 0.5f, at.y - 0.5f, at.z - 0.5f),
               Vector3D(at.x + 0.5f, at.y + 0.5f, at.z + 0.5f));
    volume->set_original_own_volume(shape);
    // Inserted after the shape is set, since the index files a volume by its bounds. The shape
    // holds world coordinates, so the node itself is not moved.
    graph->get_spatial_index()->insert(volume);
    return volume;
  }
  StaticMeshNode* add_box(const Vector3D& at) {
    StaticMeshNode* node = graph->create_static_mesh_node();
    graph->get_root_node()->add_child(node, true);
    node->set_mesh(box.get(), 0);
    node->set_position(at.x, at.y, at.z);
    return node;
  }

  // One frame set up by the settings and drawn into the window, cleared blue.
  void draw() {
    // The settings outlive a draw, so a second call shows that they follow a changed variable; the
    // render list set is built anew for each call.
    if (!settings) settings = std::make_unique<SceneRenderSettings>();
    set = window_frame::new_set(*renderer);
    ASSERT_EQ(settings->setup_frame(*graph, *camera, *set), 0);
    window_frame::draw(*renderer, *set, kSize, kSize, {0, 0, 1, 1});
  }
  static Pixel window_pixel(const Point& at) {
    unsigned char p[4] = {};
    // Reads the back buffer, so the window must not be swapped between draw() and this call.
    glReadBuffer(GL_BACK);
    glReadPixels(at[0], at[1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
  Point pixel_of(const Vector3D& point) const {
    // Repeats the vertex path by hand: view, projection, then division by w, after which -1..1 is
    // stretched to 0..128. An x/w of 0 lands on pixel 64, one of 0.5 on pixel 96.
    const Vector4D clip = camera->projection.projection_matrix *
                          (camera->projection.view_matrix * Vector4D(point, 1.0f));
    return {static_cast<int>((clip.x / clip.w + 1.0f) * kSize / 2),
            static_cast<int>((clip.y / clip.w + 1.0f) * kSize / 2)};
  }
  // The window rectangle a box of half size 0.5 around `at` may cover,
  // widened by two pixels.
  Rect cover_of(const Vector3D& at) const {
    // Starts inside out, so that the first corner replaces all four limits.
    Rect r{kSize, kSize, -1, -1};
    // The three bits of corner pick the sign on x, y and z: 5 is binary 101, hence +x, -y, +z.
    for (int corner = 0; corner < 8; ++corner) {
      const Point p = pixel_of(Vector3D(at.x + ((corner & 1) ? 0.5f : -0.5f),
                                        at.y + ((corner & 2) ? 0.5f : -0.5f),
                                        at.z + ((corner & 4) ? 0.5f : -0.5f)));
      r = {std::min(r.x0, p[0] - 2), std::min(r.y0, p[1] - 2), std::max(r.x1, p[0] + 2),
           std::max(r.y1, p[1] + 2)};
    }
    return r;
  }

  std::unique_ptr<FolderMaterialLoader> loader;
  std::unique_ptr<ClientSceneGraph> graph;
  CountedPtr<Mesh> box;
  CameraNode* camera = nullptr;
  CountedPtr<RenderListSet> set;
  std::unique_ptr<SceneRenderSettings> settings;
};

TEST_F(FrameSetupGLTest, OnlyBoxesUnderVisibleVolumesAreDrawn) {
  // Three boxes in view under volumes in view; three more in view whose
  // volumes lie outside it, so only culling keeps them off the window.
  const Vector3D shown[3] = {{-3, 0, 0}, {0, 2, 0}, {3, -2, 0}};
  const Vector3D culled[3] = {{-2, -3, 0}, {2, 3, 0}, {0, -1, 2}};
  // The first and the last lie far to the sides, the second at z = 40 behind the camera, which
  // looks from z = 12 towards the origin.
  const Vector3D outside[3] = {{60, 0, 0}, {0, 0, 40}, {-70, 5, -10}};
  for (int i = 0; i < 3; ++i) {
    add_volume(shown[i])->add_node(add_box(shown[i]));
    // This box stands in view but hangs on a volume out of view, so it would show up red if its
    // volume were not asked.
    add_volume(outside[i])->add_node(add_box(culled[i]));
  }
  // A volume in view over a hidden box: drawn only as a debug mesh.
  const Vector3D lone(-1.5f, 1.0f, 0.0f);
  StaticMeshNode* hidden = add_box(lone);
  add_volume(lone)->add_node(hidden);
  hidden->set_visible(false);

  draw();
  std::vector<Rect> covered;
  for (const Vector3D& at : shown) {
    EXPECT_TRUE(near_color(window_pixel(pixel_of(at)), kRed)) << at.x << " " << at.y;
    covered.push_back(cover_of(at));
  }
  int checked = 0;
  // Samples a grid of 43 by 43 points, 1849 in total, and skips those near a shown box. The rest
  // must be background, also where the culled boxes and the hidden one stand.
  for (int y = 0; y < kSize; y += 3) {
    for (int x = 0; x < kSize; x += 3) {
      if (std::any_of(covered.begin(), covered.end(),
                      [&](const Rect& r) { return r.contains(x, y); })) {
        continue;
      }
      ++checked;
      ASSERT_TRUE(near_color(window_pixel({x, y}), kBlue)) << x << " " << y;
    }
  }
  // Guards the sweep itself: if the rectangles grew over most of the window, hardly a pixel would
  // be compared and the loop would prove nothing.
  EXPECT_GT(checked, 1000);
  for (const Vector3D& at : culled) EXPECT_TRUE(near_color(window_pixel(pixel_of(at)), kBlue));

  // Shown volumes add their debug meshes, the hidden box's volume among them.
  vars->set_int_var("vg_show_visibility_volumes", 1);
  draw();
  // Three volumes over the shown boxes and one over the hidden box; the three outside the view add
  // none.
  EXPECT_EQ(settings->debug_meshes.size(), 4u);
  // The box is still hidden, so this red has to come from its volume's debug mesh.
  EXPECT_TRUE(near_color(window_pixel(pixel_of(lone)), kRed));
  for (const Vector3D& at : shown) EXPECT_TRUE(near_color(window_pixel(pixel_of(at)), kRed));
  for (const Vector3D& at : culled) EXPECT_TRUE(near_color(window_pixel(pixel_of(at)), kBlue));
}

}  // namespace
