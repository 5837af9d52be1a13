#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/fx_system/beam_fx/beam_fx.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/common/i_beam_renderer.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_creator_registry.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"
#include "tests/core_engine/graphics/api/opengl/standard_shader_texts.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/fx_system/beam_fx/beam_shader_text.h"
#include "tests/game_engine/fx_system/interfaces/fx_manager_start.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace beam_test {

// A reference point at a position the test moves, recording the impact
// effects launched at it.
class RecordingPoint : public Effect::CReferencePoint {
 public:
  struct Launch {
    int32_t effect_id;
    std::string bone;
    Vector3D direction;
    int32_t resource_id;
  };

  explicit RecordingPoint(const Vector3D& at) : position(at) {}
  Vector3D get_position(int32_t) override { return position; }
  void launch_effect_at_bone(int32_t effect_id, const std::string& bone, const Vector3D& direction,
                             int32_t resource_id) override {
    launches.push_back({effect_id, bone, direction, resource_id});
  }

  Vector3D position;
  std::vector<Launch> launches;
};

// A beam renderer that only records what beams ask of it.
class RecordingBeamRenderer : public CustomRenderer, public Effect::IBeamRenderer {
 public:
  RecordingBeamRenderer() : CustomRenderer("RecordingBeamRenderer") {}
  void render(RenderPass*) override {}
  void attach(Effect::BeamFX& beam) override { attached.push_back(&beam); }
  void queue_beam(Effect::BeamFX& beam) override { queued.push_back(&beam); }

  std::vector<Effect::BeamFX*> attached;
  std::vector<Effect::BeamFX*> queued;
};

// The OpenGL renderer, the shader manager serving the project shaders from
// "shaders/glsl" of a temporary working folder, and the effect manager with
// a scene graph; "beam_fx" filed while the test runs.
class BeamFXGLTest : public OpenRendererTest {
 protected:
  void SetUp() override {
    OpenRendererTest::SetUp();
    guard.emplace(work.path());
    // Relative: the shader manager's folder source serves it.
    vars->set_str_var("vg_gl_shader_dir", "shaders/glsl");
    std::filesystem::create_directories(work.file("shaders/glsl"));
    standard_shader_texts::write_all(
        [this](const char* name, const char* text) { write_shader(name, text); });
    write_shader("bv.vert", beam_shader_text::kVertex);
    write_shader("bf.frag", beam_shader_text::kFragment);
    Effect::EffectCreatorRegistry::register_creator(Effect::BeamFX::kType, &Effect::BeamFX::create);
  }
  void TearDown() override {
    Effect::EffectCreatorRegistry::unregister_creator(Effect::BeamFX::kType);
    beams.clear();
    if (world) world->system.reset();
    world.reset();
    graph.reset();
    fx = nullptr;
    OpenRendererTest::TearDown();
    guard.reset();
  }

  // Opens the renderer and starts the managers; `beam_shader` false leaves
  // "effect.beams" out, `omit` names a property left out of it.
  void start(bool beam_shader = true, const std::string& omit = "", int size = 64) {
    if (beam_shader) write_shader("effect.beams.gl", beam_shader_text::shader(omit));
    ASSERT_NE(open(size, size), nullptr);
    world = std::make_unique<resource_test::World>();
    fx = fx_test::start_shader_and_fx_managers(*world);
    ASSERT_NE(fx, nullptr);
    graph = std::make_unique<Scene::ClientSceneGraph>();
    fx->set_scene_graph(graph.get());
  }
  // A recording renderer handed to the manager (the renderer's registry
  // holds the creator's reference).
  RecordingBeamRenderer* record_beams() {
    auto* recording = new RecordingBeamRenderer();
    fx->set_beam_renderer(CSPCustomRenderer(recording));
    return recording;
  }

  void write_shader(const std::string& name, const std::string& text) {
    std::ofstream(work.file("shaders/glsl/" + name), std::ios::binary) << text;
  }

  static CountedPtr<RecordingPoint> point_at(const Vector3D& at) {
    return CountedPtr<RecordingPoint>::adopt(new RecordingPoint(at));
  }
  // A beam of `descriptor`, kept by the test.
  Effect::BeamFX* make_beam(const Effect::BeamDescriptor& descriptor) {
    Effect::CSPEffect made = Effect::BeamFX::create(nullptr, -1);
    auto* beam = dynamic_cast<Effect::BeamFX*>(made.get());
    EXPECT_TRUE(beam && beam->setup(&descriptor, {}));
    beams.push_back(made);
    return beam;
  }
  // The same, started between two points of the test.
  Effect::BeamFX* start_beam(const Effect::BeamDescriptor& descriptor, const Vector3D& from,
                             const Vector3D& to) {
    Effect::BeamFX* beam = make_beam(descriptor);
    source = point_at(from);
    target = point_at(to);
    EXPECT_TRUE(beam->start_between(Effect::CSPReferencePoint(source.get()),
                                    Effect::CSPReferencePoint(target.get())));
    return beam;
  }
  // Lines logged with `part` in their message, as module names.
  std::vector<std::string> logged(const std::string& part) {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      if (call.message.find(part) != std::string::npos) out.push_back(call.module);
    }
    return out;
  }

  TempDir work;
  std::optional<WorkingFolderGuard> guard;
  std::unique_ptr<resource_test::World> world;
  Effect::FXManager* fx = nullptr;
  std::unique_ptr<Scene::ClientSceneGraph> graph;
  CountedPtr<RecordingPoint> source;
  CountedPtr<RecordingPoint> target;
  std::vector<Effect::CSPEffect> beams;
};

}  // namespace beam_test
