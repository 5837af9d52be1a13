// Beam effects on the OpenGL back end (Mesa's llvmpipe, offscreen) with a
// project "effect.beams" shader served by the shader manager: reading
// descriptions, the ribbon mesh, lifetime and impact, the shader's
// parameters, clones and the beam renderer's calls.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/shader_system/float_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/fx_system/interfaces/effect_node.h"
#include "tests/game_engine/fx_system/beam_fx/beam_fx_fixture.h"
#include "tests/game_engine/fx_system/interfaces/scene_frame_gl.h"

namespace beam_test {
namespace {

using Effect::BeamDescriptor;
using Effect::BeamFX;

// Looks the parameter up through the material's shader, which maps the name to the handle that
// get_parameter takes. Without a material or a shader it gives null, so the readers below fall
// back to their marker values.
MaterialParameter* parameter(IMaterial* material, const char* name) {
  if (!material || !material->get_shader()) return nullptr;
  return material->get_parameter(material->get_shader()->find_material_parameter(name));
}
// A missing parameter, or one that is not a float, reads as -12345, a value no test expects. A
// check then fails with a telling number instead of passing on a zero.
float float_value(IMaterial* material, const char* name) {
  FloatMaterialParameter* p = MaterialParameter::as_kind0(parameter(material, name));
  return p ? p->get_value() : -12345.0f;
}
// Uses the same marker as float_value. It also lies well outside the technique numbers 0 to 7 that
// are read through here.
int32_t int_value(IMaterial* material, const char* name) {
  IntMaterialParameter* p = MaterialParameter::as_kind4(parameter(material, name));
  return p ? p->get_value() : -12345;
}
// The marker (-1, -1, -1, -1) agrees with the expected Rotations in y only, so a missing parameter
// still fails that test on x and z.
Vector4D vector_value(IMaterial* material, const char* name) {
  VectorMaterialParameter* p = MaterialParameter::as_kind1(parameter(material, name));
  return p ? p->get_value() : Vector4D(-1, -1, -1, -1);
}
// What the last array upload of the parameter wrote.
std::vector<Vector4D> array_value(IMaterial* material, const char* name) {
  // The array sits on the OpenGL shader parameter, not on the material parameter interface, hence
  // the cast. An absent parameter gives an empty vector, so callers assert the size before they
  // index.
  auto* p = dynamic_cast<VectorShaderParameter*>(parameter(material, name));
  return p ? p->get_array() : std::vector<Vector4D>();
}

// The duration is one second, so 1000 ms of process() reaches exactly the end of such a beam.
// Fields not set here keep the descriptor's defaults, which some tests rely on, such as the
// parabola height of 0.1 in the last one.
BeamDescriptor plain(uint32_t beams = 1, uint32_t steps = 4) {
  BeamDescriptor d;
  d.beam_count = beams;
  d.step_count = steps;
  d.duration = 1.0f;
  return d;
}

TEST_F(BeamFXGLTest, LoadReadsTheRecordKeysOverTheDefaults) {
  start();
  // A failed ASSERT inside start() only leaves start(), not the test. Without this return the test
  // would go on with a null fx or world.
  if (HasFatalFailure()) return;
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, float>> floats;
    std::vector<std::pair<const char*, int32_t>> ints;
    BeamDescriptor expected;
  };
  // Expectations begin from a default-constructed descriptor, so each case states only what its
  // record changes and the defaults are not repeated as numbers.
  BeamDescriptor defaults;
  BeamDescriptor overridden = defaults;
  overridden.step_count = 16;
  overridden.beam_count = 3;
  overridden.duration = 4.5f;
  overridden.weight = 0.25f;
  overridden.parabola_height = 2.0f;
  overridden.random_factor = 0.75f;
  overridden.begin_random_factor = 0.125f;
  overridden.end_random_factor = 0.375f;
  overridden.color = Vector4D(0.5f, 0.25f, 1.0f, 0.75f);
  overridden.blend_in_time = 0.2f;
  overridden.blend_out_time = 0.3f;
  overridden.primary_texture_resource_id = 11;
  overridden.secondary_texture_resource_id = 12;
  // Nine beams are cut to the limit of 8.
  BeamDescriptor nine = defaults;
  nine.beam_count = 8;
  // Zero is kept as a valid count and not raised to 1; the mesh test shows that it gives an empty
  // mesh.
  BeamDescriptor none = defaults;
  none.beam_count = 0;
  // Steps are capped so that 16-bit indices reach every vertex. With one beam, 65536 / 4 vertices
  // per step leaves 16384 steps.
  BeamDescriptor huge_one = defaults;
  huge_one.step_count = 16384;
  // The step cap depends on the beam count: 65536 / (4 x 8) = 2048. The beam count therefore has
  // to be settled before the steps are limited.
  BeamDescriptor huge_eight = defaults;
  huge_eight.beam_count = 8;
  huge_eight.step_count = 2048;
  // Negative counts end at the upper limits, as huge unsigned numbers would, and not at zero: -3
  // beams become 8, and -1 steps become the 2048 that 8 beams allow.
  BeamDescriptor negative = defaults;
  negative.beam_count = 8;
  negative.step_count = 2048;
  // A record lists only the keys it overrides. The last case stores a NaN duration, which must
  // count as absent: every comparison with NaN is false, so a beam that took it could not pass its
  // end.
  const Case cases[] = {
      {"defaults", {}, {}, defaults},
      {"every key",
       {{"duration", 4.5f},
        {"weight", 0.25f},
        {"parabola_height", 2.0f},
        {"random_factor", 0.75f},
        {"begin_random_factor", 0.125f},
        {"end_random_factor", 0.375f},
        {"color_r", 0.5f},
        {"color_g", 0.25f},
        {"color_b", 1.0f},
        {"color_a", 0.75f},
        {"blend_in_time", 0.2f},
        {"blend_out_time", 0.3f}},
       {{"vg_beamfx_step_count", 16},
        {"vg_beamfx_beam_count", 3},
        {"primary_texture_resource_id", 11},
        {"secondary_texture_resource_id", 12}},
       overridden},
      {"nine beams", {}, {{"vg_beamfx_beam_count", 9}}, nine},
      {"no beams", {}, {{"vg_beamfx_beam_count", 0}}, none},
      {"huge steps", {}, {{"vg_beamfx_step_count", 1000000}}, huge_one},
      {"huge steps, 8 beams",
       {},
       {{"vg_beamfx_step_count", 70000}, {"vg_beamfx_beam_count", 8}},
       huge_eight},
      {"negative counts",
       {},
       {{"vg_beamfx_step_count", -1}, {"vg_beamfx_beam_count", -3}},
       negative},
      {"not a number", {{"duration", std::nanf("")}}, {}, defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DynamicDataStruct d;
    for (const auto& [key, value] : c.floats) d.set_float_var(key, value);
    for (const auto& [key, value] : c.ints) d.set_int_var(key, value);
    // Record and beam are new for each case, so no key or value carries over from the case before.
    BeamFX beam;
    ASSERT_TRUE(beam.load(d));
    const BeamDescriptor& got = beam.get_descriptor();
    const BeamDescriptor& want = c.expected;
    EXPECT_EQ(got.step_count, want.step_count);
    EXPECT_EQ(got.beam_count, want.beam_count);
    EXPECT_FLOAT_EQ(got.duration, want.duration);
    EXPECT_FLOAT_EQ(got.weight, want.weight);
    EXPECT_FLOAT_EQ(got.parabola_height, want.parabola_height);
    EXPECT_FLOAT_EQ(got.random_factor, want.random_factor);
    EXPECT_FLOAT_EQ(got.begin_random_factor, want.begin_random_factor);
    EXPECT_FLOAT_EQ(got.end_random_factor, want.end_random_factor);
    // Exact comparison works for the colours because 0.5, 0.25, 1 and 0.75 have exact float forms
    // and are only copied.
    EXPECT_EQ(got.color.x, want.color.x);
    EXPECT_EQ(got.color.y, want.color.y);
    EXPECT_EQ(got.color.z, want.color.z);
    EXPECT_EQ(got.color.w, want.color.w);
    EXPECT_FLOAT_EQ(got.blend_in_time, want.blend_in_time);
    EXPECT_FLOAT_EQ(got.blend_out_time, want.blend_out_time);
    EXPECT_EQ(got.primary_texture_resource_id, want.primary_texture_resource_id);
    EXPECT_EQ(got.secondary_texture_resource_id, want.secondary_texture_resource_id);
    // Keys that no record carries keep their defaults.
    EXPECT_EQ(got.on_impact_launch_res_id, 53776);
    EXPECT_FALSE(got.scale_uv_by_distance);
    EXPECT_TRUE(got.tex_primary_clamp);
    // 65536 vertices is the most that uint16_t indices, 0 to 65535, can address.
    EXPECT_LE(got.vertex_count(), 65536u);
    // The set-up made the beam a material.
    EXPECT_NE(beam.get_material(), nullptr);
  }
  // A null descriptor is refused with false.
  EXPECT_FALSE(BeamFX().setup(nullptr, {}));
}

// Each beam has two ribbons, and each ribbon two vertices per step, so there are 4 x beams x steps
// vertices. Neighbouring steps are joined by a quad of six indices, which gives 12 x beams x
// (steps - 1) indices: 2 beams of 3 steps have 24 and 48.
TEST_F(BeamFXGLTest, TheRibbonMeshHasFourVerticesPerStepAndBeam) {
  start();
  if (HasFatalFailure()) return;
  struct Case {
    uint32_t beams, steps, vertices, indices;
  };
  // The edge cases matter most. One step leaves vertices but no quad, and zero steps must not let
  // steps - 1 wrap round. Nine beams are cut to 8 by setup as well, giving 8 x 2 x 4 = 64
  // vertices. 16384 steps fill the 16-bit index range exactly.
  const Case cases[] = {{1, 128, 512, 1524}, {2, 3, 24, 48}, {8, 10, 320, 864},
                        {3, 2, 24, 36},      {1, 1, 4, 0},   {1, 0, 0, 0},
                        {0, 16, 0, 0},       {9, 2, 64, 96}, {1, 16384, 65536, 16383 * 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.beams << " x " << c.steps);
    BeamFX* beam = start_beam(plain(c.beams, c.steps), {0, 0, 0}, {4, 0, 0});
    EXPECT_EQ(beam->get_vertices().size(), c.vertices);
    EXPECT_EQ(beam->get_indices().size(), c.indices);
    // The chunk and the operation exist even for an empty mesh, with counts of zero, so the checks
    // below hold for every case.
    ASSERT_NE(beam->get_chunk(), nullptr);
    EXPECT_EQ(beam->get_chunk()->kind, 5u);
    EXPECT_EQ(beam->get_chunk()->stream_kind, 9u);
    EXPECT_EQ(beam->get_chunk()->vertex_count, c.vertices);
    EXPECT_EQ(beam->get_chunk()->index_count, c.indices);
    RenderOperation* op = beam->get_operation();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->name, "beam_fx");
    EXPECT_EQ(op->index_count, c.indices);
    // The mesh is a triangle list with three indices per primitive; 128 steps give 1524 / 3 = 508
    // triangles.
    EXPECT_EQ(op->primitive_count, c.indices / 3);
    EXPECT_EQ(op->start_index, 0u);
    EXPECT_EQ(op->vertex_count, c.vertices);
    EXPECT_EQ(op->material.get(), beam->get_material());
    ASSERT_NE(beam->get_render_instance(), nullptr);
    // The instance must point at the beam's own chunk and operation, not at copies that could
    // differ from them.
    EXPECT_EQ(beam->get_render_instance()->chunk, beam->get_chunk());
    EXPECT_EQ(beam->get_render_instance()->operation, op);
    EXPECT_TRUE(beam->get_render_state()->world_matrix.cmp(IDENTITY));
    // ASSERT stops at the first bad index; the largest case has 196596 of them, and EXPECT could
    // report each one.
    for (const uint16_t i : beam->get_indices()) ASSERT_LT(i, c.vertices);
  }
}

TEST_F(BeamFXGLTest, RibbonVerticesCarryBeamAxisSideAndStep) {
  start();
  if (HasFatalFailure()) return;
  BeamFX* beam = start_beam(plain(2, 3), {0, 0, 0}, {4, 0, 0});
  const std::vector<BeamVertex>& v = beam->get_vertices();
  ASSERT_EQ(v.size(), 24u);
  // Beam 0 on X, beam 0 on Y, beam 1 on X, beam 1 on Y; pairs per step.
  const float axes[2][3] = {{1, 0, 0}, {0, 1, 0}};
  for (size_t ribbon = 0; ribbon < 4; ++ribbon) {
    for (size_t step = 0; step < 3; ++step) {
      for (size_t side = 0; side < 2; ++side) {
        // A ribbon takes 3 steps x 2 sides = 6 vertices. Ribbon 2, step 1, side 1 is vertex 12 + 2
        // + 1 = 15: beam 1, axis (-1, 0, 0), u 1 and v 0.5.
        const BeamVertex& x = v[ribbon * 6 + step * 2 + side];
        const float sign = side == 0 ? 1.0f : -1.0f;
        // Integer division pairs the ribbons: 0 and 1 belong to beam 0, 2 and 3 to beam 1. The
        // vertices hold no end points; those reach the shader as the arrays PositionSource and
        // PositionTarget.
        EXPECT_EQ(x.beam_index, static_cast<float>(ribbon / 2));
        EXPECT_EQ(x.y, 0.0f);
        EXPECT_EQ(x.z, 0.0f);
        // The two sides of a step carry opposite axes, which lets the ribbon be widened both ways
        // from its centre line. Adding 0.0f turns the -0 of -1 x 0 into a plain 0.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(x.axis[k], sign * axes[ribbon % 2][k] + 0.0f);
        EXPECT_EQ(x.u, static_cast<float>(side));
        // v runs from 0 at the first step to 1 at the last, so the divisor is steps - 1, here 2.
        EXPECT_FLOAT_EQ(x.v, static_cast<float>(step) / 2.0f);
      }
    }
  }
  // Each quad is split along its diagonal 1-2, with the corners ordered so that both triangles
  // wind the same way. The next quad is the same pattern plus 2. Two quads take 12 indices, so
  // index 12 opens the second ribbon.
  const std::vector<uint16_t> first = {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
  EXPECT_EQ(std::vector<uint16_t>(beam->get_indices().begin(), beam->get_indices().begin() + 12),
            first);
  // The second ribbon's triangles start at its own first vertex.
  EXPECT_EQ(beam->get_indices()[12], 6u);
}

TEST_F(BeamFXGLTest, EndPointsSitBelowTheirPointsAndTheBoxCoversTheArc) {
  start();
  if (HasFatalFailure()) return;
  BeamDescriptor d = plain(8, 4);
  d.source_random_position = 0.5f;
  d.target_random_position = 0.25f;
  d.parabola_height = 0.25f;
  BeamFX* beam = start_beam(d, {0, 0, 0}, {4, 0, 0});
  for (uint32_t i = 0; i < 8; ++i) {
    const Vector3D& s = beam->get_start_point(i);
    const Vector3D& e = beam->get_end_point(i);
    // The drop in y is exactly the radius, while x and z scatter within it to either side. That is
    // why y is compared as a value and x and z as ranges.
    EXPECT_FLOAT_EQ(s.y, -0.5f);
    EXPECT_LE(std::fabs(s.x), 0.5f);
    EXPECT_LE(std::fabs(s.z), 0.5f);
    EXPECT_FLOAT_EQ(e.y, -0.25f);
    EXPECT_LE(std::fabs(e.x - 4.0f), 0.25f);
    EXPECT_LE(std::fabs(e.z), 0.25f);
  }
  // The arc is 4 x 0.25 high: the box spans (0, 0, 0) to (4, 1, 0), with
  // a margin of 1 on every axis, centred on the effect's position.
  const Vector3D& centre = beam->get_position();
  // With its margin the box runs from (-1, -1, -1) to (5, 2, 1). The margin is the same on both
  // sides, so it does not shift the centre, and neither does the random scatter of the end points.
  EXPECT_FLOAT_EQ(centre.x, 2.0f);
  EXPECT_FLOAT_EQ(centre.y, 0.5f);
  EXPECT_FLOAT_EQ(centre.z, 0.0f);
  ASSERT_NE(beam->get_node(), nullptr);
  const Vector3D at = beam->get_node()->get_position();
  EXPECT_FLOAT_EQ(at.x, 2.0f);
  EXPECT_FLOAT_EQ(at.y, 0.5f);
  // The descriptor's height is a fraction of the beam's length, while the shader receives the
  // product, 4 x 0.25 = 1.
  EXPECT_FLOAT_EQ(float_value(beam->get_material(), "ParabolaHeight"), 1.0f);
  // End points go up relative to the box centre.
  const std::vector<Vector4D> from = array_value(beam->get_material(), "PositionSource");
  ASSERT_EQ(from.size(), 8u);
  EXPECT_FLOAT_EQ(from[7].x, beam->get_start_point(7).x - 2.0f);
  // The start point's y of -0.5 less the centre's 0.5 gives -1. The end point's -0.25 gives -0.75
  // in the same way.
  EXPECT_FLOAT_EQ(from[7].y, -1.0f);
  EXPECT_FLOAT_EQ(from[7].w, 1.0f);
  const std::vector<Vector4D> to = array_value(beam->get_material(), "PositionTarget");
  ASSERT_EQ(to.size(), 8u);
  EXPECT_FLOAT_EQ(to[3].z, beam->get_end_point(3).z);
  EXPECT_FLOAT_EQ(to[3].y, -0.75f);
  // Along +x: the horizontal heading (1, 0) gives (-0, -1, 1, -0).
  const Vector4D turn = vector_value(beam->get_material(), "Rotations");
  EXPECT_NEAR(turn.x, 0.0f, 1e-5f);
  EXPECT_NEAR(turn.y, -1.0f, 1e-5f);
  EXPECT_NEAR(turn.z, 1.0f, 1e-5f);
  EXPECT_NEAR(turn.w, 0.0f, 1e-5f);
}

TEST_F(BeamFXGLTest, ABeamEndsOnlyPastItsDurationAndLaunchesItsImpactOnce) {
  start();
  if (HasFatalFailure()) return;
  // A beam count of zero must age, launch its impact and finish just the same: the lifetime does
  // not depend on there being a mesh.
  for (const uint32_t beam_count : {1u, 0u}) {
    SCOPED_TRACE(beam_count);
    BeamDescriptor d = plain(beam_count, 4);
    d.emit_event_after_time = true;
    d.event_after_time = 0.5f;
    // start_beam makes new recording points, so the launch list starts empty for each beam count.
    BeamFX* beam = start_beam(d, {3, 0, 0}, {0, 0, 0});
    const int32_t id = fx->add_effect(beams.back());
    // The launch reports the id held by the beam, so the id from the manager is handed over before
    // any time passes.
    beam->set_id(id);
    // process() takes milliseconds while the descriptor holds seconds: 500 ms is exactly the delay
    // of 0.5.
    beam->process(500.0f);
    // Exactly the delay: not past it yet.
    EXPECT_TRUE(target->launches.empty());
    beam->process(1.0f);
    ASSERT_EQ(target->launches.size(), 1u);
    const RecordingPoint::Launch& launch = target->launches[0];
    EXPECT_EQ(launch.effect_id, id);
    EXPECT_EQ(launch.bone, "Bip01 Spine");
    EXPECT_EQ(launch.resource_id, 53776);
    // From the target towards the source, flat.
    EXPECT_NEAR(launch.direction.x, 1.0f, 1e-5f);
    EXPECT_EQ(launch.direction.y, 0.0f);
    EXPECT_TRUE(beam->is_impact_launched());
    // 500 + 1 + 499 = 1000 ms, exactly the duration of one second.
    beam->process(499.0f);
    // Elapsed equal to the duration is not finished; the next tick is.
    EXPECT_FLOAT_EQ(beam->get_elapsed(), 1.0f);
    EXPECT_FALSE(beam->is_finished());
    beam->process(1.0f);
    EXPECT_TRUE(beam->is_finished());
    EXPECT_EQ(target->launches.size(), 1u);
    // A restart relaunches nothing that already fired.
    ASSERT_TRUE(beam->start_between(Effect::CSPReferencePoint(source.get()),
                                    Effect::CSPReferencePoint(target.get())));
    // The restart sets the elapsed time back, otherwise the beam would still count as finished.
    EXPECT_FALSE(beam->is_finished());
    // 600 ms is past the delay of 0.5 s but within the duration. The same target point is in use,
    // so a second launch would show up in its list.
    beam->process(600.0f);
    EXPECT_EQ(target->launches.size(), 1u);
  }
}

TEST_F(BeamFXGLTest, StopEmittingAndDieFinishesAtTheNextQuestion) {
  start();
  if (HasFatalFailure()) return;
  BeamFX* beam = start_beam(plain(), {0, 0, 0}, {1, 0, 0});
  beam->process(10.0f);
  EXPECT_FALSE(beam->is_finished());
  // Only 10 ms of the full second have passed, so the finish comes from this call and not from the
  // beam's age.
  beam->stop_emitting_and_die();
  EXPECT_TRUE(beam->is_finished());
}

TEST_F(BeamFXGLTest, TheLifetimeScalesWithTheLengthOnceAtEveryStart) {
  start();
  if (HasFatalFailure()) return;
  struct Case {
    bool scale;
    float length, duration;
  };
  // With scaling on, the duration of 1 is multiplied by the length, 2 or 4; with it off, length 4
  // leaves it at 1.
  const Case cases[] = {{true, 2.0f, 2.0f}, {true, 4.0f, 4.0f}, {false, 4.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " " << c.length);
    BeamDescriptor d = plain(2, 4);
    d.scale_uv_by_distance = c.scale;
    // The source is away from the origin, so the length has to come from the difference of the two
    // points and not from the target's position alone.
    BeamFX* beam = start_beam(d, {1, 2, 3}, {1 + c.length, 2, 3});
    EXPECT_FLOAT_EQ(beam->get_shortest_length(), c.length);
    EXPECT_FLOAT_EQ(float_value(beam->get_material(), "DistanceScaleFactor"),
                    c.scale ? c.length : 1.0f);
    // start_beam has already started the beam once, so these make four starts. Scaling the already
    // scaled value each time would turn length 2 into a duration of 2 x 2 x 2 x 2 = 16 instead of
    // 2.
    for (int restart = 0; restart < 3; ++restart) {
      ASSERT_TRUE(beam->start_between(Effect::CSPReferencePoint(source.get()),
                                      Effect::CSPReferencePoint(target.get())));
    }
    EXPECT_FLOAT_EQ(beam->get_descriptor().duration, c.duration);
    EXPECT_FLOAT_EQ(float_value(beam->get_material(), "EffectDuration"), c.duration);
    // The time of the starts does not count; this reaches the scaled duration exactly, and the end
    // needs time beyond it.
    beam->process(c.duration * 1000.0f);
    EXPECT_FALSE(beam->is_finished());
    beam->process(1.0f);
    EXPECT_TRUE(beam->is_finished());
  }
}

TEST_F(BeamFXGLTest, ASinglePointStartIsRefusedAndTheManagerKeepsNothing) {
  start();
  if (HasFatalFailure()) return;
  RecordingBeamRenderer* recording = record_beams();
  // Taking the log empties it, so the counts below cover only the calls made after this point.
  logger.take();
  BeamFX beam;
  EXPECT_FALSE(beam.start(Effect::CSPReferencePoint(point_at({0, 0, 0}).get()), nullptr, 0.0f));
  EXPECT_EQ(beam.get_node(), nullptr);
  EXPECT_EQ(beam.get_render_instance(), nullptr);
  const std::string line =
      "BeamFX::play(CSPReferencePoint spRefPoint, DynamicDataStruct* pDDS, float fOrientation) "
      "not available for Beams";
  // This check empties the log again, so the same check after add_test_effect counts the manager's
  // attempt alone.
  EXPECT_EQ(logged(line), std::vector<std::string>{"FXManager"});
  const size_t before = fx->get_registered_count();
  EXPECT_EQ(fx->add_test_effect("beam_fx", nullptr,
                                Effect::CSPReferencePoint(point_at({0, 0, 0}).get()), nullptr, 0),
            -1);
  EXPECT_EQ(fx->get_registered_count(), before);
  EXPECT_EQ(logged(line), std::vector<std::string>{"FXManager"});
  // A refused start must not leave the renderer with a pointer to a beam that is about to be
  // destroyed.
  EXPECT_TRUE(recording->attached.empty());
}

TEST_F(BeamFXGLTest, AMissingParameterIsLoggedOnceAndTheOthersAreSet) {
  start(true, "BeamWeight");
  if (HasFatalFailure()) return;
  BeamDescriptor d = plain();
  d.random_factor = 0.625f;
  d.blend_out_time = 0.875f;
  d.color = Vector4D(0.25f, 0.5f, 0.75f, 1.0f);
  d.source_texture_movement_factor = 3.0f;
  // Set-up and start are separate here, unlike in start_beam, so that lines logged by the set-up
  // can be dropped before the start is watched.
  BeamFX* beam = make_beam(d);
  logger.take();
  source = point_at({0, 0, 0});
  target = point_at({2, 0, 0});
  ASSERT_TRUE(beam->start_between(Effect::CSPReferencePoint(source.get()),
                                  Effect::CSPReferencePoint(target.get())));
  std::vector<RecordingLogger::Call> missing;
  // The log is walked directly because logged() returns only module names, and the level and full
  // message are checked here too.
  for (const auto& call : logger.take()) {
    if (call.message.find("BeamFX - Property not found: ") != std::string::npos) {
      missing.push_back(call);
    }
  }
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].message, "BeamFX - Property not found: BeamWeight");
  EXPECT_EQ(missing[0].module, "FXSystem");
  EXPECT_EQ(missing[0].level, Logger::WARNING);
  IMaterial* m = beam->get_material();
  EXPECT_FLOAT_EQ(float_value(m, "RandomFactor"), 0.625f);
  EXPECT_FLOAT_EQ(float_value(m, "BlendOutTime"), 0.875f);
  EXPECT_FLOAT_EQ(float_value(m, "SourceTextureMovementFactor"), 3.0f);
  const Vector4D color = vector_value(m, "BeamColor");
  EXPECT_FLOAT_EQ(color.y, 0.5f);
  EXPECT_FLOAT_EQ(color.z, 0.75f);
  // Re-applying an edited descriptor sets all but the distance factor.
  d.random_factor = 0.125f;
  // 7 serves as a marker: it is written before apply_descriptor, so finding it afterwards shows
  // that the call left it alone. The factor comes from the length of a started beam, which a
  // descriptor does not hold.
  BeamFX::set_float_parameter(m, "DistanceScaleFactor", 7.0f);
  BeamFX::apply_descriptor(d, m);
  EXPECT_FLOAT_EQ(float_value(m, "RandomFactor"), 0.125f);
  EXPECT_FLOAT_EQ(float_value(m, "DistanceScaleFactor"), 7.0f);
}

