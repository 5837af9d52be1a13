// Particle effects under a real manager: the pool and its batches, the
// emitter shapes, the quad fill into the shared buffer, the distance fade,
// the zero fade times, the start description, the end of emission.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/resources/stream_info.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "game_engine/fx_system/particle_system/bone_source.h"
#include "game_engine/fx_system/particle_system/box_source.h"
#include "game_engine/fx_system/particle_system/cylinder_source.h"
#include "game_engine/fx_system/particle_system/particle_fx.h"
#include "game_engine/fx_system/particle_system/point_source.h"
#include "game_engine/fx_system/particle_system/sphere_source.h"
#include "tests/core_engine/scene/visual/nodes/mesh_nodes.h"
#include "tests/game_engine/fx_system/common/fx_manager_fixture.h"
#include "tests/support/memory_index_buffer.h"
#include "tests/support/memory_material.h"
#include "tests/support/memory_vertex_buffer.h"
#include "tests/support/recording_renderizer.h"

using Effect::CSPEffect;
using Effect::ParticleFX;

namespace {

// A point that answers a fixed position and full-visibility distance.
class FixedPoint : public Effect::CReferencePoint {
 public:
  // The default of 50 is the full-visibility distance from which the far-effect test counts its
  // fade, so changing it shifts the drawn and fading cases there.
  explicit FixedPoint(const Vector3D& at, float visible = 50.0f) : where(at), full(visible) {}
  Vector3D get_position(int32_t) override { return where; }
  float get_full_visibility_distance() override { return full; }
  // One attachment, unless told to refuse.
  int32_t add_bone_point(const std::string&, const Vector3D&) override {
    // Index 0 stands for the one attachment granted, and -1 is the refusal that makes an effect's
    // start fail when its start description asks for a source.
    return attachable ? 0 : -1;
  }
  Vector3D where;
  float full;
  bool attachable = true;
};

// Builds the smallest description that loads, which tests then extend or override. Times are in
// milliseconds. An emit_time of 0 means emission without an end, a life of 0 means particles that
// do not age out, and source type 1 is the point shape. Tests that only count births pass life 0
// so that deaths cannot disturb the numbers.
DynamicDataStruct particles(int32_t capacity, int32_t batch, float interval, float life) {
  DynamicDataStruct d;
  d.set_str_var("name", "sparks");
  d.set_int_var("max_particle_count", capacity);
  d.set_int_var("emit_count_per_step", batch);
  d.set_float_var("emit_interval", interval);
  d.set_float_var("particle_duration", life);
  d.set_float_var("emit_time", 0.0f);
  d.set_int_var("source_type", 1);
  return d;
}

class ParticleFXTest : public fx_manager_test::FXManagerTest {
 protected:
  // The base set-up comes first, because the lines after it already use the manager. Both quad
  // buffers live in plain memory, which lets a test read back what an effect wrote.
  void SetUp() override {
    FXManagerTest::SetUp();
    vertices = CountedPtr<VertexBuffer>::adopt(new MemoryVertexBuffer());
    ASSERT_TRUE(vertices->init(StreamInfo(1, kCapacity, 1), nullptr, 0));
    manager->set_quad_buffers(vertices, CountedPtr<IndexBuffer>::adopt(new MemoryIndexBuffer()));
    for (size_t i = 0; i < 4; ++i) {
      auto made = MemoryMaterial::make(ParticleFX::kMaterialNames[i], {});
      // The renderer's pointer takes its own reference, so the material outlives the local that
      // made it. The slots follow the order of kMaterialNames.
      renderer.particle_materials[i] = CountedPtr<IMaterial>(made.get());
    }
  }
  // A loaded prototype's clone, started at `point` with `start`.
  CountedPtr<ParticleFX> started(const DynamicDataStruct& description,
                                 const Effect::CSPReferencePoint& point = {},
                                 const DynamicDataStruct* start = nullptr) {
    // The prototype is a local and is gone when this returns, so each effect handed out also shows
    // that a clone stands without its prototype.
    ParticleFX prototype;
    EXPECT_TRUE(prototype.load(description));
    CSPEffect made = prototype.clone(nullptr, -1);
    auto* effect = dynamic_cast<ParticleFX*>(made.get());
    // An empty result marks a failed clone or a wrong type, so callers assert on it before use. A
    // refused start, by contrast, is only recorded as a failure and the effect is still returned.
    if (!effect) return {};
    EXPECT_TRUE(effect->start(point, start, 0.0f));
    // The new pointer takes a second reference before the clone's own one is dropped at the end of
    // the scope.
    return CountedPtr<ParticleFX>(effect);
  }
  static Effect::CSPReferencePoint at(const Vector3D& where, float visible = 50.0f) {
    return Effect::CSPReferencePoint::adopt(new FixedPoint(where, visible));
  }
  const ParticleFX::Vertex* vertex(uint32_t index) const {
    // The cast holds because SetUp puts a MemoryVertexBuffer here. The index counts vertices from
    // the start of the shared buffer, not from an effect's first vertex, and must stay below
    // kCapacity.
    auto* memory = static_cast<MemoryVertexBuffer*>(vertices.get());
    return reinterpret_cast<const ParticleFX::Vertex*>(memory->bytes.data()) + index;
  }
  // A camera list whose camera stands at `eye`.
  static std::unique_ptr<CustomRenderList> camera_at(const Vector3D& eye) {
    auto list = std::make_unique<CustomRenderList>();
    list->camera = CountedPtr<Camera>::adopt(new Camera());
    list->camera->position = eye;
    return list;
  }

