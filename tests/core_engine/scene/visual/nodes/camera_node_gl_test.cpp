// A camera node's view of a static mesh node drawn on llvmpipe through the
// client scene graph, read back pixel by pixel.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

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
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/graphics/api/opengl/window_frame.h"
#include "tests/support/folder_material_loader.h"

using namespace Scene;

namespace {

constexpr int kSize = 128;
using Pixel = std::array<int, 4>;

const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

// Each of red, green and blue may be off by up to 3, so 252 passes for 255 and 251 does not. Alpha
// is not compared.
bool near_color(const Pixel& got, const Pixel& want) {
  for (size_t i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > 3) return false;
  }
  return true;
}

// The flat material the volume meshes ask for, in red.
const char kFlat[] =
    "property vec4 MaterialColor\n{\nvalue = 1, 0, 0, 1\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
    "depth_test = false\n}\n}\n";

class CameraNodeGLTest : public OpenRendererTest {
 protected:
  // The order matters: the shader and material files are written first, then the loader for their
  // folder is made and given to the renderer, and only then are the standard materials created. If
  // no window opens, the assertion ends the setup before the renderer is used.
  void SetUp() override {
    OpenRendererTest::SetUp();
    vars->set_int_var("vg_force_atlas_drawsets", 0);
    ASSERT_NE(open(kSize, kSize), nullptr);
    write_shader_file("v.vert", standard_shader_texts::kVertex);
    write_shader_file("c.frag", standard_shader_texts::kColor);
    write_shader_file("pv.vert", standard_shader_texts::kPresentVertex);
    write_shader_file("pf.frag", standard_shader_texts::kPresentFragment);
    write_shader_file("material.present.gl", standard_shader_texts::kPresent);
    write_shader_file("material.basic.gl", standard_shader_texts::kBasic);
    write_shader_file("material.flat.gl", kFlat);
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();
  }
  // The render lists, scene and mesh are released while the renderer still exists. The renderer's
  // plain pointer to the loader is cleared before the loader is destroyed, and the base class
  // closes down last. The renderer may be null if the setup failed early.
  void TearDown() override {
    set.reset();
    graph.reset();
    box.reset();
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }

  // One frame of the camera's view into the window, cleared to blue.
  void draw(CameraNode& camera, StaticMeshNode& node) {
    // Each frame gets a new set. It takes the camera first and then the node's meshes, and both
    // must be in it before it is drawn.
    set = window_frame::new_set(*renderer);
    camera.fill_render_camera(*set);
    node.queue_meshes(*set);
    window_frame::draw(*renderer, *set, kSize, kSize, {0, 0, 1, 1});
  }
  // Reads the back buffer, where the frame was drawn. OpenGL counts rows from the bottom, which
  // agrees with pixel_of, so neither flips y.
  static Pixel window_pixel(const std::array<int, 2>& at) {
    unsigned char p[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(at[0], at[1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }
  // Where a world point lands through the camera's own matrices.
  static std::array<int, 2> pixel_of(const CameraNode& camera, const Vector3D& point) {
    // Goes from world to view to clip space, divides by w and maps -1..1 to 0..128, so a point on
    // the view axis lands on pixel 64. The point must be in front of the camera, as w would be
    // zero or negative otherwise.
    const Vector4D clip = camera.projection.projection_matrix *
                          (camera.projection.view_matrix * Vector4D(point, 1.0f));
    return {static_cast<int>((clip.x / clip.w + 1.0f) * kSize / 2),
            static_cast<int>((clip.y / clip.w + 1.0f) * kSize / 2)};
  }

  std::unique_ptr<FolderMaterialLoader> loader;
  std::unique_ptr<ClientSceneGraph> graph;
  CountedPtr<Mesh> box;
  CountedPtr<RenderListSet> set;
};

}  // namespace

// Draws a box at the origin, then moves only the camera's parent and draws again. The expected
// pixel comes from the camera's matrices and the colour from the window, so the matrices and the
// drawn image have to agree.
TEST_F(CameraNodeGLTest, BoxSeenThroughTheCameraFollowsItsParent) {
  graph = std::make_unique<ClientSceneGraph>();
  box = CountedPtr<Mesh>::adopt(new Mesh());
  BoxVolume volume;
  volume.set(Vector3D(-1, -1, -1), Vector3D(1, 1, 1));
  ASSERT_TRUE(MeshUtils::mesh_from_polygon_volume(volume, *box));
  box->create_renderables(0);
  ASSERT_NE(box->get_renderable(0), nullptr);

  StaticMeshNode* node = graph->create_static_mesh_node();
  graph->get_root_node()->add_child(node, true);
  node->set_mesh(box.get(), 0);
  // A plain parent for the camera, so that the camera can be moved without touching its own view
  // settings.
  auto* rig = new Node;
  graph->get_root_node()->add_child(rig, true);
  CameraNode* camera = graph->create_camera_node();
  rig->add_child(camera, true);
  camera->set_view_direct({0, 0, 8}, {0, 0, 0}, 45.0f);
  // The window is square.
  camera->set_aspect(1.0f);
  camera->set_active();
  ASSERT_EQ(graph->get_active_camera(), camera);

  draw(*camera, *node);
  const std::array<int, 2> centre = pixel_of(*camera, {0, 0, 0});
  EXPECT_EQ(centre, (std::array<int, 2>{kSize / 2, kSize / 2}));
  EXPECT_TRUE(near_color(window_pixel(centre), kRed));
  // Seen from 8 units away, the box reaches only about 22 pixels from the centre, so a pixel near
  // the corner shows the clear colour.
  EXPECT_TRUE(near_color(window_pixel({2, 2}), kBlue));

  rig->set_position(1.5f, 0.0f, 0.0f);
  draw(*camera, *node);
  const std::array<int, 2> moved = pixel_of(*camera, {0, 0, 0});
  // With the camera 1.5 to the right, the origin moves left to about pixel 35. The box's right
  // edge is then near 55, which is why the old centre at 64 turns blue below.
  EXPECT_LT(moved[0], centre[0] - 20);
  EXPECT_TRUE(near_color(window_pixel(moved), kRed));
  EXPECT_TRUE(near_color(window_pixel(centre), kBlue));
}
