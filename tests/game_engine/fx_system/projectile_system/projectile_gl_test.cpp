// A billboard projectile drawn by its nodes in a scene on Mesa's offscreen
// OpenGL back end: the shared quad of its type, dressed with a clone of the
// project's "projectile.additive" material, lights the pixels where its
// position projects, and moves there as it flies.
#include <GL/gl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/interfaces/effect_creator_registry.h"
#include "game_engine/fx_system/projectile_system/projectile_element.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/graphics/api/opengl/window_pixels.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/fx_system/interfaces/scene_frame_gl.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace projectile_gl {

constexpr int kSize = 64;

// The project's additive projectile material: a yellow glow added to what
// is behind it, the texture bound but dimmed away.
const char kVertex[] =
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "}\n";
const char kFragment[] =
    "uniform sampler2D texture_base;\n"
    "void main() {\n"
    "  vec4 t = texture2D(texture_base, gl_TexCoord[0].xy);\n"
    "  gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0) + t * 0.0;\n"
    "}\n";
const char kMaterial[] =
    "property texture texture_base\n{\n}\n"
    "technique Forward\n{\npass\n{\nvertex_shader = projv\nfragment_shader = projf\n"
    "depth_test = false\ndepth_write = false\ntwo_sided = true\n"
    "blending = true\nsource_blend = one\ndest_blend = one\n}\n}\n";

using window_pixels::near_color;
using window_pixels::Pixel;
using window_pixels::text;
using window_pixels::window_pixel;

// A target standing where the test puts it.
class StandingPoint : public Effect::CReferencePoint {
 public:
  explicit StandingPoint(const Vector3D& at) : where(at) {}
  Vector3D get_position(int32_t) override { return where; }
  Vector3D where;
};

class ProjectileGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    guard.emplace(work.path());
    vars->set_str_var("vg_gl_shader_dir", "shaders/glsl");
    use_plain_scene(1000.0f);
    std::filesystem::create_directories(work.file("shaders/glsl"));
    standard_shader_texts::write_all(
        [this](const char* name, const char* text) { write_shader(name, text); });
    write_shader("projv.vert", kVertex);
    write_shader("projf.frag", kFragment);
    write_shader("projectile.additive.gl", kMaterial);
    Effect::EffectCreatorRegistry::register_creator(Effect::ProjectileElement::kType,
                                                    &Effect::ProjectileElement::create);
  }
  void TearDown() override {
    Effect::EffectCreatorRegistry::unregister_creator(Effect::ProjectileElement::kType);
    settings.reset();
    set.reset();
    if (world) world->system.reset();
    world.reset();
    graph.reset();
    fx = nullptr;
    OpenRendererTest::TearDown();
    guard.reset();
  }

  void start() {
    ASSERT_NE(open(kSize, kSize), nullptr);
    world = std::make_unique<resource_test::World>();
    EntityManager& entities = *world->manager;
    entities.register_entity_type("shader_manager", &ShaderManager::create);
    entities.initialize_entity("shader_manager", 0, "shader_manager", nullptr);
    entities.register_entity_type(Effect::FXManager::kEntityType, &Effect::FXManager::create);
    entities.initialize_entity(Effect::FXManager::kEntityType, 0, Effect::FXManager::kEntityType,
                               nullptr);
    world->frames(1);
    fx = Effect::FXManager::get_fx_manager();
    ASSERT_TRUE(ShaderManager::get_instance() && fx);
    graph = std::make_unique<Scene::ClientSceneGraph>();
    fx->set_scene_graph(graph.get());
    camera = graph->create_camera_node();
    graph->get_root_node()->add_child(camera, true);
    camera->set_far_plane(1000.0f);
    camera->set_active();
    camera->set_view_direct({0, 0, 12}, {0, 0, 0}, 45.0f);
    camera->set_aspect(1.0f);
    camera->update();
  }
  void write_shader(const std::string& name, const std::string& text) {
    std::ofstream(work.file("shaders/glsl/" + name), std::ios::binary) << text;
  }
  void draw_frame() {
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, kSize, kSize);
    fx_test::draw_scene_frame(*renderer, *graph, *camera, settings, set);
  }

  TempDir work;
  std::optional<WorkingFolderGuard> guard;
  std::unique_ptr<resource_test::World> world;
  Effect::FXManager* fx = nullptr;
  std::unique_ptr<Scene::ClientSceneGraph> graph;
  Scene::CameraNode* camera = nullptr;
  std::unique_ptr<Scene::SceneRenderSettings> settings;
  CountedPtr<RenderListSet> set;
};

