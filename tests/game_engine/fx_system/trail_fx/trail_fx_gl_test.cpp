// Trail effects on Mesa's offscreen OpenGL back end: the buffers a start
// builds, the ring written into the real vertex buffer and read back, the
// show and end events run from the reference point's table (and late ones
// that must change nothing), the curve mode's resampling, and a ribbon
// behind a moving point drawn by its node and read back.
#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/scene_render_settings.h"
#include "game_engine/fx_system/trail_fx/trail_event.h"
#include "game_engine/fx_system/trail_fx/trail_fx.h"
#include "tests/core_engine/graphics/api/opengl/window_pixels.h"
#include "tests/game_engine/fx_system/interfaces/scene_frame_gl.h"
#include "tests/game_engine/fx_system/trail_fx/trail_fx_fixture.h"

namespace trail_test {
namespace {

using Effect::TrailEvent;
using Effect::TrailFX;
using Effect::TrailFXDescriptor;
using Effect::TrailVertex;

// The vertex buffer's first `count` vertices, read back from the back end.
std::vector<TrailVertex> buffer_vertices(const TrailFX& trail, uint32_t count) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = trail.get_vertex_buffer()->read_back(size);
  std::vector<TrailVertex> out(count);
  EXPECT_GE(size, count * sizeof(TrailVertex));
  std::memcpy(out.data(), bytes.get(), count * sizeof(TrailVertex));
  return out;
}

uint32_t alpha_of(uint32_t color) {
  return color >> 24;
}

// Long-lived vertices: nothing fades while a test runs.
TrailFXDescriptor lasting() {
  TrailFXDescriptor d;
  d.name = "lasting";
  d.blend_time_start = 1e9f;
  d.emit_distance_near = 0.0f;
  d.emit_distance_far = 1.0f;
  return d;
}

TEST_F(TrailFXGLTest, StartBuildsTheRingTheBuffersAndTheEvents) {
  start();
  if (HasFatalFailure()) return;
  auto point = point_at({1, 2, 3}, true, 2.0f);
  TrailFX* trail = start_trail(lasting(), point);
  EXPECT_EQ(trail->get_ring().get_step_capacity(), 128u);
  EXPECT_EQ(trail->get_ring().get_capacity(), 256u);
  ASSERT_NE(trail->get_vertex_buffer(), nullptr);
  ASSERT_NE(trail->get_index_buffer(), nullptr);
  EXPECT_EQ(trail->get_vertex_buffer()->get_desc().vertex_count, 256u);
  EXPECT_EQ(trail->get_vertex_buffer()->get_desc().element_size, 32u);
  EXPECT_TRUE(trail->get_vertex_buffer()->get_desc().is_dynamic());
  EXPECT_EQ(trail->get_index_buffer()->get_descriptor().index_count, 762u);
  EXPECT_EQ(trail->get_index_buffer()->get_descriptor().index_size, 2u);
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = trail->get_index_buffer()->read_back(size);
  ASSERT_EQ(size, 762u * 2u);
  std::vector<uint16_t> indices(762);
  std::memcpy(indices.data(), bytes.get(), size);
  for (uint32_t k : {0u, 1u, 63u, 126u}) {
    const uint32_t v = 2 * k;
    EXPECT_EQ(std::vector<uint16_t>(indices.begin() + 6 * k, indices.begin() + 6 * k + 6),
              (std::vector<uint16_t>{static_cast<uint16_t>(v), static_cast<uint16_t>(v + 1),
                                     static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 1),
                                     static_cast<uint16_t>(v + 3), static_cast<uint16_t>(v + 2)}))
        << k;
  }
  ASSERT_NE(trail->get_operation(), nullptr);
  EXPECT_EQ(trail->get_operation()->name, "trail_fx");
  EXPECT_EQ(trail->get_chunk()->kind, 5u);
  EXPECT_EQ(trail->get_chunk()->stream_kind, 1u);
  ASSERT_NE(trail->get_material(), nullptr);
  EXPECT_EQ(trail->get_operation()->material.get(), trail->get_material());
  EXPECT_EQ(trail->get_descriptor().max_vertex_count, 256);
  // Hidden until shown, scaled by the point's first scale component, and
  // placed at the point.
  EXPECT_EQ(trail->get_fade(), 0.0f);
  EXPECT_EQ(trail->get_reference_scale(), 2.0f);
  EXPECT_FALSE(trail->is_curve_mode());
  EXPECT_TRUE(same_point(trail->get_position(), Vector3D(1, 2, 3)));
  ASSERT_NE(trail->get_node(), nullptr);
  EXPECT_EQ(point->queued("trail_show"), 1u);
  EXPECT_EQ(point->queued("trail_end"), 1u);
  EXPECT_EQ(trail->get_show_event()->get_kind(), TrailEvent::SHOW);
  EXPECT_EQ(trail->get_end_event()->get_name(), "trail_end");
  const uint8_t* parameters = trail->get_show_event()->get_parameters();
  EXPECT_EQ(std::vector<uint8_t>(parameters, parameters + 4),
            (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(trail->get_show_event()->get_effect_serial(), trail->get_serial());
  // A point without table receives no events: the trail still starts.
  auto bare = point_at({0, 0, 0}, false);
  TrailFX* unseen = start_trail(lasting(), bare);
  EXPECT_FALSE(unseen->get_show_event());
  // A second start leaves one pair of events in the table.
  ASSERT_TRUE(trail->start(Effect::CSPReferencePoint(point.get()), nullptr, 0.0f));
  EXPECT_EQ(point->queued("trail_show"), 1u);
  EXPECT_EQ(point->queued("trail_end"), 1u);
}

TEST_F(TrailFXGLTest, TheRingOverwritesItsOldestPairOnceFull) {
  start();
  if (HasFatalFailure()) return;
  auto point = point_at({0, 0, 0});
  TrailFX* trail = start_trail(lasting(), point);
  for (int k = 0; k < 128; ++k) {
    point->position = Vector3D(static_cast<float>(k), 0, 0);
    trail->advance(1.0f);
  }
  const auto& ring = trail->get_ring();
  EXPECT_EQ(ring.get_count(), 256u);
  EXPECT_EQ(ring.get_tail(), 0u);
  EXPECT_EQ(ring.get_head(), 0u);
  EXPECT_EQ(ring.at(0).position[0], 0.0f);
  point->position = Vector3D(128, 0, 0);
  trail->advance(1.0f);
  EXPECT_EQ(ring.get_count(), 256u);
  EXPECT_EQ(ring.get_tail(), 2u);
  EXPECT_EQ(ring.get_head(), 2u);
  // The oldest pair is now the second one written; the newest is last.
  EXPECT_EQ(ring.at(0).position[0], 1.0f);
  EXPECT_EQ(ring.at(1).position[0], 1.0f);
  EXPECT_EQ(ring.at(254).position[0], 128.0f);
  // Near edge on the point, far edge one unit down its turned x axis.
  EXPECT_EQ(ring.at(254).v, 1.0f);
  EXPECT_EQ(ring.at(255).v, 0.0f);
  EXPECT_NEAR(ring.at(255).position[1], -1.0f, 1e-5f);
}

TEST_F(TrailFXGLTest, UntilShownTheRibbonIsWrittenWithAlphaZero) {
  start();
  if (HasFatalFailure()) return;
  auto point = point_at({0, 0, 0});
  TrailFXDescriptor d = lasting();
  d.color = Vector4D(1.0f, 0.5f, 0.25f, 1.0f);
  TrailFX* trail = start_trail(d, point);
  CustomRenderList list;
  trail->draw(16.0f, list, nullptr, IDENTITY);
  point->position = Vector3D(1, 0, 0);
  trail->draw(16.0f, list, nullptr, IDENTITY);
  ASSERT_EQ(trail->get_ring().get_count(), 4u);
  for (const TrailVertex& v : buffer_vertices(*trail, 4)) {
    EXPECT_EQ(alpha_of(v.color), 0u);
    // Red, green, blue from the descriptor: A, R, G, B from the top byte.
    EXPECT_EQ(v.color & 0xFFFFFFu, (255u << 16) + (127u << 8) + 63u);
  }
  // Two pairs: count - 2 triangles queued once.
  EXPECT_EQ(trail->get_operation()->primitive_count, 2u);
  EXPECT_EQ(trail->get_operation()->index_count, 6u);
  EXPECT_EQ(trail->get_operation()->vertex_count, 4u);
  EXPECT_EQ(list.instances.size(), 1u);

  point->fire("trail_show");
  EXPECT_EQ(trail->get_fade(), 1.0f);
  EXPECT_TRUE(trail->is_show_pending());
  point->position = Vector3D(2, 0, 0);
  trail->draw(16.0f, list, nullptr, IDENTITY);
  EXPECT_FALSE(trail->is_show_pending());
  point->position = Vector3D(3, 0, 0);
  trail->draw(16.0f, list, nullptr, IDENTITY);
  const std::vector<TrailVertex> written = buffer_vertices(*trail, 8);
  // The show pair restarts the ribbon without colour, then it is seen.
  EXPECT_EQ(written[4].color, 0u);
  EXPECT_EQ(written[5].color, 0u);
  EXPECT_EQ(alpha_of(written[6].color), 255u);
  EXPECT_EQ(alpha_of(written[7].color), 255u);
  // Ages grow by every draw, oldest first.
  EXPECT_FLOAT_EQ(written[0].age, 64.0f);
  EXPECT_FLOAT_EQ(written[7].age, 16.0f);

  point->fire("trail_end");
  EXPECT_EQ(trail->get_fade(), 0.0f);
  point->position = Vector3D(4, 0, 0);
  trail->draw(16.0f, list, nullptr, IDENTITY);
  ASSERT_EQ(trail->get_ring().get_count(), 12u);
  const std::vector<TrailVertex> closed = buffer_vertices(*trail, 12);
  // The end closes the ribbon: the pair in the colour (its alpha already
  // faded), then a colourless pair.
  EXPECT_EQ(closed[8].color & 0xFFFFFFu, (255u << 16) + (127u << 8) + 63u);
  EXPECT_EQ(closed[10].color, 0u);
  EXPECT_EQ(closed[11].color, 0u);
  EXPECT_FALSE(trail->is_end_pending());
}

TEST_F(TrailFXGLTest, VerticesFadeWithTheirAgeOverTheBlendRange) {
  start();
  if (HasFatalFailure()) return;
  struct Case {
    float start;
    float range;
    float elapsed;
    float fade;
  };
  const Case cases[] = {
      {100.0f, 400.0f, 50.0f, 1.0f},
      {100.0f, 400.0f, 300.0f, 0.5f},
      {100.0f, 400.0f, 900.0f, 0.0f},
      {0.0f, 400.0f, 100.0f, 0.75f},
      // No range: gone at once once old enough, never a division by zero.
      {100.0f, 0.0f, 100.0f, 0.0f},
      {100.0f, 0.0f, 50.0f, 1.0f},
  };
  auto point = point_at({0, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.range) + " " +
                 std::to_string(c.elapsed));
    TrailFXDescriptor d = lasting();
    d.blend_time_start = c.start;
    d.blend_time_range = c.range;
    TrailFX* trail = start_trail(d, point);
    CustomRenderList list;
    trail->draw(c.elapsed, list, nullptr, IDENTITY);
    const std::vector<TrailVertex> v = buffer_vertices(*trail, 2);
    EXPECT_FLOAT_EQ(v[0].fade, c.fade);
    EXPECT_FLOAT_EQ(v[1].fade, c.fade);
  }
}

TEST_F(TrailFXGLTest, LateEventsForAnotherOrADestroyedTrailChangeNothing) {
  start();
  if (HasFatalFailure()) return;
  auto point = point_at({0, 0, 0});
  TrailFX* trail = start_trail(lasting(), point);
  // An event naming the trail's id with another effect's serial.
  TrailFX stranger(nullptr, trail->get_id());
  auto wrong = CountedPtr<TrailEvent>::adopt(new TrailEvent(TrailEvent::SHOW, stranger));
  EXPECT_EQ(wrong->get_effect_id(), trail->get_id());
  EXPECT_NE(wrong->get_effect_serial(), trail->get_serial());
  wrong->run();
  EXPECT_EQ(trail->get_fade(), 0.0f);
  EXPECT_FALSE(trail->is_show_pending());

  // The trail's own show event, kept past the trail's end.
  Effect::CSPEffectEvent kept(trail->get_show_event().get());
  const int32_t id = trail->get_id();
  trail->stop_emitting_and_die();
  EXPECT_TRUE(trail->is_finished());
  EXPECT_EQ(point->queued("trail_show"), 0u);
  EXPECT_EQ(point->queued("trail_end"), 0u);
  trails.clear();
  // One tick finds it finished, the next lets it go.
  for (int k = 0; k < 2; ++k) {
    world->clock.advance_milliseconds(40);
    world->timer.update();
    fx->tick();
  }
  EXPECT_EQ(fx->get_effect(id), nullptr);
  kept->run();
  point->fire("trail_show");

  // Destroying a trail takes its events out of the table.
  {
    Effect::CSPEffect made = TrailFX::create(nullptr, -1);
    auto* other = dynamic_cast<TrailFX*>(made.get());
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->setup(nullptr));
    const TrailFXDescriptor d = lasting();
    ASSERT_TRUE(other->setup(&d));
    ASSERT_TRUE(other->start(Effect::CSPReferencePoint(point.get()), nullptr, 0.0f));
    EXPECT_EQ(point->queued("trail_show"), 1u);
    EXPECT_EQ(point->queued("trail_end"), 1u);
  }
  EXPECT_EQ(point->queued("trail_show"), 0u);
  EXPECT_EQ(point->queued("trail_end"), 0u);
}

