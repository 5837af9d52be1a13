#pragma once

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
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/resource_mesh.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/3d/resource_mesh_convert.h"
#include "game_engine/environment/weather/sky_custom_renderer.h"
#include "tests/core_engine/graphics/api/opengl/gl_render_path_builder.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/working_folder_guard.h"

// The sky on Mesa's offscreen OpenGL back end: the dome's three meshes in a
// memory store behind the real resource manager, the mesh and shader
// managers, the sky renderer drawn by a render path of one custom pass, and
// identity cameras, so that a mesh's positions are its window positions.
namespace sky_gl {

constexpr int kSize = 64;
constexpr int32_t kVersion = 1;
constexpr int32_t kDome = 56169, kStars = 32664, kClouds = 32649;
// The body materials, listed but never stored: they stay placeholders.
constexpr int32_t kMaterials[] = {68124, 68125, 77711, 77712};

// Heights of the layers' rows of vertices.
inline const std::vector<float> kDomeRows = {-1.0f, -0.01f, 0.0f, 0.1f, 0.3f, 1.0f};
inline const std::vector<float> kBandRows = {-0.3f, 0.0f, 0.05f, 0.1f, 0.5f};

// Every technique a sky layer draws with: the vertex colours as they are.
inline constexpr char kSkyVertex[] =
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  gl_FrontColor = gl_Color;\n"
    "}\n";
inline constexpr char kSkyFragment[] = "void main() { gl_FragColor = gl_Color; }\n";

inline std::string sky_material() {
  std::string text = "property texture texture_base\n{\n}\n";
  for (const char* name : {"main", "atmosphere", "stars", "clouds", "CloudsNormal", "BlendClouds",
                           "CloudsNormalReflection", "BlendCloudsReflection"}) {
    text += std::string("technique ") + name +
            "\n{\npass\n{\nvertex_shader = sv\nfragment_shader = sf\ndepth_test = false\n}\n}\n";
  }
  return text;
}

// One surface, two columns at x0 and x1, one row of vertices per height, white, with
// texture coordinates (x, y); triangles between neighbouring rows.
inline CountedPtr<Mesh> row_mesh(const std::vector<float>& rows, float x0, float x1) {
  auto mesh = CountedPtr<Mesh>::adopt(new Mesh());
  PolyArray* poly = mesh->add_surface_with_polyarray();
  // An empty slot: a stored mesh keeps only surfaces with slots.
  mesh->get_surface(0)->texture_slots.assign(1, TextureSlot(0, -1, 0));
  poly->primitive_type = PolyArray::PRIM_TRIANGLES;
  auto positions = poly->positions();
  auto colours = poly->colors(0);
  auto uv = poly->texcoords(0);
  auto indices = poly->indices();
  for (float y : rows) {
    for (float x : {x0, x1}) {
      positions->push_back(Vector3D(x, y, 0.0f));
      colours->push_back(RGBA_Color(255, 255, 255, 255));
      uv->push_back(Vector2D(x, y));
    }
  }
  for (uint16_t r = 0; size_t(r) + 1 < rows.size(); ++r) {
    const uint16_t a = static_cast<uint16_t>(2 * r);
    for (uint16_t i : {a, uint16_t(a + 1), uint16_t(a + 3), a, uint16_t(a + 3), uint16_t(a + 2)}) {
      indices->push_back(i);
    }
  }
  return mesh;
}

inline std::unique_ptr<Resource> mesh_resource(int32_t id, const CountedPtr<Mesh>& mesh) {
  std::unique_ptr<Resource> packed = ResourceMeshConvert::pack_meshes({mesh});
  packed->set_id(id);
  packed->set_version(kVersion);
  packed->set_name("MESH");
  packed->set_description("sky layer " + std::to_string(id));
  return packed;
}

using Pixel = std::array<int, 4>;

class SkyGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    // llvmpipe rasterises on the drawing thread: only the resource
    // manager's thread is under test.
    setenv("LP_NUM_THREADS", "0", 1);
    OpenRendererTest::SetUp();
    guard.emplace(temp.path());
    vars->set_str_var("vg_gl_shader_dir", "shaders");
    // The memory store is the resource cache.
    vars->set_int_var("res_cache_enabled", 1);
    vars->set_int_var("vg_hide_sky", 0);
    vars->set_int_var("vg_water_lod", 0);
    vars->set_float_var("env_time_of_day", 0.0f);
    standard_shader_texts::write_all(
        [this](const char* name, const char* text) { write_shader_file(name, text); });
    write_shader_file("sv.vert", kSkyVertex);
    write_shader_file("sf.frag", kSkyFragment);
    write_shader_file("material.basic.gl", sky_material());
    ASSERT_NE(open(kSize, kSize), nullptr);

