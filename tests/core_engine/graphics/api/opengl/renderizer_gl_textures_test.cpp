/*
 * Checks how the OpenGL renderizer stores, updates, reads back and frees textures, by running it
 * in a 64 × 64 test window and asking GL itself what it holds. A test builds a CPU-side texture
 * with make_texture and pattern, hands it to the renderer for an id, then goes from that id to the
 * GL record and its names. Pixels come back through glGetTexImage, through download_texture or
 * from a quad drawn into the back buffer. The fixture owns the settings, clock, timer and log, and
 * open() has to succeed before GL or the renderer is used. Tests that open a second renderer first
 * destroy the instance and window of the previous round.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/texture_gl.h"
#include "core_engine/graphics/readers/image.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/platform/mutex.h"
#include "tests/support/dds_test_block.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

class QuietGlobalVars : public GlobalVars {
 public:
  // Reports success without writing anything, so settings changed by a test stay in memory.
  bool save(const std::string&) override { return true; }
};

using Bytes = std::vector<uint8_t>;

// Returns a block from malloc that belongs to the caller until it is handed on. An empty input
// still asks for one byte, because malloc(0) may return null and a null pointer would look like
// missing data.
uint8_t* malloc_copy(const Bytes& bytes) {
  auto* memory = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(memory, bytes.data(), bytes.size());
  return memory;
}

// A texture of `frames` frames of the given pixels (frame i's bytes + i).
CSPTexture make_texture(uint32_t width, uint32_t height, uint32_t format, const Bytes& pixels,
                        bool persistent = false, uint32_t frames = 1) {
  CSPTexture texture = CSPTexture::adopt(new Texture());
  for (uint32_t f = 0; f < frames; ++f) {
    // Each frame gets its own copy and its own heap block, so no two frames share memory. The
    // addition wraps at 256: in frame 2 a byte of 255 becomes 1.
    Bytes frame = pixels;
    for (uint8_t& b : frame) b = static_cast<uint8_t>(b + f);
    texture->set_frame_data(format, 1, malloc_copy(frame), static_cast<uint32_t>(frame.size()),
                            true, f);
  }
  texture->set_size(width, height, 1);
  texture->set_persistent(persistent);
  return texture;
}

// Byte i is i * 7 + seed modulo 256, so byte 37 with seed 0 is 259 - 256 = 3. Because 7 is odd,
// 256 bytes in a row are all different, which exposes shifted or swapped data. Adding a number to
// the seed adds it to each byte, just as make_texture does for later frames.
Bytes pattern(size_t size, uint8_t seed = 0) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

// Adds stored levels below level 0 down to 1 × 1.
void add_levels(Texture& texture, uint32_t bytes_per_pixel, uint32_t count) {
  uint32_t w = texture.get_width();
  uint32_t h = texture.get_height();
  for (uint32_t level = 0; level < count; ++level) {
    // Each side halves on its own and stops at 1, as GL expects of a mipmap chain. A 256 × 1024
    // texture reaches 1 × 4 at the eighth step and 1 × 1 at the tenth.
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    Bytes bytes =
        pattern(static_cast<size_t>(w) * h * bytes_per_pixel, static_cast<uint8_t>(level));
    // Stored levels count from 0 for the first one below the full image, so GL level n is stored
    // level n - 1. The full image itself is reached with -1, as in frame_bytes.
    texture.set_mip_level(level, malloc_copy(bytes), static_cast<uint32_t>(bytes.size()), true);
  }
  texture.set_mipmaps_mode(MIPMAPS_STORED);
}

// Asks about the texture currently bound to the target, so the caller must bind the right one
// first. The value stays 0 if GL rejects the query.
GLint level_parameter(GLenum target, GLint level, GLenum name) {
  GLint value = 0;
  glGetTexLevelParameteriv(target, level, name, &value);
  return value;
}

GLint texture_parameter(GLenum target, GLenum name) {
  GLint value = 0;
  glGetTexParameteriv(target, name, &value);
  return value;
}

// Reads level 0 into a buffer of the given size. The caller must pass at least width × height ×
// bytes per texel of the layout, since GL writes that much without knowing the buffer's length.
// The texture stays bound afterwards, and callers use that for texture_parameter.
Bytes read_texture(GLuint name, GLenum target, GLenum layout, size_t size) {
  Bytes out(size);
  glBindTexture(target, name);
  // The default pack alignment of 4 would pad rows whose length is not a multiple of four bytes; 1
  // keeps them tightly packed.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(target, 0, layout, GL_UNSIGNED_BYTE, out.data());
  return out;
}

// Copies the full-size image out of a texture. It gives an empty vector when the texture holds no
// pixels, so a comparison fails cleanly instead of reading through null.
Bytes frame_bytes(const Texture& texture) {
  const uint8_t* data = texture.get_mip_data(-1);
  return data ? Bytes(data, data + texture.get_mip_size(-1)) : Bytes();
}

// Counts from the lower left corner, as GL does, so in the 64 × 64 window y = 63 is the top row.
// It reads the back buffer, where the quad has just been drawn and not yet swapped.
GlTestWindow::Pixel pixel_at(int x, int y) {
  unsigned char p[4] = {};
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

// The bound texture over the whole viewport, texel row 0 at the top.
void draw_textured_quad() {
  // With both matrices at identity the vertices are already clip coordinates, and -1 to 1 spans
  // the viewport.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  // GL_REPLACE takes the texel as it is, so what pixel_at reads is the texture's own colour,
  // without tint or lighting.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  // Texture coordinate t = 0 addresses the first row uploaded, so the lower corners get t = 1 and
  // the upper ones t = 0. Swapping them would turn the picture upside down.
  glTexCoord2f(0, 1);
  glVertex2f(-1, -1);
  glTexCoord2f(1, 1);
  glVertex2f(1, -1);
  glTexCoord2f(1, 0);
  glVertex2f(1, 1);
  glTexCoord2f(0, 0);
  glVertex2f(-1, 1);
  glEnd();
}

// Allows a difference of one step per channel for rounding on the way through the frame buffer.
// Alpha is not compared.
void expect_near(const GlTestWindow::Pixel& p, int r, int g, int b) {
  EXPECT_NEAR(p.r, r, 1);
  EXPECT_NEAR(p.g, g, 1);
  EXPECT_NEAR(p.b, b, 1);
}

// A texture loader that keeps its calls.
class RecordingTextureLoader : public Engine3D::ITextureLoader {
 public:
  // Notes the request and returns 0 without loading anything, so a test can count how often the
  // renderer asked and with which priority.
  uint32_t get_texture(int32_t resource_id, int32_t priority) override {
    calls.emplace_back(resource_id, priority);
    return 0;
  }
  void release_texture(int32_t) override {}
  uint32_t register_texture(const CSPTexture&) override { return 0; }
  void unregister_texture(uint32_t) override {}
  bool is_really_loaded(uint32_t) override { return false; }
  bool set_texture_persistent(uint32_t, bool) override { return false; }
  void unload_unused_textures() override {}

  std::vector<std::pair<int32_t, int32_t>> calls;
};

// Gives each test fresh settings and a registered OpenGL back end, but leaves the opening of the
// renderer to open(), so a test can change settings or capabilities beforehand.
class RenderizerTexturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vars = std::make_unique<QuietGlobalVars>();
    vars->set_int_var("vg_reset_options", 0);
    vars->set_int_var("vg_max_current_shader_model", 4);
    vars->set_int_var("vg_texture_lod", 0);
    register_opengl_back_end();
  }
  void TearDown() override {
    // The instance may already be gone, because some tests destroy it themselves. The worker stops
    // before the renderer it works for is destroyed, the renderer goes before the window that
    // carries its GL context, and the settings go last.
    if (Renderizer* r = Renderizer::get_instance()) r->stop_worker();
    RenderizerGL::destroy_instance();
    // The override is static and would otherwise carry over into the next test.
    RenderizerGL::set_capabilities_override({});
    destroy_window();
    vars.reset();
  }

  // Creates the renderer and opens its 64 × 64 display. It returns null if the back end is of
  // another type or the display does not open, so callers must assert on the result before using
  // it.
  RenderizerGL* open() {
    Renderizer* made = Renderizer::create_renderer("opengl", 0, nullptr);
    auto* renderer = dynamic_cast<RenderizerGL*>(made);
    if (renderer == nullptr || !renderer->open_display(64, 64, 32, false, false)) return nullptr;
    // Start-up messages are dropped here, so that logged() judges only what the test itself
    // caused.
    logger.take();
    return renderer;
  }
  // Searches the messages taken from the logger for a piece of text. Taking them uses them up,
  // including those after the match, so two texts from the same step cannot be looked for in two
  // calls.
  bool logged(const std::string& text) {
    for (const RecordingLogger::Call& call : logger.take()) {
      if (call.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Members are built in this order, so the manual clock exists before the timer is made, and it
  // is destroyed after the timer.
  ManualClock clock;
  CentralTimer timer{""};
  RecordingLogger logger;
  std::unique_ptr<QuietGlobalVars> vars;
};

// A suite of its own for the tests in which a second thread takes part, with the same set-up.
class RenderizerTexturesThreadsTest : public RenderizerTexturesTest {};

}  // namespace

TEST_F(RenderizerTexturesTest, UploadReadsBackThroughGlAndDownload) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  const Bytes pixels = pattern(4 * 4 * 4);
  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent" : "keeps pixels");
    CSPTexture texture = make_texture(4, 4, TF_RGBA, pixels, persistent);
    // Wrap value 1 should come out as clamping and 0 as repeating. The R direction has no setting
    // here and is expected to follow S.
    texture->set_wrap_s(1);
    texture->set_wrap_t(0);
    const uint32_t id = renderer->add_texture(texture);
    ASSERT_NE(id, 0u);
    TextureGL* record = renderer->get_texture_gl(id);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->get_name_count(), 1);
    const GLuint name = record->get_names()[0];
    EXPECT_EQ(read_texture(name, GL_TEXTURE_2D, GL_RGBA, pixels.size()), pixels);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_REPEAT);
    // A persistent texture gave its pixels up to GL.
    EXPECT_EQ(texture->get_mip_data(-1) == nullptr, persistent);
    // In the persistent round the source texture has no pixels left, so a correct download can
    // only have come from GL.
    CSPTexture down = renderer->download_texture(id);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->get_width(), 4u);
    EXPECT_EQ(down->get_format(), static_cast<uint32_t>(TF_RGBA));
    EXPECT_EQ(frame_bytes(*down), pixels);
  }
  // GL keeps an error flag until someone reads it, so one check at the end also catches an unread
  // error from an earlier call.
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderizerTexturesTest, FormatsTranslateToWhatGlHolds) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);

  // Luminance without alpha.
  const uint32_t luminance = renderer->add_texture(make_texture(4, 4, TF_LUMINANCE, pattern(16)));
  ASSERT_NE(luminance, 0u);
  glBindTexture(GL_TEXTURE_2D, renderer->get_texture_gl(luminance)->get_names()[0]);
  EXPECT_EQ(level_parameter(GL_TEXTURE_2D, 0, GL_TEXTURE_LUMINANCE_SIZE), 8);
  EXPECT_EQ(level_parameter(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE), 0);
  // An alpha-only texture can be added, but downloading it gives an empty pointer.
  EXPECT_FALSE(renderer->download_texture(
      renderer->add_texture(make_texture(4, 4, TF_ALPHA, pattern(16), true))));

  // Blue, green, red, alpha bytes read back as the same colours.
  const Bytes bgra = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 10, 20, 30, 40};
  const uint32_t id = renderer->add_texture(make_texture(2, 2, TF_BGRA, bgra, true));
  ASSERT_NE(id, 0u);
  const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 30, 20, 10, 40};
  EXPECT_EQ(read_texture(renderer->get_texture_gl(id)->get_names()[0], GL_TEXTURE_2D, GL_RGBA, 16),
            rgba);
  EXPECT_EQ(frame_bytes(*renderer->download_texture(id)), rgba);

  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderizerTexturesTest, DxtCubeMapFacesReadBackTheirOwnColours) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  // 16 × 16 DXT1 with five levels, as image tools write it: every level in
  // whole 8-byte blocks, each face a solid colour (both end points alike).
  struct Face {
    uint16_t rgb565;
    uint8_t r, g, b;
  };
  const Face faces[6] = {{0xF800, 255, 0, 0},   {0x07E0, 0, 255, 0},   {0x001F, 0, 0, 255},
                         {0xFFE0, 255, 255, 0}, {0x07FF, 0, 255, 255}, {0xF81F, 255, 0, 255}};
  Bytes dds = DdsTestImage::dxt(1, 16, 16, 5, true).bytes();
  // After the 128-byte DDS header come six equal faces. Levels of 16, 8, 4, 2 and 1 texels take 16
  // + 4 + 1 + 1 + 1 = 23 blocks, and 23 × 8 = 184 bytes. A loader that counted less than a whole
  // block for the two smallest levels would start the later faces too early and show a neighbour's
  // colour.
  const size_t face_bytes = (dds.size() - 128) / 6;
  ASSERT_EQ(face_bytes, 184u);
  for (size_t at = 128; at < dds.size(); at += 8) {
    // The offset picks the face: 128 to 311 belong to face 0, and 312 gives (312 - 128) / 184 = 1.
    const Face& face = faces[(at - 128) / face_bytes];
    // A DXT1 block is two little-endian RGB565 end points followed by 4 bytes of texel indices.
    // Zero indices select the first end point for all 16 texels; this matters because with equal
    // end points index 3 would mean black.
    const uint8_t block[8] = {static_cast<uint8_t>(face.rgb565),
                              static_cast<uint8_t>(face.rgb565 >> 8),
                              static_cast<uint8_t>(face.rgb565),
                              static_cast<uint8_t>(face.rgb565 >> 8),
                              0,
                              0,
                              0,
                              0};
    std::memcpy(dds.data() + at, block, 8);
  }
  CSPTexture cube = CSPTexture::adopt(new Texture());
  cube->set_size(16, 16);
  // Frame 0 first gets its format without any pixels; set_frame then supplies the complete DDS
  // image, header included.
  cube->set_frame_data(TF_DXT1, 1, nullptr, 0, true, 0);
  cube->set_mipmaps_mode(MIPMAPS_STORED);
  ASSERT_TRUE(cube->set_frame(malloc_copy(dds), static_cast<uint32_t>(dds.size()), 0, 0, true));
  const uint32_t id = renderer->add_texture(cube);
  ASSERT_NE(id, 0u);
  TextureGL* record = renderer->get_texture_gl(id);
  EXPECT_EQ(record->target, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP));
  glBindTexture(GL_TEXTURE_CUBE_MAP, record->get_names()[0]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (GLint level = 0; level < 2; ++level) {
    const GLint side = 16 >> level;
    for (GLenum f = 0; f < 6; ++f) {
      SCOPED_TRACE("face " + std::to_string(f) + " level " + std::to_string(level));
      // The six face targets are consecutive in GL, in the order +X, -X, +Y, -Y, +Z, -Z, which is
      // also the order of faces in a DDS file.
      const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + f;
      ASSERT_EQ(level_parameter(target, level, GL_TEXTURE_WIDTH), side);
      Bytes pixels(static_cast<size_t>(side * side) * 3);
      glGetTexImage(target, level, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
      Bytes expected;
      for (GLint i = 0; i < side * side; ++i) {
        expected.insert(expected.end(), {faces[f].r, faces[f].g, faces[f].b});
      }
      EXPECT_EQ(pixels, expected);
    }
  }
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderizerTexturesTest, TexturedQuadShowsEachColourAndTheErrorTexture) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  // Row 0: red, green; row 1: blue, white. Nearest filtering.
  CSPTexture quad = make_texture(
      2, 2, TF_RGBA, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
  quad->set_filter_mode(0);
  const uint32_t id = renderer->add_texture(quad);
  ASSERT_NE(id, 0u);
  renderer->bind_texture_by_id(id, 0);
  EXPECT_TRUE(renderer->get_texture_gl(id)->in_use);
  draw_textured_quad();
  // Each texel covers 32 × 32 pixels, and the samples sit in the middle of these squares. Since y
  // counts upwards, (16, 48) is the upper left texel, red.
  expect_near(pixel_at(16, 48), 255, 0, 0);
  expect_near(pixel_at(48, 48), 0, 255, 0);
  expect_near(pixel_at(16, 16), 0, 0, 255);
  expect_near(pixel_at(48, 16), 255, 255, 255);

  // The error texture, registered first by open_display.
  EXPECT_EQ(renderer->get_error_texture_id(), 0u);
  ASSERT_NE(renderer->get_texture_gl(0), nullptr);
  EXPECT_EQ(renderer->get_texture_gl(0)->description->get_priority(), 6u);
  EXPECT_NE(renderer->get_default_texture_id(), 0u);
  EXPECT_NE(renderer->get_random_texture_id(), 0u);
  // The three built-in textures, the quad, the main frame buffer's colour
  // texture and the colour-correction cube.
  EXPECT_EQ(renderer->get_texture_count(), 6u);
  renderer->bind_texture_by_id(0, 0);
  draw_textured_quad();
  // Opposite corners differ in colour, so the check covers the orientation as well as the content.
  expect_near(pixel_at(0, 63), 166, 0, 0);
  expect_near(pixel_at(63, 0), 0, 0, 166);
}

TEST_F(RenderizerTexturesTest, FirstLevelFollowsLodScaleAndTheLargerSide) {
  // Set before open(), so the renderer starts with the lowered size limit.
  RenderizerGL::set_capabilities_override([](CapabilitiesGL& c) { c.max_texture_size = 256; });
  struct Case {
    const char* what;
    int lod;
    uint32_t width, height;
    GLint level0_width, level0_height, max_level;
  } cases[] = {
      {"square, LOD scale 1", 1, 1024, 1024, 256, 256, 8},
      {"tall, LOD scale 0", 0, 256, 1024, 64, 256, 8},
  };
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The setting changes between uploads on the same renderer, so it has to be read for each
    // texture and not just at start-up.
    vars->set_int_var("vg_texture_lod", c.lod);
    CSPTexture texture = make_texture(c.width, c.height, TF_RGBA,
                                      pattern(static_cast<size_t>(c.width) * c.height * 4), true);
    add_levels(*texture, 4, 10);
    const uint32_t id = renderer->add_texture(texture);
    ASSERT_NE(id, 0u);
    glBindTexture(GL_TEXTURE_2D, renderer->get_texture_gl(id)->get_names()[0]);
    EXPECT_EQ(level_parameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), c.level0_width);
    EXPECT_EQ(level_parameter(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), c.level0_height);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), c.max_level);
    EXPECT_TRUE(renderer->get_texture_gl(id)->upload_ok);
  }
}

TEST_F(RenderizerTexturesTest, SmallCompressedLevelsAreSkippedAndUncompressRunsOnce) {
  for (int uncompress : {0, 1}) {
    SCOPED_TRACE(uncompress);
    // Set before open(), because each round starts a new renderer with its own value.
    vars->set_int_var("vg_gl_uncompress_textures", uncompress);
    RenderizerGL* renderer = open();
    ASSERT_NE(renderer, nullptr);
    // 4 × 4, 2 × 2 and 1 × 1 DXT1 blocks of 8 bytes each.
    CSPTexture dxt = make_texture(4, 4, TF_DXT1, pattern(8), true);
    for (uint32_t level = 0; level < 2; ++level) {
      dxt->set_mip_level(level, malloc_copy(pattern(8, 3)), 8, true);
    }
    dxt->set_mipmaps_mode(MIPMAPS_STORED);
    const uint32_t id = renderer->add_texture(dxt);
    ASSERT_NE(id, 0u);
    TextureGL* record = renderer->get_texture_gl(id);
    glBindTexture(GL_TEXTURE_2D, record->get_names()[0]);
    EXPECT_EQ(level_parameter(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED), uncompress ? 0 : 1);
    // The 2 × 2 and 1 × 1 levels were supplied but must not count, so level 0 is the last one GL
    // may sample. Without this limit GL would treat the texture as incomplete under a mipmap
    // filter.
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 0);
    EXPECT_EQ(record->description->get_format(),
              static_cast<uint32_t>(uncompress ? TF_RGB : TF_DXT1));
    EXPECT_TRUE(record->is_ready());
    // The next round opens a new display, so the renderer and then its window have to go first.
    RenderizerGL::destroy_instance();
    destroy_window();
  }
}

TEST_F(RenderizerTexturesTest, ReservedIdsTurnLiveAndUpdatesKeepTheId) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  // Reserves an id before there are any pixels. Until set_texture fills it, the record is a
  // placeholder and counts as pending.
  const uint32_t id = renderer->new_texture_id();
  EXPECT_TRUE(renderer->get_texture_gl(id)->placeholder);
  EXPECT_TRUE(renderer->is_texture_pending(id));

  ASSERT_TRUE(renderer->set_texture(id, make_texture(4, 4, TF_RGBA, pattern(64))));
  EXPECT_FALSE(renderer->is_texture_pending(id));
  const GLuint first = renderer->get_texture_gl(id)->get_names()[0];

  ASSERT_TRUE(renderer->set_texture(id, make_texture(4, 4, TF_RGBA, pattern(64, 9))));
  // With size and format unchanged, the pixels are replaced inside the same GL texture.
  EXPECT_EQ(renderer->get_texture_gl(id)->get_names()[0], first);
  EXPECT_EQ(read_texture(first, GL_TEXTURE_2D, GL_RGBA, 64), pattern(64, 9));

  ASSERT_TRUE(renderer->set_texture(id, make_texture(8, 8, TF_RGBA, pattern(256))));
  const GLuint second = renderer->get_texture_gl(id)->get_names()[0];
  // A new size replaces the GL texture and frees the old one. The id stays valid, but a GL name
  // fetched earlier does not, so names must be fetched again after set_texture.
  EXPECT_NE(second, first);
  EXPECT_FALSE(glIsTexture(first));
  EXPECT_EQ(renderer->get_texture(id)->get_width(), 8u);

  renderer->unload_texture(id);
  // Unloading frees the GL texture but keeps the id, which goes back to the reserved state it had
  // at the start.
  EXPECT_TRUE(renderer->get_texture_gl(id)->placeholder);
  EXPECT_FALSE(glIsTexture(second));
  EXPECT_TRUE(renderer->is_texture_pending(id));
}

TEST_F(RenderizerTexturesTest, StaleIdsAndShortFramesAreRefused) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  const uint32_t released = renderer->add_texture(make_texture(4, 4, TF_RGBA, pattern(64)));
  renderer->delete_texture(released);
  EXPECT_FALSE(renderer->get_texture_handle(released));
  EXPECT_TRUE(logged("Request for unexisting ID "));
  EXPECT_FALSE(renderer->get_texture(released));
  EXPECT_FALSE(renderer->set_texture(released, make_texture(4, 4, TF_RGBA, pattern(64))));

  // A frame of another size, cut short: GL must not read past it.
  const uint32_t id = renderer->add_texture(make_texture(4, 4, TF_RGBA, pattern(64)));
  ASSERT_NE(id, 0u);
  // 64 × 64 × 4 = 16384 bytes are needed and only 100 are given, so the size must be checked
  // before GL gets the pointer.
  EXPECT_FALSE(renderer->set_texture(id, make_texture(64, 64, TF_RGBA, pattern(100))));
  EXPECT_TRUE(logged("needs 16384"));
  TextureGL* record = renderer->get_texture_gl(id);
  TextureGL* error_record = renderer->get_texture_gl(0);
  ASSERT_NE(record, nullptr);
  // After the refusal the record does not keep its old 4 × 4 image; it borrows the names and the
  // description of the error texture. Borrowed names must not be deleted along with the record, or
  // other users of the error texture would lose it.
  EXPECT_EQ(record->get_names(), error_record->get_names());
  EXPECT_EQ(record->description.get(), error_record->description.get());
  // Releasing it leaves the error texture's names alone.
  renderer->delete_texture(id);
  EXPECT_TRUE(glIsTexture(error_record->get_names()[0]));
}

TEST_F(RenderizerTexturesTest, HandlesAskTheLoaderAndMakeVolumes) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  RecordingTextureLoader loader;
  renderer->set_texture_loader(&loader);
  const uint32_t id = renderer->new_texture_id();
  CSPTextureHandle handle = renderer->get_texture_handle(id);
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->get_texture_id(), id);
  // Without a resource id there is nothing to ask the loader for.
  EXPECT_TRUE(loader.calls.empty());
  handle->set_texture_resource_id(17);
  handle.reset();
  // Looking the handle up again is what triggers the request, now that it has a resource id and is
  // not loaded yet.
  handle = renderer->get_texture_handle(id);
  ASSERT_EQ(loader.calls.size(), 1u);
  EXPECT_EQ(loader.calls[0], std::make_pair(17, -10));
  handle->set_state(TextureHandle::LOADED);
  // Once the state is LOADED, another lookup must not ask again.
  renderer->get_texture_handle(id);
  EXPECT_EQ(loader.calls.size(), 1u);
  // The loader is a local variable and the renderer lives until TearDown, so it must let go of the
  // pointer first.
  renderer->set_texture_loader(nullptr);

  CSPTextureHandle volume = renderer->new_texture_record();
  ASSERT_TRUE(volume);
  ASSERT_TRUE(volume->create_volume(4, 4, 4));
  EXPECT_EQ(volume->get_state(), TextureHandle::RENDERER_OWNED);
  EXPECT_EQ(volume->get_texture_resource_id(), -1);
  EXPECT_TRUE(volume->is_ready());
  TextureGL* record = renderer->get_texture_gl(volume->get_texture_id());
  // The handle and the record in the renderer's table are the same object, not two views of it.
  ASSERT_EQ(record, volume.get());
  EXPECT_EQ(record->target, static_cast<GLenum>(GL_TEXTURE_3D));
  glBindTexture(GL_TEXTURE_3D, record->get_names()[0]);
  EXPECT_EQ(level_parameter(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH), 4);
  // The volume takes 4 × 4 × 4 texels of 4 bytes, 256 in all. The temporary vector lives until the
  // call returns.
  EXPECT_TRUE(volume->update_volume(pattern(4 * 4 * 4 * 4).data()));
  EXPECT_EQ(renderer->check_gl_error(__FILE__, __LINE__), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderizerTexturesTest, AnimatedRecordsMoveOnAfterTheFrameDuration) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  CSPTexture frames = make_texture(2, 2, TF_RGBA, pattern(16), false, 3);
  frames->set_frame_duration(100);
  const uint32_t id = renderer->add_texture(frames);
  ASSERT_NE(id, 0u);
  TextureGL* record = renderer->get_texture_gl(id);
  ASSERT_EQ(record->get_name_count(), 3);
  const std::vector<GLuint> names = record->get_names();
  EXPECT_EQ(read_texture(names[2], GL_TEXTURE_2D, GL_RGBA, 16), pattern(16, 2));

  renderer->set_animated_textures(true);
  // Index -1 asks for the current frame of the animation, and the first request starts at frame 0.
  EXPECT_EQ(record->get_name(-1), names[0]);
  clock.advance_milliseconds(100);
  timer.update();
  // Exactly 100 ms is not enough: the frame changes only when more than its duration has passed,
  // here at 101 ms.
  EXPECT_EQ(record->get_name(-1), names[0]);
  clock.advance_milliseconds(1);
  timer.update();
  EXPECT_EQ(record->get_name(-1), names[1]);
  // Asking twice at the same time must not advance twice, as a texture may be bound several times
  // within a frame.
  EXPECT_EQ(record->get_name(-1), names[1]);

  renderer->set_animated_textures(false);
  clock.advance_milliseconds(500);
  timer.update();
  // With animation off the current frame stays where it was instead of jumping back to 0. An
  // explicit index still reaches any frame.
  EXPECT_EQ(record->get_name(-1), names[1]);
  EXPECT_EQ(record->get_name(2), names[2]);
}

TEST_F(RenderizerTexturesTest, DynamicTexturesTakeBgraPixels) {
  for (bool npot : {true, false}) {
    SCOPED_TRACE(npot ? "non-power-of-two" : "rectangle");
    RenderizerGL::set_capabilities_override(
        [npot](CapabilitiesGL& c) { c.texture_non_power_of_two = npot; });
    RenderizerGL* renderer = open();
    ASSERT_NE(renderer, nullptr);
    const uint32_t id = renderer->create_dynamic_texture(256, 256, false);
    ASSERT_NE(id, 0u);
    TextureGL* record = renderer->get_texture_gl(id);
    const GLenum target = npot ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
    ASSERT_EQ(record->target, target);
    const size_t size = 256 * 256 * 4;
    // A new dynamic texture starts out with all bytes zero.
    EXPECT_EQ(read_texture(record->get_names()[0], target, GL_BGRA, size), Bytes(size, 0));
    const Bytes pixels = pattern(size);
    renderer->update_dynamic_texture(id, pixels.data());
    EXPECT_EQ(read_texture(record->get_names()[0], target, GL_BGRA, size), pixels);
    EXPECT_EQ(record->has_texture_matrix(), !npot);
    if (!npot) {
      // Rectangle textures are addressed in texels, not from 0 to 1. Elements 0 and 5 scale x and
      // y, so a coordinate of 0.5 becomes 128.
      EXPECT_EQ(record->get_texture_matrix()[0], 256.0f);
      EXPECT_EQ(record->get_texture_matrix()[5], 256.0f);
    }
    // A source smaller than the level is refused.
    EXPECT_FALSE(renderer->update_render_texture(id, make_texture(4, 4, TF_BGRA, pattern(64))));
    EXPECT_TRUE(
        renderer->update_render_texture(id, make_texture(256, 256, TF_BGRA, pattern(size, 5))));
    EXPECT_EQ(read_texture(record->get_names()[0], target, GL_BGRA, size), pattern(size, 5));
    const GLuint name = record->get_names()[0];
    renderer->delete_dynamic_texture(id);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(renderer->get_texture_gl(id), nullptr);
    RenderizerGL::destroy_instance();
    destroy_window();
  }
}

TEST_F(RenderizerTexturesTest, LastFrameCaptureHoldsTheClearedColourUntilTheFrameStep) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  EXPECT_TRUE(renderer->supports_video());
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  renderer->capture_last_frame_texture();
  CSPTextureHandle captured = renderer->get_last_frame_texture();
  ASSERT_TRUE(captured);
  const uint32_t id = captured->get_texture_id();
  CSPTexture pixels = renderer->download_texture(id);
  ASSERT_TRUE(pixels);
  ASSERT_EQ(pixels->get_width(), 64u);
  const Bytes read = frame_bytes(*pixels);
  ASSERT_EQ(read.size(), 64u * 64u * 4u);
  // The first and last texels are opposite corners, so a capture covering only part of the window
  // would show up.
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 4), (Bytes{0, 255, 0, 255}));
  EXPECT_EQ(Bytes(read.end() - 4, read.end()), (Bytes{0, 255, 0, 255}));

  renderer->release_last_frame_texture();
  EXPECT_FALSE(renderer->get_last_frame_texture());
  // Release takes the handle away at once, but the record stays in the table until end_frame. It
  // leaves the table then even though `captured` still holds a reference.
  EXPECT_NE(renderer->get_texture_gl(id), nullptr);
  renderer->end_frame();
  EXPECT_EQ(renderer->get_texture_gl(id), nullptr);
}

TEST_F(RenderizerTexturesTest, ShutdownReleasesEveryTexture) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  const uint32_t id = renderer->add_texture(make_texture(4, 4, TF_RGBA, pattern(64)));
  // The name is read first, because after shutdown no record is left to ask.
  const GLuint name = renderer->get_texture_gl(id)->get_names()[0];
  ASSERT_TRUE(renderer->shutdown());
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(renderer->get_texture_count(), 0u);
}

TEST_F(RenderizerTexturesThreadsTest, ImageJobIsPendingUntilTheFrameStepThatCompletesIt) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  // 2 × 2 blue PNG.
  const Bytes blue = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  std::unique_ptr<DynamicBuffer> png = png_write_raw(blue.data(), 2, 4, 2);
  ASSERT_TRUE(png);
  CountedPtr<Image> image = CountedPtr<Image>::adopt(new Image(png->data, png->size));
  const uint32_t id = renderer->queue_job(image, 1);
  EXPECT_TRUE(renderer->is_texture_pending(id));

  // The worker's result waits for the frame step.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    {
      // The lock is held only for the look at the list and released before the sleep, so that the
      // worker can get in to deliver its result.
      MutexLock hold(renderer->result_mutex);
      if (!renderer->completed_jobs.empty()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A finished job alone changes nothing for users of the id; end_frame takes the result over on
  // this thread.
  EXPECT_TRUE(renderer->is_texture_pending(id));
  renderer->end_frame();
  EXPECT_FALSE(renderer->is_texture_pending(id));
  EXPECT_EQ(renderer->get_texture_handle(id)->get_state(), TextureHandle::LOADED);

  renderer->bind_texture_by_id(id, 0);
  draw_textured_quad();
  expect_near(pixel_at(32, 32), 0, 0, 255);
}

TEST_F(RenderizerTexturesThreadsTest, GetTextureOnAnotherThreadWhileTheTableChanges) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  std::atomic<uint32_t> watched{0};
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  // The reader only looks textures up, while uploads and table changes stay on the test's thread,
  // where the GL context is current. An id may be deleted between load and lookup, so an empty
  // result is normal and is simply not counted.
  std::thread reader([&] {
    while (!stop.load()) {
      CSPTexture texture = renderer->get_texture(watched.load());
      if (texture && texture->get_width() != 0) seen.fetch_add(1);
    }
  });
  // There must be no ASSERT between here and the join: it would return early, and destroying a
  // thread that is still joinable ends the whole program.
  for (int round = 0; round < 50; ++round) {
    const uint32_t id = renderer->add_texture(make_texture(4, 4, TF_RGBA, pattern(64)));
    watched.store(id);
    // Each round covers a change of size, an update at the same size and a removal, with the
    // persistent flag alternating.
    renderer->set_texture(id, make_texture(8, 8, TF_RGBA, pattern(256), round % 2 == 0));
    renderer->set_texture(id, make_texture(8, 8, TF_RGBA, pattern(256, 1)));
    renderer->delete_texture(id);
  }
  // Every lookup of the error texture finds it.
  watched.store(0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const int before = seen.load();
  // The deadline turns a reader that finds nothing into a failed check below instead of an endless
  // wait.
  while (seen.load() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  stop.store(true);
  reader.join();
  EXPECT_GT(seen.load(), before);
}

TEST_F(RenderizerTexturesTest, RecordNamesMatrixAndFiles) {
  RenderizerGL* renderer = open();
  ASSERT_NE(renderer, nullptr);
  CSPTextureGL record = CSPTextureGL::adopt(new TextureGL());
  EXPECT_EQ(record->target, static_cast<GLenum>(GL_TEXTURE_2D));
  record->resize_names(3);
  const GLuint names[] = {11, 12, 13, 14};
  // Index -1 sets all names, and the record's own count of three decides how many are read, so 14
  // is left out.
  record->set_names(names, -1);
  EXPECT_EQ(record->get_names(), (std::vector<GLuint>{11, 12, 13}));
  EXPECT_EQ(record->get_name(1), 12u);
  record->resize_names(0);
  EXPECT_EQ(record->get_name_count(), 0);
  // With no names left the answer is 0, which GL takes as no texture.
  EXPECT_EQ(record->get_name(-1), 0u);

  record->enable_texture_matrix(true);
  ASSERT_TRUE(record->has_texture_matrix());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(record->get_texture_matrix()) % 16, 0u);
  // The copy must get a matrix of its own. With a shared pointer, switching the matrix off in one
  // record would affect the other.
  TextureGL copy(*record);
  EXPECT_TRUE(copy.has_texture_matrix());
  EXPECT_NE(copy.get_texture_matrix(), record->get_texture_matrix());
  record->enable_texture_matrix(false);
  EXPECT_FALSE(record->has_texture_matrix());

  TempDir dir;
  const Bytes red = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  std::unique_ptr<DynamicBuffer> png = png_write_raw(red.data(), 2, 4, 2);
  ASSERT_TRUE(png);
  for (const char* name : {"red.png", "red.jpg"}) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(dir.file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data), static_cast<std::streamsize>(png->size));
  }
  // Both files hold the same PNG bytes, so the refusal of red.jpg cannot be due to its contents.
  EXPECT_FALSE(record->load_from_file(dir.file("red.jpg"), false));
  ASSERT_TRUE(record->load_from_file(dir.file("red.png"), true));
  // The record was created outside the renderer, yet after loading its id can be looked up there,
  // so loading also registers it.
  CSPTexture loaded = renderer->get_texture(record->id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->get_width(), 2u);
  EXPECT_EQ(loaded->get_mipmaps_mode(), static_cast<uint32_t>(MIPMAPS_NONE));
}
