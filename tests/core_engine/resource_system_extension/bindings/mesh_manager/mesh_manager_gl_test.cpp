// A mesh handed out by the mesh manager, drawn through the render path on
// Mesa's offscreen OpenGL back end: the placeholder first, then the stored
// mesh once announced, with the texture material of its surfaces' texture.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "tests/core_engine/graphics/api/opengl/gl_render_path_builder.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/graphics/readers/png_test_file.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/shader_system/material_test_world.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_store.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/working_folder_guard.h"

namespace {

// The box's surfaces are packed with kPaint in their texture slot, so loading mesh 30 also brings
// texture 12 into play.
constexpr int32_t kPaint = 12, kBox = 30;

// The default material and the texture material: one texel of the texture.
const char kBasicFragment[] =
    "uniform sampler2D texture_base;\n"
    "void main() { gl_FragColor = texture2D(texture_base, vec2(0.3, 0.3)); }\n";
// The names v and bf match the files v.vert and bf.frag that SetUp writes. With the depth test
// off, the box reaches the pixel whatever the depth buffer holds.
const char kBasic[] =
    "property texture texture_base\n{\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = v\nfragment_shader = bf\n"
    "depth_test = false\n}\n}\n";

using Pixel = std::array<int, 4>;
// Far from the black that draw() clears to: green alone differs by 200, against a tolerance of 12.
const Pixel kPaintColour{40, 200, 90, 255};

// Compares red, green and blue only; alpha is ignored. The tolerance is inclusive: a green of 212
// still matches 200, 213 does not.
bool near_colour(const Pixel& got, const Pixel& want) {
  for (size_t i = 0; i < 3; ++i) {
    if (std::abs(got[i] - want[i]) > 12) return false;
  }
  return true;
}

// A 2 × 2 PNG of one colour.
std::vector<uint8_t> paint_png() {
  PngTestFile f;
  f.width = 2;
  f.height = 2;
  f.colour_type = PNG_COLOR_TYPE_RGBA;
  // Four texels of four channels give 16 bytes, 8 for each of the two rows. One colour throughout
  // means the fixed sample point of the fragment shader reads the same value wherever it falls.
  for (int texel = 0; texel < 4; ++texel) {
    for (int c : kPaintColour) f.rows.push_back(static_cast<uint8_t>(c));
  }
  return f.encode();
}

// A box around the camera's centre whose every surface names `texture` in
// its one slot.
CountedPtr<Mesh> textured_box(int32_t texture) {
  BoxVolume box;
  // With identity matrices the x and y range of -0.5 to 0.5 lands on pixels 16 to 48 of the
  // 64-pixel window, so the box covers the pixel (32, 32) that centre() reads.
  box.set(Vector3D(-0.5f, -0.5f, -0.5f), Vector3D(0.5f, 0.5f, 0.5f));
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  MeshUtils::mesh_from_polygon_volume(box, *mesh);
  // assign replaces whatever slots the surface had, so each ends with exactly one. The test relies
  // on this when it asserts a slot count of 1 after loading.
  for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
    mesh->get_surface(i)->texture_slots.assign(1, TextureSlot(0, 1, texture));
  }
  return mesh;
}