TEST_F(BeamFXGLTest, TheTechniqueFollowsTheThreeTextureFlags) {
  start();
  if (HasFatalFailure()) return;
  struct Case {
    bool secondary, primary_clamp, secondary_clamp;
    int32_t technique;
  };
  // All eight combinations are listed. The number adds 4 without a secondary texture, 2 without
  // primary clamping and 1 without secondary clamping: {false, false, true} gives 4 + 2 = 6.
  const Case cases[] = {{false, true, true, 4},  {true, true, true, 0},   {false, false, true, 6},
                        {false, true, false, 5}, {true, false, false, 3}, {false, false, false, 7},
                        {true, false, true, 2},  {true, true, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    BeamDescriptor d = plain();
    d.use_secondary_texture = c.secondary;
    d.tex_primary_clamp = c.primary_clamp;
    d.tex_secondary_clamp = c.secondary_clamp;
    EXPECT_EQ(BeamFX::technique_of(d), c.technique);
    BeamFX* beam = start_beam(d, {0, 0, 0}, {1, 1, 1});
    // The first check covers the computed number, this one that a started beam passes it on to its
    // material.
    EXPECT_EQ(int_value(beam->get_material(), "TechniqueID"), c.technique);
  }
}

TEST_F(BeamFXGLTest, WithoutTheShaderABeamEndsAtOnceAndDrawsNothing) {
  start(false);
  if (HasFatalFailure()) return;
  RecordingBeamRenderer* recording = record_beams();
  logger.take();
  // A missing shader does not make the set-up fail; make_beam still expects true, and only the
  // material is null.
  BeamFX* beam = make_beam(plain());
  EXPECT_EQ(beam->get_material(), nullptr);
  std::vector<RecordingLogger::Call> lines;
  for (const auto& call : logger.take()) {
    if (call.message == "cannot create effect.beams shader") lines.push_back(call);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].module, "");
  EXPECT_EQ(lines[0].level, Logger::WARNING);
  source = point_at({0, 0, 0});
  target = point_at({2, 0, 0});
  const int32_t id = fx->add_effect(beams.back());
  ASSERT_TRUE(beam->start_between(Effect::CSPReferencePoint(source.get()),
                                  Effect::CSPReferencePoint(target.get())));
  // The log was emptied after the set-up, so this line comes from the start, which tries for the
  // shader once more.
  EXPECT_EQ(logged("cannot create effect.beams shader").size(), 1u);
  // No time has been processed, so the missing material alone ends the beam.
  EXPECT_TRUE(beam->is_finished());
  CustomRenderList list;
  beam->draw(0.0f, list, nullptr, IDENTITY);
  EXPECT_TRUE(recording->attached.empty());
  EXPECT_TRUE(recording->queued.empty());
  // The manager's next tick lets it go.
  world->clock.advance_milliseconds(40);
  // The timer has to take in the advanced clock before the manager ticks.
  world->timer.update();
  fx->tick();
  // Only the manager lets go of the effect; the test's own list still holds the beam, so the
  // pointer stays valid.
  EXPECT_EQ(fx->get_effect(id), nullptr);
}

