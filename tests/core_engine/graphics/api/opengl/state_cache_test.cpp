/*
 * Drives StateCacheGL against a real OpenGL context and compares two views after each group of
 * requests: what the context reports through its queries, and how many calls the cache counted.
 * The fixture builds the cache from the detected capabilities and resets it before the test body
 * runs. Several tests change OpenGL directly, behind the cache, because a dropped request leaves
 * the foreign value standing while a sent one replaces it. That is how they tell whether the
 * shadow copy was used.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/engine3d/types/fog.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "tests/core_engine/graphics/api/opengl/detected_context.h"

namespace {

using Matrix = std::array<GLfloat, 16>;

// Column-major product a x b, as OpenGL composes.
Matrix multiply(const Matrix& a, const Matrix& b) {
  // Element (row, col) lives at index col * 4 + row. With this order multiply(translation,
  // scaling) scales a point first and then moves it, which is what glTranslate followed by glScale
  // does.
  Matrix out{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
      out[col * 4 + row] = sum;
    }
  }
  return out;
}

// The offset sits in elements 12 to 14, the first three rows of the last column.
Matrix translation(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

Matrix scaling(float x, float y, float z) {
  return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
}

// The tolerance leaves room for rounding, since the context need not multiply in the same order or
// precision as multiply() does.
void expect_matrix_near(const Matrix& got, const Matrix& want) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << "element " << i;
}

// Capabilities expected to be off in the known state. GL_NORMALIZE is left out because that state
// has it on.
const GLenum kServerCapabilities[] = {
    GL_DEPTH_TEST, GL_BLEND,        GL_SCISSOR_TEST,        GL_LIGHTING,       GL_CULL_FACE, GL_FOG,
    GL_ALPHA_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL, GL_COLOR_MATERIAL,
};

// Fixture that puts a freshly reset cache on top of the context and capability record of
// DetectedContextTest. Derived state is built after the base and released before it.
class StateCacheTest : public DetectedContextTest {
 protected:
  // A fatal gtest failure only leaves the function it occurs in, so control comes back here even
  // when the base could not set up. Without the check the cache would then issue OpenGL calls with
  // no usable context.
  void SetUp() override {
    DetectedContextTest::SetUp();
    if (HasFatalFailure()) return;
    cache.emplace(&caps);
    cache->reset();
  }
  void TearDown() override {
    // Every call the cache made was valid for this context.
    if (window && window->is_open()) {
      // OpenGL keeps an error flag until it is read, so this one check at the end reports an
      // invalid call from any point of the test that has not been queried since. It needs the
      // context, hence the window test and the place before the base TearDown.
      EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    cache.reset();
    DetectedContextTest::TearDown();
  }

  // A running total. Tests compare it before and after a group of requests, so earlier calls do
  // not matter.
  uint32_t changes() const { return cache->get_counters().state_changes; }
  // The query writes two values, the front mode and the back mode, so a single integer would be
  // overrun.
  static std::array<GLint, 2> polygon_mode() {
    std::array<GLint, 2> mode{};
    glGetIntegerv(GL_POLYGON_MODE, mode.data());
    return mode;
  }
  // The value travels as a float. The enum values compared here are far below 2^24, so a float
  // holds them exactly and the cast back loses nothing.
  static GLint env_int_on_unit(GLenum name, int unit) {
    return static_cast<GLint>(GlTestWindow::get_tex_env_float_on_unit(GL_TEXTURE_ENV, name, unit));
  }
  // The bias belongs to the unit's filter control target, not to GL_TEXTURE_ENV, and is separate
  // from any bias stored in a texture object.
  static float lod_bias_on_unit(int unit) {
    return GlTestWindow::get_tex_env_float_on_unit(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS,
                                                   unit);
  }

  // Empty until SetUp has a context, and emptied again before the base fixture ends, so the cache
  // does not outlive the context.
  std::optional<StateCacheGL> cache;
};

}  // namespace

// Scrambles the context with direct calls and then expects the known state back. The values have
// to be sent outright, because a comparison with the shadow copy would miss changes made behind
// the cache.
TEST_F(StateCacheTest, ResetEstablishesTheKnownState) {
  // Leave the context anywhere, also with the cache off.
  cache->set_enabled(false);
  for (GLenum capability : kServerCapabilities) glEnable(capability);
  glDisable(GL_NORMALIZE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glColor4f(1, 0, 0, 1);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_FALSE);
  glCullFace(GL_FRONT);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glClearStencil(9);
  glShadeModel(GL_FLAT);
  glMatrixMode(GL_PROJECTION);
  gl::glActiveTextureARB(GL_TEXTURE3);
  gl::glClientActiveTextureARB(GL_TEXTURE2);

  // There is no separate reset() here: turning the cache back on must by itself bring the context
  // and the shadow copy together again.
  cache->set_enabled(true);

  for (GLenum capability : kServerCapabilities) {
    EXPECT_FALSE(GlTestWindow::is_enabled(capability)) << std::hex << capability;
  }
  EXPECT_TRUE(GlTestWindow::is_enabled(GL_NORMALIZE));
  EXPECT_EQ(GlTestWindow::get_float4(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{1, 1, 1, 1}));
  EXPECT_EQ(polygon_mode(), (std::array<GLint, 2>{GL_FILL, GL_FILL}));
  EXPECT_EQ(GlTestWindow::get_integer(GL_DEPTH_FUNC), GL_LESS);
  EXPECT_EQ(GlTestWindow::get_integer(GL_DEPTH_WRITEMASK), GL_TRUE);
  EXPECT_EQ(GlTestWindow::get_integer(GL_CULL_FACE_MODE), GL_BACK);
  EXPECT_EQ(GlTestWindow::get_integer(GL_STENCIL_CLEAR_VALUE), 0);
  EXPECT_EQ(GlTestWindow::get_integer(GL_SHADE_MODEL), GL_SMOOTH);
  EXPECT_EQ(GlTestWindow::get_integer(GL_MATRIX_MODE), GL_MODELVIEW);
  EXPECT_EQ(GlTestWindow::get_integer(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
  GLint mask[4] = {};
  glGetIntegerv(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
  // While colour material was on, the red glColor4f above could also flow into the material's
  // ambient and diffuse colours. White here shows that the known state covers the material and not
  // just the current colour.
  for (GLenum which : {GL_AMBIENT, GL_DIFFUSE}) {
    std::array<GLfloat, 4> material{};
    glGetMaterialfv(GL_FRONT, which, material.data());
    EXPECT_EQ(material, (std::array<GLfloat, 4>{1, 1, 1, 1}));
  }
  // The units the shadow copy starts from.
  EXPECT_EQ(GlTestWindow::get_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  EXPECT_EQ(GlTestWindow::get_integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);
}

// Sends one request twice with a foreign glBlendFunc in between. With caching on, the second
// matches the shadow copy and is dropped: one change, and GL_ZERO stays. With caching off both are
// sent: two changes, and GL_ONE is back.
TEST_F(StateCacheTest, RepeatedBlendFunctionReachesOpenGLOnceWhileCaching) {
  struct Case {
    bool enabled;
    uint32_t changes;
    // Changed behind the cache's back between the two requests: only a
    // request that reaches OpenGL sets it again.
    GLenum final_factor;
  };
  for (const Case& c : {Case{true, 1, GL_ZERO}, Case{false, 2, GL_ONE}}) {
    SCOPED_TRACE(c.enabled);
    cache->set_enabled(true);
    cache->set_enabled(c.enabled);
    uint32_t before = changes();
    cache->set_blend_func(GL_ONE, GL_ONE);
    EXPECT_EQ(GlTestWindow::get_integer(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(GlTestWindow::get_integer(GL_BLEND_DST), GL_ONE);
    glBlendFunc(GL_ZERO, GL_ZERO);
    cache->set_blend_func(GL_ONE, GL_ONE);
    EXPECT_EQ(changes() - before, c.changes);
    EXPECT_EQ(GlTestWindow::get_integer(GL_BLEND_SRC), static_cast<GLint>(c.final_factor));
    EXPECT_EQ(GlTestWindow::get_integer(GL_BLEND_DST), static_cast<GLint>(c.final_factor));
  }
}

// After a reset the shadow copies of the polygon offset and the stencil clear value match no
// request, so even a first request for 0 is sent. The foreign values 5, 6 and 7 would otherwise
// survive.
TEST_F(StateCacheTest, UnsetMarkersLetTheFirstRequestThrough) {
  glPolygonOffset(5, 6);
  glClearStencil(7);
  uint32_t before = changes();
  cache->set_polygon_offset(0, 0);
  EXPECT_EQ(GlTestWindow::get_float4(GL_POLYGON_OFFSET_FACTOR)[0], 0.0f);
  EXPECT_EQ(GlTestWindow::get_float4(GL_POLYGON_OFFSET_UNITS)[0], 0.0f);
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_POLYGON_OFFSET_FILL));
  cache->set_clear_stencil(0);
  EXPECT_EQ(GlTestWindow::get_integer(GL_STENCIL_CLEAR_VALUE), 0);
  // One change for the offset pair and one for the stencil clear value. The fill capability was
  // already off and a zero offset keeps it off, so it adds nothing.
  EXPECT_EQ(changes() - before, 2u);

  struct Case {
    float units, factor;
    bool fill;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The capability is on when either number is not zero. NaN compares unequal to zero and so turns
  // it on, and the last case shows that a stored NaN does not block the return to 0.
  for (const Case& c : {Case{1, 0, true}, Case{0, 0, false}, Case{0, 2, true}, Case{0, nan, true},
                        Case{0, 0, false}}) {
    // The cache takes units before factor, the reverse of glPolygonOffset.
    cache->set_polygon_offset(c.units, c.factor);
    EXPECT_EQ(GlTestWindow::is_enabled(GL_POLYGON_OFFSET_FILL), c.fill) << c.units << c.factor;
    // The factor is not read back, because NaN compares unequal to everything, itself included.
    EXPECT_EQ(GlTestWindow::get_float4(GL_POLYGON_OFFSET_UNITS)[0], c.units);
  }
}

// Requests come in equal pairs with caching off. Wireframe, cull face and two-sided lighting are
// still compared, so three pairs cost three changes; the depth function pair costs two more, which
// makes five.
TEST_F(StateCacheTest, SomeValuesAreComparedEvenWithTheCacheOff) {
  cache->set_enabled(false);
  uint32_t before = changes();
  cache->set_wireframe(true);
  cache->set_wireframe(true);
  EXPECT_EQ(polygon_mode(), (std::array<GLint, 2>{GL_LINE, GL_LINE}));
  cache->set_cull_face(false);
  cache->set_cull_face(false);
  // The known state culls GL_BACK, so false is a real change and the first request of the pair has
  // to be sent.
  EXPECT_EQ(GlTestWindow::get_integer(GL_CULL_FACE_MODE), GL_FRONT);
  cache->set_two_sided_lighting(true);
  cache->set_two_sided_lighting(true);
  EXPECT_EQ(GlTestWindow::get_integer(GL_LIGHT_MODEL_TWO_SIDE), GL_TRUE);
  EXPECT_EQ(changes() - before, 3u);
  // Others reach OpenGL every time.
  cache->set_depth_func(GL_LEQUAL);
  cache->set_depth_func(GL_LEQUAL);
  EXPECT_EQ(changes() - before, 5u);
  EXPECT_EQ(GlTestWindow::get_integer(GL_DEPTH_FUNC), GL_LEQUAL);
}

// Covers a count that rises and falls, and what happens to the active unit in both directions: it
// falls back to 0 when the count no longer includes it and is otherwise kept.
TEST_F(StateCacheTest, EnabledTextureUnitsFollowTheCount) {
  cache->set_enabled_texture_units(4);
  for (int unit = 0; unit < 4; ++unit) {
    EXPECT_TRUE(GlTestWindow::is_enabled_on_unit(GL_TEXTURE_2D, unit)) << unit;
  }
  EXPECT_EQ(GlTestWindow::get_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);

  cache->set_active_texture(3);
  EXPECT_EQ(GlTestWindow::get_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0 + 3);
  cache->set_enabled_texture_units(2);
  // The loop runs one unit past the old count of 4, so a unit enabled by mistake at the upper end
  // would show too.
  const bool expected[] = {true, true, false, false, false};
  for (int unit = 0; unit < 5; ++unit) {
    EXPECT_EQ(GlTestWindow::is_enabled_on_unit(GL_TEXTURE_2D, unit), expected[unit]) << unit;
  }
  // Unit 3 is no longer below the count.
  EXPECT_EQ(GlTestWindow::get_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  // The shadow copy must follow the context here. If it still said 3, a later request for unit 3
  // would be taken as a repeat and dropped.
  EXPECT_EQ(cache->get_active_texture(), 0);

  // An active unit below the count stays active.
  cache->set_active_texture(1);
  cache->set_enabled_texture_units(3);
  // Unit 2 had to be enabled while unit 1 was active. Since glEnable(GL_TEXTURE_2D) acts on the
  // active unit, this checks that unit 1 is active again afterwards.
  EXPECT_EQ(GlTestWindow::get_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0 + 1);
  EXPECT_TRUE(GlTestWindow::is_enabled_on_unit(GL_TEXTURE_2D, 2));
}

// Changes many states while a vertex array object is bound, then expects binding 0 to install a
// fixed default state. The states requested before the unbind are not carried over.
TEST_F(StateCacheTest, UnbindingTheVertexArrayRestoresTheDefaultState) {
  ASSERT_TRUE(caps.vertex_array_object);
  GLuint vao = 0;
  gl::glGenVertexArrays(1, &vao);
  cache->bind_vertex_array(vao);
  EXPECT_EQ(GlTestWindow::get_integer(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(vao));
  cache->set_server_state(true, 0);
  cache->set_server_state(true, 2);
  cache->set_server_state(true, 4);
  cache->set_server_state(false, 1);
  cache->set_client_state(true, 4);
  cache->set_enabled_texture_units(2);
  cache->set_active_texture(1);
  cache->set_constant_color_allowed(true);
  cache->set_color({255, 0, 0, 255});

  cache->bind_vertex_array(0);
  EXPECT_EQ(GlTestWindow::get_integer(GL_VERTEX_ARRAY_BINDING), 0);
  // Blending is on in this default state but off in the one that set_enabled(true) establishes, so
  // the two must not be mixed up.
  EXPECT_TRUE(GlTestWindow::is_enabled(GL_BLEND));
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_DEPTH_TEST));
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_CULL_FACE));
  EXPECT_EQ(GlTestWindow::get_float4(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{1, 1, 1, 1}));
  // Of the arrays checked here the vertex array is on and the normal array is off, although client
  // state 4 was requested while the object was bound.
  EXPECT_TRUE(GlTestWindow::is_enabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_NORMAL_ARRAY));
  EXPECT_FALSE(GlTestWindow::is_enabled_on_unit(GL_TEXTURE_2D, 0));
  EXPECT_FALSE(GlTestWindow::is_enabled_on_unit(GL_TEXTURE_2D, 1));
  EXPECT_EQ(GlTestWindow::get_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  EXPECT_EQ(GlTestWindow::get_integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);

  // The shadow copy agrees with the context again: each request below
  // differs from it and reaches OpenGL.
  cache->set_color({0, 0, 255, 255});
  // The colour is expected to stay white: after the unbind, the permission given by
  // set_constant_color_allowed(true) no longer holds, so blue is dropped.
  EXPECT_EQ(GlTestWindow::get_float4(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{1, 1, 1, 1}));
  cache->set_server_state(true, 0);
  EXPECT_TRUE(GlTestWindow::is_enabled(GL_DEPTH_TEST));
  cache->set_enabled_texture_units(2);
  EXPECT_TRUE(GlTestWindow::is_enabled_on_unit(GL_TEXTURE_2D, 0));
  EXPECT_TRUE(GlTestWindow::is_enabled_on_unit(GL_TEXTURE_2D, 1));
  gl::glDeleteVertexArrays(1, &vao);
}

// Enabling the colour array withdraws the permission to set a constant colour. Both forms of
// set_color are then dropped without being counted, and the earlier red stays.
TEST_F(StateCacheTest, ColourArrayMakesSetColorANoOperation) {
  cache->set_constant_color_allowed(true);
  cache->set_color({255, 0, 0, 255});
  EXPECT_EQ(GlTestWindow::get_float4(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{1, 0, 0, 1}));

  cache->set_client_state(true, 0);
  EXPECT_TRUE(GlTestWindow::is_enabled(GL_COLOR_ARRAY));
  uint32_t before = changes();
  cache->set_color({0, 255, 0, 255});
  const float green[4] = {0, 1, 0, 1};
  cache->set_color(green);
  EXPECT_EQ(changes(), before);
  EXPECT_EQ(GlTestWindow::get_float4(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{1, 0, 0, 1}));

  // The colour array is still on at this point, yet green arrives. What set_color goes by is the
  // permission, which enabling the array had withdrawn, and not the array itself.
  cache->set_constant_color_allowed(true);
  cache->set_color(green);
  EXPECT_EQ(GlTestWindow::get_float4(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{0, 1, 0, 1}));
  // Out-of-range components keep their low 8 bits; what no int holds is 0.
  const float odd[4] = {2.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f, 0.5f};
  cache->set_color(odd);
  std::array<GLfloat, 4> got = GlTestWindow::get_float4(GL_CURRENT_COLOR);
  // 2.0 * 255 is 510, or 0x1FE, whose low 8 bits are 254. Further down, 0.5 * 255 is 127.5 and is
  // cut to 127, not rounded to 128.
  EXPECT_NEAR(got[0], 254 / 255.0f, 1e-6);
  EXPECT_EQ(got[1], 0.0f);
  EXPECT_EQ(got[2], 0.0f);
  EXPECT_NEAR(got[3], 127 / 255.0f, 1e-6);
  cache->set_client_state(false, 0);
}

// A colour the context holds is not sent again, until something that may
// leave the current colour undefined happens: a draw from colour arrays, a
// vertex array object's arrays, a material change under colour material.
TEST_F(StateCacheTest, RepeatedColourReachesOpenGLAgainOnlyAfterItMayHaveChanged) {
  ASSERT_TRUE(caps.vertex_array_object && caps.vertex_program);
  GLuint vao = 0;
  gl::glGenVertexArrays(1, &vao);
  struct Case {
    const char* what;
    // Runs after red has reached the context and before the counter is read, so its own calls are
    // not part of `sent`.
    std::function<void()> between;
    // Of the two requests after it.
    uint32_t sent;
  };
  const Case cases[] = {
      {"nothing", [] {}, 0},
      {"colour array on and off",
       [&] {
         cache->set_client_state(true, 0);
         cache->set_client_state(false, 0);
         // Needed because switching the colour array on withdrew the permission; without it both
         // later requests would be dropped and the count would be 0.
         cache->set_constant_color_allowed(true);
       },
       1},
      {"vertex array object bound", [&] { cache->bind_vertex_array(vao); }, 1},
      {"generic array on and off",
       [&] {
         cache->set_vertex_attrib_array(3, true);
         cache->set_vertex_attrib_array(3, false);
       },
       1},
      {"material colour",
       [&] {
         cache->set_material_diffuse({1, 2, 3, 255});
       },
       1},
      {"cache off", [&] { cache->set_enabled(false); }, 2},
  };
  // With caching on, at most the first request is sent, since it makes red known again and the
  // second is a repeat. With the cache off neither is compared, so both count.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cache->set_enabled(true);
    cache->set_constant_color_allowed(true);
    cache->set_color({255, 0, 0, 255});
    EXPECT_EQ(GlTestWindow::get_float4(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{1, 0, 0, 1}));
    c.between();
    // Stands for what a draw from colour arrays may leave behind.
    glColor4ub(0, 0, 255, 255);
    const uint32_t before = changes();
    cache->set_color({255, 0, 0, 255});
    cache->set_color({255, 0, 0, 255});
    EXPECT_EQ(changes() - before, c.sent);
    // If nothing was sent, the blue set behind the cache must still be there; if something was,
    // red must have replaced it.
    EXPECT_EQ(
        GlTestWindow::get_float4(GL_CURRENT_COLOR),
        c.sent != 0 ? (std::array<GLfloat, 4>{1, 0, 0, 1}) : (std::array<GLfloat, 4>{0, 0, 1, 1}));
    // One case leaves the vertex array object bound, and the next one has to start without it.
    cache->bind_vertex_array(0);
  }
  gl::glDeleteVertexArrays(1, &vao);
}

// Client states run from 0 to 8 and server states from 0 to 13, so 9 and 14 are the first indices
// past the ends. Both log the same text, although one of them is a client state.
TEST_F(StateCacheTest, OutOfRangeStatesAreLoggedAndChangeNothing) {
  uint32_t before = changes();
  cache->set_client_state(true, 9);
  cache->set_server_state(true, 14);
  // Taking the calls also empties the logger, so the later check sees just the messages of the
  // indices that are in range but not sent.
  std::vector<RecordingLogger::Call> calls = logger.take();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.message, "Invalid server state\n");
    EXPECT_EQ(call.module, "GL State Cache");
    EXPECT_EQ(call.level, Logger::ERROR_MINOR);
  }
  // The unified-memory arrays, the unused server states and depth clamp
  // never reach OpenGL here (a call would be an invalid enum).
  for (int index : {7, 8}) cache->set_client_state(true, index);
  for (int index : {10, 11, 12, 13}) cache->set_server_state(true, index);
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_DEPTH_CLAMP));
  // Requests that do not reach OpenGL are not counted either. An invalid enum would also show up
  // in the error check of TearDown.
  EXPECT_EQ(changes(), before);
  EXPECT_TRUE(logger.take().empty());
  for (GLenum capability : kServerCapabilities) {
    EXPECT_FALSE(GlTestWindow::is_enabled(capability)) << std::hex << capability;
  }
}

// Runs one sequence through two caches that differ in the direct_state_access flag alone. Each
// result is compared with a computed matrix, and some also between the rounds, so both call paths
// must have the same effect.
TEST_F(StateCacheTest, MatricesAreTheSameWithAndWithoutDirectStateAccess) {
  ASSERT_TRUE(caps.direct_state_access);
  const Matrix m1 = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
  const Matrix m2 = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0, 1};
  const Matrix m3 = translation(0.125f, 0.5f, 0);
  struct Result {
    Matrix modelview_inner, modelview_outer, texture_inner, texture_outer, texture_unit1;
    GLint matrix_mode;
  };
  std::vector<Result> results;
  for (bool dsa : {true, false}) {
    SCOPED_TRACE(dsa);
    // A copy, so that forcing the flag does not disturb the fixture's own capability record.
    CapabilitiesGL record = caps;
    record.direct_state_access = dsa;
    StateCacheGL matrices(&record);
    // This is a second cache on the same context, so it has to bring the context to its known
    // state before the sequence starts.
    matrices.reset();
    Result r{};
    matrices.load_identity(GL_MODELVIEW);
    matrices.translate(GL_MODELVIEW, 1, 2, 3);
    matrices.push_matrix(GL_MODELVIEW);
    matrices.scale(GL_MODELVIEW, 2, 3, 4);
    matrices.mult_matrix(GL_MODELVIEW, m1.data());
    r.modelview_inner = GlTestWindow::get_matrix(GL_MODELVIEW_MATRIX);
    matrices.pop_matrix(GL_MODELVIEW);
    r.modelview_outer = GlTestWindow::get_matrix(GL_MODELVIEW_MATRIX);
    matrices.translate(GL_TEXTURE, 0.5f, 0.25f, 0);
    matrices.push_matrix(GL_TEXTURE);
    matrices.load_matrix(GL_TEXTURE, m2.data());
    r.texture_inner = GlTestWindow::get_matrix(GL_TEXTURE_MATRIX);
    matrices.pop_matrix(GL_TEXTURE);
    r.texture_outer = GlTestWindow::get_matrix(GL_TEXTURE_MATRIX);
    matrices.set_texture_matrix(m3.data(), 1);
    // The matrix goes to unit 1 by index, while the push and pop steps before it work on the
    // texture matrix of the active unit.
    r.texture_unit1 = GlTestWindow::get_matrix_on_unit(GL_TEXTURE_MATRIX, 1);
    r.matrix_mode = GlTestWindow::get_integer(GL_MATRIX_MODE);
    results.push_back(r);

    // Each call multiplies on the right, so the last one acts on a point first. The origin goes to
    // (4, 5, 6) through m1, to (8, 15, 24) through the scale and to (9, 17, 27) through the
    // translation; those are elements 12 to 14 of the result.
    expect_matrix_near(r.modelview_inner,
                       multiply(multiply(translation(1, 2, 3), scaling(2, 3, 4)), m1));
    expect_matrix_near(r.modelview_outer, translation(1, 2, 3));
    expect_matrix_near(r.texture_inner, m2);
    expect_matrix_near(r.texture_outer, translation(0.5f, 0.25f, 0));
    expect_matrix_near(r.texture_unit1, m3);
    // The texture steps begin with a translate and not with load_identity, so the offset left over
    // from this round must be cleared for the next one.
    matrices.load_identity(GL_TEXTURE);
  }
  EXPECT_EQ(results[0].modelview_inner, results[1].modelview_inner);
  EXPECT_EQ(results[0].texture_unit1, results[1].texture_unit1);
  // The direct calls never touch the matrix mode; the classic ones leave it
  // at the last stack they used.
  EXPECT_EQ(results[0].matrix_mode, GL_MODELVIEW);
  EXPECT_EQ(results[1].matrix_mode, GL_TEXTURE);
}

// A unit has one target in use at a time, so binding a rectangle texture must switch GL_TEXTURE_2D
// off as well as the new target on.
TEST_F(StateCacheTest, BindingARectangleTextureAfterA2DOneSwitchesTheTarget) {
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  StateCacheGL::Counters before = cache->get_counters();
  cache->bind_texture(0, textures[0], GL_TEXTURE_2D);
  EXPECT_TRUE(GlTestWindow::is_enabled(GL_TEXTURE_2D));
  EXPECT_EQ(GlTestWindow::get_integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(textures[0]));

  cache->bind_texture(0, textures[1], GL_TEXTURE_RECTANGLE_ARB);
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_TEXTURE_2D));
  EXPECT_TRUE(GlTestWindow::is_enabled(GL_TEXTURE_RECTANGLE_ARB));
  EXPECT_EQ(GlTestWindow::get_integer(GL_TEXTURE_BINDING_RECTANGLE_ARB),
            static_cast<GLint>(textures[1]));
  // The form without a unit works on the active one. It repeats the bind above, so it adds nothing
  // to the counts below: two binds and two target switches make four changes.
  cache->bind_texture(textures[1], GL_TEXTURE_RECTANGLE_ARB);
  // Each bind: the bind and the target switch.
  EXPECT_EQ(cache->get_counters().texture_binds - before.texture_binds, 2u);
  EXPECT_EQ(cache->get_counters().state_changes - before.state_changes, 4u);

  // The filter call names no target. It must go to the one bound last, which is why the value is
  // read back from the rectangle texture.
  cache->set_min_filter(GL_NEAREST);
  EXPECT_EQ(GlTestWindow::get_integer(GL_TEXTURE_BINDING_RECTANGLE_ARB),
            static_cast<GLint>(textures[1]));
  GLint filter = 0;
  glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(filter, GL_NEAREST);
  // Unbinding first keeps the cache from holding a name that OpenGL may hand out again after the
  // deletion.
  cache->bind_texture(0, 0, GL_TEXTURE_RECTANGLE_ARB);
  glDeleteTextures(2, textures);
}

// set_lod_bias stores the value without sending it; set_active_texture delivers it to the unit it
// switches to. Unit 0 is active from the start and still has to wait until it is selected again.
TEST_F(StateCacheTest, LodBiasReachesAUnitWhenItNextBecomesActive) {
  ASSERT_TRUE(caps.texture_lod_bias);
  cache->set_lod_bias(1.5f);
  EXPECT_EQ(lod_bias_on_unit(0), 0.0f);
  EXPECT_EQ(lod_bias_on_unit(1), 0.0f);
  cache->set_active_texture(1);
  EXPECT_EQ(lod_bias_on_unit(1), 1.5f);
  EXPECT_EQ(lod_bias_on_unit(0), 0.0f);
  cache->set_active_texture(0);
  EXPECT_EQ(lod_bias_on_unit(0), 1.5f);

  // Limited to [0, the context's maximum].
  cache->set_lod_bias(-2.0f);
  // A fresh unit is used for each limit, because selecting a unit that is already active would not
  // count as a switch.
  cache->set_active_texture(2);
  EXPECT_EQ(lod_bias_on_unit(2), 0.0f);
  cache->set_lod_bias(1e6f);
  cache->set_active_texture(3);
  GLfloat max_bias = 0;
  glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &max_bias);
  EXPECT_EQ(lod_bias_on_unit(3), max_bias);
}

// The first argument picks the target, 0 for GL_TEXTURE_ENV and 1 for GL_TEXTURE_FILTER_CONTROL,
// and the second the parameter within it. The unit is the active one and is not passed.
TEST_F(StateCacheTest, TextureEnvironmentIsCachedPerUnit) {
  uint32_t before = changes();
  cache->set_tex_env(0, 0, GL_COMBINE);
  cache->set_tex_env(0, 0, GL_COMBINE);
  cache->set_tex_env(0, 3, GL_ADD);
  cache->set_tex_env(0, 4, GL_PREVIOUS);
  cache->set_tex_env(0, 13, GL_SRC_ALPHA);
  cache->set_tex_env_float(0, 16, 2.0f);
  // Six requests were made and one was a repeat, which leaves five.
  EXPECT_EQ(changes() - before, 5u);
  EXPECT_EQ(env_int_on_unit(GL_TEXTURE_ENV_MODE, 0), GL_COMBINE);
  EXPECT_EQ(env_int_on_unit(GL_COMBINE_RGB, 0), GL_ADD);
  EXPECT_EQ(env_int_on_unit(GL_SOURCE0_RGB, 0), GL_PREVIOUS);
  EXPECT_EQ(env_int_on_unit(GL_OPERAND0_ALPHA, 0), GL_SRC_ALPHA);
  EXPECT_EQ(GlTestWindow::get_tex_env_float_on_unit(GL_TEXTURE_ENV, GL_RGB_SCALE, 0), 2.0f);

  cache->set_active_texture(1);
  // Unit 0 already has this value, but unit 1 has its own shadow entry, so the request must still
  // be sent.
  cache->set_tex_env(0, 0, GL_COMBINE);
  EXPECT_EQ(env_int_on_unit(GL_TEXTURE_ENV_MODE, 1), GL_COMBINE);
  cache->set_tex_env_float(1, 1, 0.5f);
  EXPECT_EQ(lod_bias_on_unit(1), 0.5f);
  // Indices outside the tables are ignored.
  before = changes();
  cache->set_tex_env(2, 0, GL_REPLACE);
  cache->set_tex_env(0, 18, GL_REPLACE);
  EXPECT_EQ(changes(), before);
}

// Texture coordinate arrays can be switched one by one, by count, or through client state 6 on the
// current client unit. The three ways must share one record per unit.
TEST_F(StateCacheTest, TextureCoordinateArraysArePerUnit) {
  cache->set_texcoord_array(true, 1);
  EXPECT_TRUE(GlTestWindow::is_client_state_enabled_on_unit(GL_TEXTURE_COORD_ARRAY, 1));
  EXPECT_FALSE(GlTestWindow::is_client_state_enabled_on_unit(GL_TEXTURE_COORD_ARRAY, 0));
  // Switching a single array leaves its unit selected, whereas set_texcoord_arrays below goes back
  // to unit 0.
  EXPECT_EQ(GlTestWindow::get_integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0 + 1);

  cache->set_texcoord_arrays(3);
  for (int unit = 0; unit < 4; ++unit) {
    EXPECT_EQ(GlTestWindow::is_client_state_enabled_on_unit(GL_TEXTURE_COORD_ARRAY, unit), unit < 3)
        << unit;
  }
  EXPECT_EQ(GlTestWindow::get_integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);
  cache->set_texcoord_arrays(0);
  cache->set_client_active_texture(2);
  cache->set_client_state(true, 6);
  EXPECT_TRUE(GlTestWindow::is_client_state_enabled_on_unit(GL_TEXTURE_COORD_ARRAY, 2));
  EXPECT_FALSE(GlTestWindow::is_client_state_enabled_on_unit(GL_TEXTURE_COORD_ARRAY, 0));
  uint32_t before = changes();
  // Client state 6 has already enabled this array on unit 2, so the request by unit number is
  // recognised as a repeat.
  cache->set_texcoord_array(true, 2);
  EXPECT_EQ(changes(), before);
}

// Makes most requests twice, so that a repeat counted by mistake would show in the totals.
TEST_F(StateCacheTest, BindsAreCountedByKind) {
  GLuint buffer = 0;
  gl::glGenBuffersARB(1, &buffer);
  StateCacheGL::Counters before = cache->get_counters();
  cache->bind_array_buffer(buffer);
  cache->bind_array_buffer(buffer);
  EXPECT_EQ(GlTestWindow::get_integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer));
  // Buffer 0 is already bound, so this request is dropped and the next one is the single element
  // buffer bind.
  cache->bind_element_buffer(0);
  cache->bind_element_buffer(buffer);
  EXPECT_EQ(GlTestWindow::get_integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer));
  cache->bind_pixel_unpack_buffer(buffer);
  EXPECT_EQ(GlTestWindow::get_integer(GL_PIXEL_UNPACK_BUFFER_BINDING), static_cast<GLint>(buffer));
  cache->bind_pixel_unpack_buffer(0);

  // A program must link before it can be made current, so the smallest valid pair of shaders is
  // built here.
  const char* vertex = "void main() { gl_Position = gl_Vertex; }";
  const char* fragment = "void main() { gl_FragColor = vec4(1.0); }";
  GLhandleARB program = gl::glCreateProgramObjectARB();
  for (auto [kind, source] :
       {std::pair{GL_VERTEX_SHADER_ARB, vertex}, std::pair{GL_FRAGMENT_SHADER_ARB, fragment}}) {
    GLhandleARB shader = gl::glCreateShaderObjectARB(kind);
    gl::glShaderSourceARB(shader, 1, &source, nullptr);
    gl::glCompileShaderARB(shader);
    gl::glAttachObjectARB(program, shader);
    // Deleting an attached shader just marks it; it stays alive until the program that holds it
    // goes.
    gl::glDeleteObjectARB(shader);
  }
  gl::glLinkProgramARB(program);
  EXPECT_TRUE(cache->use_program(program));
  // A repeat also returns true, so the result tells whether the program is current and not whether
  // a call was made.
  EXPECT_TRUE(cache->use_program(program));
  EXPECT_EQ(GlTestWindow::get_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program));
  cache->set_vertex_attrib_array(3, true);
  cache->set_vertex_attrib_array(3, true);
  GLint attrib_enabled = 0;
  gl::glGetVertexAttribivARB(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &attrib_enabled);
  EXPECT_EQ(attrib_enabled, GL_TRUE);

  const StateCacheGL::Counters& after = cache->get_counters();
  EXPECT_EQ(after.buffer_binds - before.buffer_binds, 1u);
  EXPECT_EQ(after.element_buffer_binds - before.element_buffer_binds, 1u);
  EXPECT_EQ(after.program_binds - before.program_binds, 1u);
  // Array buffer, element buffer, program and attribute array give one change each, and binding
  // and unbinding the pixel unpack buffer give two. The unpack binds do not appear in
  // buffer_binds.
  EXPECT_EQ(after.state_changes - before.state_changes, 6u);

  cache->set_vertex_attrib_array(3, false);
  cache->use_program(0);
  cache->bind_array_buffer(0);
  cache->bind_element_buffer(0);
  gl::glDeleteObjectARB(program);
  gl::glDeleteBuffersARB(1, &buffer);
  cache->reset_counters();
  EXPECT_EQ(cache->get_counters().state_changes, 0u);
}

// Saves a long run of bindings and takes them back in reverse order, then tries the empty stack
// and the separate read binding.
TEST_F(StateCacheTest, FramebufferStackRestoresEachSavedBinding) {
  ASSERT_TRUE(caps.framebuffer_object && caps.framebuffer_blit);
  GLuint framebuffers[2] = {};
  gl::glGenFramebuffersEXT(2, framebuffers);
  // Deeper than one block of the stack.
  std::vector<GLuint> saved;
  for (int i = 0; i < 400; ++i) {
    // The names cycle through the first framebuffer, the second and 0. Neighbouring entries
    // differ, so a pop that skipped or repeated a level would be caught, and the window's own
    // framebuffer is covered too.
    GLuint name = i % 3 == 2 ? 0 : framebuffers[i % 3];
    cache->bind_framebuffer(name);
    cache->push_framebuffer();
    saved.push_back(name);
  }
  cache->bind_framebuffer(framebuffers[0]);
  while (!saved.empty()) {
    cache->pop_framebuffer();
    // Stops at the first mismatch, since one slip in the order would make the remaining levels
    // fail as well.
    ASSERT_EQ(GlTestWindow::get_integer(GL_DRAW_FRAMEBUFFER_BINDING_EXT),
              static_cast<GLint>(saved.back()));
    saved.pop_back();
  }
  // Nothing left: a further pop changes nothing.
  cache->bind_framebuffer(framebuffers[1]);
  cache->pop_framebuffer();
  EXPECT_EQ(GlTestWindow::get_integer(GL_DRAW_FRAMEBUFFER_BINDING_EXT),
            static_cast<GLint>(framebuffers[1]));

  cache->bind_read_framebuffer(framebuffers[0]);
  EXPECT_EQ(GlTestWindow::get_integer(GL_READ_FRAMEBUFFER_BINDING_EXT),
            static_cast<GLint>(framebuffers[0]));
  cache->bind_read_framebuffer(0);
  cache->bind_framebuffer(0);
  gl::glDeleteFramebuffersEXT(2, framebuffers);
}

// The five counters get different values, so a swapped pair would be noticed. Program binds are
// not logged, which is why five counters give four lines.
TEST_F(StateCacheTest, DumpCountersLogsFourLines) {
  StateCacheGL::Counters counters;
  counters.state_changes = 12;
  counters.texture_binds = 3;
  counters.program_binds = 9;
  counters.element_buffer_binds = 2;
  counters.buffer_binds = 5;
  StateCacheGL::dump_counters(counters);
  std::vector<RecordingLogger::Call> calls = logger.take();
  ASSERT_EQ(calls.size(), 4u);
  const char* expected[] = {"State changes: 12", "Texture binds: 3", "Buffer binds: 5",
                            "Element buffer binds: 2"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].message, expected[i]);
    EXPECT_EQ(calls[i].module, "Counters");
    EXPECT_EQ(calls[i].level, Logger::INFO);
  }
}

// Sends the three fog laws one after another through the same cache, so each case also has to
// replace the mode and colour that the previous one left.
TEST_F(StateCacheTest, FogLawsReachOpenGLWithTheirParameters) {
  struct Case {
    const char* name;
    Engine3D::Fog fog;
    GLint mode;
    // Density for the two exponential laws, start and end for linear.
    std::array<GLfloat, 3> values;
  };
  Engine3D::Fog linear;
  linear.set_linear_fog(10.0f, 500.0f);
  linear.set_color(RGBA_Color(255, 0, 0, 255));
  Engine3D::Fog exponential;
  exponential.set_exponential_fog(0.25f);
  exponential.set_color(RGBA_Color(0, 255, 0, 255));
  Engine3D::Fog squared;
  squared.set_exponential_squared_fog(0.5f);
  squared.set_color(RGBA_Color(0, 0, 255, 255));
  const Case cases[] = {
      {"linear", linear, GL_LINEAR, {0.0f, 10.0f, 500.0f}},
      {"exponential", exponential, GL_EXP, {0.25f, 0.0f, 0.0f}},
      {"squared", squared, GL_EXP2, {0.5f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cache->set_fog(true, &c.fog);
    EXPECT_TRUE(GlTestWindow::is_enabled(GL_FOG));
    EXPECT_EQ(GlTestWindow::get_integer(GL_FOG_MODE), c.mode);
    GLfloat value = 0;
    // Just the parameters that the current law uses are compared. For linear fog that is start and
    // end, for the two exponential laws the density.
    if (c.mode == GL_LINEAR) {
      glGetFloatv(GL_FOG_START, &value);
      EXPECT_EQ(value, c.values[1]);
      glGetFloatv(GL_FOG_END, &value);
      EXPECT_EQ(value, c.values[2]);
    } else {
      glGetFloatv(GL_FOG_DENSITY, &value);
      EXPECT_EQ(value, c.values[0]);
    }
    const RGBA_Color& color = c.fog.get_color();
    EXPECT_EQ(GlTestWindow::get_float4(GL_FOG_COLOR),
              (std::array<GLfloat, 4>{color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f,
                                      color.alpha / 255.0f}));
  }
  cache->set_fog(false, nullptr);
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_FOG));
}

// Fog enabled without a description gets a placeholder: exponential, magenta, density 0. Real fog
// is then sent on top of it to see which values cost a call.
TEST_F(StateCacheTest, RepeatedLinearFogAfterThePlaceholderSendsNothing) {
  cache->set_fog(true, nullptr);
  EXPECT_EQ(GlTestWindow::get_integer(GL_FOG_MODE), GL_EXP);
  EXPECT_EQ(GlTestWindow::get_float4(GL_FOG_COLOR), (std::array<GLfloat, 4>{1, 0, 1, 1}));
  GLfloat density = -1;
  glGetFloatv(GL_FOG_DENSITY, &density);
  // With density 0 the exponential factor is exp(0) = 1, so the placeholder leaves colours
  // unchanged.
  EXPECT_EQ(density, 0.0f);

  Engine3D::Fog linear;
  linear.set_linear_fog(5.0f, 50.0f);
  // The same magenta as the placeholder, so the colour adds no call to the count below.
  linear.set_color(RGBA_Color(255, 0, 255, 255));
  uint32_t before = changes();
  cache->set_fog(true, &linear);
  // Mode, start and end; the colour and the enable are already there.
  EXPECT_EQ(changes() - before, 3u);
  EXPECT_EQ(GlTestWindow::get_integer(GL_FOG_MODE), GL_LINEAR);
  before = changes();
  cache->set_fog(true, &linear);
  EXPECT_EQ(changes(), before);

  // With the cache off the enable is sent again, the fog values are not.
  cache->set_enabled(false);
  cache->set_fog(true, nullptr);
  before = changes();
  cache->set_fog(true, &linear);
  cache->set_fog(true, &linear);
  // Both calls send the enable, which makes two. The first also leaves the placeholder for linear
  // fog and sends mode, start and end again, which makes five; the second finds these unchanged.
  EXPECT_EQ(changes() - before, 5u);
}
