// Particle effects on Mesa's offscreen OpenGL back end: the texture served
// by the resource manager's thread to the texture manager, the shared
// particle material made by the shader manager from a project shader, the
// effects drawn by their nodes in a scene and read back, with the quads
// built on the processor below shader level 3 and expanded by the shader
// from level 3; stepping and filling on a real dynamic buffer, counted for
// allocations.
#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/resource_system_extension/types/2d/resource_types_2d.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "game_engine/fx_system/interfaces/node_reference_point.h"
#include "game_engine/fx_system/particle_system/particle_fx.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/graphics/api/opengl/window_pixels.h"
#include "tests/core_engine/graphics/readers/png_test_file.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/core_engine/resource_system/manager/start_resource_manager.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_resource_forms.h"
#include "tests/core_engine/resource_system_extension/types/2d/texture_store.h"
#include "tests/game_engine/fx_system/interfaces/scene_frame_gl.h"
#include "tests/support/heap_watch.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/working_folder_guard.h"

namespace particle_gl {

using Effect::ParticleFX;

constexpr int32_t kSpark = 41;
constexpr int kSize = 64;

// The shared particle material: the texture times the vertex colour. The
// vertex stage moves each corner by the quad's size and angle in eye
// space, laid out as the processor lays them (u = 0 on the viewer's
// right); on the processor's quads both are 0.
const char kParticleVertex[] =
    "void main() {\n"
    "  vec2 corner = vec2(1.0 - gl_MultiTexCoord0.x * 2.0, 1.0 - gl_MultiTexCoord0.y * 2.0);\n"
    "  float s = gl_MultiTexCoord1.x, a = gl_MultiTexCoord1.y;\n"
    "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
    "  eye.xy += mat2(cos(a), sin(a), -sin(a), cos(a)) * corner * s;\n"
    "  gl_Position = gl_ProjectionMatrix * eye;\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_FrontColor = gl_Color;\n"
    "}\n";
const char kParticleFragment[] =
    "uniform sampler2D texture_base;\n"
    "void main() { gl_FragColor = texture2D(texture_base, gl_TexCoord[0].xy) * gl_Color; }\n";
std::string particle_shader(const char* blending) {
  return std::string("property texture texture_base\n{\n}\n") +
         "technique Forward\n{\npass\n{\nvertex_shader = pfxv\nfragment_shader = pfxf\n"
         "use_vertex_color = true\ndepth_test = false\ndepth_write = false\n" +
         blending + "}\n}\n";
}

// A 2 x 2 texture of one colour.
std::vector<uint8_t> plain_png(const std::array<uint8_t, 4>& rgba) {
  PngTestFile f;
  f.width = 2;
  f.height = 2;
  f.colour_type = PNG_COLOR_TYPE_RGBA;
  for (int i = 0; i < 4; ++i) f.rows.insert(f.rows.end(), rgba.begin(), rgba.end());
  return f.encode();
}

// One endless particle at the point, of constant colour and size.
DynamicDataStruct spark(int32_t count, float size, const std::array<float, 4>& rgba) {
  DynamicDataStruct d;
  d.set_str_var("name", "spark");
  d.set_int_var("max_particle_count", count);
  d.set_int_var("emit_count_per_step", count);
  d.set_float_var("emit_interval", 10.0f);
  d.set_float_var("particle_duration", 0.0f);
  d.set_float_var("emit_time", 0.0f);
  d.set_int_var("texture_id", kSpark);
  d.set_int_var("blending_mode", ParticleFX::ADDITIVE);
  d.set_float_var("size_start", size);
  d.set_float_var("size_final", size);
  const char* channels[4] = {"r", "g", "b", "a"};
  for (int i = 0; i < 4; ++i) {
    d.set_float_var((std::string("color_start_") + channels[i]).c_str(), rgba[i]);
    d.set_float_var((std::string("color_final_") + channels[i]).c_str(), rgba[i]);
  }
  return d;
}

using window_pixels::near_color;
using window_pixels::Pixel;
using window_pixels::text;
using window_pixels::window_pixel;

// The shared buffers as the manager makes them at start-up: one dynamic
// stream of format 1, and 16384 quads of indices v, v+2, v+1, v+1, v+2, v+3.
CountedPtr<VertexBuffer> shared_vertices(Renderizer& renderer, uint32_t count) {
  CountedPtr<VertexBuffer> vertices = renderer.create_vertex_buffer();
  EXPECT_TRUE(vertices->init(StreamInfo(1, count, 1), nullptr, 0));
  return vertices;
}
CountedPtr<IndexBuffer> shared_indices(Renderizer& renderer) {
  std::vector<uint16_t> indices;
  for (uint32_t v = 0; v < 65536; v += 4) {
    for (uint32_t k : {0u, 2u, 1u, 1u, 2u, 3u}) indices.push_back(static_cast<uint16_t>(v + k));
  }
  CountedPtr<IndexBuffer> made = renderer.create_index_buffer();
  IndexBufferDesc desc;
  desc.index_count = static_cast<uint32_t>(indices.size());
  EXPECT_TRUE(made->init(desc, indices.data()));
  return made;
}

// The OpenGL renderer at a chosen shader level, the resource manager's
// thread serving one TEXTURE from a disk store, the texture, shader and
// effect managers of a client, and a scene with a camera 12 units in front
// of the origin.
class ParticleFXGLThreads : public OpenRendererTest {
 protected:
  void SetUp() override {
    // llvmpipe rasterises on the drawing thread: only the managers' threads
    // are under test.
    setenv("LP_NUM_THREADS", "0", 1);
    OpenRendererTest::SetUp();
    guard.emplace(work.path());
    // Relative: the shader manager's folder source serves it.
    vars->set_str_var("vg_gl_shader_dir", "shaders/glsl");
    use_plain_scene(1000.0f);
    std::filesystem::create_directories(work.file("shaders/glsl"));
    standard_shader_texts::write_all(
        [this](const char* name, const char* text) { write_shader(name, text); });
    write_shader("pfxv.vert", kParticleVertex);
    write_shader("pfxf.frag", kParticleFragment);
    write_shader("particle.additive.gl",
                 particle_shader("blending = true\nsource_blend = src_alpha\ndest_blend = one\n"));
    write_shader("particle.modulate.gl",
                 particle_shader("blending = true\nsource_blend = dst_color\ndest_blend = zero\n"));
    write_shader("particle.lerp.gl", particle_shader("blending = true\n"));
    write_shader("particle.replace.gl", particle_shader(""));
  }
  void TearDown() override {
    effects.clear();
    settings.reset();
    set.reset();
    if (fx) fx->set_quad_buffers({}, {});
    if (world) world->system.reset();
    world.reset();
    graph.reset();
    fx = nullptr;
    textures = nullptr;
    OpenRendererTest::TearDown();
    guard.reset();
  }

