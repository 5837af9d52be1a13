// Light effects on a real manager and client scene graph: the phases and
// their strict upper ends, the looping overshoot, the end after the fade
// out, lights that follow an effect, lights on a node and the anchor lost,
// zero fade times and the light's settings.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "core_engine/scene/visual/nodes/light_volume_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "game_engine/fx_system/light_fx/light_fx.h"
#include "game_engine/fx_system/light_fx/light_fx_library.h"
#include "tests/game_engine/fx_system/common/fx_manager_fixture.h"

namespace light_fx_test {
namespace {

using Effect::LightDescriptor;
using Effect::LightFX;

// Compares by component with a tolerance of 1e-5: near 5.0 a float steps by about 5e-7, so some
// twenty rounding steps from adding up positions still pass, while a wrong offset does not.
void expect_at(const Vector3D& got, const Vector3D& want) {
  EXPECT_NEAR(got.x, want.x, 1e-5f);
  EXPECT_NEAR(got.y, want.y, 1e-5f);
  EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// With phases of one second, a phase time reads directly as the fraction of its ramp. The
// intensity of 2 keeps the ramp's factor apart from the resulting value: half way up gives 1.0,
// not 0.5. Looping and flickering stay at their defaults, and the tests that need them set them on
// their copy.
LightDescriptor unit_light() {
  LightDescriptor d;
  d.name = "light_unit";
  d.blend_in_duration = 1.0f;
  d.main_duration = 1.0f;
  d.blend_out_duration = 1.0f;
  d.intensity = 2.0f;
  d.range_start = 1.0f;
  d.range_end = 6.0f;
  d.color = Vector4D(1.0f, 0.5f, 0.25f, 0.0f);
  return d;
}

class LightFXTest : public fx_manager_test::FXManagerTest {
 protected:
  void SetUp() override {
    FXManagerTest::SetUp();
    // The registry is reached through static calls, so an entry would outlast this fixture;
    // TearDown takes it out again before the base class is torn down.
    Effect::EffectCreatorRegistry::register_creator(LightFX::kType, &LightFX::create);
  }
  void TearDown() override {
    Effect::EffectCreatorRegistry::unregister_creator(LightFX::kType);
    FXManagerTest::TearDown();
  }
  // A light of `d` registered and started at `at`; its id.
  int32_t start_light(const LightDescriptor& d, const Effect::CSPReferencePoint& at) {
    // Built by hand instead of by name, so the steps the manager would do are done here: the
    // descriptor goes in before the start, and the id returned by the manager is passed back to
    // the effect. The local reference ends with this function; afterwards the tests reach the
    // light through its id.
    Effect::CSPEffect made = LightFX::create(nullptr, -1);
    static_cast<LightFX*>(made.get())->setup(&d);
    const int32_t id = manager->add_effect(made);
    made->set_id(id);
    EXPECT_TRUE(made->start(at, nullptr, 0.0f));
    return id;
  }
  // Null both when the id is no longer registered and when it belongs to another kind of effect.
  LightFX* light(int32_t id) { return dynamic_cast<LightFX*>(manager->get_effect(id)); }
};

// One tick and the state expected right after it. `ms` is the length of that tick, not the time
// since the start.
struct PhaseStep {
  int64_t ms;
  int32_t phase;
  float phase_time;
  // Times the full intensity.
  float intensity;
  // Whether the manager still finds the effect by its id after the tick.
  bool registered;
};

TEST_F(LightFXTest, PhasesOfOneUnitRampHoldFallAndEndOnTheNextTick) {
  // A phase ends on the tick that passes its duration, and the next one starts at 0 with the
  // excess dropped. The fade in stands at 1.0 after 1000 ms; the next 250 ms give main at 0.0, not
  // 0.25. The three changes lose 250 ms apiece, so three seconds of phases take 3750 ms of ticks.
  const std::vector<PhaseStep> steps = {
      {250, LightFX::FADE_IN, 0.25f, 0.25f, true},
      {250, LightFX::FADE_IN, 0.5f, 0.5f, true},
      {250, LightFX::FADE_IN, 0.75f, 0.75f, true},
      // Equal to the duration: still the fade in.
      {250, LightFX::FADE_IN, 1.0f, 1.0f, true},
      {250, LightFX::MAIN, 0.0f, 1.0f, true},
      {500, LightFX::MAIN, 0.5f, 1.0f, true},
      {500, LightFX::MAIN, 1.0f, 1.0f, true},
      {250, LightFX::FADE_OUT, 0.0f, 1.0f, true},
      {250, LightFX::FADE_OUT, 0.25f, 0.75f, true},
      {500, LightFX::FADE_OUT, 0.75f, 0.25f, true},
      {250, LightFX::FADE_OUT, 1.0f, 0.0f, true},
      // The first tick after the fade out: finished and let go.
      {250, LightFX::FINISHED, 0.0f, 0.0f, false},
  };
  const int32_t id = start_light(unit_light(), point());
  // This reference keeps the effect alive after the manager lets go of it in the last step, so its
  // phase and light can still be read.
  Effect::CSPEffect held(manager->get_effect(id));
  auto* lfx = static_cast<LightFX*>(held.get());
  ASSERT_NE(lfx->get_light_node(), nullptr);
  for (size_t i = 0; i < steps.size(); ++i) {
    const PhaseStep& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    tick_after(s.ms);
    EXPECT_EQ(lfx->get_phase(), s.phase);
    EXPECT_FLOAT_EQ(lfx->get_phase_time(), s.phase_time);
    // In the fade out the factor is what remains of the phase: at 0.75 s it is 0.25, and 2.0 *
    // 0.25 gives 0.5.
    EXPECT_NEAR(lfx->get_light_node()->get_light().intensity, 2.0f * s.intensity, 1e-5f);
    EXPECT_EQ(manager->get_effect(id) != nullptr, s.registered);
  }
  EXPECT_TRUE(lfx->is_finished());
  const Light& done = lfx->get_light_node()->get_light();
  EXPECT_EQ(done.range_start, 0.0f);
  EXPECT_FLOAT_EQ(done.range_end, LightFX::kFinishedRangeEnd);
  // The release list lets it go with its node and light on the next tick.
  held = Effect::CSPEffect();
  // Counted after the test's own reference is dropped and before the tick. With `held` still set,
  // the tick could not bring the count down.
  const int32_t live = Effect::IEffect::get_live_count();
  tick_after(33);
  EXPECT_EQ(Effect::IEffect::get_live_count(), live - 1);
}

TEST_F(LightFXTest, ALoopingLightKeepsTheOvershootAndNeverEnds) {
  LightDescriptor d = unit_light();
  d.loop = true;
  const int32_t id = start_light(d, point());
  // The fade in reaches exactly 1.0 here and needs the next tick to change, which starts main at
  // 0.0. The following 750 and 500 ms add up to 1.25, and the loop takes off one duration, leaving
  // 0.25.
  tick_after(1000);
  tick_after(125);
  ASSERT_EQ(light(id)->get_phase(), LightFX::MAIN);
  tick_after(750);
  tick_after(500);
  EXPECT_EQ(light(id)->get_phase(), LightFX::MAIN);
  EXPECT_FLOAT_EQ(light(id)->get_phase_time(), 0.25f);
  // Four more seconds, four times the main duration: a light that did not loop would be gone by
  // then.
  for (int i = 0; i < 20; ++i) tick_after(200);
  ASSERT_NE(light(id), nullptr);
  EXPECT_EQ(light(id)->get_phase(), LightFX::MAIN);
  EXPECT_LE(light(id)->get_phase_time(), 1.0f);
  // Stopped, it fades out and ends.
  manager->stop_emitting_and_die(id);
  // No tick lies between the stop and this check, so the call itself changes the phase.
  EXPECT_EQ(light(id)->get_phase(), LightFX::FADE_OUT);
  // Five ticks bring the fade out to its end at 1.0 s, which still counts as fading; the sixth
  // passes it.
  for (int i = 0; i < 6; ++i) tick_after(200);
  EXPECT_EQ(light(id), nullptr);
}

TEST_F(LightFXTest, ZeroFadeTimesShineAtOnceAndEndAtOnce) {
  LightDescriptor d = unit_light();
  d.blend_in_duration = 0.0f;
  d.blend_out_duration = 0.0f;
  const int32_t id = start_light(d, point());
  Effect::CSPEffect held(manager->get_effect(id));
  auto* lfx = static_cast<LightFX*>(held.get());
  // 10 ms is already past a duration of 0, so the first tick leaves the fade in. A ramp computed
  // as time over duration would divide by zero here.
  tick_after(10);
  EXPECT_EQ(lfx->get_phase(), LightFX::MAIN);
  EXPECT_FLOAT_EQ(lfx->get_light_node()->get_light().intensity, 2.0f);
  lfx->stop_emitting_and_die();
  tick_after(10);
  EXPECT_EQ(lfx->get_phase(), LightFX::FINISHED);
  // A NaN would fail the comparison with 0 as well; this check names the cause.
  EXPECT_FALSE(std::isnan(lfx->get_light_node()->get_light().intensity));
  EXPECT_EQ(lfx->get_light_node()->get_light().intensity, 0.0f);
  EXPECT_EQ(manager->get_effect(id), nullptr);
}

TEST_F(LightFXTest, TheLightTakesTheDescriptorAndItsVolumeTheReach) {
  LightDescriptor d = unit_light();
  d.flickering = true;
  d.flickering_texture_resource_id = 77;
  d.flickering_speed = 3.0f;
  d.flickering_offset = 0.5f;
  const int32_t id = start_light(d, point());
  LightFX* lfx = light(id);
  Scene::LightNode* node = lfx->get_light_node();
  ASSERT_NE(node, nullptr);
  // Read before any tick: the light holds the full intensity of 2.0 until the first tick applies
  // the fade in.
  const Light& l = node->get_light();
  EXPECT_EQ(l.get_type(), Light::POINT);
  EXPECT_TRUE(l.is_positional());
  EXPECT_EQ(l.intensity, 2.0f);
  EXPECT_EQ(l.range_start, 1.0f);
  EXPECT_EQ(l.range_end, 6.0f);
  EXPECT_TRUE(l.flickering);
  EXPECT_EQ(l.flickering_texture, 77);
  EXPECT_EQ(l.flickering_speed, 3.0f);
  EXPECT_EQ(l.flickering_offset, 0.5f);
  EXPECT_EQ(node->state, 1);
  // Under the effect's node, with the one volume the scene graph made.
  EXPECT_EQ(node->get_parent(), lfx->get_node());
  ASSERT_NE(node->get_volume(), nullptr);
  auto* sphere = dynamic_cast<SphereVolume*>(node->get_volume()->get_original_volume());
  ASSERT_NE(sphere, nullptr);
  // The radius is the descriptor's `range_end`, so the volume reaches as far as the light does.
  EXPECT_FLOAT_EQ(sphere->get_radius(), 6.0f);
  // A clone shares only the descriptor.
  Effect::CSPEffect copy = lfx->clone(nullptr, -1);
  auto* copied = static_cast<LightFX*>(copy.get());
  EXPECT_EQ(copied->get_descriptor().range_end, 6.0f);
  EXPECT_EQ(copied->get_light_node(), nullptr);
  EXPECT_EQ(copied->get_phase(), LightFX::FADE_IN);
}

TEST_F(LightFXTest, ALightOnAnEffectsPointMovesWithItAndEndsWithIt) {
  fx_manager_test::ProbeCreators probes({"probe"});
  Effect::CSPEffect probe = Effect::EffectCreatorRegistry::create("probe", nullptr, -1);
  const int32_t probe_id = manager->add_effect(probe);
  probe->set_id(probe_id);
  probe->set_position(Vector3D(3.0f, 4.0f, 5.0f));
  Effect::CSPReferencePoint on_probe = probe->make_reference_point();
  // The offset is added to the probe's position: (3, 4, 5) gives (3, 5, 5), and after the move
  // (-2, 0, 1) gives (-2, 1, 1).
  on_probe->set_relative_position(Vector3D(0.0f, 1.0f, 0.0f));
  const int32_t id = start_light(unit_light(), on_probe);
  tick_after(100);
  ASSERT_NE(light(id), nullptr);
  expect_at(light(id)->get_node()->get_position(), Vector3D(3.0f, 5.0f, 5.0f));
  expect_at(light(id)->get_position(), Vector3D(3.0f, 5.0f, 5.0f));
  probe->set_position(Vector3D(-2.0f, 0.0f, 1.0f));
  tick_after(100);
  expect_at(light(id)->get_node()->get_position(), Vector3D(-2.0f, 1.0f, 1.0f));
  // Only 200 ms of the three seconds have run, so the end checked below comes from losing the
  // probe and not from the light's own phases.
  EXPECT_EQ(light(id)->get_phase(), LightFX::FADE_IN);
  // The followed effect goes: the light ends on its next tick.
  manager->kill_effect(probe_id);
  tick_after(100);
  EXPECT_EQ(manager->get_effect(id), nullptr);
}

TEST_F(LightFXTest, ALightOnANodeRunsItsPhasesUntilTheNodeGoes) {
  Scene::StaticMeshNode* mesh_node = graph.create_static_mesh_node();
  graph.get_root_node()->add_child(mesh_node, true);
  mesh_node->set_position(1.0f, 2.0f, 3.0f);
  DynamicDataStruct on_node;
  on_node.set_pointer_var("static_mesh_node", mesh_node);
  Effect::CSPReferencePoint at = point();
  at->load(on_node);
  // An effect id of -1 shows that the point hangs on the node and follows no effect.
  ASSERT_EQ(at->get_effect_id(), -1);
  // Without an anchor change it runs the whole way and is let go.
  const int32_t id = start_light(unit_light(), at);
  for (int i = 0; i < 4; ++i) tick_after(200);
  ASSERT_NE(light(id), nullptr);
  EXPECT_EQ(light(id)->get_phase(), LightFX::FADE_IN);
  EXPECT_FALSE(light(id)->is_dead());
  int ticks = 4;
  // The limit of 40 ticks, eight seconds, turns a light that does not end into a failure instead
  // of an endless loop.
  while (manager->get_effect(id) && ticks < 40) {
    tick_after(200);
    ++ticks;
  }
  EXPECT_EQ(manager->get_effect(id), nullptr);
  // fade in 1.0 s, main 1.0 s, fade out 1.0 s and a tick per change.
  EXPECT_GE(ticks, 15);

  // A second light loses its node: it ends on the next tick.
  const int32_t second = start_light(unit_light(), at);
  tick_after(200);
  ASSERT_NE(light(second), nullptr);
  // The second light is 0.2 s into its fade in, so its end on the next tick can only come from the
  // lost node. The point `at` outlives the node it was loaded with.
  delete mesh_node;
  tick_after(200);
  EXPECT_EQ(manager->get_effect(second), nullptr);
}

TEST_F(LightFXTest, WithoutPointOrSceneTheLightDoesNotLinger) {
  // No point: the first tick ends it.
  const int32_t id = start_light(unit_light(), Effect::CSPReferencePoint());
  tick_after(50);
  EXPECT_EQ(manager->get_effect(id), nullptr);
  // No scene graph: nothing to start in.
  manager->set_scene_graph(nullptr);
  // Made without `start_light`, which would report the refused start as a failure.
  Effect::CSPEffect made = LightFX::create(nullptr, -1);
  const LightDescriptor d = unit_light();
  static_cast<LightFX*>(made.get())->setup(&d);
  EXPECT_FALSE(made->start(point(), nullptr, 0.0f));
  EXPECT_FALSE(static_cast<LightFX*>(made.get())->setup(nullptr));
}

TEST_F(LightFXTest, TheManagerMakesLibraryLightsByName) {
  vars.set_int_var("vg_rendering_quality", 3);
  auto library = std::make_unique<Effect::LightFXLibrary>();
  library->add_descriptor(unit_light());
  // The descriptor is added first, because the move leaves `library` empty.
  manager->set_library(Effect::FXManager::kLightLibrary, std::move(library));
  const int32_t id = manager->add_effect("light_unit", nullptr, point(), nullptr, 0.0f);
  ASSERT_NE(light(id), nullptr);
  EXPECT_EQ(light(id)->get_descriptor().intensity, 2.0f);
  // On this path the manager gives the effect its id itself, which `start_light` does by hand.
  EXPECT_EQ(light(id)->get_id(), id);
  // An unknown name gets the default light.
  const int32_t other = manager->add_effect("light_unknown", nullptr, point(), nullptr, 0.0f);
  ASSERT_NE(light(other), nullptr);
  // 0 instead of the 6 of `light_unit` shows that the unknown name did not fall back to the
  // library's one entry.
  EXPECT_EQ(light(other)->get_descriptor().range_end, 0.0f);
}

}  // namespace
}  // namespace light_fx_test