TEST_F(TrailFXGLTest, TheCurveModeResamplesAtMostThreeStepsPerFrame) {
  vars->set_int_var("vg_trail_use_bezier", 1);
  start();
  if (HasFatalFailure()) return;
  struct Case {
    const char* label;
    float elapsed;
    uint32_t pairs;
    float accumulator;
  };
  // step time 10: a frame of ten steps adds three samples and restarts
  // the accumulator; two and a half steps add two and keep the half.
  const Case cases[] = {{"ten steps", 100.0f, 3, 0.0f},
                        {"two and a half", 25.0f, 2, 5.0f},
                        {"short", 9.0f, 0, 9.0f},
                        {"exactly one", 10.0f, 0, 10.0f}};
  auto point = point_at({0, 0, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TrailFXDescriptor d = lasting();
    d.step_time = 10.0f;
    TrailFX* trail = start_trail(d, point);
    EXPECT_TRUE(trail->is_curve_mode());
    point->position = Vector3D(1, 0, 0);
    trail->advance(c.elapsed);
    EXPECT_EQ(trail->get_ring().get_count(), 2 * c.pairs);
    EXPECT_FLOAT_EQ(trail->get_step_accumulator(), c.accumulator);
    EXPECT_EQ(trail->get_near_curve().get_keys().size(), 1u);
    EXPECT_FALSE(trail->get_near_curve().is_dirty());
  }
  // Samples lie on the edge paths between the frames' times: with the
  // point moving from x = 1 to 3 over three frames of 30 ms, three samples
  // per frame, the near edge's x values climb to the last key's.
  TrailFXDescriptor d = lasting();
  d.step_time = 10.0f;
  point->position = Vector3D(0, 0, 0);
  TrailFX* trail = start_trail(d, point);
  for (int k = 1; k <= 3; ++k) {
    point->position = Vector3D(static_cast<float>(k), 0, 0);
    trail->advance(30.0f);
  }
  const auto& ring = trail->get_ring();
  ASSERT_EQ(ring.get_count(), 18u);
  for (uint32_t i = 0; i + 2 < ring.get_count(); i += 2) {
    EXPECT_LE(ring.at(i).position[0], ring.at(i + 2).position[0] + 1e-5f) << i;
    EXPECT_NEAR(ring.at(i).v, 1.0f, 1e-5f);
    EXPECT_NEAR(ring.at(i + 1).v, 0.0f, 1e-5f);
  }
  EXPECT_NEAR(ring.at(16).position[0], 3.0f, 1e-5f);
  // Never more than five keys per curve, shows included.
  for (int k = 0; k < 6; ++k) {
    point->fire("trail_show");
    trail->advance(30.0f);
    EXPECT_LE(trail->get_near_curve().get_keys().size(), 5u);
    EXPECT_LE(trail->get_far_curve().get_keys().size(), 5u);
  }
}

TEST_F(TrailFXGLTest, DurationUvTimeScaleAndStop) {
  start();
  if (HasFatalFailure()) return;
  auto point = point_at({0, 0, 0}, true, 3.0f);
  TrailFXDescriptor d = lasting();
  d.duration = 50.0f;
  d.uv_speed = 0.5f;
  d.emit_distance_near = 1.0f;
  d.emit_distance_far = 2.0f;
  d.reset_uv_on_event_show = true;
  TrailFX* trail = start_trail(d, point);
  trail->advance(20.0f);
  EXPECT_FALSE(trail->is_finished());
  // Edges at -near and -far times the point's scale on its turned x axis.
  EXPECT_NEAR(trail->get_ring().at(0).position[1], -3.0f, 1e-5f);
  EXPECT_NEAR(trail->get_ring().at(1).position[1], -6.0f, 1e-5f);
  EXPECT_FLOAT_EQ(trail->get_ring().at(0).u, 10.0f);
  trail->advance(20.0f);
  EXPECT_FLOAT_EQ(trail->get_ring().at(2).u, 20.0f);
  point->fire("trail_show");
  trail->advance(20.0f);
  // The show restarted the texture coordinate.
  EXPECT_FLOAT_EQ(trail->get_uv_time(), 0.0f);
  EXPECT_FLOAT_EQ(trail->get_ring().at(4).u, 0.0f);
  EXPECT_TRUE(trail->is_finished());

  TrailFXDescriptor endless = lasting();
  TrailFX* other = start_trail(endless, point);
  other->advance(1e6f);
  EXPECT_FALSE(other->is_finished());
  other->stop_emitting_and_die();
  EXPECT_TRUE(other->is_finished());
  // process follows the point.
  point->position = Vector3D(5, 6, 7);
  EXPECT_TRUE(other->process(10.0f));
  EXPECT_TRUE(same_point(other->get_position(), Vector3D(5, 6, 7)));
}

TEST_F(TrailFXGLTest, AClonesRenderObjectsAreItsOwnAndWithoutTheShaderNothingDraws) {
  start(true, true);
  if (HasFatalFailure()) return;
  auto point = point_at({0, 0, 0});
  TrailFX* trail = start_trail(lasting(), point);
  ASSERT_NE(trail->get_render_instance(), nullptr);
  Effect::CSPEffect copy = trail->clone(nullptr, 9);
  auto* twin = dynamic_cast<TrailFX*>(copy.get());
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->get_id(), -1);
  EXPECT_EQ(twin->get_descriptor().name, "lasting");
  ASSERT_NE(twin->get_render_instance(), nullptr);
  EXPECT_NE(twin->get_render_instance(), trail->get_render_instance());
  ASSERT_NE(twin->get_material(), nullptr);
  EXPECT_NE(twin->get_material(), trail->get_material());
  ASSERT_TRUE(twin->start(Effect::CSPReferencePoint(point.get()), nullptr, 0.0f));
  EXPECT_NE(twin->get_vertex_buffer(), trail->get_vertex_buffer());
  EXPECT_EQ(point->queued("trail_show"), 2u);
  copy = {};
  EXPECT_EQ(point->queued("trail_show"), 1u);
}

