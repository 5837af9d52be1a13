// Materials on Mesa's offscreen OpenGL back end: the texture material of a
// TEXTURE resource served by the resource manager's thread draws the
// renderer's default texture until the texture arrives, then the texture;
// the writer reads the OpenGL material's parameters.
#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "tests/core_engine/graphics/api/opengl/shaders/renderer_gl_fixture.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/graphics/readers/png_test_file.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/shader_system/material_test_world.h"
#include "tests/core_engine/resource_system_extension/types/2d/resource_entity_start.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_store.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/working_folder_guard.h"

namespace {

constexpr int32_t kQuadrants = 12, kRoad = 30;

// Draws the texture over the whole target through the texture coordinates.
const char kTextureVertex[] =
    "void main() {\n  gl_Position = gl_Vertex;\n  gl_TexCoord[0] = gl_MultiTexCoord0;\n}\n";
const char kTextureFragment[] =
    "uniform sampler2D texture_base;\n"
    "void main() { gl_FragColor = texture2D(texture_base, gl_TexCoord[0].xy); }\n";
const char kTextured[] =
    "property texture texture_base\n{\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = tv\nfragment_shader = tf\n"
    "depth_test = false\n}\n}\n";
// One material property of every kind.
const char kKinds[] =
    "property float Gloss\n{\nvalue = 0.5\n}\n"
    "property vec4 MaterialColor\n{\nvalue = 1, 0.5, 0, 1\n}\n"
    "property matrix Bend\n{\n}\n"
    "property int Mode\n{\nvalue = 3\n}\n"
    "property texture DiffuseMap\n{\n}\n"
    "technique main\n{\npass\n{\nvertex_shader = tv\nfragment_shader = tf\n}\n}\n";

using Pixel = RendererGLFixture::Pixel;
// The PNG's texels, top row first.
const Pixel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

std::vector<uint8_t> four_colours() {
  PngTestFile f;
  f.width = 2;
  f.height = 2;
  f.colour_type = PNG_COLOR_TYPE_RGBA;
  for (const Pixel& p : {kRed, kGreen, kBlue, kWhite}) {
    for (int c : {p.r, p.g, p.b, p.a}) f.rows.push_back(static_cast<uint8_t>(c));
  }
  return f.encode();
}

// A record on "material.basic" whose "texture_base" names the PNG.
DynamicDataStruct road_material() {
  DynamicDataStruct base;
  base.set_str_var("name", "texture_base");
  base.set_str_var("desc", "texture_base");
  base.set_int_var("type", 6);
  base.set_int_var("value", kQuadrants);
  std::vector<DynamicDataStruct> properties = {base};
  DynamicDataStruct info;
  info.set_str_var("name", "road");
  info.set_str_var("shader", "material.basic");
  info.set_dynamic_data_struct_array_var("properties", &properties);
  return info;
}

class MaterialResourceGLThreads : public RendererGLFixture {
 protected:
  void SetUp() override {
    // llvmpipe rasterises on the drawing thread: its own threads' locking is
    // out of ThreadSanitizer's sight, and only the managers' threads are
    // under test here.
    setenv("LP_NUM_THREADS", "0", 1);
    RendererGLFixture::SetUp();
    if (HasFatalFailure()) return;
    guard.emplace(work.path());
    // Relative: the shader manager's folder source serves it.
    vars->set_str_var("vg_gl_shader_dir", "shaders/glsl");
    std::filesystem::create_directories(work.file("shaders/glsl"));
    write_shader("tv.vert", kTextureVertex);
    write_shader("tf.frag", kTextureFragment);
    write_shader("pv.vert", standard_shader_texts::kPresentVertex);
    write_shader("pf.frag", standard_shader_texts::kPresentFragment);
    write_shader("material.present.gl", standard_shader_texts::kPresent);
    write_shader("material.basic.gl", kTextured);
    write_shader("material.basic_at_ts.gl", kTextured);
    write_shader("kinds.gl", kKinds);

    // After the renderer's registry: one GlobalVars is the instance.
    world = std::make_unique<resource_test::World>();
    std::vector<texture_forms::StoredRow> rows;
    rows.push_back({kQuadrants, "TEXTURE", "quadrants", "quadrants.png",
                    material_test::png_texture(four_colours(), 2, 2, false)});
    rows.push_back(
        {kRoad, "MATERIAL", "road", "road.mat", material_test::record_material(road_material())});
    store = texture_forms::open_texture_store(store_folder.path().string(), rows);
    ASSERT_TRUE(store);
    resources = resource_test::start_resource_manager(*world, *store, 20, [](EntityManager& m) {
      register_2d_resource_types(m);
      m.register_entity_type("resource_MATERIAL", &ResourceMaterial::create);
    });
    ASSERT_NE(resources, nullptr);
    world->manager->register_entity_type("texture_manager", &TextureManager::create);
    world->manager->initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    world->manager->register_entity_type("shader_manager", &ShaderManager::create);
    world->manager->initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    textures = TextureManager::get_singleton_instance();
    shaders = ShaderManager::get_instance();
    ASSERT_TRUE(textures && shaders);
    ASSERT_TRUE(run_until([&] { return textures->is_texture_resource(kQuadrants); }));
  }
  void TearDown() override {
    quad.reset();
    if (world) world->system.reset();
    world.reset();
    RendererGLFixture::TearDown();
    guard.reset();
  }