// SetUp opens a 64 × 64 window, fills a store with the texture and the box, and starts the
// managers over it. A test then alternates between run_until, which lets loading move on, and draw
// with centre, which render one mesh and read back the middle pixel. Loading goes on in the
// background, so a test has to wait for a condition and can't count on a fixed number of frames.
class MeshManagerGLThreads : public OpenRendererTest {
 protected:
  void SetUp() override {
    // llvmpipe rasterises on the drawing thread: its own threads' locking is
    // out of ThreadSanitizer's sight, and only the managers' threads are
    // under test here.
    setenv("LP_NUM_THREADS", "0", 1);
    // Comes after the setenv, so the variable is in place before any GL work begins.
    OpenRendererTest::SetUp();
    // Relative: the shader manager reads its shaders from the working folder.
    guard.emplace(temp.path());
    vars->set_str_var("vg_gl_shader_dir", "shaders");
    write_shader_file("v.vert", standard_shader_texts::kVertex);
    write_shader_file("bf.frag", kBasicFragment);
    write_shader_file("pv.vert", standard_shader_texts::kPresentVertex);
    write_shader_file("pf.frag", standard_shader_texts::kPresentFragment);
    write_shader_file("material.present.gl", standard_shader_texts::kPresent);
    write_shader_file("material.basic.gl", kBasic);
    ASSERT_NE(open(64, 64), nullptr);

    // After the renderer's registry: one GlobalVars is the instance.
    world = std::make_unique<resource_test::World>();
    std::vector<texture_forms::StoredRow> rows;
    rows.push_back({kPaint, "TEXTURE", "paint", "paint.png",
                    material_test::png_texture(paint_png(), 2, 2, false)});
    rows.push_back(
        {kBox, "MESH", "box", "box.msh", ResourceMeshConvert::pack_meshes({textured_box(kPaint)})});
    store = texture_forms::open_texture_store(store_folder.path().string(), rows);
    ASSERT_TRUE(store);
    // The callback registers the entity types the two rows need: the 2D types for the texture and
    // resource_MESH for the box.
    resources = resource_test::start_resource_manager(*world, *store, 20, [](EntityManager& m) {
      register_2d_resource_types(m);
      m.register_entity_type("resource_MESH", &ResourceMesh::create);
    });
    ASSERT_NE(resources, nullptr);
    world->manager->register_entity_type("texture_manager", &TextureManager::create);
    world->manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    world->manager->register_entity_type("shader_manager", &ShaderManager::create);
    world->manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    world->manager->register_entity_type("mesh_manager", &MeshManager::create);
    world->manager->initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
    textures = TextureManager::get_singleton_instance();
    shaders = ShaderManager::get_instance();
    meshes = MeshManager::get_singleton_instance();
    ASSERT_TRUE(textures && shaders && meshes);
    // What the store holds becomes known only as frames run, so wait until id 12 is known to be a
    // texture before any test asks for the mesh that uses it.
    ASSERT_TRUE(run_until([&] { return textures->is_texture_resource(kPaint); }));

    camera = CountedPtr<Camera>::adopt(new Camera());
    camera->set_matrices(IDENTITY, IDENTITY);
    auto frame = CountedPtr<FrameState>::adopt(new FrameState());
    frame->cameras[0] = camera;
    set = CountedPtr<RenderListSet>::adopt(new RenderListSet(frame));
    // The lists have to carry the renderer's current frame number; draw() sets it again after each
    // end_frame.
    for (auto& list : set->lists) list->frame_number = renderer->frame_number;
    RenderPassDescription d;
    d.name = "scene";
    d.usage = RENDER_SCENE;
    d.depth_target = "default";
    // One colour target, the window's own; the other three slots are filled with "none".
    d.color_targets = {"default", "none", "none", "none"};
    d.clear_flags = RenderPassDescription::CLEAR_COLOR | RenderPassDescription::CLEAR_DEPTH;
    add_gl_render_path(*renderer, *set, paths, "forward", {d});
  }
  // The manager's thread uses the store: the entities go first.
  void TearDown() override {
    // The render lists, paths and camera are dropped while the renderer still exists, and the base
    // TearDown comes after the world is gone. The store is not reset here: as a member it lives
    // until the fixture is destroyed, so it outlasts the entities whose thread reads it.
    set.reset();
    paths.clear();
    camera.reset();
    // SetUp can stop at a failed assertion before the world is made, hence the null check.
    if (world) world->system.reset();
    world.reset();
    OpenRendererTest::TearDown();
    guard.reset();
  }