TEST_F(TrailFXGLTest, WithoutItsShaderATrailStartsButDrawsNothing) {
  start(false);
  if (HasFatalFailure()) return;
  auto point = point_at({0, 0, 0});
  logger.take();
  TrailFX* trail = start_trail(lasting(), point);
  EXPECT_EQ(trail->get_render_instance(), nullptr);
  EXPECT_EQ(logged("cannot create effect.trails material").size(), 1u);
  CustomRenderList list;
  trail->draw(16.0f, list, nullptr, IDENTITY);
  EXPECT_EQ(trail->get_ring().get_count(), 0u);
  EXPECT_TRUE(list.instances.empty());
}

// The scene of the effect manager with a camera 12 units in front of the
// origin; the trail's node draws it each frame.
class TrailPixels : public TrailFXGLTest {
 protected:
  void SetUp() override {
    TrailFXGLTest::SetUp();
    use_plain_scene(1000.0f);
  }
  void TearDown() override {
    settings.reset();
    set.reset();
    TrailFXGLTest::TearDown();
  }
  void draw_frame() {
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, kSize, kSize);
    fx_test::draw_scene_frame(*renderer, *graph, *camera, settings, set);
  }
  // Lit pixels of the frame's middle row.
  int lit_in_middle_row() {
    int lit = 0;
    for (int x = 0; x < kSize; ++x) {
      if (window_pixels::window_pixel(x, kSize / 2)[1] > 100) ++lit;
    }
    return lit;
  }

  static constexpr int kSize = 64;
  Scene::CameraNode* camera = nullptr;
  std::unique_ptr<Scene::SceneRenderSettings> settings;
  CountedPtr<RenderListSet> set;
};