  void write_shader(const std::string& name, const std::string& text) {
    std::ofstream(work.file("shaders/glsl/" + name), std::ios::binary) << text;
  }
  // The fixture's clock and central timer are the instances the managers'
  // timers use; the world's run beside them.
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] {
      clock.advance_milliseconds(20);
      timer.update();
      world->frame(20);
    });
  }
  MaterialParameter* parameter(IMaterial& material, const char* name) {
    return material.get_parameter(material.get_shader()->find_material_parameter(name));
  }

  // Refreshes the material and draws its shader's first pass on a quad
  // whose texture coordinates run from 0 at the bottom left to 1.
  void draw_material(IMaterial& material) {
    struct Vertex {
      float x, y, z;
      float n[3];
      float t[2];
    };
    auto at = [](float x, float y) {
      return Vertex{x, y, 0, {0, 0, 1}, {(x + 1) / 2, (y + 1) / 2}};
    };
    const Vertex v[6] = {at(-1, -1), at(1, -1), at(1, 1), at(-1, -1), at(1, 1), at(-1, 1)};
    if (!quad) {
      CountedPtr<VertexBuffer> made = renderer->new_vertex_buffer();
      quad = dynamic_cast<VertexBufferGL*>(made.get());
      ASSERT_TRUE(quad);
      StreamInfo info;
      info.element_size = sizeof(Vertex);
      info.vertex_count = 6;
      info.kind = 2;
      ASSERT_TRUE(quad->init(info, v, 0));
    }
    clear_to_black();
    material.refresh();
    auto* shader = dynamic_cast<ShaderGL*>(material.get_shader().get());
    ASSERT_NE(shader, nullptr);
    EXPECT_GE(shader->begin_technique(0), 1);
    if (shader->begin_pass(0, nullptr)) {
      cache->set_vertex_buffer(quad.get(), 0, 0);
      cache->set_draw_range(0, 0, 6, 0, 0);
      glDrawArrays(GL_TRIANGLES, 0, 6);
      cache->set_vertex_buffer(nullptr, 0, 0);
    }
    shader->end_pass(nullptr);
    shader->end_technique();
  }
  // The centres of the bottom left, bottom right, top left and top right
  // quarters.
  static std::vector<Pixel> quarters() {
    return {pixel_at(16, 16), pixel_at(48, 16), pixel_at(16, 48), pixel_at(48, 48)};
  }

  TempDir work;
  TempDir store_folder;
  std::optional<WorkingFolderGuard> guard;
  std::unique_ptr<DiskRetriever> store;
  std::unique_ptr<resource_test::World> world;
  ResourceManager* resources = nullptr;
  TextureManager* textures = nullptr;
  ShaderManager* shaders = nullptr;
  CountedPtr<VertexBufferGL> quad;
};

TEST_F(MaterialResourceGLThreads, TextureMaterialShowsTheDefaultTextureThenTheTexture) {
  CountedPtr<IMaterial> material = shaders->get_texture_resource(kQuadrants);
  ASSERT_TRUE(material);
  EXPECT_EQ(material->get_shader_name(), "material.basic");
  const uint32_t texture_id = textures->check_if_registered(kQuadrants);
  ASSERT_FALSE(textures->is_really_loaded(texture_id));

  // What the renderer's default texture shows, drawn through a material of
  // its own.
  CountedPtr<IMaterial> fallback =
      shaders->create_material_ex("material.basic", renderer->get_default_texture_id(), false);
  ASSERT_TRUE(fallback);
  draw_material(*fallback);
  const std::vector<Pixel> shown = quarters();

  draw_material(*material);
  EXPECT_EQ(quarters(), shown);

  ASSERT_TRUE(run_until([&] { return textures->is_really_loaded(texture_id); }));
  draw_material(*material);
  // The top PNG row lies at texture coordinate 0, the bottom of the window;
  // the quarters' centres are a little off the texels' centres, so the
  // filter blends in a little of their neighbours.
  const std::vector<Pixel> drawn = quarters();
  const Pixel expected[] = {kRed, kGreen, kBlue, kWhite};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(drawn[i].r, expected[i].r, 12);
    EXPECT_NEAR(drawn[i].g, expected[i].g, 12);
    EXPECT_NEAR(drawn[i].b, expected[i].b, 12);
    EXPECT_EQ(drawn[i].a, 255);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MaterialResourceGLThreads, MaterialByIdDrawsItsTextureOnceReady) {
  CountedPtr<IMaterial> material = shaders->get_material(kRoad);
  ASSERT_TRUE(material);
  ASSERT_TRUE(run_until([&] {
    auto found = shaders->get_material_table().find(kRoad);
    return found != shaders->get_material_table().end() && found->second.loaded;
  }));
  EXPECT_EQ(material->get_shader_name(), "material.basic");
  // Handed to the renderer's loader, which binds its textures.
  IMaterial::register_material(material);
  // Ready (its textures uploaded) and loaded (their arrival announced) can
  // come a frame apart.
  ASSERT_TRUE(
      run_until([&] { return shaders->is_material_ready(kRoad) && material->is_loaded(); }));
  draw_material(*material);
  const std::vector<Pixel> drawn = quarters();
  const Pixel expected[] = {kRed, kGreen, kBlue, kWhite};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(drawn[i].r, expected[i].r, 12);
    EXPECT_NEAR(drawn[i].g, expected[i].g, 12);
    EXPECT_NEAR(drawn[i].b, expected[i].b, 12);
  }
  shaders->release_material(kRoad);
  EXPECT_EQ(shaders->get_material_count(), 0);
}