  // Opens the renderer under the shader level limit and starts the managers.
  void start(int level_limit) {
    vars->set_int_var("vg_max_current_shader_model", level_limit);
    ASSERT_NE(open(kSize, kSize), nullptr);
    // After the renderer's registry: one GlobalVars is the instance.
    world = std::make_unique<resource_test::World>();
    std::vector<texture_forms::StoredRow> rows;
    texture_forms::PngForm form;
    form.width = 2;
    form.height = 2;
    form.scissor = 0;
    // Magenta: times a yellow vertex colour it gives red.
    form.frames = {plain_png({255, 0, 255, 255})};
    rows.push_back({kSpark, "TEXTURE", "spark", "spark.png",
                    texture_forms::raw_resource(form.bytes(), "spark.png")});
    store = texture_forms::open_texture_store(store_folder.path().string(), rows);
    ASSERT_TRUE(store);
    ASSERT_NE(resource_test::start_resource_manager(*world, *store, 20, register_2d_resource_types),
              nullptr);
    EntityManager& entities = *world->manager;
    entities.register_entity_type("texture_manager", &TextureManager::create);
    entities.initialize_entity("texture_manager", 0, "texture_manager", nullptr);
    entities.register_entity_type("shader_manager", &ShaderManager::create);
    entities.initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    entities.register_entity_type(Effect::FXManager::kEntityType, &Effect::FXManager::create);
    entities.initialize_entity(Effect::FXManager::kEntityType, 0, Effect::FXManager::kEntityType,
                               nullptr);
    world->frames(1);
    textures = TextureManager::get_singleton_instance();
    fx = Effect::FXManager::get_fx_manager();
    ASSERT_TRUE(textures && ShaderManager::get_instance() && fx);
    ASSERT_TRUE(run_until([&] { return textures->is_texture_resource(kSpark); }));

    graph = std::make_unique<Scene::ClientSceneGraph>();
    fx->set_scene_graph(graph.get());
    fx->set_quad_buffers(shared_vertices(*renderer, 131072), shared_indices(*renderer));
    camera = fx_test::make_front_camera(*graph, 12.0f);
  }