TEST_F(ProjectileGLTest, ABillboardProjectileLightsItsProjectedPosition) {
  start();
  if (HasFatalFailure()) return;
  DynamicDataStruct type;
  type.set_int_var("billboard", 1);
  type.set_float_var("speed", 1.0f);
  // A unit across: about six pixels at 12 units.
  type.set_float_var("scale_x", 0.5f);
  type.set_float_var("scale_y", 0.5f);
  type.set_float_var("scale_z", 0.5f);
  // Types steer at their target with this modifier.
  std::vector<DynamicDataStruct> modifiers(1);
  modifiers[0].set_str_var("type", "go_to_bone");
  type.set_dynamic_data_struct_array_var("modifiers", &modifiers);
  fx->register_projectile_type("spark", true, "", type);
  auto source = CountedPtr<StandingPoint>::adopt(new StandingPoint(Vector3D(-2, 0, 0)));
  auto target = CountedPtr<StandingPoint>::adopt(new StandingPoint(Vector3D(2, 0, 0)));
  const int32_t id = fx->launch("spark", source.get(), target.get(), 0.0f, 0.0f);
  auto* spark = dynamic_cast<Effect::ProjectileElement*>(fx->get_effect(id));
  ASSERT_NE(spark, nullptr);
  ASSERT_TRUE(spark->is_billboard());
  // The visual's quad wears a clone of the project material.
  Mesh* quad = fx->get_projectile_mesh(spark->get_visual_index());
  ASSERT_NE(quad, nullptr);
  CountedPtr<IMaterial> shared =
      ShaderManager::get_instance()->create_material(Effect::ProjectileElement::kMaterialName);
  ASSERT_TRUE(shared && quad->get_surface(0)->get_material());
  EXPECT_NE(quad->get_surface(0)->get_material().get(), shared.get());

  // The first frame places the node, the second draws it there. Two units
  // left at 12: about 13 pixels left of the middle.
  draw_frame();
  draw_frame();
  const Pixel yellow{255, 255, 0, 255};
  const Pixel black{0, 0, 0, 255};
  EXPECT_TRUE(near_color(window_pixel(19, 32), yellow)) << text(window_pixel(19, 32));
  for (const auto& [x, y] : {std::pair{32, 32}, {45, 32}, {19, 45}, {19, 20}}) {
    EXPECT_TRUE(near_color(window_pixel(x, y), black, 0))
        << x << "," << y << ": " << text(window_pixel(x, y));
  }
  // Four units on at 1 per ms: at the target, two units right.
  spark->process(4.0f);
  ASSERT_TRUE(spark->has_arrived());
  draw_frame();
  draw_frame();
  EXPECT_TRUE(near_color(window_pixel(45, 32), yellow)) << text(window_pixel(45, 32));
  EXPECT_TRUE(near_color(window_pixel(19, 32), black, 0)) << text(window_pixel(19, 32));
}

}  // namespace projectile_gl

namespace projectile_gl {

TEST_F(ProjectileGLTest, ABillboardTurnsToACameraFromTheSide) {
  start();
  if (HasFatalFailure()) return;
  // From the side the quad, made in the x-y plane, would show only its
  // edge unless it turns to the camera.
  camera->set_view_direct({12, 0, 0}, {0, 0, 0}, 45.0f);
  camera->update();
  DynamicDataStruct type;
  type.set_int_var("billboard", 1);
  type.set_float_var("speed", 1.0f);
  fx->register_projectile_type("orb", true, "", type);
  auto source = CountedPtr<StandingPoint>::adopt(new StandingPoint(Vector3D()));
  auto target = CountedPtr<StandingPoint>::adopt(new StandingPoint(Vector3D(0, 0, -50)));
  auto* orb = dynamic_cast<Effect::ProjectileElement*>(
      fx->get_effect(fx->launch("orb", source.get(), target.get(), 0.0f, 0.0f)));
  ASSERT_NE(orb, nullptr);
  draw_frame();
  draw_frame();
  const Pixel yellow{255, 255, 0, 255};
  // A quad two units wide at 12: about 13 pixels across the middle.
  for (const int x : {27, 32, 37}) {
    EXPECT_TRUE(near_color(window_pixel(x, 32), yellow)) << x << ": " << text(window_pixel(x, 32));
  }
  EXPECT_TRUE(near_color(window_pixel(32, 37), yellow)) << text(window_pixel(32, 37));
  EXPECT_TRUE(near_color(window_pixel(50, 32), {0, 0, 0, 255}, 0)) << text(window_pixel(50, 32));
}

}  // namespace projectile_gl
