/*
 * Checks the OpenGL renderer singleton against a live GL context, comparing its own state with GL
 * queries, pixels read back and captured log calls. The fixture sets up a variable registry and
 * registers the back end; a test then makes the renderer, either bare through make() or with its
 * display open through open(), which also empties the log. Settings travel from the registry into
 * the renderer when the display opens and again when a watched variable changes. The thread tests
 * hand work over from a second thread, join it, and expect the GL part to happen in the next frame
 * step on the test's own thread.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/recording_logger.h"

namespace {

// Format 1: position, colour bytes as B G R A, two texture coordinate pairs.
struct Vertex1 {
  float x, y, z;
  uint8_t bgra[4];
  float t0[2], t1[2];
};
// 12 bytes of position, 4 of colour and 16 of texture coordinates make 32 with no padding. The
// array is passed to the vertex buffer as raw bytes, so a padded struct would shift every vertex
// after the first.
static_assert(sizeof(Vertex1) == 32);

// A triangle over the whole 64 x 64 window in GUI pixels, red as B G R A.
const Vertex1 kRedTriangle[3] = {
    {0, 0, 0, {0x00, 0x00, 0xFF, 0xFF}, {}, {}},
    {128, 0, 0, {0x00, 0x00, 0xFF, 0xFF}, {}, {}},
    {0, 128, 0, {0x00, 0x00, 0xFF, 0xFF}, {}, {}},
};

// A registry whose saves write nothing.
class QuietGlobalVars : public GlobalVars {
 public:
  bool save(const std::string&) override { return true; }
};

std::string error_string(const DynamicDataStruct& record) {
  return record.get_str_var("error_string");
}

// Reads from the back buffer, where drawing lands before a swap. Coordinates count from the bottom
// left of the window, not from the top left as GUI pixels do.
GlTestWindow::Pixel pixel_at(int x, int y) {
  unsigned char p[4] = {};
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

// Owns the log recorder and the registry of one test. The renderer is not a member but a global
// instance, and a second one is refused while it lives, so a test that makes several must destroy
// each before calling make() again.
class RenderizerGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    // The options reset saves the configuration; the client's registered
    // model limit is 4 (an absent variable reads 0).
    vars->set_int_var("vg_reset_options", 0);
    vars->set_int_var("vg_max_current_shader_model", 4);
    vars->set_int_var("vg_enable_hw_skinning", 1);
    register_opengl_back_end();
  }
  // The renderer goes first, while its window and the variables still exist. The capability
  // override and the debug flag are not fixture members and would outlive the test, so both are
  // put back for the next one.
  void TearDown() override {
    RenderizerGL::destroy_instance();
    RenderizerGL::set_capabilities_override({});
    destroy_window();
    set_gl_debug_context(false);
    vars.reset();
  }

  // Gives null when the factory refuses, since dynamic_cast passes a null pointer through. The
  // display is not opened yet.
  RenderizerGL* make() {
    Renderizer* made = Renderizer::create_renderer("opengl", 0, nullptr);
    return dynamic_cast<RenderizerGL*>(made);
  }
  // A renderer with its 64 x 64 display open.
  RenderizerGL* open() {
    RenderizerGL* renderer = make();
    if (renderer == nullptr) return nullptr;
    if (!renderer->open_display(64, 64, 32, false, false)) return nullptr;
    // Drops the calls logged during start-up, so that a test counting log entries sees only those
    // it causes. Tests about the start-up messages call open_display themselves.
    logger.take();
    return renderer;
  }
  // Empties the whole log, not only the entries of the module asked for: calls from other modules
  // are lost, and a second call returns just what was logged since.
  std::vector<RecordingLogger::Call> logged(const std::string& module) {
    std::vector<RecordingLogger::Call> kept;
    for (RecordingLogger::Call& call : logger.take()) {
      if (call.module == module) kept.push_back(call);
    }
    return kept;
  }

  RecordingLogger logger;
  std::unique_ptr<QuietGlobalVars> vars;
};

// The same fixture under a second suite name, which lets a test filter pick or leave out the tests
// that start a thread.
class RenderizerGLThreadsTest : public RenderizerGLTest {};

}  // namespace

// The name must match in case and length: "OpenGL" and "opengl " with a trailing blank both give
// null, and neither attempt leaves an instance behind.
TEST_F(RenderizerGLTest, FactoryMakesOneRendererForTheExactName) {
  EXPECT_EQ(Renderizer::create_renderer("OpenGL", 0, nullptr), nullptr);
  EXPECT_EQ(Renderizer::create_renderer("opengl ", 0, nullptr), nullptr);
  EXPECT_EQ(RenderizerGL::get_instance(), nullptr);

  RenderizerGL* renderer = make();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(RenderizerGL::get_instance(), renderer);
  EXPECT_EQ(Renderizer::get_instance(), renderer);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(renderer) % 16, 0u);
  EXPECT_EQ(renderer->api_kind, 0);
  EXPECT_STREQ(RenderizerGL::get_api_name(), "OpenGL");
  // Vertex colours go blue first; no particle material until one is made.
  EXPECT_EQ(renderer->color_order, 2);
  for (const auto& material : renderer->particle_materials) EXPECT_FALSE(material);

  // With an instance alive, the factory and the direct create() both return null and the first
  // renderer stays registered.
  EXPECT_EQ(Renderizer::create_renderer("opengl", 0, nullptr), nullptr);
  EXPECT_EQ(RenderizerGL::create(), nullptr);
  EXPECT_EQ(RenderizerGL::get_instance(), renderer);

  RenderizerGL::destroy_instance();
  EXPECT_EQ(RenderizerGL::get_instance(), nullptr);
  EXPECT_EQ(Renderizer::get_instance(), nullptr);
}

// Follows the initialised state through its changes: shutdown returns false before opening and
// again after a first shutdown, and a second open_display is refused while the first is in force.
TEST_F(RenderizerGLTest, OpenDisplayStartsOnceAndShutdownOnlyAfterIt) {
  RenderizerGL* renderer = make();
  ASSERT_NE(renderer, nullptr);
  EXPECT_FALSE(renderer->shutdown());

  ASSERT_TRUE(renderer->open_display(64, 64, 32, false, false));
  // The three driver strings, once each and in this order.
  std::vector<std::string> info;
  for (const RecordingLogger::Call& call : logged("RenderizerGL")) {
    // rfind with position 0 can match only at the start of the message. The prefix is stored
    // instead of the message, because the text after it depends on the driver.
    for (const char* prefix : {"OpenGL vendor: ", "OpenGL renderer: ", "OpenGL version: "}) {
      if (call.level == Logger::INFO && call.message.rfind(prefix, 0) == 0) info.push_back(prefix);
    }
  }
  EXPECT_THAT(info,
              testing::ElementsAre("OpenGL vendor: ", "OpenGL renderer: ", "OpenGL version: "));

  EXPECT_TRUE(renderer->is_initialised());
  EXPECT_EQ(renderer->get_window_title(), "halvik Studios - eng3d");
  EXPECT_TRUE(renderer->is_gui_projection_set());
  ASSERT_EQ(renderer->get_viewports().size(), 1u);
  EXPECT_EQ(renderer->get_viewports()[0].width, 64);
  EXPECT_EQ(renderer->display_mode.width, 64u);
  EXPECT_EQ(renderer->current_mode.height, 64u);
  EXPECT_EQ(renderer->caps & 0x10u, 0u);
  EXPECT_EQ(renderer->hardware_class, 0);

  EXPECT_FALSE(renderer->open_display(64, 64, 32, false, false));
  EXPECT_TRUE(renderer->shutdown());
  EXPECT_FALSE(renderer->is_initialised());
  EXPECT_FALSE(renderer->shutdown());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderizerGLTest, AWindowLeftOpenIsReused) {
  // The window is there before the renderer, so opening must report it in its first Platform call
  // and still succeed. make() is used because open() would throw that log entry away.
  ASSERT_TRUE(create_window(32, 32, 32, 0, 0));
  RenderizerGL* renderer = make();
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(renderer->open_display(64, 64, 32, false, false));
  std::vector<RecordingLogger::Call> platform = logged("Platform");
  ASSERT_FALSE(platform.empty());
  EXPECT_EQ(platform[0].message, "The window exists already");
  EXPECT_TRUE(renderer->is_initialised());
}

TEST_F(RenderizerGLTest, HardwareCheckNamesWhatIsMissingInThePlayersLanguage) {
  const std::string spanish =
      "No se encontraron las siguientes extensiones de OpenGL:\n\n"
      "Multitextura (GL_ARB_multitexture)\n"
      "Texturas S3TC (GL_EXT_texture_compression_s3tc)\n"
      "Texturas S3TC (GL_S3_s3tc)\n"
      "\n\nSi esta seguro de que su placa soporta estas caracteristicas, \n"
      "intente actualizar los controladores a la ultima version disponible.";
  // Expected for "por", which gets the English text. Its case has the EXT variant of S3TC but not
  // the S3 one, and the missing variant is still listed once the check fails for other reasons,
  // although lacking it alone would not fail the check.
  const std::string english =
      "Needed OpenGL extensions not found:\n\n"
      "Texture combiners (GL_ARB_texture_env_combine)\n"
      "Texture Compression (GL_ARB_texture_compression)\n"
      "S3TC textures (GL_S3_s3tc)\n"
      "\n\nIf you know your video card support this capabilities, \n"
      "try updating your video drivers to the last available version.";
  struct Case {
    const char* language;
    bool multitexture, combine, compression, s3tc, s3;
    bool skip_check;
    std::optional<std::string> thrown;  // none: the display opens
  };
  const Case cases[] = {
      {"spa", false, true, true, false, false, false, spanish},
      {"por", true, false, false, true, false, false, english},
      {"fra", false, true, true, false, false, false, std::string()},
      {"spa", false, true, true, false, false, true, std::nullopt},
      // One S3TC variant is enough.
      {"eng", true, true, true, false, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SCOPED_TRACE(c.skip_check);
    vars->set_str_var("cl_language", c.language);
    if (c.skip_check) {
      // The presence of the variable skips the check, whatever its value: even 0 turns it off. The
      // other cases therefore have to delete it instead of setting it to 0.
      vars->set_int_var("dbg_skip_hw_check", 0);
    } else {
      vars->delete_var("dbg_skip_hw_check");
    }
    // The case is captured by value, so the stored function does not depend on the loop variable.
    // It has to be set before open_display, where the altered capabilities are judged.
    RenderizerGL::set_capabilities_override([c](CapabilitiesGL& caps) {
      caps.multitexture = c.multitexture;
      caps.texture_env_combine = c.combine;
      caps.texture_compression = c.compression;
      caps.texture_compression_s3tc = c.s3tc;
      caps.s3_s3tc = c.s3;
    });
    RenderizerGL* renderer = make();
    ASSERT_NE(renderer, nullptr);
    if (c.thrown) {
      try {
        renderer->open_display(64, 64, 32, false, false);
        // Reached only if opening returns normally. Without this line a check that no longer
        // throws would pass unnoticed.
        ADD_FAILURE() << "no exception";
      } catch (const DynamicDataStruct& record) {
        EXPECT_EQ(error_string(record), *c.thrown);
      }
      EXPECT_FALSE(renderer->is_initialised());
    } else {
      EXPECT_TRUE(renderer->open_display(64, 64, 32, false, false));
    }
    // make() returns null while an instance exists, so each round has to end by destroying its
    // own, also after a failed opening.
    RenderizerGL::destroy_instance();
  }
}

TEST_F(RenderizerGLTest, ShaderModelLimitPicksTheQualityProfile) {
  struct Case {
    int limit;
    int shadowmaps, cluster_objects, particles;
    int water_lod;
  };
  // The variables start at 1, 1, 1 and 5, so a lowered value shows what the profile did. Limit 2
  // turns shadow maps and clustered objects off and brings water from 5 to 1; limit 3 leaves the
  // switches alone and brings water to 2.
  const Case cases[] = {
      {2, 0, 0, 1, 1},
      {3, 1, 1, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    vars->set_int_var("vg_max_current_shader_model", c.limit);
    vars->set_int_var("vg_enable_shadowmaps", 1);
    vars->set_int_var("vg_cluster_object_enabled", 1);
    vars->set_int_var("vg_enable_particle_fx", 1);
    vars->set_int_var("vg_water_lod", 5);
    RenderizerGL* renderer = open();
    ASSERT_NE(renderer, nullptr);
    // The expected numbers hold only where the driver reports model 4, so that the variable is
    // what limits the model. detected_shader_model keeps the 4 while shader_model takes the limit.
    if (renderer->get_capabilities().shader_model != 4) GTEST_SKIP() << "not a model-4 driver";
    EXPECT_EQ(renderer->detected_shader_model, 4);
    EXPECT_EQ(renderer->shader_model, c.limit);
    EXPECT_EQ(renderer->get_quality_profile().level, c.limit);
    EXPECT_FALSE(renderer->is_fixed_pipeline());
    EXPECT_FALSE(renderer->fixed_pipeline_in_use());
    EXPECT_EQ(vars->get_int_var("vg_enable_shadowmaps"), c.shadowmaps);
    EXPECT_EQ(vars->get_int_var("vg_cluster_object_enabled"), c.cluster_objects);
    EXPECT_EQ(vars->get_int_var("vg_enable_particle_fx"), c.particles);
    EXPECT_EQ(vars->get_int_var("vg_water_lod"), c.water_lod);
    EXPECT_EQ(renderer->get_water_lod(), c.water_lod);
    RenderizerGL::destroy_instance();
  }
}

TEST_F(RenderizerGLTest, OptionsResetRunsOnTheDetectedModelBeforeTheProfile) {
  // The flag works once: opening the display carries out the reset and writes 0 back. Water starts
  // at 0 here, so the 1 found afterwards must come from the preset.
  vars->set_int_var("vg_reset_options", 1);
  vars->set_int_var("vg_water_lod", 0);
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  if (renderer->detected_shader_model < 3) GTEST_SKIP() << "the low preset applies";
  // The high preset caps the model at 3 and asks for water level 1, which
  // the model-3 profile then allows.
  EXPECT_EQ(vars->get_int_var("vg_reset_options"), 0);
  EXPECT_EQ(vars->get_int_var("vg_max_current_shader_model"), 3);
  EXPECT_EQ(renderer->shader_model, 3);
  EXPECT_EQ(renderer->get_quality_profile().level, 3);
  EXPECT_EQ(renderer->get_water_lod(), 1);
}

// Every assignment is checked on the next line without a frame step in between, so a watched
// variable has to take effect during the set call itself.
TEST_F(RenderizerGLTest, WatchedVariablesReapplyTheSettings) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  uint32_t bones = renderer->max_hardware_bones;
  EXPECT_EQ(bones, 48u);
  ASSERT_TRUE(renderer->get_capabilities().texture_filter_anisotropic);
  EXPECT_EQ(renderer->get_settings().anisotropy, 1);
  vars->set_int_var("vg_anisotropic_filter", 8);
  EXPECT_EQ(renderer->get_settings().anisotropy, 8);
  vars->set_int_var("dbg_disable_shaders", 1);
  EXPECT_FALSE(renderer->get_settings().shaders_enabled);
  // Two different questions: with shaders switched off by the variable the fixed pipeline is in
  // use, yet is_fixed_pipeline() stays false.
  EXPECT_TRUE(renderer->fixed_pipeline_in_use());
  EXPECT_FALSE(renderer->is_fixed_pipeline());
  vars->set_float_var("vg_gamma", 10.0f);
  EXPECT_FLOAT_EQ(renderer->get_settings().gamma, 2.5f);
  vars->set_int_var("vg_enable_hw_skinning", 0);
  // Switching hardware skinning off after the display is open leaves the bone count at the 48 it
  // had before.
  EXPECT_EQ(renderer->max_hardware_bones, bones);
}

TEST_F(RenderizerGLTest, FormatOneTriangleDrawsRedAndFormatTwoTurnsColoursOff) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  StateCacheGL* cache = renderer->get_state_cache();
  CountedPtr<VertexBuffer> triangle = renderer->create_vertex_buffer();
  ASSERT_TRUE(triangle->init(StreamInfo(1, 3, 0), kRedTriangle, 0));
  cache->set_vertex_buffer(static_cast<VertexBufferGL*>(triangle.get()), 0, 0);
  cache->set_draw_range(0, 0, 3, 0, 0);
  ASSERT_TRUE(renderer->can_render_primitives(true));
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // The long edge runs from (128, 0) to (0, 128) and passes through (64, 64), the far corner of
  // the window, so the centre is well inside. The bytes 00 00 FF FF are red only when read as B G
  // R A; taken as R G B A they would be blue.
  GlTestWindow::Pixel centre = pixel_at(32, 32);
  EXPECT_EQ(centre.r, 255);
  EXPECT_EQ(centre.g, 0);
  EXPECT_EQ(centre.b, 0);

  CountedPtr<VertexBuffer> lit = renderer->create_vertex_buffer();
  ASSERT_TRUE(lit->init(StreamInfo(2, 3, 0), nullptr, 0));
  cache->set_vertex_buffer(static_cast<VertexBufferGL*>(lit.get()), 0, 0);
  cache->set_draw_range(0, 0, 3, 0, 0);
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_COLOR_ARRAY));
  EXPECT_TRUE(GlTestWindow::is_enabled(GL_NORMAL_ARRAY));
  // With the colour array off, GL uses the current colour for every vertex. A draw with a colour
  // array leaves that value undefined, so it has to be set to white or the earlier triangle could
  // tint this one.
  EXPECT_EQ(GlTestWindow::get_float4(GL_CURRENT_COLOR), (std::array<GLfloat, 4>{1, 1, 1, 1}));

  // Format 6, given a stride, declares nothing into its vertex array object.
  CountedPtr<VertexBuffer> bare = renderer->create_vertex_buffer();
  StreamInfo info(2, 3, 0);
  // Built as format 2 first so that the element size is filled in, then switched to format 6,
  // which keeps that stride.
  info.kind = 6;
  ASSERT_TRUE(bare->init(info, nullptr, 0));
  cache->set_vertex_buffer(static_cast<VertexBufferGL*>(bare.get()), 0, 0);
  cache->set_draw_range(0, 0, 3, 0, 0);
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_NORMAL_ARRAY));
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_COLOR_ARRAY));
  renderer->frame_step();
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderizerGLTest, ScratchBuffersHaveTheirKindsAndSizes) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  CountedPtr<VertexBuffer> skinning = renderer->get_skinning_buffer(32768);
  ASSERT_TRUE(skinning);
  EXPECT_EQ(skinning->get_desc(), StreamInfo(4, 32768, 1));
  EXPECT_EQ(skinning->get_desc().element_size, 64u);
  // 32768 vertices is the upper limit and one more gives null. A smaller request returns the same
  // shared buffer at full size, so callers must not assume a buffer of their own.
  EXPECT_FALSE(renderer->get_skinning_buffer(32769));
  EXPECT_EQ(renderer->get_skinning_buffer(1).get(), skinning.get());
  ASSERT_NE(renderer->get_user_primitive_buffer(), nullptr);
  EXPECT_EQ(renderer->get_user_primitive_buffer()->get_desc(), StreamInfo(3, 8192, 1));
  ASSERT_NE(renderer->get_small_scratch_buffer(), nullptr);
  EXPECT_EQ(renderer->get_small_scratch_buffer()->get_desc(), StreamInfo(1, 6, 1));

  // Uploads append: the placement is the first vertex written.
  std::vector<uint8_t> vertices(10 * 64, 7);
  // Starts at a value append would not give here, so the 0 after the first call proves that it was
  // written. The second upload of 10 vertices then starts at 10.
  uint32_t first = 99;
  ASSERT_TRUE(skinning->append(vertices.data(), 10, first));
  EXPECT_EQ(first, 0u);
  ASSERT_TRUE(skinning->append(vertices.data(), 10, first));
  EXPECT_EQ(first, 10u);
  renderer->shutdown();
  // Shutdown gives the scratch buffers up, so a request that worked before now returns null and
  // callers have to allow for that.
  EXPECT_FALSE(renderer->get_skinning_buffer(1));
}

TEST_F(RenderizerGLTest, ViewportsRestoreTheirRectanglesAndDepthTest) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  StateCacheGL* cache = renderer->get_state_cache();
  // White first, so that the black of the clearing push stands out. Pixel (16, 16) counted from
  // the bottom left turns black, which also shows that the viewport rectangle starts at that
  // corner.
  cache->set_clear_color({255, 255, 255, 255});
  glClear(GL_COLOR_BUFFER_BIT);

  // A clearing push clears only its rectangle.
  renderer->push_viewport(0, 0, 32, 32, true, false, true);
  EXPECT_EQ(GlTestWindow::get_integer(GL_VIEWPORT), 0);
  EXPECT_EQ(pixel_at(16, 16).r, 0);
  EXPECT_EQ(pixel_at(48, 48).r, 255);
  // glClear ignores the viewport, so keeping it inside the rectangle takes the scissor test. It
  // must be off again afterwards or it would clip later drawing.
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_SCISSOR_TEST));
  EXPECT_TRUE(GlTestWindow::is_enabled(GL_DEPTH_TEST));

  renderer->push_viewport(0, 0, 32, 32, false, false, false);
  EXPECT_FALSE(GlTestWindow::is_enabled(GL_DEPTH_TEST));
  renderer->pop_viewport();
  // The last push argument decides the depth test. Popping brings back the state of the entry
  // below, here the first push with depth testing on, and not just its rectangle.
  EXPECT_TRUE(GlTestWindow::is_enabled(GL_DEPTH_TEST));
  GLint rect[4] = {};
  glGetIntegerv(GL_VIEWPORT, rect);
  EXPECT_EQ(rect[2], 32);

  // Opening the display put a full-window viewport at the bottom of the stack. The first pop
  // returns to it and the second removes it too; GL keeps the 64 x 64 rectangle although the stack
  // is now empty.
  renderer->pop_viewport();
  renderer->pop_viewport();
  glGetIntegerv(GL_VIEWPORT, rect);
  EXPECT_EQ(rect[2], 64);
  EXPECT_EQ(rect[3], 64);
  EXPECT_TRUE(renderer->get_viewports().empty());
  renderer->pop_viewport();  // an empty stack stays empty
  EXPECT_TRUE(renderer->get_viewports().empty());
}

TEST_F(RenderizerGLTest, ResizeStoresTheModeAndStartsAFullWindowViewport) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  // An extra entry on the stack, which the resize has to discard: a 16 x 16 viewport from before
  // would not fit the new window.
  renderer->push_viewport(0, 0, 16, 16, false, false, false);
  renderer->window_resized(128, 96);
  EXPECT_EQ(renderer->display_mode.width, 128u);
  EXPECT_EQ(renderer->display_mode.height, 96u);
  EXPECT_EQ(renderer->requested_mode.width, 128u);
  EXPECT_EQ(renderer->requested_mode.height, 96u);
  ASSERT_EQ(renderer->get_viewports().size(), 1u);
  EXPECT_EQ(renderer->get_viewports()[0].width, 128);
  EXPECT_EQ(renderer->get_viewports()[0].height, 96);
  GLint rect[4] = {};
  glGetIntegerv(GL_VIEWPORT, rect);
  EXPECT_EQ(rect[2], 128);
  EXPECT_EQ(rect[3], 96);
  // The GUI projection maps window pixels, top left first, to clip space.
  std::array<GLfloat, 16> m = GlTestWindow::get_matrix(GL_MODELVIEW_MATRIX);
  // GL stores matrices by column, so 0 and 5 are the scales and 12 and 13 the offsets. x = 128
  // gives 128 * 2 / 128 - 1 = 1, and y = 96 gives 96 * -2 / 96 + 1 = -1, the bottom right corner.
  EXPECT_FLOAT_EQ(m[0], 2.0f / 128);
  EXPECT_FLOAT_EQ(m[5], -2.0f / 96);
  EXPECT_FLOAT_EQ(m[12], -1.0f);
  EXPECT_FLOAT_EQ(m[13], 1.0f);
  EXPECT_TRUE(renderer->is_gui_projection_set());
}

TEST_F(RenderizerGLTest, FrameStepZeroesTheStateCacheCounters) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  StateCacheGL* cache = renderer->get_state_cache();
  cache->set_server_state(true, 1);
  cache->set_server_state(false, 1);
  EXPECT_GT(cache->get_counters().state_changes, 0u);
  renderer->frame_polygons = 12;
  // Ending the frame moves the running count into the value get_polygon_count() reports and starts
  // again at 0, so the getter describes the finished frame.
  renderer->end_frame();
  EXPECT_EQ(cache->get_counters().state_changes, 0u);
  EXPECT_EQ(renderer->get_polygon_count(), 12u);
  EXPECT_EQ(renderer->frame_polygons, 0u);
}

TEST_F(RenderizerGLTest, GammaIsLimited) {
  RenderizerGL* renderer = make();
  ASSERT_NE(renderer, nullptr);
  struct Case {
    float value, stored;
  };
  // Values are held between 0.5 and 2.5: 10 becomes 2.5 and 0 becomes 0.5, while 1.8 is kept. The
  // limit applies even before a display is open.
  const Case cases[] = {{1.0f, 1.0f}, {1.8f, 1.8f}, {10.0f, 2.5f}, {0.0f, 0.5f}};
  for (const Case& c : cases) {
    renderer->set_gamma(c.value);
    EXPECT_FLOAT_EQ(renderer->get_settings().gamma, c.stored) << c.value;
  }
}

TEST_F(RenderizerGLTest, GlErrorsAreLoggedWithTheCallersPlace) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  // No capability has this value, so GL records an invalid enumerant, 0x500, until someone reads
  // the error.
  glEnable(0xFFFF);
  EXPECT_EQ(renderer->check_gl_error("caller.cpp", 42), static_cast<GLenum>(0x500));
  std::vector<RecordingLogger::Call> calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "OpenGL: invalid enumerant");
  EXPECT_EQ(calls[0].module, "RenderizerGL");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(calls[0].source, "caller.cpp");
  EXPECT_EQ(calls[0].line, 42);

  // Reading an error clears it, so the second check returns 0 and must log nothing.
  EXPECT_EQ(renderer->check_gl_error("caller.cpp", 43), 0u);
  EXPECT_TRUE(logger.take().empty());
}

TEST_F(RenderizerGLTest, FramebufferWithoutAttachmentsIsReported) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(renderer->get_capabilities().framebuffer_object);
  // A complete framebuffer is reported as 0 and not as GL's own "complete" constant, so callers
  // can test the result like an error code.
  EXPECT_EQ(renderer->check_framebuffer_status("caller.cpp", 7), 0u);
  EXPECT_TRUE(logger.take().empty());

  GLuint framebuffer = 0;
  gl::glGenFramebuffersEXT(1, &framebuffer);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  EXPECT_EQ(renderer->check_framebuffer_status("caller.cpp", 8), static_cast<GLenum>(0x8CD7));
  // Returns to the window's framebuffer before the empty one is deleted, so nothing later is aimed
  // at it.
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  gl::glDeleteFramebuffersEXT(1, &framebuffer);
  std::vector<RecordingLogger::Call> calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message, "FBO: incomplete missing attachment");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(calls[0].line, 8);
}

TEST_F(RenderizerGLTest, DebugMessagesReachStandardErrorInADebugContext) {
  // Has to come before open(), because the kind of context is fixed when the window is made.
  set_gl_debug_context(true);
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(renderer->get_capabilities().debug_output);
  testing::internal::CaptureStderr();
  // A length of -1 tells GL that the text ends at its null character. The capture starts after
  // opening, so messages from start-up are not in it.
  gl::glDebugMessageInsertARB(GL_DEBUG_SOURCE_APPLICATION_ARB, GL_DEBUG_TYPE_OTHER_ARB, 1,
                              GL_DEBUG_SEVERITY_LOW_ARB, -1, "a message from the test");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::HasSubstr("a message from the test\n"));
}

TEST_F(RenderizerGLTest, DisplayModesAreListedOnce) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  // The result tells whether the mode changed: repeating the same mode gives false, going back to
  // an earlier one gives true. Switching to 1024 x 768 twice must still leave one entry in the
  // list.
  EXPECT_TRUE(renderer->set_display_mode(1024, 768, 32, false));
  EXPECT_FALSE(renderer->set_display_mode(1024, 768, 32, false));
  EXPECT_TRUE(renderer->set_display_mode(800, 600, 32, false));
  EXPECT_TRUE(renderer->set_display_mode(1024, 768, 32, false));
  // Too small to list, applied all the same.
  EXPECT_TRUE(renderer->set_display_mode(320, 200, 32, false));
  EXPECT_EQ(renderer->display_mode.width, 320u);

  const std::vector<VideoMode>& modes = renderer->get_video_modes();
  auto count = [&](uint32_t w, uint32_t h) {
    return std::count_if(modes.begin(), modes.end(), [&](const VideoMode& m) {
      // Listed modes are marked as full-screen even though the calls above passed false, so the
      // comparison asks for 1.
      return m.width == w && m.height == h && m.bits_per_pixel == 32 && m.fullscreen == 1;
    });
  };
  EXPECT_EQ(count(1024, 768), 1);
  EXPECT_EQ(count(800, 600), 1);
  EXPECT_EQ(count(320, 200), 0);
  EXPECT_TRUE(std::is_sorted(modes.begin(), modes.end(), video_mode_less));

  // Zero sizes with the present full-screen state leave the mode as it is, so the call returns
  // false and the width stays 320.
  EXPECT_FALSE(renderer->set_display_mode(0, 0, 0, renderer->display_mode.fullscreen != 0));
  EXPECT_EQ(renderer->current_mode.width, 320u);
  EXPECT_EQ(renderer->requested_mode.width, 320u);
  ASSERT_EQ(renderer->get_viewports().size(), 1u);
  EXPECT_EQ(renderer->get_viewports()[0].width, 320);
}

TEST_F(RenderizerGLThreadsTest, StaticBufferMadeOnAnotherThreadIsUploadedByTheFrameStep) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  CountedPtr<VertexBuffer> made;
  std::thread maker([&] {
    CountedPtr<VertexBuffer> vb = renderer->create_vertex_buffer();
    // Off the renderer's thread the buffer gets no GL name. It is valid all the same and holds the
    // vertices in a client copy until a frame step uploads them.
    EXPECT_TRUE(vb->init(StreamInfo(1, 3, 0), kRedTriangle, 0));
    made = std::move(vb);
  });
  maker.join();
  ASSERT_TRUE(made);
  auto* vb = static_cast<VertexBufferGL*>(made.get());
  EXPECT_TRUE(vb->is_valid());
  EXPECT_EQ(vb->get_name(), 0u);
  ASSERT_TRUE(vb->has_client_copy());

  StateCacheGL* cache = renderer->get_state_cache();
  cache->set_vertex_buffer(vb, 0, 0);
  cache->set_draw_range(0, 0, 3, 0, 0);
  // No buffer is bound, so GL fetches the vertices from the client copy. Drawing therefore already
  // works before the upload, and that memory must stay alive until then.
  EXPECT_EQ(GlTestWindow::get_integer(GL_ARRAY_BUFFER_BINDING), 0);
  ASSERT_TRUE(renderer->can_render_primitives(true));
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(pixel_at(32, 32).r, 255);

  // The frame step runs on the thread with the context, creates the GL buffer and releases the
  // client copy.
  renderer->end_frame();
  ASSERT_NE(vb->get_name(), 0u);
  EXPECT_TRUE(gl::glIsBufferARB(vb->get_name()));
  EXPECT_FALSE(vb->has_client_copy());
}

TEST_F(RenderizerGLThreadsTest, NamedBufferReleasedOnAnotherThreadIsDeletedAtTheNextFrame) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  for (const char* module : {"VertexBufferGL", "IndexBufferGL"}) {
    SCOPED_TRACE(module);
    CountedPtr<IManagedObject> held;
    GLuint name = 0;
    GLuint vertex_array = 0;
    if (std::string(module) == "VertexBufferGL") {
      CountedPtr<VertexBuffer> vb = renderer->create_vertex_buffer();
      ASSERT_TRUE(vb->init(StreamInfo(1, 4, 0), nullptr, 0));
      name = static_cast<VertexBufferGL*>(vb.get())->get_name();
      // A bind records a vertex array object, which goes with the buffer.
      StateCacheGL* cache = renderer->get_state_cache();
      cache->set_vertex_buffer(static_cast<VertexBufferGL*>(vb.get()), 0, 0);
      cache->set_draw_range(0, 0, 4, 0, 0);
      vertex_array = static_cast<GLuint>(GlTestWindow::get_integer(GL_VERTEX_ARRAY_BINDING));
      // Takes the buffer and its vertex array out of use first, so that the reference in held is
      // the last one and neither object is still bound when it goes.
      cache->set_vertex_buffer(nullptr, 0, 0);
      cache->bind_vertex_array(0);
      held = CountedPtr<IManagedObject>(vb.get());
    } else {
      CountedPtr<IndexBuffer> ib = renderer->create_index_buffer();
      IndexBufferDesc desc;
      desc.index_count = 6;
      ASSERT_TRUE(ib->init(desc, nullptr));
      name = static_cast<IndexBufferGL*>(ib.get())->get_name();
      held = CountedPtr<IManagedObject>(ib.get());
    }
    ASSERT_NE(name, 0u);
    logger.take();
    testing::internal::CaptureStderr();
    // The reference is moved into the thread's function, so the count reaches zero on that thread.
    // A copy left here would keep the buffer alive and nothing would be released.
    std::thread releaser([held = std::move(held)]() mutable { held.reset(); });
    releaser.join();
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<RecordingLogger::Call> calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, "Trying to destroy a buffer from another thread");
    EXPECT_EQ(calls[0].module, module);
    EXPECT_EQ(calls[0].level, Logger::WARNING);
    EXPECT_FALSE(err.empty());
    // The release only queues the deletion: both GL names stay valid until the frame ends on the
    // renderer's thread.
    EXPECT_TRUE(gl::glIsBufferARB(name));

    if (vertex_array != 0) {
      EXPECT_TRUE(gl::glIsVertexArray(vertex_array));
    }

    renderer->end_frame();
    EXPECT_FALSE(gl::glIsBufferARB(name));
    if (vertex_array != 0) {
      EXPECT_FALSE(gl::glIsVertexArray(vertex_array));
    }
  }
}

TEST_F(RenderizerGLThreadsTest, JobQueuedByAJobRunsAtTheNextFrameStep) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  int first_runs = 0;
  int second_runs = 0;
  std::thread queuer([&] {
    renderer->queue_deferred_job([&] {
      ++first_runs;
      renderer->queue_deferred_job([&] { ++second_runs; });
      // A flush from inside a job runs no jobs.
      renderer->flush_deferred_work();
    });
  });
  queuer.join();
  renderer->frame_step();
  // Jobs added while the queue is running wait for the next step: the counts are 1 and 0 after the
  // first step, 1 and 1 after the second. A job that queues itself again thus cannot hold up a
  // frame for ever.
  EXPECT_EQ(first_runs, 1);
  EXPECT_EQ(second_runs, 0);
  renderer->frame_step();
  EXPECT_EQ(first_runs, 1);
  EXPECT_EQ(second_runs, 1);
}