  // Runs world frames until `done` holds. Callers assert the result, so a condition that is never
  // met fails the test at that point.
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { world->frame(20); });
  }
  // One frame of `mesh` into the window; the GL error it leaves.
  GLenum draw(Mesh& mesh) {
    // Created only when missing, so later draws of the same mesh reuse what is there.
    if (!mesh.get_renderable(0)) mesh.create_renderable();
    // Without the clear, the mesh of the previous draw would still be listed and be drawn again.
    set->lists[RenderListSet::LIST_SCENE]->clear();
    set->lists[RenderListSet::LIST_SCENE]->add_mesh(mesh, nullptr, IDENTITY, 0, 0, nullptr);
    // Bound through the state cache, so that its record of the bound framebuffer stays true.
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, 64, 64);
    renderer->render_frame_to(*set);
    const GLenum error = renderer->check_gl_error(__FILE__, __LINE__);
    renderer->end_frame();
    // Ending the frame can move the renderer's number on; the lists follow it here so that the
    // next draw finds them current.
    for (auto& list : set->lists) list->frame_number = renderer->frame_number;
    return error;
  }
  static Pixel centre() {
    unsigned char p[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
  }

  std::optional<WorkingFolderGuard> guard;
  TempDir store_folder;
  std::unique_ptr<DiskRetriever> store;
  std::unique_ptr<resource_test::World> world;
  // These four pointers own nothing. They point to entities of the world and dangle once TearDown
  // has reset its system.
  ResourceManager* resources = nullptr;
  TextureManager* textures = nullptr;
  ShaderManager* shaders = nullptr;
  MeshManager* meshes = nullptr;
  CountedPtr<Camera> camera;
  CountedPtr<RenderListSet> set;
  std::vector<CSPRenderMode> paths;
};

TEST_F(MeshManagerGLThreads, AnnouncedMeshDrawsItsTextureWhereThePlaceholderDidNot) {
  Mesh* mesh = meshes->get_mesh(kBox);
  ASSERT_NE(mesh, nullptr);
  Mesh* told = nullptr;
  // Connected before another frame runs, so the announcement can't be missed.
  meshes->get_mesh_loaded_signal(kBox)->connect([&](Mesh* m) { told = m; });
  // No frame has run since the request, so this draws the placeholder.
  ASSERT_EQ(draw(*mesh), static_cast<GLenum>(GL_NO_ERROR));
  const Pixel before = centre();

  ASSERT_TRUE(run_until([&] { return told != nullptr; }));
  // The stored mesh is filled into the same Mesh object, so a pointer taken before loading stays
  // good.
  EXPECT_EQ(told, mesh);
  const uint32_t paint = textures->check_if_registered(kPaint);
  ASSERT_NE(paint, 0u);
  // A registered texture has a number but perhaps not its pixels yet. Drawing before they arrive
  // could give another colour.
  ASSERT_TRUE(run_until([&] { return textures->is_really_loaded(paint); }));
  ASSERT_GT(mesh->get_surface_count(), 0u);
  // As a game object gives its mesh a material: each single-slot surface
  // the texture material of its slot's texture.
  for (uint32_t i = 0; i < mesh->get_surface_count(); ++i) {
    Surface& surface = *mesh->get_surface(i);
    ASSERT_EQ(surface.texture_slots.size(), 1u);
    // The slot was packed with resource id 12; after loading it also holds the renderer's number
    // for that texture.
    ASSERT_EQ(surface.texture_slots[0].renderer_texture, paint);
    CountedPtr<IMaterial> material = shaders->create_texture_material(paint);
    ASSERT_TRUE(material);
    surface.set_material(material);
  }
  // The second round draws with the renderable and materials already in use, and `after` is read
  // from it.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(draw(*mesh), static_cast<GLenum>(GL_NO_ERROR));
  }
  const Pixel after = centre();
  EXPECT_TRUE(near_colour(after, kPaintColour)) << after[0] << " " << after[1] << " " << after[2];
  // Shows that the colour comes from the loaded mesh and its material, and was not already there
  // with the placeholder.
  EXPECT_FALSE(near_colour(before, kPaintColour))
      << before[0] << " " << before[1] << " " << before[2];
  meshes->release_mesh(kBox);
}

}  // namespace