TEST_F(BeamFXGLTest, ACloneDrawsWithItsOwnInstanceAndSharesTheTextures) {
  start();
  if (HasFatalFailure()) return;
  RecordingBeamRenderer* recording = record_beams();
  BeamFX* beam = start_beam(plain(2, 5), {0, 0, 0}, {3, 0, 0});
  ASSERT_EQ(recording->attached, std::vector<Effect::BeamFX*>{beam});
  auto* primary = MaterialParameter::as_resource(parameter(beam->get_material(), "Primary"));
  ASSERT_NE(primary, nullptr);
  // The texture is set before cloning, so an equal id in the clone comes from the original's
  // material and not from a shared default.
  primary->set_texture_id(5);
  Effect::CSPEffect copy = beam->clone(nullptr, -1);
  auto* clone = dynamic_cast<BeamFX*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->get_id(), -1);
  EXPECT_EQ(clone->get_parent_effect(), nullptr);
  EXPECT_NE(clone->get_render_instance(), nullptr);
  EXPECT_NE(clone->get_render_instance(), beam->get_render_instance());
  EXPECT_NE(clone->get_render_state(), nullptr);
  EXPECT_NE(clone->get_render_state(), beam->get_render_state());
  // The clone's instance must refer to the clone's own state, otherwise drawing the clone would
  // move the original.
  EXPECT_EQ(clone->get_render_instance()->state.get(), clone->get_render_state());
  EXPECT_NE(clone->get_material(), nullptr);
  EXPECT_NE(clone->get_material(), beam->get_material());
  EXPECT_EQ(clone->get_vertices().size(), beam->get_vertices().size());
  // The clone has vertices but no indices until it is started itself, which the end of this test
  // does.
  EXPECT_TRUE(clone->get_indices().empty());
  auto* copied = MaterialParameter::as_resource(parameter(clone->get_material(), "Primary"));
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->get_texture_id(), primary->get_texture_id());

  // Two different matrices expose any shared state: both are checked after both draws, and a
  // shared one would hold the second matrix for both beams.
  Matrix4D left = IDENTITY, right = IDENTITY;
  left.load_translate(Vector3D(-1, 0, 0));
  right.load_translate(Vector3D(1, 0, 0));
  CustomRenderList list;
  beam->process(250.0f);
  beam->draw(0.0f, list, nullptr, left);
  clone->draw(0.0f, list, nullptr, right);
  EXPECT_TRUE(beam->get_render_state()->world_matrix.cmp(left));
  EXPECT_TRUE(clone->get_render_state()->world_matrix.cmp(right));
  // The 250 ms reach the shader as seconds at draw time. The clone was drawn afterwards without
  // having aged, so a shared material would not show 0.25.
  EXPECT_FLOAT_EQ(float_value(beam->get_material(), "CurrentTime"), 0.25f);
  EXPECT_EQ(recording->queued, (std::vector<Effect::BeamFX*>{beam, clone}));
  // Started, the clone builds its own mesh and attaches once.
  Effect::CSPReferencePoint a(point_at({0, 0, 0}).get()), b(point_at({0, 2, 0}).get());
  ASSERT_TRUE(clone->start_between(a, b));
  EXPECT_EQ(recording->attached, (std::vector<Effect::BeamFX*>{beam, clone}));
  EXPECT_EQ(clone->get_indices().size(), beam->get_indices().size());
}