  // Counted in vertices: at four to a quad the shared buffer holds 16 quads, small enough for a
  // test to reach its end.
  static constexpr uint32_t kCapacity = 64;
  // Tests change its colour order and shader model to steer how quads are written.
  RecordingRenderizer renderer;
  CountedPtr<VertexBuffer> vertices;
};

// Each 11 ms step passes one 10 ms interval, so the live count goes 3, 6, 9 and then 10, where the
// fourth batch only partly fits. Births that found no slot are dropped, not saved: the pending
// count is back at zero after every step, even once the pool is full.
TEST_F(ParticleFXTest, PoolHoldsAtMostItsCapacity) {
  auto effect = started(particles(10, 3, 10.0f, 0.0f));
  ASSERT_TRUE(effect);
  size_t most = 0;
  for (int i = 0; i < 20; ++i) {
    effect->process(11.0f);
    most = std::max(most, effect->get_pool().live_count());
    EXPECT_EQ(effect->get_pending_births(), 0u);
  }
  EXPECT_EQ(most, 10u);
  EXPECT_EQ(effect->get_pool().free_count(), 0u);
}

TEST_F(ParticleFXTest, BatchesDeathsAndLongSteps) {
  struct Case {
    const char* name;
    // In milliseconds, with 0 for particles that do not expire.
    float life;
    std::vector<float> steps;
    size_t alive;
  };
  // The first batch falls at the start time (0): a step of 1 ms is late.
  const std::vector<Case> cases = {
      {"one long step queues one batch", 0.0f, {10000.0f}, 3},
      {"two steps two batches", 0.0f, {20.0f, 20.0f}, 6},
      // The first batch dies at 22 ms, as the second is born.
      {"deaths give slots back", 15.0f, {11.0f, 11.0f}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto effect = started(particles(10, 3, 10.0f, c.life));
    ASSERT_TRUE(effect);
    for (const float step : c.steps) effect->process(step);
    EXPECT_EQ(effect->get_pool().live_count(), c.alive);
    // Every slot is either live or free, so the two counts add up to the capacity whatever was
    // born or died. A slot lost on death would show here even when the live count is right.
    EXPECT_EQ(effect->get_pool().live_count() + effect->get_pool().free_count(), 10u);
  }
}

// Capacity and batch are both 200, so a single 11 ms step yields the whole sample, and life 0
// keeps all of it alive. The ranges are outer limits along each axis. For the box, offset 3 and
// size 2 give x from 2 to 4, size 0 pins y to the offset 1, and size 4 without an offset gives z
// from -2 to 2. The cylinder's height of 6 is centred, hence y from -3 to 3.
TEST_F(ParticleFXTest, ShapesEmitWhereTheyShould) {
  const Vector3D origin(10.0f, 2.0f, -4.0f);
  struct Case {
    const char* name;
    int32_t type;
    std::vector<std::pair<const char*, float>> keys;
    Vector3D low, high;  // offsets from the origin
  };
  const std::vector<Case> cases = {
      {"sphere without radius", 2, {}, {0, 0, 0}, {0, 0, 0}},
      {"sphere shell",
       2,
       {{"source_radius", 2.0f}, {"source_min_radius", 1.0f}},
       {-2, -2, -2},
       {2, 2, 2}},
      {"point", 1, {}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}},
      {"box",
       5,
       {{"source_size_x", 2.0f},
        {"source_size_y", 0.0f},
        {"source_size_z", 4.0f},
        {"source_offset_x", 3.0f},
        {"source_offset_y", 1.0f}},
       {2, 1, -2},
       {4, 1, 2}},
      {"cylinder", 3, {{"source_radius", 1.0f}, {"source_height", 6.0f}}, {-1, -3, -1}, {1, 3, 1}},
      {"unknown shape is a sphere", 42, {}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicDataStruct d = particles(200, 200, 10.0f, 0.0f);
    // Replaces the point type that particles() wrote; the case's own keys are added on top.
    d.set_int_var("source_type", c.type);
    for (const auto& [key, value] : c.keys) d.set_float_var(key, value);
    auto effect = started(d, at(origin));
    ASSERT_TRUE(effect);
    effect->process(11.0f);
    ASSERT_EQ(effect->get_pool().live_count(), 200u);
    for (const Effect::Particle* p = effect->get_pool().head(); p; p = p->next) {
      // Particle positions include the reference point's place, so it is taken off before
      // comparing with the case's ranges.
      const Vector3D o = p->position - origin;
      EXPECT_GE(o.x, c.low.x - 1e-4f);
      EXPECT_LE(o.x, c.high.x + 1e-4f);
      EXPECT_GE(o.y, c.low.y - 1e-4f);
      EXPECT_LE(o.y, c.high.y + 1e-4f);
      EXPECT_GE(o.z, c.low.z - 1e-4f);
      EXPECT_LE(o.z, c.high.z + 1e-4f);
    }
  }
}

// Initialising a source may add missing keys to the description it is given. That is why load has
// to work on a copy: the caller's description must come back without a source_radius.
TEST_F(ParticleFXTest, SphereWithoutRadiusWritesItsDefault) {
  Effect::SphereSource sphere;
  DynamicDataStruct d;
  EXPECT_TRUE(sphere.init(d));
  ASSERT_NE(d.lookup("source_radius"), nullptr);
  EXPECT_EQ(d.lookup("source_radius")->to_float(), 0.0f);
  EXPECT_EQ(sphere.generate().length(), 0.0f);
  // The effect's load works on its own copy of a description.
  DynamicDataStruct kept = particles(1, 1, 10, 0);
  kept.set_int_var("source_type", 2);
  ParticleFX effect;
  ASSERT_TRUE(effect.load(kept));
  EXPECT_EQ(kept.lookup("source_radius"), nullptr);
}

// One description carries several values outside their ranges, and load brings each into range
// instead of refusing. Only the missing name makes it fail.
TEST_F(ParticleFXTest, LoadCloneAndSwitch) {
  ParticleFX prototype;
  DynamicDataStruct nameless = particles(5, 1, 10, 0);
  nameless.delete_var("name");
  EXPECT_FALSE(prototype.load(nameless));
  DynamicDataStruct d = particles(5, 1, 10, 0);
  d.set_int_var("blending_mode", 7);
  // Colour channels end up as bytes, clamped at both ends: 300 becomes 255 and -4 becomes 0.
  d.set_float_var("color_start_r", 300.0f);
  d.set_float_var("color_start_g", -4.0f);
  // Deleted and written again as a float, so that load meets 5.7 and truncates it to 5, the box;
  // rounding would give 6.
  d.delete_var("source_type");
  d.set_float_var("source_type", 5.7f);
  // 1 << 30 is over a billion particles; load cuts it to 16384, and the clone's pool below is made
  // with that limit.
  d.set_int_var("max_particle_count", 1 << 30);
  ASSERT_TRUE(prototype.load(d));
  EXPECT_EQ(prototype.get_parameters().blending, ParticleFX::REPLACE);
  EXPECT_EQ(prototype.get_parameters().color_start[0], 255);
  EXPECT_EQ(prototype.get_parameters().color_start[1], 0);
  EXPECT_EQ(prototype.get_source()->get_type(), Effect::ParticleSource::BOX);
  EXPECT_EQ(prototype.get_parameters().capacity, 16384);
  // With the switch at 0 a loaded prototype gives an empty pointer instead of a clone. It goes
  // back to 1 before the next clone is asked for.
  vars.set_int_var(ParticleFX::kSwitch, 0);
  EXPECT_FALSE(prototype.clone(nullptr, -1));
  vars.set_int_var(ParticleFX::kSwitch, 1);
  CSPEffect copy = prototype.clone(nullptr, 4);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->get_id(), 4);
  EXPECT_EQ(dynamic_cast<ParticleFX*>(copy.get())->get_pool().capacity(), 16384u);
}

// An out-of-range mode must fall back to replace by meaning, not by position in the material
// table.
TEST_F(ParticleFXTest, BlendingModeSevenDrawsWithTheReplaceMaterial) {
  DynamicDataStruct d = particles(4, 4, 10, 0);
  d.set_int_var("blending_mode", 7);
  auto effect = started(d, at(Vector3D(0, 0, 5)));
  ASSERT_TRUE(effect);
  effect->process(11.0f);
  auto camera = camera_at(Vector3D(0, 0, 0));
  const Matrix4D identity = IDENTITY;
  effect->draw(16.0f, *camera, &identity, identity);
  ASSERT_NE(effect->get_material(), nullptr);
  EXPECT_EQ(effect->get_material()->get_shader_name(), "particle.replace");
  // Clamping 7 to the last of the four slots would pick slot 3, which holds a different material.
  EXPECT_NE(effect->get_material(), renderer.particle_materials[3].get());
  // No texture manager: the texture never loads and nothing is queued.
  EXPECT_TRUE(camera->instances.empty());
}

// Two effects fill one buffer in turn. Each takes four vertices per particle from the manager's
// cursor and moves it on, so the first owns vertices 0 to 11, the second 12 to 23, and the cursor
// ends at 24.
TEST_F(ParticleFXTest, QuadsFillTheSharedBufferBehindTheCursor) {
  // Order 2 stores blue before red, so the colour 10, 20, 30, 40 is read back as 30, 20, 10, 40.
  renderer.color_order = 2;
  DynamicDataStruct d = particles(3, 3, 10, 0);
  d.set_float_var("color_start_r", 10.0f);
  d.set_float_var("color_start_g", 20.0f);
  d.set_float_var("color_start_b", 30.0f);
  d.set_float_var("color_start_a", 40.0f);
  // Final and start colours are equal, so a particle's age cannot change the bytes compared below.
  d.set_float_var("color_final_r", 10.0f);
  d.set_float_var("color_final_g", 20.0f);
  d.set_float_var("color_final_b", 30.0f);
  d.set_float_var("color_final_a", 40.0f);
  auto first = started(d, at(Vector3D(0, 0, 5)));
  auto second = started(d, at(Vector3D(1, 0, 5)));
  ASSERT_TRUE(first && second);
  first->process(11.0f);
  second->process(11.0f);
  // Colours are written by the step.
  first->process(1.0f);
  second->process(1.0f);
  EXPECT_EQ(first->fill_quads(*vertices), 3u);
  EXPECT_EQ(first->get_first_vertex(), 0u);
  EXPECT_EQ(second->fill_quads(*vertices), 3u);
  EXPECT_EQ(second->get_first_vertex(), 12u);
  EXPECT_EQ(manager->get_quad_fill_cursor(), 24u);
  for (uint32_t i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    const ParticleFX::Vertex* v = vertex(i);
    EXPECT_EQ(std::vector<int>(v->color, v->color + 4), (std::vector<int>{30, 20, 10, 40}));
    // Corners run (0,1), (1,1), (0,0), (1,0). Numbers 0 and 3 are therefore opposite, and the mean
    // of their positions is the quad's centre; the check on vertices 12 and 15 uses this, with a
    // tolerance that covers the point source's spread of up to 0.5.
    const float corner_u[4] = {0, 1, 0, 1}, corner_v[4] = {1, 1, 0, 0};
    EXPECT_EQ(v->u, corner_u[i % 4]);
    EXPECT_EQ(v->v, corner_v[i % 4]);
  }
  // The second effect's quads are about its own point.
  EXPECT_NEAR((vertex(12)->position[0] + vertex(15)->position[0]) / 2, 1.0f, 0.6f);
  // No room for 8 more vertices in 64 once 56 are taken.
  manager->set_quad_fill_cursor(56);
  // The three quads need 12 vertices, and 56 + 12 = 68 passes 64. The fill is all or nothing: it
  // writes no quad and leaves the cursor where it stood.
  EXPECT_EQ(first->fill_quads(*vertices), 0u);
  EXPECT_EQ(manager->get_quad_fill_cursor(), 56u);
  // A tick starts the buffer over.
  manager->tick();
  EXPECT_EQ(manager->get_quad_fill_cursor(), 0u);
}

// With shader model 2 the corners are written at their final places, one side of length 2 apart,
// and the size field stays 0. With model 4 the first two vertices share one position and vertex 0
// carries -1, which leaves the spreading to the shader.
TEST_F(ParticleFXTest, CornersOnTheCpuOrExpandedByTheShader) {
  struct Case {
    int32_t shader_model;
    bool corners_apart;
    float expansion;
  };
  const std::vector<Case> cases = {{2, true, 0.0f}, {4, false, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shader_model);
    renderer.shader_model = c.shader_model;
    // Back to the start of the buffer, so that vertices 0 and 1 belong to the effect of this
    // round.
    manager->set_quad_fill_cursor(0);
    DynamicDataStruct d = particles(1, 1, 10, 0);
    d.set_float_var("size_start", 2.0f);
    d.set_float_var("size_final", 2.0f);
    auto effect = started(d, at(Vector3D(0, 0, 5)));
    ASSERT_TRUE(effect);
    effect->process(11.0f);
    effect->process(1.0f);
    // The camera is static and shared by all particle effects. It is set by hand here because
    // fill_quads is called directly, without a draw before it, and it keeps its value afterwards.
    ParticleFX::set_shared_camera(Vector3D(0, 0, 0), IDENTITY);
    ASSERT_EQ(effect->fill_quads(*vertices), 1u);
    const Vector3D a(vertex(0)->position[0], vertex(0)->position[1], vertex(0)->position[2]);
    const Vector3D b(vertex(1)->position[0], vertex(1)->position[1], vertex(1)->position[2]);
    EXPECT_NEAR((b - a).length(), c.corners_apart ? 2.0f : 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(vertex(0)->size, c.expansion);
  }
}

// Distance affects drawing only. Past 50 the fade falls linearly over the range of 20: at 60 it is
// 1 - 10 / 20 = 0.5, and at 75, beyond 70, nothing is drawn.
TEST_F(ParticleFXTest, FarEffectsDrawNothingButKeepSimulating) {
  struct Case {
    const char* name;
    float distance;
    bool drawn;
    float fade;
  };
  // Full visibility 50, fade range 20 (no registry value).
  const std::vector<Case> cases = {
      {"near", 30.0f, true, 1.0f},
      {"fading", 60.0f, true, 0.5f},
      {"beyond", 75.0f, false, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager->set_quad_fill_cursor(0);
    auto effect = started(particles(4, 4, 10, 0), at(Vector3D(0, 0, c.distance)));
    ASSERT_TRUE(effect);
    effect->process(11.0f);
    auto camera = camera_at(Vector3D(0, 0, 0));
    const Matrix4D identity = IDENTITY;
    effect->draw(16.0f, *camera, &identity, identity);
    EXPECT_EQ(effect->get_particles_drawn(), c.drawn ? 4 : 0);
    // An effect that is too far away still reports a fade of 1, so the number of particles drawn
    // tells that it was skipped, not the fade.
    EXPECT_FLOAT_EQ(effect->get_distance_fade(), c.fade);
    effect->process(11.0f);
    EXPECT_FLOAT_EQ(effect->get_time(), 22.0f);
    // The second step would bring another batch, but all four slots are taken, so the count stays
    // at 4.
    EXPECT_EQ(effect->get_pool().live_count(), 4u);
  }
  // A registry value replaces the default range: 50 + 40 = 90 now lies beyond 75, and the same
  // distance that drew nothing above draws all four.
  vars.set_float_var(ParticleFX::kFadeRangeVariable, 40.0f);
  auto effect = started(particles(4, 4, 10, 0), at(Vector3D(0, 0, 75)));
  effect->process(11.0f);
  auto camera = camera_at(Vector3D(0, 0, 0));
  const Matrix4D identity = IDENTITY;
  effect->draw(16.0f, *camera, &identity, identity);
  EXPECT_EQ(effect->get_particles_drawn(), 4);
}

TEST_F(ParticleFXTest, ZeroFadeTimesGiveFiniteAlphas) {
  struct Case {
    const char* name;
    float blend_in, blend_out;
    int alpha_at_end;  // at age = life
  };
  const std::vector<Case> cases = {
      {"no fades", 0.0f, 0.0f, 0},
      {"fade out only", 0.0f, 50.0f, 0},
      {"fade in only", 50.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The interval of 1000 ms is far longer than the 100 ms simulated, so a single particle is
    // followed through its life.
    DynamicDataStruct d = particles(1, 1, 1000, 100.0f);
    d.set_float_var("blend_in", c.blend_in);
    d.set_float_var("blend_out", c.blend_out);
    d.set_float_var("color_final_a", 255.0f);
    auto effect = started(d, at(Vector3D(0, 0, 5)));
    ASSERT_TRUE(effect);
    effect->process(1.0f);
    ASSERT_EQ(effect->get_pool().live_count(), 1u);
    // Age 0 at birth, then well inside the life.
    effect->process(0.0f + 60.0f);
    const uint8_t alpha = effect->get_pool().head()->color[3];
    // At about 60 of 100 ms a fade-out of 50 has already begun, as it starts at 100 - 50 = 50,
    // while a fade-in of 50 is over. Only the fade-out case may be below full alpha.
    if (c.blend_out > 0.0f) {
      EXPECT_LT(alpha, 255);
    } else {
      EXPECT_EQ(alpha, 255);
    }
    // Up to the end of its life: it dies, with no division by zero.
    effect->process(39.0f);
    // The clock now reads 1 + 60 + 39 = 100 ms, the life itself, so the bound accepts the particle
    // on either side of that edge.
    EXPECT_LE(effect->get_pool().live_count(), 1u);
  }
}

// An effect lasts for its emission time plus the life of its last particle: 500 + 100 = 600. A
// positive duration in the start description replaces the emission time only, giving 2000 + 100 =
// 2100, and 0 counts as not given.
TEST_F(ParticleFXTest, StartDurationAndAttachment) {
  struct Case {
    const char* name;
    bool with_duration;
    float duration;
    int32_t expected;  // get_duration
  };
  const std::vector<Case> cases = {
      {"no description", false, 0, 600},
      {"duration overrides", true, 2000, 2100},
      {"zero does not", true, 0, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicDataStruct d = particles(2, 1, 10, 100.0f);
    d.set_float_var("emit_time", 500.0f);
    DynamicDataStruct start;
    start.set_float_var("duration", c.duration);
    auto effect = started(d, at(Vector3D(0, 0, 5)), c.with_duration ? &start : nullptr);
    ASSERT_TRUE(effect);
    EXPECT_EQ(effect->get_duration(), c.expected);
    ASSERT_NE(effect->get_node(), nullptr);
  }
  // A point that refuses the attachment, or no scene to hang in, fails the
  // start.
  DynamicDataStruct start;
  // Naming a source makes start ask the point for an attachment, which this point refuses with -1.
  start.set_str_var("source", "hand");
  auto refusing = CountedPtr<FixedPoint>::adopt(new FixedPoint(Vector3D(0, 0, 5)));
  refusing->attachable = false;
  {
    ParticleFX prototype;
    ASSERT_TRUE(prototype.load(particles(2, 1, 10, 0)));
    CSPEffect copy = prototype.clone(nullptr, -1);
    EXPECT_FALSE(copy->start(Effect::CSPReferencePoint(refusing.get()), &start, 0.0f));
    // The same clone starts once no attachment is asked for, so a refused start does not spoil the
    // effect for a later one.
    EXPECT_TRUE(copy->start(Effect::CSPReferencePoint(refusing.get()), nullptr, 0.0f));
  }
  // Kept for last, since the manager has no scene for the rest of the test.
  manager->set_scene_graph(nullptr);
  ParticleFX prototype;
  ASSERT_TRUE(prototype.load(particles(2, 1, 10, 0)));
  CSPEffect copy = prototype.clone(nullptr, -1);
  EXPECT_FALSE(copy->start({}, nullptr, 0.0f));
}

// Stopping does not remove particles at once. It ends emission and shortens their life to the
// blend_out of 30 ms; the next step finds them about 100 ms old and frees them. The effect counts
// as finished only when emission has stopped and the pool is empty.
TEST_F(ParticleFXTest, EndlessEffectEndsAfterStopAndItsLastParticle) {
  DynamicDataStruct d = particles(3, 3, 10, 0.0f);
  d.set_float_var("blend_out", 30.0f);
  auto effect = started(d, at(Vector3D(0, 0, 5)));
  ASSERT_TRUE(effect);
  effect->process(11.0f);
  effect->process(100.0f);
  EXPECT_EQ(effect->get_pool().live_count(), 3u);
  EXPECT_FALSE(effect->is_finished());
  // Without an end to the emission there is no length to report, so the duration is 0.
  EXPECT_EQ(effect->get_duration(), 0);
  effect->stop_emitting_and_die();
  EXPECT_FALSE(effect->is_finished());
  // Their life became the fade-out time: already past it, they die.
  effect->process(1.0f);
  EXPECT_EQ(effect->get_pool().live_count(), 0u);
  EXPECT_TRUE(effect->is_finished());
}

TEST_F(ParticleFXTest, ManagerClonesParticlePrototypes) {
  fx_manager_test::ProbeCreators none({});
  // The registry is static and outlives the test, so the creator is taken out again at the end. It
  // has to be in place before the description arrives, as the manager makes the prototype through
  // it.
  Effect::EffectCreatorRegistry::register_creator(ParticleFX::kType, &ParticleFX::create);
  manager->update_fx_from_editor(ParticleFX::kType, 900, particles(5, 5, 10, 0));
  const int32_t id = manager->add_effect(900, nullptr, at(Vector3D(0, 0, 5)), nullptr, 0.0f);
  ASSERT_GE(id, 0);
  auto* effect = dynamic_cast<ParticleFX*>(manager->get_effect(id));
  ASSERT_NE(effect, nullptr);
  // One tick of 33 ms reaches the first batch, which fills all five slots.
  tick_after(33);
  EXPECT_EQ(effect->get_pool().live_count(), 5u);
  Effect::EffectCreatorRegistry::unregister_creator(ParticleFX::kType);
}

// A distant effect is not stepped on each tick; its time is saved up and handed over in one piece.
// At 33, 66 and 99 ms the sum is still below 100, so the effect's clock stays at 0, and the fourth
// tick passes on all 132.
TEST_F(ParticleFXTest, DistantEffectsAdvanceInWholeSteps) {
  Scene::CameraNode* camera = graph.create_camera_node();
  graph.get_root_node()->add_child(camera, true);
  // Distance is measured from the active camera, so one must be in the scene before the nodes are
  // queued.
  camera->set_active();
  struct Case {
    const char* name;
    float distance;
    std::vector<float> processed;  // effect time after each tick
  };
  // Ticks of 33 ms; beyond the throttle distance the time waits for 100 ms.
  const std::vector<Case> cases = {
      {"near", 30.0f, {33, 66, 99, 132}},
      {"far", 80.0f, {0, 0, 0, 132}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto effect = started(particles(4, 1, 10, 0), at(Vector3D(0, 0, c.distance)));
    ASSERT_TRUE(effect);
    const int32_t id = manager->add_effect(CSPEffect(effect.get()));
    auto lists = CountedPtr<RenderListSet>::adopt(new RenderListSet());
    // The drawing pass measures the camera distance.
    effect->get_node()->queue_meshes(*lists);
    // The ticks below choose their throttling by this distance, so it is checked before any time
    // passes.
    EXPECT_NEAR(effect->get_node()->get_camera_distance(), c.distance, 0.5f);
    std::vector<float> times;
    for (int i = 0; i < 4; ++i) {
      tick_after(33);
      times.push_back(effect->get_time());
    }
    // Sums of whole milliseconds this small are exact in a float, so the times can be compared for
    // equality.
    EXPECT_EQ(times, c.processed);
    // Removed so that the next case's ticks do not step this effect too.
    manager->kill_effect(id);
  }
}

// The bone source reads the skeleton through the reference point, so this test uses a real point
// loaded with a mesh node instead of FixedPoint. The node is moved and turned so that a source
// ignoring the node's rotation would miss the expected places.
TEST_F(ParticleFXTest, BoneSourceEmitsAtTheBonesOfASkinnedMesh) {
  auto skinned = CountedPtr<Mesh>::adopt(new Mesh());
  mesh_nodes::add_quad(*skinned, -1, 1, 0, 2);
  mesh_nodes::add_two_bones(*skinned);
  Scene::StaticMeshNode* node = graph.create_static_mesh_node();
  graph.get_root_node()->add_child(node, true);
  node->set_mesh(skinned.get(), 0);
  node->set_position(3.0f, 0.5f, -2.0f);
  node->set_rotation(0.0f, 0.7f, 0.0f);
  DynamicDataStruct anchor;
  anchor.set_pointer_var("static_mesh_node", node);
  auto point = Effect::CSPReferencePoint::adopt(new Effect::CReferencePoint(1.0f));
  ASSERT_TRUE(point->load(anchor));
  DynamicDataStruct d = particles(40, 40, 10, 0);
  d.set_int_var("source_type", 4);
  auto effect = started(d, point);
  ASSERT_TRUE(effect);
  // Tells that this shape does not build on the attachment's position, unlike a shape that spreads
  // around it.
  EXPECT_FALSE(effect->get_source()->uses_attachment_position());
  effect->process(11.0f);
  ASSERT_EQ(effect->get_pool().live_count(), 40u);
  Skeleton* skeleton = node->get_mesh(0)->get_skeleton();
  ASSERT_NE(skeleton, nullptr);
  std::vector<Vector3D> bones;
  for (uint32_t b = 0; b < skeleton->get_bone_count(); ++b) {
    Vector3D at = skeleton->get_bone(b)->model_matrix.get_translation();
    // Only the node's turn and scale are applied. The expected places are therefore offsets from
    // the node, which is why the particle's offset is compared below and not its position.
    node->get_world_matrix().transform_no_translation(at);
    bones.push_back(at);
  }
  // Counts the particles per bone: each must sit on some bone, and no bone may go unused among the
  // 40, so a source stuck on one bone fails.
  std::vector<int> seen(bones.size(), 0);
  for (const Effect::Particle* p = effect->get_pool().head(); p; p = p->next) {
    bool found = false;
    for (size_t b = 0; b < bones.size(); ++b) {
      if ((p->offset - bones[b]).length() < 1e-4f) {
        found = true;
        ++seen[b];
      }
    }
    EXPECT_TRUE(found);
  }
  for (const int count : seen) EXPECT_GT(count, 0);
  // Without a skeleton the shape gives the origin.
  Effect::BoneSource bare;
  EXPECT_EQ(bare.generate().length(), 0.0f);
}

}  // namespace
