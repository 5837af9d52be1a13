// The beam renderer on the OpenGL back end: the shared ring buffers and
// their cursors over frames, beams that do not fit, the noise windows, the
// renderer's skip flag, and beams drawn by a render path's pass and read
// back from the window.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/fx_system/beam_fx/beam_effect_renderer.h"
#include "tests/core_engine/graphics/api/opengl/gl_render_path_builder.h"
#include "tests/core_engine/graphics/api/opengl/window_pixels.h"
#include "tests/game_engine/fx_system/beam_fx/beam_fx_fixture.h"

namespace beam_test {
namespace {

using Effect::BeamDescriptor;
using Effect::BeamEffectRenderer;
using Effect::BeamFX;
using window_pixels::near_color;
using window_pixels::Pixel;
using window_pixels::text;
using window_pixels::window_pixel;

// Counts go in unchecked, so tests can ask for zero beams or for far more steps than a beam can
// hold.
BeamDescriptor sized(uint32_t beams, uint32_t steps) {
  BeamDescriptor d;
  d.beam_count = beams;
  d.step_count = steps;
  d.duration = 10.0f;
  return d;
}

// Beams are started, queued by their draw step and then copied into the shared buffers by the
// renderer's render call. The tests watch that through the cursors, the queue totals and the
// offsets written into each beam's chunk.
class BeamRendererTest : public BeamFXGLTest {
 protected:
  // The managers, and a beam renderer of these capacities handed to the
  // effect manager.
  void start_renderer(uint32_t vertices = BeamEffectRenderer::kVertexCapacity,
                      uint32_t indices = BeamEffectRenderer::kIndexCapacity) {
    start();
    // A fatal assertion leaves only the function it is in, so a failed start() has to be asked for
    // here, and callers of start_renderer ask again for the same reason.
    if (HasFatalFailure()) return;
    beams_renderer = new BeamEffectRenderer(vertices, indices);
    fx->set_beam_renderer(CSPCustomRenderer(beams_renderer));
    ASSERT_EQ(renderer->find_custom_renderer("BeamEffectRenderer"), beams_renderer);
  }
  // Started beams: 8 steps, 32 vertices and 84 indices each.
  std::vector<BeamFX*> small_beams(size_t count, const BeamDescriptor& d = sized(1, 8)) {
    // A beam has 4 vertices per step and 12 indices per gap between steps: 8 steps give 32
    // vertices and 7 * 12 = 84 indices. The returned pointers do not own the beams; the fixture's
    // beams list holds them, so they end when it is cleared.
    std::vector<BeamFX*> out;
    for (size_t i = 0; i < count; ++i) out.push_back(start_beam(d, {0, 0, 0}, {1, 0, 0}));
    return out;
  }
  // Each beam's draw step, then the pass.
  void frame(const std::vector<BeamFX*>& drawn, RenderPass* pass = nullptr) {
    // The draw step enters the beam in the renderer's own queue, and render works from that queue.
    // The list is only there to fill the parameter; nothing reads it afterwards.
    CustomRenderList list;
    for (BeamFX* beam : drawn) {
      Matrix4D world = IDENTITY;
      world.load_translate(beam->get_position());
      beam->draw(0.0f, list, nullptr, world);
    }
    beams_renderer->render(pass);
  }
  std::vector<std::string> max_beam_lines() {
    std::vector<std::string> out;
    for (const auto& call : logger.take()) {
      // rfind with position 0 can match only at the start, so this is a prefix test. Other
      // messages are dropped without failing the test.
      if (call.message.rfind("Max beam count!!!! ", 0) == 0) {
        EXPECT_EQ(call.module, "Beam::render");
        EXPECT_EQ(call.level, Logger::WARNING);
        out.push_back(call.message);
      }
    }
    return out;
  }
  // Covers only what belongs to one frame. The two cursors are left out on purpose, since they
  // carry over to the next frame.
  void expect_frame_emptied() {
    EXPECT_EQ(beams_renderer->get_queue_size(), 0u);
    EXPECT_EQ(beams_renderer->get_queued_vertices(), 0u);
    EXPECT_EQ(beams_renderer->get_queued_indices(), 0u);
  }