  void write_shader(const std::string& name, const std::string& text) {
    std::ofstream(work.file("shaders/glsl/" + name), std::ios::binary) << text;
  }
  void world_frame() { world->frame(20); }
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { world_frame(); });
  }

  // A clone of a prototype of `description`, started on a point at `at`
  // and handed to the manager.
  ParticleFX* add_effect(const DynamicDataStruct& description, const Vector3D& at) {
    Scene::StaticMeshNode* anchor = graph->create_static_mesh_node();
    graph->get_root_node()->add_child(anchor, true);
    anchor->set_position(at.x, at.y, at.z);
    ParticleFX prototype;
    EXPECT_TRUE(prototype.load(description));
    Effect::CSPEffect made = prototype.clone(nullptr, -1);
    auto* effect = dynamic_cast<ParticleFX*>(made.get());
    if (!effect) return nullptr;
    auto point =
        Effect::CSPReferencePoint::adopt(new Effect::NodeReferencePoint(anchor, "", Vector3D()));
    DynamicDataStruct on_node;
    on_node.set_str_var("source", "spot");
    EXPECT_TRUE(effect->start(point, &on_node, 0.0f));
    EXPECT_GE(fx->add_effect(made), 0);
    effects.push_back(made);
    return effect;
  }

  // 20 ms on (a whole frame of the world, or only its clock and timers,
  // which delivers no message), the manager's tick, then the scene drawn by
  // its nodes into the window, cleared to black first.
  void tick_and_draw(bool deliver = true) {
    if (deliver) {
      world_frame();
    } else {
      world->clock.advance_milliseconds(20);
      world->timer.update();
    }
    fx->tick();
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, kSize, kSize);
    fx_test::draw_scene_frame(*renderer, *graph, *camera, settings, set);
  }
  size_t transparent_queued() const {
    return set->lists[RenderListSet::LIST_TRANSPARENT]->instances.size();
  }

  TempDir work;
  TempDir store_folder;
  std::optional<WorkingFolderGuard> guard;
  std::unique_ptr<DiskRetriever> store;
  std::unique_ptr<resource_test::World> world;
  TextureManager* textures = nullptr;
  Effect::FXManager* fx = nullptr;
  std::unique_ptr<Scene::ClientSceneGraph> graph;
  Scene::CameraNode* camera = nullptr;
  std::unique_ptr<Scene::SceneRenderSettings> settings;
  CountedPtr<RenderListSet> set;
  std::vector<Effect::CSPEffect> effects;
};

TEST_F(ParticleFXGLThreads, ParticlesLightTheirPixelsOnBothQuadPaths) {
  struct Case {
    int level_limit;
    int32_t level;
  };
  // Below level 3 the corners are built on the processor; from 3 the
  // shader expands them.
  const Case cases[] = {{2, 2}, {4, 4}};
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level_limit);
    if (!first) restart();
    first = false;
    start(c.level_limit);
    if (HasFatalFailure()) return;
    ASSERT_EQ(renderer->shader_model, c.level);
    EXPECT_EQ(renderer->color_order, 2);
    // Yellow sparks two units left (one) and right (three) of the origin.
    ParticleFX* left = add_effect(spark(1, 2.0f, {255, 255, 0, 255}), Vector3D(-2, 0, 0));
    ParticleFX* right = add_effect(spark(3, 2.0f, {255, 255, 0, 255}), Vector3D(2, 0, 0));
    // A crowd asked larger than the shared index buffer's 16384 quads holds
    // that many, all drawn, three units up.
    ParticleFX* crowd = add_effect(spark(20000, 1.0f, {255, 255, 0, 255}), Vector3D(0, 3, 0));
    ASSERT_TRUE(left && right && crowd);
    EXPECT_EQ(crowd->get_pool().capacity(), 16384u);
    // The first frame finds the effects' nodes; from the second they run.
    // The texture's request is not even delivered: nothing is submitted.
    tick_and_draw(false);
    tick_and_draw(false);
    EXPECT_FALSE(textures->is_resource_really_loaded(kSpark));
    EXPECT_EQ(left->get_particles_drawn(), 1);
    EXPECT_EQ(right->get_particles_drawn(), 3);
    EXPECT_EQ(crowd->get_particles_drawn(), 16384);
    EXPECT_EQ(transparent_queued(), 0u);
    EXPECT_EQ(window_pixel(19, 32), (Pixel{0, 0, 0, 255}));

    ASSERT_TRUE(run_until([&] { return textures->is_resource_really_loaded(kSpark); }));
    tick_and_draw();
    EXPECT_EQ(transparent_queued(), 3u);
    // The effects' quads lie one behind the other in the shared buffer, in
    // the order the scene draws them: two of them start past vertex 0.
    std::vector<std::array<uint32_t, 2>> ranges;
    for (const ParticleFX* e : {left, right, crowd}) {
      ranges.push_back(
          {e->get_first_vertex(), 4u * static_cast<uint32_t>(e->get_particles_drawn())});
    }
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges[0][0], 0u);
    EXPECT_EQ(ranges[1][0], ranges[0][0] + ranges[0][1]);
    EXPECT_EQ(ranges[2][0], ranges[1][0] + ranges[1][1]);
    EXPECT_EQ(fx->get_quad_fill_cursor(), 16u + 65536u);
    EXPECT_EQ(ParticleFX::get_particles_drawn_total(), 4 + 16384);
    // Two units at 12: about 13 pixels off the middle; each quad 2 units
    // (13 pixels) wide. Magenta texels times yellow sparks give red; three
    // right sparks on one spot add up to the same saturated red.
    const Pixel red{255, 0, 0, 255};
    for (const int x : {19, 15, 23}) {
      EXPECT_TRUE(near_color(window_pixel(x, 32), red)) << x << ": " << text(window_pixel(x, 32));
    }
    for (const int x : {45, 41, 49}) {
      EXPECT_TRUE(near_color(window_pixel(x, 32), red)) << x << ": " << text(window_pixel(x, 32));
    }
    for (const int y : {28, 36}) {
      EXPECT_TRUE(near_color(window_pixel(19, y), red)) << y << ": " << text(window_pixel(19, y));
    }
    EXPECT_TRUE(near_color(window_pixel(32, 51), red)) << text(window_pixel(32, 51));
    for (const auto& [x, y] : std::vector<std::array<int, 2>>{
             {32, 32}, {2, 32}, {62, 32}, {19, 46}, {19, 18}, {45, 46}}) {
      EXPECT_TRUE(near_color(window_pixel(x, y), {0, 0, 0, 255}, 0))
          << x << "," << y << ": " << text(window_pixel(x, y));
    }
  }
}