TEST_F(BeamFXGLTest, FollowedEndPointsMoveWithTheirPointsAtEachDraw) {
  start();
  if (HasFatalFailure()) return;
  RecordingBeamRenderer* recording = record_beams();
  BeamDescriptor d = plain(3, 4);
  d.follow_source = true;
  d.follow_target = true;
  d.source_random_position = 0.5f;
  BeamFX* beam = start_beam(d, {0, 0, 0}, {4, 0, 0});
  // These are copies, not references, because the draw rewrites the end points in place.
  const Vector3D end_before = beam->get_end_point(2);
  const Vector3D start_before = beam->get_start_point(1);
  target->position = Vector3D(4, 0, 6);
  source->position = Vector3D(0, 10, 0);
  CustomRenderList list;
  beam->draw(0.0f, list, nullptr, IDENTITY);
  const Vector3D end_after = beam->get_end_point(2);
  // The target has no random radius set, so its end points shift by exactly the 6 that the point
  // moved.
  EXPECT_FLOAT_EQ(end_after.z - end_before.z, 6.0f);
  EXPECT_FLOAT_EQ(end_after.x, end_before.x);
  // The source jitters by up to its radius on every axis.
  const Vector3D moved = beam->get_start_point(1) - start_before;
  // The jitter is added on the positive side only. The source rises by 10, so y changes by 10 to
  // 10.5, while x, where the source did not move, changes by 0 to 0.5.
  EXPECT_GE(moved.y, 10.0f);
  EXPECT_LE(moved.y, 10.5f);
  EXPECT_GE(moved.x, 0.0f);
  EXPECT_LE(moved.x, 0.5f);
  const std::vector<Vector4D> to = array_value(beam->get_material(), "PositionTarget");
  ASSERT_EQ(to.size(), 3u);
  // The uploaded array must follow the move as well; it is compared against the beam's current
  // position, as the end points are sent relative to it.
  EXPECT_FLOAT_EQ(to[2].x, beam->get_end_point(2).x - beam->get_position().x);
  EXPECT_FLOAT_EQ(to[2].z, beam->get_end_point(2).z - beam->get_position().z);
  EXPECT_EQ(recording->queued.size(), 1u);
}