  BeamEffectRenderer* beams_renderer = nullptr;
};

TEST_F(BeamRendererTest, TheBuffersAreMadeAndAttachedToEveryStartedBeam) {
  start_renderer();
  if (HasFatalFailure()) return;
  ASSERT_NE(beams_renderer->get_noise_buffer(), nullptr);
  ASSERT_NE(beams_renderer->get_vertex_buffer(), nullptr);
  ASSERT_NE(beams_renderer->get_index_buffer(), nullptr);
  const StreamInfo noise = beams_renderer->get_noise_buffer()->get_desc();
  EXPECT_EQ(noise.vertex_count, 131072u);
  EXPECT_EQ(noise.element_size, 16u);
  EXPECT_EQ(noise.kind, 9u);
  EXPECT_FALSE(noise.is_dynamic());
  const StreamInfo beam_stream = beams_renderer->get_vertex_buffer()->get_desc();
  EXPECT_EQ(beam_stream.element_size, 32u);
  EXPECT_EQ(beam_stream.kind, 9u);
  EXPECT_TRUE(beam_stream.is_dynamic());
  EXPECT_EQ(beam_stream.vertex_count, BeamEffectRenderer::kVertexCapacity);
  // Two-byte indices reach 65536 vertices, which is also the size of the largest beam in these
  // tests.
  EXPECT_EQ(beams_renderer->get_index_buffer()->get_descriptor().index_size, 2u);
  // Elements 2k and 2k+1 are equal; values lie in -1 to 1.
  uint32_t bytes = 0;
  std::unique_ptr<uint8_t[]> copy = beams_renderer->get_noise_buffer()->read_back(bytes);
  ASSERT_EQ(bytes, 131072u * 16u);
  const auto* values = reinterpret_cast<const float*>(copy.get());
  // An element is four floats, so element 6 is floats 24 to 27 and must equal floats 28 to 31 of
  // element 7. Equal pairs are why a beam's offset into this stream has to be even: an odd one
  // would straddle two different pairs.
  for (uint32_t e = 0; e < 131072; e += 2) {
    for (uint32_t c = 0; c < 4; ++c) {
      ASSERT_EQ(values[e * 4 + c], values[(e + 1) * 4 + c]) << e;
      ASSERT_LE(std::fabs(values[e * 4 + c]), 1.0f);
    }
  }
  BeamFX* beam = small_beams(1).front();
  GeometryChunk* chunk = beam->get_chunk();
  // The chunk points at the renderer's own buffers, not at copies, so beams differ only in their
  // offsets.
  EXPECT_EQ(chunk->vertex_buffer.get(), beams_renderer->get_vertex_buffer());
  EXPECT_EQ(chunk->extra_buffer.get(), beams_renderer->get_noise_buffer());
  EXPECT_EQ(chunk->index_buffer.get(), beams_renderer->get_index_buffer());
}

TEST_F(BeamRendererTest, TheCursorsAppendAndWrapWhenAFrameFillsTheRest) {
  // Room for three beams' vertices and three beams' indices.
  start_renderer(96, 252);
  if (HasFatalFailure()) return;
  std::vector<BeamFX*> beams_made = small_beams(3);
  BeamFX* a = beams_made[0];
  struct Step {
    std::vector<BeamFX*> drawn;
    std::vector<uint32_t> first_vertices;
    std::vector<uint32_t> first_indices;
    uint32_t vertex_cursor, index_cursor;
  };
  // The steps share one renderer, so each starts from the cursors the step before left. A frame is
  // appended only if it ends short of the buffer's end. In the third step 64 + 32 = 96 is not
  // below 96, and 168 + 84 = 252 is not below 252, so it starts at 0. The fourth shows that a
  // frame moves as a whole: its first beam would have fitted at 32, yet goes to 0 with the second.
  const Step steps[] = {
      // Appended after nothing.
      {{a}, {0}, {0}, 32, 84},
      // Appended after the last frame's.
      {{a}, {32}, {84}, 64, 168},
      // Exactly the rest (32 of 96): back to the start.
      {{a}, {0}, {0}, 32, 84},
      // 32 + 64 = 96 again.
      {{beams_made[1], beams_made[2]}, {0, 32}, {0, 84}, 64, 168},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.vertex_cursor);
    frame(s.drawn);
    for (size_t i = 0; i < s.drawn.size(); ++i) {
      EXPECT_EQ(s.drawn[i]->get_chunk()->first_vertex, s.first_vertices[i]);
      EXPECT_EQ(s.drawn[i]->get_operation()->start_index, s.first_indices[i]);
    }
    // After a wrap the cursor is the size of the new frame alone: 0 + 64 = 64 in the last step.
    EXPECT_EQ(beams_renderer->get_vertex_cursor(), s.vertex_cursor);
    EXPECT_EQ(beams_renderer->get_index_cursor(), s.index_cursor);
    EXPECT_EQ(beams_renderer->get_last_drawn(), s.drawn.size());
    expect_frame_emptied();
  }
  // The copied geometry is each beam's own, indices unchanged.
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> indices = beams_renderer->get_index_buffer()->read_back(size);
  const auto* copied = reinterpret_cast<const uint16_t*>(indices.get());
  for (size_t i = 0; i < a->get_indices().size(); ++i) {
    // Index 84 is where the last step put beams_made[2], which has the same shape as a and so the
    // same indices. They are not raised by that beam's vertex offset of 32; the chunk's
    // first_vertex carries it instead.
    ASSERT_EQ(copied[84 + i], a->get_indices()[i]);
  }
}

TEST_F(BeamRendererTest, BeamsThatDoNotFitAreNamedAndNotDrawn) {
  struct Case {
    const char* label;
    uint32_t vertices, indices;
    size_t queued, drawn;
  };
  // The other capacity is 4096 in each case, so only one limit can be hit. From an empty buffer an
  // exact fit is allowed: 3 * 32 = 96 goes into 96, while 3 * 84 = 252 exceeds 200 and leaves two
  // beams.
  const Case cases[] = {
      // Four of 32 vertices into 96: the fourth does not fit.
      {"vertices", 96, 4096, 4, 3},
      // 84 indices each into 200: the third does not fit.
      {"indices", 4096, 200, 4, 2},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs a renderer with its own capacities, so every case after the first begins
    // from a restarted fixture.
    if (!first) restart();
    first = false;
    start_renderer(c.vertices, c.indices);
    if (HasFatalFailure()) return;
    std::vector<BeamFX*> drawn = small_beams(c.queued);
    // A marker that copying could not produce here, as offsets in this test are multiples of 32. A
    // beam that still has it was never placed.
    for (BeamFX* beam : drawn) beam->get_chunk()->first_vertex = 7777;
    // Drops whatever was logged during start-up, so the lines read below come from this frame.
    logger.take();
    frame(drawn);
    // The number is one more than the beams drawn. Exactly one line is expected even in the index
    // case, where both the third and the fourth beam are left out.
    EXPECT_EQ(max_beam_lines(),
              std::vector<std::string>{"Max beam count!!!! " + std::to_string(c.drawn + 1)});
    EXPECT_EQ(beams_renderer->get_last_drawn(), c.drawn);
    for (size_t i = 0; i < c.queued; ++i) {
      const uint32_t expected = i < c.drawn ? static_cast<uint32_t>(i * 32) : 7777u;
      EXPECT_EQ(drawn[i]->get_chunk()->first_vertex, expected) << i;
    }
    expect_frame_emptied();
    // The pointers in drawn are not to be used after this; the beams are let go before the next
    // case restarts the fixture.
    beams.clear();
  }
}

TEST_F(BeamRendererTest, NoiseWindowsAreEvenAndInsideTheNoiseStream) {
  start_renderer();
  if (HasFatalFailure()) return;
  std::vector<BeamFX*> drawn = small_beams(3);
  // The largest beam: 65536 vertices.
  drawn.push_back(start_beam(sized(1, 100000), {0, 0, 0}, {1, 0, 0}));
  // At 4 vertices per step 100000 steps would need 400000, so the beam has been cut to what 16-bit
  // indices can address.
  ASSERT_EQ(drawn.back()->get_vertices().size(), 65536u);
  for (int f = 0; f < 200; ++f) {
    frame(drawn);
    for (BeamFX* beam : drawn) {
      const uint32_t offset = beam->get_chunk()->second_stream_offset;
      ASSERT_EQ(offset % 2, 0u);
      // The whole window must fit, not just its start. The largest beam may begin no later than
      // 131072 - 65536 = 65536, a 32-vertex one no later than 131040.
      ASSERT_LE(offset + beam->get_vertices().size(), 131072u);
    }
  }
}

TEST_F(BeamRendererTest, ASkippedFrameOrOneWithoutGeometryDrawsNothing) {
  start_renderer(96, 1024);
  if (HasFatalFailure()) return;
  BeamFX* a = small_beams(1).front();
  frame({a});
  ASSERT_EQ(beams_renderer->get_vertex_cursor(), 32u);
  BeamFX* none = start_beam(sized(0, 8), {0, 0, 0}, {1, 0, 0});
  BeamFX* single_step = start_beam(sized(2, 1), {0, 0, 0}, {1, 0, 0});
  // Two beams of one step make 2 * 4 = 8 vertices, but with no second step to join there are no
  // indices. This is the case where the vertex total alone would suggest there is something to
  // draw.
  ASSERT_EQ(single_step->get_vertices().size(), 8u);
  struct Case {
    const char* label;
    bool skip;
    std::vector<BeamFX*> drawn;
  };
  const Case cases[] = {
      {"skip flag", true, {a, a}},
      {"no geometry at all", false, {none}},
      {"vertices but no indices", false, {none, single_step}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    renderer->skip_flag = c.skip;
    // Read again in each case, so the check below shows that this frame did not move the beam.
    const uint32_t first = a->get_chunk()->first_vertex;
    frame(c.drawn);
    EXPECT_EQ(beams_renderer->get_last_drawn(), 0u);
    expect_frame_emptied();
    // Still the values of the first frame. Had the skipped pair been copied, 32 + 64 = 96 would
    // have wrapped and left the vertex cursor at 64.
    EXPECT_EQ(beams_renderer->get_vertex_cursor(), 32u);
    EXPECT_EQ(beams_renderer->get_index_cursor(), 84u);
    EXPECT_EQ(a->get_chunk()->first_vertex, first);
  }
  // The beam draws again once the flag is cleared, so skipped frames leave nothing behind that
  // blocks later ones.
  renderer->skip_flag = false;
  frame({a});
  EXPECT_EQ(beams_renderer->get_last_drawn(), 1u);
  // Drawn, but no pass of the frame rendered them: the frame's end lets
  // them go.
  CustomRenderList list;
  // Calls the draw step directly, because frame() would also run render and empty the queue before
  // end_frame could.
  a->draw(0.0f, list, nullptr, IDENTITY);
  EXPECT_EQ(beams_renderer->get_queue_size(), 1u);
  renderer->end_frame();
  expect_frame_emptied();
}

// Drawn by a render path: a cleared scene pass, then a transparent-scene
// pass that names the beam renderer; the camera is the identity, so world
// coordinates are clip coordinates.
class BeamRendererPixels : public BeamRendererTest {
 protected:
  void SetUp() override {
    BeamRendererTest::SetUp();
    start_renderer();
    if (HasFatalFailure()) return;
    camera = CountedPtr<Camera>::adopt(new Camera());
    camera->set_matrices(IDENTITY, IDENTITY);
    auto state = CountedPtr<FrameState>::adopt(new FrameState());
    state->cameras[0] = camera;
    set = CountedPtr<RenderListSet>::adopt(new RenderListSet(state));
    RenderPassDescription beam_pass;
    beam_pass.name = "beams";
    // Read once during SetUp, so a derived fixture has to choose the usage in its constructor; a
    // later change would have no effect on the pass.
    beam_pass.usage = pass_usage;
    beam_pass.has_custom_renderer = true;
    // The pass finds its renderer by this name, which must match the one it is registered under.
    beam_pass.custom_renderer = "BeamEffectRenderer";
    beam_pass.depth_target = "default";
    beam_pass.color_targets = {"default", "none", "none", "none"};
    passes =
        add_gl_render_path(*renderer, *set, paths, "beams", {scene_pass_description(), beam_pass});
  }
  void TearDown() override {
    // What the render path was built from is released before the base fixture takes down its own
    // part.
    set.reset();
    paths.clear();
    passes.clear();
    camera.reset();
    BeamRendererTest::TearDown();
  }
  BeamDescriptor colored(const Vector4D& color) {
    BeamDescriptor d = sized(1, 16);
    d.weight = 0.25f;
    d.color = color;
    return d;
  }
  void draw_frame() {
    CustomRenderList list;
    // Walks every started beam in the fixture's list, so the order of starting decides the order
    // in the buffers. The cast requires that a test start nothing but BeamFX effects.
    for (const Effect::CSPEffect& made : beams) {
      auto* beam = static_cast<BeamFX*>(made.get());
      Matrix4D world = IDENTITY;
      world.load_translate(beam->get_position());
      beam->draw(0.0f, list, nullptr, world);
    }
    // Bound through the state cache, so that the cache's record agrees with what OpenGL has bound.
    renderer->get_state_cache()->bind_framebuffer(0);
    glDrawBuffer(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, 64, 64);
    // Nothing in this method fills the lists, so they are stamped with the current frame number by
    // hand.
    for (auto& l : set->lists) l->frame_number = renderer->frame_number;
    // There is no end_frame after this, so a queue found empty later was emptied by the pass
    // itself.
    renderer->render_frame_to(*set);
    EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
  }

  RenderPassType pass_usage = RENDER_TRANSPARENT_SCENE;
  CountedPtr<Camera> camera;
  CountedPtr<RenderListSet> set;
  std::vector<CSPRenderMode> paths;
  std::vector<CSPRenderPassGL> passes;
};

TEST_F(BeamRendererPixels, TwoBeamsDrawAlongTheirLinesWithTheirOwnOffsets) {
  if (HasFatalFailure()) return;
  BeamFX* red = start_beam(colored({1, 0, 0, 1}), {-0.75f, 0.5f, 0}, {0.75f, 0.5f, 0});
  BeamFX* green = start_beam(colored({0, 1, 0, 1}), {0, -0.75f, 0}, {0, -0.25f, 0});
  draw_frame();
  EXPECT_EQ(beams_renderer->get_last_drawn(), 2u);
  EXPECT_EQ(red->get_chunk()->first_vertex, 0u);
  // Sixteen steps at 4 vertices each put the second beam at 64.
  EXPECT_EQ(green->get_chunk()->first_vertex, 64u);
  EXPECT_EQ(green->get_operation()->start_index, red->get_indices().size());
  for (const BeamFX* beam : {red, green}) {
    EXPECT_EQ(beam->get_chunk()->second_stream_offset % 2, 0u);
    EXPECT_LE(beam->get_chunk()->second_stream_offset, 131072u - 64u);
  }
  // The red beam runs across at y = 0.5 (row 48), x from -0.75 to 0.75.
  for (const int x : {10, 32, 53}) {
    // A clip coordinate c falls at pixel (c + 1) * 32, counted from the bottom left. The red beam
    // thus spans columns 8 to 56, and the three samples lie inside it.
    EXPECT_TRUE(near_color(window_pixel(x, 48), {255, 0, 0, 255}))
        << x << ": " << text(window_pixel(x, 48));
  }
  // Column 2 is left of the beam's start and row 56 is above its edge, so both keep the clear
  // colour. They catch a beam that is too long or too thick.
  EXPECT_TRUE(near_color(window_pixel(2, 48), {0, 0, 0, 255})) << text(window_pixel(2, 48));
  EXPECT_TRUE(near_color(window_pixel(32, 56), {0, 0, 0, 255})) << text(window_pixel(32, 56));
  // The green one stands upright at x = 0 from row 8 to row 24.
  for (const int y : {10, 16, 22}) {
    EXPECT_TRUE(near_color(window_pixel(32, y), {0, 255, 0, 255}))
        << y << ": " << text(window_pixel(32, y));
  }
  // Column 20 is to the left of the green beam, and row 32 lies in the gap between its top at row
  // 24 and the red beam at row 48.
  EXPECT_TRUE(near_color(window_pixel(20, 16), {0, 0, 0, 255})) << text(window_pixel(20, 16));
  EXPECT_TRUE(near_color(window_pixel(32, 32), {0, 0, 0, 255})) << text(window_pixel(32, 32));
  // The next frame appends after this one's geometry and still draws both.
  draw_frame();
  // The first frame left the cursor at 2 * 64 = 128. Correct pixels at these offsets show that the
  // draw uses the new positions and not the start of the buffer.
  EXPECT_EQ(red->get_chunk()->first_vertex, 128u);
  EXPECT_EQ(green->get_chunk()->first_vertex, 192u);
  EXPECT_TRUE(near_color(window_pixel(32, 48), {255, 0, 0, 255})) << text(window_pixel(32, 48));
  EXPECT_TRUE(near_color(window_pixel(32, 16), {0, 255, 0, 255})) << text(window_pixel(32, 16));
  // With the skip flag set, nothing.
  renderer->skip_flag = true;
  // draw_frame clears the window first, so black here means nothing was drawn, not that an old
  // picture was lost.
  draw_frame();
  EXPECT_TRUE(near_color(window_pixel(32, 48), {0, 0, 0, 255})) << text(window_pixel(32, 48));
  renderer->skip_flag = false;
}

// A pass of usage CUSTOM naming the renderer reaches it too: the frame's
// beams are copied and handed to the renderer's queue, and the queue ends
// empty. (The OpenGL queue draws only scene-kind passes, so nothing shows.)
class BeamRendererCustomPass : public BeamRendererPixels {
 protected:
  // The constructor runs before SetUp, which builds the pass from this value.
  BeamRendererCustomPass() { pass_usage = CUSTOM; }
};

TEST_F(BeamRendererCustomPass, TheFramesBeamsReachTheRenderer) {
  if (HasFatalFailure()) return;
  BeamFX* red = start_beam(colored({1, 0, 0, 1}), {-0.75f, 0.5f, 0}, {0.75f, 0.5f, 0});
  BeamFX* green = start_beam(colored({0, 1, 0, 1}), {0, -0.75f, 0}, {0, -0.25f, 0});
  // A marker, so that the 64 expected below can only come from this frame's copy.
  green->get_chunk()->first_vertex = 7777;
  draw_frame();
  EXPECT_EQ(beams_renderer->get_last_drawn(), 2u);
  EXPECT_EQ(red->get_chunk()->first_vertex, 0u);
  EXPECT_EQ(green->get_chunk()->first_vertex, 64u);
  expect_frame_emptied();
  // Both beams of 64 vertices were counted, although this kind of pass leaves no pixels to check.
  EXPECT_EQ(beams_renderer->get_vertex_cursor(), 128u);
}

}  // namespace
}  // namespace beam_test