TEST_F(MaterialResourceGLThreads, WriterStoresTheKindsItKnowsAndReadsBack) {
  CountedPtr<IMaterial> material = shaders->create_material("kinds");
  ASSERT_TRUE(material);
  ASSERT_NE(dynamic_cast<MaterialGL*>(material.get()), nullptr);
  material->set_resource_id(50);
  MaterialParameter::as_resource(parameter(*material, "DiffuseMap"))->set_resource(kQuadrants);
  MaterialParameter::as_kind4(parameter(*material, "Mode"))->set_value(9);
  MaterialParameter::as_kind0(parameter(*material, "Gloss"))->set_value(0.25f);

  std::unique_ptr<Resource> written =
      ResourceMaterial::pack_material(CountedPtr<IMaterial>(material.get()));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->get_id(), 50);
  EXPECT_EQ(written->get_description(), "kinds");
  const DynamicDataStruct& info = written->get_dynamic_data_struct_var("material_info");
  EXPECT_EQ(info.get_str_var("shader"), "kinds");
  const auto& properties = info.get_dynamic_data_struct_array_var("properties");
  // In the material's parameter order; the matrix is left out.
  std::map<std::string, const DynamicDataStruct*> by_name;
  for (const auto& p : properties) {
    by_name[p.get_str_var("name")] = &p;
    EXPECT_EQ(p.get_str_var("desc"), p.get_str_var("name"));
  }
  ASSERT_EQ(properties.size(), 4u);
  ASSERT_EQ(by_name.size(), 4u);
  EXPECT_EQ(by_name.count("Bend"), 0u);
  EXPECT_EQ(by_name["Gloss"]->get_int_var("type"), 0);
  EXPECT_FLOAT_EQ(by_name["Gloss"]->get_float_var("value"), 0.25f);
  EXPECT_EQ(by_name["MaterialColor"]->get_int_var("type"), 3);
  EXPECT_FLOAT_EQ(by_name["MaterialColor"]->get_float_var("value_y"), 0.5f);
  EXPECT_FLOAT_EQ(by_name["MaterialColor"]->get_float_var("value_w"), 1.0f);
  EXPECT_EQ(by_name["Mode"]->get_int_var("type"), 7);
  EXPECT_EQ(by_name["Mode"]->get_int_var("value"), 9);
  EXPECT_EQ(by_name["DiffuseMap"]->get_int_var("type"), 6);
  EXPECT_EQ(by_name["DiffuseMap"]->get_int_var("value"), kQuadrants);

  // Read back by the resource entity: the same record, its texture asked for.
  DynamicDataStruct kept = info;
  kept.unshare();
  auto* entity = resource_test::start_resource_entity<ResourceMaterial>(*world, "resource_MATERIAL",
                                                                        50, std::move(written));
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(entity->get_material_info() == kept);
  EXPECT_NE(textures->check_if_registered(kQuadrants), 0u);

  // The record applies to a new material of the shader.
  CountedPtr<IMaterial> applied = shaders->get_material_for_shader("copy", "kinds");
  ASSERT_TRUE(applied);
  applied->set_material_info(entity->get_material_info());
  EXPECT_EQ(MaterialParameter::as_kind4(parameter(*applied, "Mode"))->get_value(), 9);
  EXPECT_EQ(MaterialParameter::as_resource(parameter(*applied, "DiffuseMap"))->get_resource_id(),
            kQuadrants);
}

}  // namespace
