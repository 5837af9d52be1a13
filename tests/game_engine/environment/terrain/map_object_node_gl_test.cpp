// A map-object node drawn on Mesa's offscreen OpenGL back end once the mesh
// it waited for has arrived through the mesh manager.
#include <GL/gl.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/environment/terrain/map_object_node.h"
#include "tests/core_engine/graphics/api/opengl/gl_render_path_builder.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/game_engine/environment/terrain/map_object_fixtures.h"
#include "tests/support/folder_material_loader.h"

namespace Terrain {
namespace map_object_node_gl_test {

namespace mo = map_object_fixtures;

// Width and height of the square drawing surface, the viewport and the read-back alike; at four
// bytes a pixel one read takes 64 * 64 * 4 = 16384 bytes.
constexpr int kSize = 64;

// Every mesh red.
const char kRed[] =
    "property vec4 MaterialColor\n{\nvalue = 1, 0, 0, 1\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = c\n"
    "depth_test = false\n}\n}\n";

// Joins an offscreen OpenGL renderer to an entity world with a mesh manager, so a mesh can arrive
// as a resource and then be drawn. The fixture copies the node's visible slots into a render list
// itself and judges the result by counting red pixels.
class MapObjectNodeGL : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    ASSERT_NE(open(kSize, kSize), nullptr);
    // The shader and material files must be on disk before create_standard_materials, which gets
    // its materials through the folder loader.
    write_shader_file("v.vert", standard_shader_texts::kVertex);
    write_shader_file("c.frag", standard_shader_texts::kColor);
    write_shader_file("pv.vert", standard_shader_texts::kPresentVertex);
    write_shader_file("pf.frag", standard_shader_texts::kPresentFragment);
    write_shader_file("material.present.gl", standard_shader_texts::kPresent);
    write_shader_file("material.basic.gl", kRed);
    write_shader_file("material.flat.gl", kRed);
    loader = std::make_unique<FolderMaterialLoader>(*renderer, shader_dir());
    // The renderer only borrows the loader, so TearDown clears this pointer before the loader is
    // destroyed.
    renderer->material_loader = loader.get();
    renderer->create_standard_materials();

    // After the renderer's registry: one GlobalVars is the instance.
    world = std::make_unique<resource_test::World>();
    // The entity types have to be registered before the mesh manager is initialized and before a
    // test delivers a "resource_MESH" entity.
    world->manager->register_entity_type("resource_MESH", &ResourceMesh::create);
    world->manager->register_entity_type("resource_TEXTURE", &ResourceTexture::create);
    world->manager->register_entity_type("mesh_manager", &MeshManager::create);
    world->add_recorder("resource_manager", 0);
    world->manager->initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
    world->frames();

    camera = CountedPtr<Camera>::adopt(new Camera());
    // Identity matrices keep the camera from moving or scaling anything, so a box around the
    // origin lies in the middle of the view.
    camera->set_matrices(IDENTITY, IDENTITY);
    auto frame = CountedPtr<FrameState>::adopt(new FrameState());
    frame->cameras[0] = camera;
    set = CountedPtr<RenderListSet>::adopt(new RenderListSet(frame));
    add_gl_render_path(*renderer, *set, paths, "forward", {scene_pass_description()});
  }
  void TearDown() override {
    // Taken down from user to used: the node was given the graph's address, so it goes first, and
    // the GL objects go before the base class closes the renderer.
    node.reset();
    graph.reset();
    set.reset();
    paths.clear();
    camera.reset();
    // SetUp can stop early on a failed assertion, so the world and the renderer may be missing
    // here.
    if (world) world->system.reset();
    world.reset();
    if (renderer) renderer->material_loader = nullptr;
    loader.reset();
    OpenRendererTest::TearDown();
  }

  // One frame of the node's visible slots; the red pixels read back.
  int draw_red_pixels() {
    // The lists live across calls, so old entries are dropped first; otherwise a hidden node would
    // still be drawn from the previous call.
    for (auto& list : set->lists) {
      list->clear();
      list->frame_number = renderer->frame_number;
    }
    // The node's visible slots, into the scene list the path draws.
    for (size_t i = 0; i < node->get_mesh_count(); ++i) {
      Mesh* mesh = node->get_mesh_if_exists(i);
      // Skips slots whose mesh has not arrived, that the node reports as hidden, or that have no
      // surface to draw. This filter is what leaves the list empty after hide(true).
      if (!mesh || !node->is_mesh_visible(i) || mesh->get_surface_count() == 0) continue;
      // The renderable is made on first use and then kept by the mesh, so later frames reuse it.
      if (!mesh->get_renderable(0)) mesh->create_renderable();
      // Added with the identity matrix, so the translation stored in the template is not passed on
      // here.
      set->lists[RenderListSet::LIST_SCENE]->add_mesh(*mesh, nullptr, IDENTITY, 0, 0, nullptr);
    }
    renderer->get_state_cache()->bind_framebuffer(0);
    // Drawing and reading both name the back buffer, so the pixels read are those just rendered,
    // taken before end_frame closes the frame.
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, kSize, kSize);
    renderer->render_frame_to(*set);
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<unsigned char> pixels(kSize * kSize * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    renderer->end_frame();
    int red = 0;
    // Tests the red and blue bytes of each RGBA pixel: full red (255, 0, 0) counts, while the
    // black clear colour fails on red and white fails on blue.
    for (size_t i = 0; i < pixels.size(); i += 4) red += pixels[i] > 200 && pixels[i + 2] < 50;
    return red;
  }

  // The loader is declared before the world, the render lists and the node, so even without
  // TearDown it would be destroyed after them.
  std::unique_ptr<FolderMaterialLoader> loader;
  std::unique_ptr<resource_test::World> world;
  CountedPtr<Camera> camera;
  CountedPtr<RenderListSet> set;
  std::vector<CSPRenderMode> paths;
  std::unique_ptr<Scene::ClientSceneGraph> graph;
  std::unique_ptr<MapObjectNode> node;
};

TEST_F(MapObjectNodeGL, DrawsOnceItsMeshesAreIn) {
  graph = std::make_unique<Scene::ClientSceneGraph>();
  CountedPtr<MapobjectTemplate> templ = mo::two_mesh_template();
  auto data = CountedPtr<MapobjectInstance>::adopt(new MapobjectInstance);
  data->set_base_template(templ.get());
  mo::RecordingOwner owner;
  node = std::make_unique<MapObjectNode>(data.get(), &owner, graph.get());
  // One mesh comes with the template, but the other is a resource nobody has delivered yet, so the
  // node must still be waiting.
  ASSERT_FALSE(node->is_loaded());

  mo::deliver_mesh(*world, mo::kMeshResource, 0.5f);
  // Delivery runs through posted messages, so the world needs some frames before the node has its
  // mesh.
  for (int i = 0; i < 5; ++i) world->frame(20);
  ASSERT_TRUE(node->is_loaded());
  // The owner is told once for the whole node, not once for each of its two meshes.
  EXPECT_EQ(owner.ready, 1);
  // The first frame builds the slots' render lists.
  draw_red_pixels();
  EXPECT_GT(draw_red_pixels(), 0);
  // Hiding leaves the meshes loaded but makes their slots invisible, so nothing is listed and only
  // the black clear colour is read back.
  node->hide(true);
  EXPECT_EQ(draw_red_pixels(), 0);
}

}  // namespace map_object_node_gl_test
}  // namespace Terrain