// Stepping and filling on the renderer's dynamic buffer, with births and
// deaths going on.
class ParticleFXGLTest : public OpenRendererTest {};

TEST_F(ParticleFXGLTest, SteppingAndFillingAllocateNothingPerParticle) {
  ASSERT_NE(open(kSize, kSize), nullptr);
  Scene::ClientSceneGraph graph;
  Scene::StaticMeshNode* anchor = graph.create_static_mesh_node();
  graph.get_root_node()->add_child(anchor, true);
  DynamicDataStruct d = spark(200, 1.0f, {255, 255, 255, 255});
  // Twenty births every 10 ms, each living 90 to 110 ms, spread by a sphere.
  d.set_int_var("emit_count_per_step", 20);
  d.set_float_var("particle_duration", 100.0f);
  d.set_float_var("part_rnd_live_factor", 20.0f);
  d.set_float_var("source_radius", 1.0f);
  d.set_float_var("speed_rnd_x", 0.01f);
  d.set_float_var("rotate_speed", 0.01f);
  ParticleFX prototype;
  ASSERT_TRUE(prototype.load(d));
  Effect::CSPEffect made = prototype.clone(nullptr, -1);
  auto* effect = dynamic_cast<ParticleFX*>(made.get());
  ASSERT_NE(effect, nullptr);
  auto point =
      Effect::CSPReferencePoint::adopt(new Effect::NodeReferencePoint(anchor, "", Vector3D()));
  ASSERT_TRUE(effect->start(point, nullptr, 0.0f));
  CountedPtr<VertexBuffer> vertices = shared_vertices(*renderer, 32768);
  for (int i = 0; i < 50; ++i) {
    effect->process(11.0f);
    effect->fill_quads(*vertices);
  }
  // The counter sees this thread's requests.
  allocation_counter::start();
  auto probe = std::make_unique<int>(1);
  ASSERT_EQ(allocation_counter::stop(), 1u);
  size_t written = static_cast<size_t>(*probe) - 1;
  allocation_counter::start();
  for (int i = 0; i < 1000; ++i) {
    effect->process(11.0f);
    written += effect->fill_quads(*vertices);
  }
  const uint64_t allocations = allocation_counter::stop();
  EXPECT_EQ(allocations, 0u);
  // About 180 alive at a time: 180,000 quads written.
  EXPECT_GT(written, 150000u);
  EXPECT_EQ(effect->get_pool().live_count() + effect->get_pool().free_count(), 200u);
}

}  // namespace particle_gl