    // After the renderer's registry: one GlobalVars is the instance.
    world = std::make_unique<resource_test::World>();
    store = std::make_unique<MemoryRetriever>("memory retriever");
    std::vector<resource_test::ListRow> rows;
    for (int32_t id : {kDome, kStars, kClouds})
      rows.emplace_back(id, "sky", "MESH", "m", kVersion, 10);
    for (int32_t id : kMaterials) rows.emplace_back(id, "body", "MATERIAL", "b", kVersion, 10);
    store->offer(resource_test::list_resource(rows));
    store->offer(*mesh_resource(kDome, row_mesh(kDomeRows, -1.0f, 1.0f)));
    // Outside the window: only their colours are looked at.
    store->offer(*mesh_resource(kStars, row_mesh(kBandRows, 3.0f, 4.0f)));
    store->offer(*mesh_resource(kClouds, row_mesh(kBandRows, 5.0f, 6.0f)));
    resources = resource_test::start_resource_manager(*world, *store, 20, [](EntityManager& m) {
      m.register_entity_type("resource_MESH", &ResourceMesh::create);
    });
    ASSERT_NE(resources, nullptr);
    ASSERT_TRUE(resources->is_ready());
    // The shader manager reads the types of the list's rows from the list
    // manager.
    resource_test::start_list_manager(*world);
    resource_test::post_list(*world, rows);
    world->manager->register_entity_type("shader_manager", &ShaderManager::create);
    world->manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    world->manager->register_entity_type("mesh_manager", &MeshManager::create);
    world->manager->initialize_entity("mesh_manager", 0, "mesh_manager", nullptr);
    shaders = ShaderManager::get_instance();
    meshes = MeshManager::get_singleton_instance();
    ASSERT_TRUE(shaders && meshes);
    // The registry holds the creator's reference.
    sky = new SkyCustomRenderer();

    view = CountedPtr<Camera>::adopt(new Camera());
    view->set_matrices(IDENTITY, IDENTITY);
    mirror_view = CountedPtr<Camera>::adopt(new Camera());
    mirror_view->set_matrices(IDENTITY, IDENTITY);
    auto frame = CountedPtr<FrameState>::adopt(new FrameState());
    frame->cameras[0] = view;
    frame->cameras[1] = mirror_view;
    set = CountedPtr<RenderListSet>::adopt(new RenderListSet(frame));
    RenderPassDescription d = scene_pass_description();
    d.name = "sky";
    d.has_custom_renderer = true;
    d.custom_renderer = SkyCustomRenderer::kName;
    d.reserved_value = static_cast<int32_t>(SkyCustomRenderer::kNormalList);
    d.clear_color = {kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, 1.0f};
    add_gl_render_path(*renderer, *set, paths, "forward", {d});
  }
  // The manager's thread uses the store: the entities go first.
  void TearDown() override {
    set.reset();
    paths.clear();
    view.reset();
    mirror_view.reset();
    if (world) world->system.reset();
    world.reset();
    OpenRendererTest::TearDown();
    guard.reset();
  }

  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { world->frame(20); });
  }

  // One frame: `fill` queues into the sky renderer, the path draws it over
  // the clear colour; the sky lists are emptied at the end.
  GLenum draw(const std::function<void(RenderListSet&)>& fill) {
    for (auto& list : set->lists) list->frame_number = renderer->frame_number;
    fill(*set);
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glClearColor(kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, kSize, kSize);
    renderer->render_frame_to(*set);
    const GLenum error = renderer->check_gl_error(__FILE__, __LINE__);
    glReadBuffer(GL_BACK);
    pixels.assign(kSize * kSize * 4, 0);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    renderer->end_frame();
    return error;
  }
  // Row 0 is the window's bottom.
  Pixel pixel(int x, int y) const {
    const size_t at = static_cast<size_t>(y * kSize + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
  }
  static bool near_colour(const Pixel& got, const RGBA_Color& want) {
    return std::abs(got[0] - want.red) <= 3 && std::abs(got[1] - want.green) <= 3 &&
           std::abs(got[2] - want.blue) <= 3;
  }

  static constexpr std::array<int, 3> kClear = {20, 20, 20};

  std::optional<WorkingFolderGuard> guard;
  std::unique_ptr<MemoryRetriever> store;
  std::unique_ptr<resource_test::World> world;
  ResourceManager* resources = nullptr;
  ShaderManager* shaders = nullptr;
  MeshManager* meshes = nullptr;
  SkyCustomRenderer* sky = nullptr;
  CountedPtr<Camera> view;
  CountedPtr<Camera> mirror_view;
  CountedPtr<RenderListSet> set;
  std::vector<CSPRenderMode> paths;
  std::vector<unsigned char> pixels;
};

}  // namespace sky_gl