TEST_F(BeamFXGLTest, TheBeamsNodeQueuesItAtEveryDrawnFrame) {
  start();
  if (HasFatalFailure()) return;
  RecordingBeamRenderer* recording = record_beams();
  Scene::CameraNode* camera = graph->create_camera_node();
  graph->get_root_node()->add_child(camera, true);
  camera->set_far_plane(1000.0f);
  camera->set_active();
  // The camera looks at the origin from 12 units along z, so the beam from x -2 to 2 is in view
  // and is not left out of the frame.
  camera->set_view_direct({0, 0, 12}, {0, 0, 0}, 45.0f);
  camera->set_aspect(1.0f);
  camera->update();
  BeamFX* beam = start_beam(plain(1, 8), {-2, 0, 0}, {2, 0, 0});
  // Attaching belongs to the start and happens once; the frames below only add to the queued list.
  EXPECT_EQ(recording->attached.size(), 1u);
  std::unique_ptr<Scene::SceneRenderSettings> settings;
  CountedPtr<RenderListSet> set;
  for (int frame = 1; frame <= 3; ++frame) {
    fx_test::draw_scene_frame(*renderer, *graph, *camera, settings, set);
    // The recorder does not clear its list, so the size equals the frame number only if each frame
    // queues the beam exactly once.
    EXPECT_EQ(recording->queued.size(), static_cast<size_t>(frame));
  }
  EXPECT_EQ(recording->queued.back(), beam);
  // The node's world matrix, at the box centre, is the render object's.
  EXPECT_TRUE(beam->get_render_state()->world_matrix.cmp(beam->get_node()->get_world_matrix()));
  // Length 4 x the default parabola height 0.1 gives an arc 0.4 high, and the box centre lies at
  // half of it, 0.2.
  EXPECT_FLOAT_EQ(beam->get_render_state()->world_matrix.get_translation().y, 0.5f * 4.0f * 0.1f);
}

}  // namespace
}  // namespace beam_test