TEST_F(TrailPixels, ARibbonBehindAMovingPointShowsAfterTheShowEvent) {
  start(true, false, kSize);
  if (HasFatalFailure()) return;
  camera = fx_test::make_front_camera(*graph, 12.0f);
  auto point = point_at({-3, 0.5f, 0});
  TrailFXDescriptor d = lasting();
  d.color = Vector4D(0.0f, 1.0f, 0.0f, 1.0f);
  TrailFX* trail = start_trail(d, point);
  // Hidden: the ribbon is drawn but has alpha 0.
  for (int k = 0; k <= 6; ++k) {
    point->position = Vector3D(-3.0f + static_cast<float>(k), 0.5f, 0);
    draw_frame();
  }
  EXPECT_GT(trail->get_ring().get_count(), 2u);
  EXPECT_EQ(lit_in_middle_row(), 0);
  point->fire("trail_show");
  for (int k = 0; k <= 6; ++k) {
    point->position = Vector3D(3.0f - static_cast<float>(k), 0.5f, 0);
    draw_frame();
  }
  // Green across the point's path, one unit wide below it.
  EXPECT_GT(lit_in_middle_row(), kSize / 4);
  const window_pixels::Pixel centre = window_pixels::window_pixel(kSize / 2, kSize / 2);
  EXPECT_TRUE(window_pixels::near_color(centre, {0, 255, 0, 255}, 8))
      << window_pixels::text(centre);
  // Above the point's path nothing is drawn.
  EXPECT_TRUE(
      window_pixels::near_color(window_pixels::window_pixel(kSize / 2, kSize - 4), {0, 0, 0, 255}));
}

}  // namespace
}  // namespace trail_test
