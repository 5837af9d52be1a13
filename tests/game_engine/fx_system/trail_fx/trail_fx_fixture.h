#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_creator_registry.h"
#include "game_engine/fx_system/interfaces/effect_event_table.h"
#include "game_engine/fx_system/trail_fx/trail_fx.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/fx_system/interfaces/fx_manager_start.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace trail_test {

inline bool same_point(const Vector3D& a, const Vector3D& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A reference point as game objects make them: an event table that its
// owner runs, a scale, and a transform whose local x axis the test turns
// to world y, at a position the test moves.
class TablePoint : public Effect::CReferencePoint {
 public:
  TablePoint(const Vector3D& at, bool with_table, float point_scale = 1.0f)
      : position(at), scale3(point_scale, 2.0f * point_scale, 3.0f * point_scale) {
    if (with_table) table = Effect::CSPEffectEventTable::adopt(new Effect::EffectEventTable());
  }
  Vector3D get_position(int32_t) override { return position; }
  const Matrix4D& get_transform(int32_t) override {
    // Local x to world y.
    transform.load_rotate_z(static_cast<float>(M_PI) / 2.0f);
    transform.set_translation(position);
    return transform;
  }
  Effect::CSPEffectEventTable get_event_table() override { return table; }
  Vector3D get_scale() override { return scale3; }
  // What the point's owner does when the named event happens.
  void fire(const std::string& name) {
    if (table) table->run_events(name);
  }
  size_t queued(const std::string& name) const {
    const Effect::EffectEventQueue* queue = table ? table->get_queue(name) : nullptr;
    return queue ? queue->events.size() : 0;
  }

  Vector3D position;
  Vector3D scale3;
  Effect::CSPEffectEventTable table;
};

// bv.vert and bf.frag of the project "effect.trails": the vertex colour with
// its alpha times the vertex's fade, blended over the frame.
inline constexpr char kTrailVertex[] =
    "void main() {\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "  gl_FrontColor = vec4(gl_Color.rgb, gl_Color.a * gl_MultiTexCoord1.y);\n"
    "}\n";
inline constexpr char kTrailFragment[] = "void main() { gl_FragColor = gl_Color; }\n";

inline std::string trail_shader(bool texture_base) {
  // A shader needs at least one property.
  return std::string(texture_base ? "property texture texture_base\n{\n}\n"
                                  : "property float Glow\n{\n}\n") +
         "technique Forward\n{\npass\n{\nvertex_shader = tv\nfragment_shader = tf\n"
         "use_vertex_color = true\nblending = true\ndepth_test = false\ndepth_write = false\n"
         "two_sided = true\n}\n}\n";
}

// The OpenGL renderer, the shader manager serving the project shaders from
// "shaders/glsl" of a temporary working folder, and the effect manager with
// a scene graph; "trail_fx" filed while the test runs.
class TrailFXGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    guard.emplace(work.path());
    vars->set_str_var("vg_gl_shader_dir", "shaders/glsl");
    vars->set_int_var("vg_trail_use_bezier", 0);
    std::filesystem::create_directories(work.file("shaders/glsl"));
    std::filesystem::create_directories(work.file("scripts/general"));
    standard_shader_texts::write_all(
        [this](const char* name, const char* text) { write_shader(name, text); });
    write_shader("tv.vert", kTrailVertex);
    write_shader("tf.frag", kTrailFragment);
    Effect::EffectCreatorRegistry::register_creator(Effect::TrailFX::kType,
                                                    &Effect::TrailFX::create);
  }
  void TearDown() override {
    Effect::EffectCreatorRegistry::unregister_creator(Effect::TrailFX::kType);
    trails.clear();
    if (world) world->system.reset();
    world.reset();
    graph.reset();
    fx = nullptr;
    OpenRendererTest::TearDown();
    guard.reset();
  }

  // Opens the renderer and starts the managers; `shader` false leaves
  // "effect.trails" out.
  void start(bool shader = true, bool texture_base = false, int size = 64) {
    if (shader) write_shader("effect.trails.gl", trail_shader(texture_base));
    ASSERT_NE(open(size, size), nullptr);
    world = std::make_unique<resource_test::World>();
    fx = fx_test::start_shader_and_fx_managers(*world);
    ASSERT_NE(fx, nullptr);
    graph = std::make_unique<Scene::ClientSceneGraph>();
    fx->set_scene_graph(graph.get());
  }

  void write_shader(const std::string& name, const std::string& text) {
    std::ofstream(work.file("shaders/glsl/" + name), std::ios::binary) << text;
  }

  static CountedPtr<TablePoint> point_at(const Vector3D& at, bool with_table = true,
                                         float scale = 1.0f) {
    return CountedPtr<TablePoint>::adopt(new TablePoint(at, with_table, scale));
  }
  // A trail of the descriptor registered with the manager and started on
  // `point`; kept by the test.
  Effect::TrailFX* start_trail(const Effect::TrailFXDescriptor& descriptor,
                               const CountedPtr<TablePoint>& point) {
    Effect::CSPEffect made = Effect::TrailFX::create(nullptr, -1);
    auto* trail = dynamic_cast<Effect::TrailFX*>(made.get());
    EXPECT_TRUE(trail && trail->setup(&descriptor));
    const int32_t id = fx->add_effect(made);
    EXPECT_GE(id, 0);
    trail->set_id(id);
    EXPECT_TRUE(trail->start(Effect::CSPReferencePoint(point.get()), nullptr, 0.0f));
    trails.push_back(made);
    return trail;
  }
  // Lines logged with `part` in their message.
  std::vector<RecordingLogger::Call> logged(const std::string& part) {
    std::vector<RecordingLogger::Call> out;
    for (const auto& call : logger.take()) {
      if (call.message.find(part) != std::string::npos) out.push_back(call);
    }
    return out;
  }

  TempDir work;
  std::optional<WorkingFolderGuard> guard;
  std::unique_ptr<resource_test::World> world;
  Effect::FXManager* fx = nullptr;
  std::unique_ptr<Scene::ClientSceneGraph> graph;
  std::vector<Effect::CSPEffect> trails;
};

}  // namespace trail_test
