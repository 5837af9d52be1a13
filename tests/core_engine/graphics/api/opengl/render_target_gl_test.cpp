/*
 * Checks render targets against a live OpenGL context: a test opens a renderer, builds a target on
 * a capabilities struct it may have altered, calls create and then asks GL itself for the formats,
 * sizes and pixels that came out. Altering a copy of the capabilities lets one machine stand in
 * for a card without float textures, depth textures or blits, or with a small size limit. The
 * renderer must be open before make_target runs, since the target takes its state cache. The
 * glGetError checks catch errors left by creation as well as by the queries.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/types/texture.h"
#include "tests/core_engine/graphics/api/opengl/open_renderer_test.h"

namespace {

class RenderTargetGLTest : public OpenRendererTest {
 protected:
  // A target made on a copy of the renderer's capabilities.
  CSPRenderTargetGL make_target(const CapabilitiesGL& caps) {
    // The struct is passed by address. Tests that alter a local copy declare it before the target,
    // so reverse destruction order keeps it alive for as long as the target.
    return CSPRenderTargetGL::adopt(new RenderTargetGL(renderer->get_state_cache(), &caps, 0));
  }
  // Sets only the format, the size and is_texture and leaves the rest at the template's defaults;
  // depth tests change is_depth, is_shadowmap or is_texture afterwards.
  static RenderTargetTemplate color(RenderTargetFormat format, uint32_t width, uint32_t height) {
    RenderTargetTemplate descriptor;
    descriptor.format = format;
    descriptor.width = width;
    descriptor.height = height;
    descriptor.is_texture = true;
    return descriptor;
  }
  // Row r of a `width` x `rows` RGBA texture holds the colour (r * 40 + 10, r, 0, 255).
  static std::vector<uint8_t> row_coloured(uint32_t width, uint32_t rows) {
    std::vector<uint8_t> pixels;
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t x = 0; x < width; ++x) {
        // Four rows get the reds 10, 50, 90 and 130, all distinct and non-zero, so a swapped row
        // or an empty texture shows up. Row 6 gives 250; from row 7 on the cast would wrap (290
        // becomes 34).
        pixels.insert(pixels.end(),
                      {static_cast<uint8_t>(r * 40 + 10), static_cast<uint8_t>(r), 0, 255});
      }
    }
    return pixels;
  }
  // GL reads width * height * 4 bytes from the vector, so it must be coloured for the target's
  // exact size. Row 0 of the data becomes the texture's first row, which GL counts as the bottom
  // one.
  static void fill(const RenderTargetGL& target, const std::vector<uint8_t>& pixels) {
    glBindTexture(target.get_texture_target(), target.get_texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(target.get_texture_target(), 0, 0, 0, static_cast<GLsizei>(target.get_width()),
                    static_cast<GLsizei>(target.get_height()), GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());
  }
};

}  // namespace

// Single and two channel float formats are expected in four channel storage: RTF_R16F lands in
// GL_RGBA16F and RTF_R32F in GL_RGBA32F. Shaders and blits that use them therefore see an RGBA
// texture.
TEST_F(RenderTargetGLTest, ColourFormatsGetTheirStorageAndFloatOnesNeedFloatTextures) {
  ASSERT_NE(open(64, 64), nullptr);
  // The first six cases allocate real float textures, so without them the test stops here instead
  // of failing case by case.
  ASSERT_TRUE(renderer->get_capabilities().texture_float);
  struct Case {
    RenderTargetFormat format;
    bool float_textures;
    bool created;
    GLint internal_format;  // 0: not checked
  };
  const Case cases[] = {
      {RTF_A16B16G16R16F, true, true, GL_RGBA16F},
      {RTF_A32B32G32R32F, true, true, GL_RGBA32F},
      {RTF_R16F, true, true, GL_RGBA16F},
      {RTF_G16R16F, true, true, GL_RGBA16F},
      {RTF_R32F, true, true, GL_RGBA32F},
      {RTF_G32R32F, true, true, GL_RGBA32F},
      {RTF_A16B16G16R16F, false, false, 0},
      {RTF_A32B32G32R32F, false, false, 0},
      {RTF_G32R32F, false, false, 0},
      {RTF_A8R8G8B8, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " float " << c.float_textures);
    CapabilitiesGL caps = renderer->get_capabilities();
    caps.texture_float = c.float_textures;
    CSPRenderTargetGL target = make_target(caps);
    EXPECT_EQ(target->create(color(c.format, 8, 8), "float"), c.created);
    // A refused create must leave no texture name behind. The queries below need a texture, so the
    // loop goes on to the next case.
    if (!c.created) {
      EXPECT_EQ(target->get_texture(), 0u);
      continue;
    }
    ASSERT_NE(target->get_texture(), 0u);
    EXPECT_NE(target->get_engine_texture_id(), 0u);
    const GLint internal = texture_level_parameter(
        target->get_texture(), target->get_texture_target(), GL_TEXTURE_INTERNAL_FORMAT);
    if (c.internal_format != 0) {
      EXPECT_EQ(internal, c.internal_format);
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// RTF_NULL gets no texture even though color() asks for one with is_texture; only colour
// renderbuffer storage is made. A shadow map is the reverse case, where the depth storage is
// itself a texture.
TEST_F(RenderTargetGLTest, NullFormatGetsOnlyARenderbufferAndShadowMapsCompare) {
  ASSERT_NE(open(64, 64), nullptr);
  const CapabilitiesGL& caps = renderer->get_capabilities();

  CSPRenderTargetGL null_target = make_target(caps);
  ASSERT_TRUE(null_target->create(color(RTF_NULL, 16, 8), "null"));
  EXPECT_EQ(null_target->get_texture(), 0u);
  EXPECT_EQ(null_target->get_engine_texture_id(), 0u);
  EXPECT_EQ(null_target->get_depth_renderbuffer(), 0u);
  ASSERT_NE(null_target->get_color_renderbuffer(), 0u);
  const GLint storage = renderbuffer_parameter(null_target->get_color_renderbuffer(),
                                               GL_RENDERBUFFER_INTERNAL_FORMAT);
  // A driver may report the unsized or the sized enumerant for the same storage, so either one
  // passes.
  EXPECT_TRUE(storage == GL_RGBA || storage == GL_RGBA8) << storage;
  EXPECT_EQ(renderbuffer_parameter(null_target->get_color_renderbuffer(), GL_RENDERBUFFER_WIDTH),
            16);

  CSPRenderTargetGL shadow = make_target(caps);
  RenderTargetTemplate descriptor = color(RTF_DEPTHSHADOWS, 32, 32);
  descriptor.is_depth = 1;
  descriptor.is_shadowmap = true;
  ASSERT_TRUE(shadow->create(descriptor, "ShadowMap.Depth"));
  ASSERT_NE(shadow->get_texture(), 0u);
  EXPECT_EQ(shadow->get_texture_target(), static_cast<GLenum>(GL_TEXTURE_2D));
  // For a shadow map the depth renderbuffer getter returns the texture's name. Code that gets this
  // value must not assume that it names a renderbuffer object, which is why the format is queried
  // through the texture.
  EXPECT_EQ(shadow->get_depth_renderbuffer(), shadow->get_texture());
  const GLuint texture = shadow->get_texture();
  EXPECT_EQ(texture_level_parameter(texture, GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT),
            GL_DEPTH_COMPONENT16);
  // With this mode a lookup returns a comparison instead of the stored depth. GL_LEQUAL gives 1
  // while the r coordinate is not beyond the stored depth, and GL_INTENSITY copies the result into
  // all four channels.
  EXPECT_EQ(texture_parameter(texture, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE),
            GL_COMPARE_R_TO_TEXTURE);
  EXPECT_EQ(texture_parameter(texture, GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC), GL_LEQUAL);
  EXPECT_EQ(texture_parameter(texture, GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE), GL_INTENSITY);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderTargetGLTest, DepthTargetsKeepARenderbufferAndNeedDepthTextures) {
  ASSERT_NE(open(64, 64), nullptr);
  ASSERT_TRUE(renderer->get_capabilities().packed_depth_stencil);
  struct Case {
    bool is_texture;
    bool depth_textures;
    bool created;
    GLint storage;  // of the renderbuffer; 0 when it gets none
  };
  // The first row gets a depth texture although is_texture is false. The third is refused for want
  // of depth textures, yet its renderbuffer stays in place with its format. In the second the
  // depth getter is still non-zero, but its name is not queried as a renderbuffer.
  const Case cases[] = {
      {false, true, true, GL_DEPTH24_STENCIL8},
      {true, true, true, 0},
      {false, false, false, GL_DEPTH24_STENCIL8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.is_texture << c.depth_textures);
    CapabilitiesGL caps = renderer->get_capabilities();
    caps.depth_texture = c.depth_textures;
    CSPRenderTargetGL target = make_target(caps);
    RenderTargetTemplate descriptor = color(RTF_Z24_S8, 16, 16);
    descriptor.is_depth = 1;
    descriptor.is_texture = c.is_texture;
    EXPECT_EQ(target->create(descriptor, "depth"), c.created);
    ASSERT_NE(target->get_depth_renderbuffer(), 0u);
    EXPECT_EQ(target->get_color_renderbuffer(), 0u);
    if (c.storage != 0) {
      EXPECT_EQ(
          renderbuffer_parameter(target->get_depth_renderbuffer(), GL_RENDERBUFFER_INTERNAL_FORMAT),
          c.storage);
    }
    EXPECT_EQ(target->get_texture() != 0, c.created);
    // A depth size above zero shows that the level really has a depth component, without tying the
    // test to one exact format.
    if (c.created) {
      EXPECT_EQ(texture_level_parameter(target->get_texture(), target->get_texture_target(),
                                        GL_TEXTURE_DEPTH_SIZE) > 0,
                true);
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Nothing here draws into the texture itself, so it can turn green only if resolve copies the
// multisampled renderbuffer into it.
TEST_F(RenderTargetGLTest, MultisampledColourTargetResolvesItsRenderbufferIntoItsTexture) {
  ASSERT_NE(open(64, 64, 4), nullptr);
  CSPRenderTargetGL target = make_target(renderer->get_capabilities());
  ASSERT_TRUE(target->create(color(RTF_A8R8G8B8, 16, 16), "msaa"));
  EXPECT_TRUE(target->is_multisampled());
  ASSERT_NE(target->get_color_renderbuffer(), 0u);
  ASSERT_NE(target->get_texture(), 0u);
  // The 4 is the sample count given to open; the template sets none, so the target takes it from
  // the renderer.
  EXPECT_EQ(renderbuffer_parameter(target->get_color_renderbuffer(), GL_RENDERBUFFER_SAMPLES), 4);

  GLuint framebuffer = 0;
  gl::glGenFramebuffersEXT(1, &framebuffer);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER, framebuffer);
  gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                   target->get_color_renderbuffer());
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  gl::glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
  // Deleting the framebuffer only drops the attachment. The renderbuffer and its green samples
  // stay for resolve to read.
  gl::glDeleteFramebuffersEXT(1, &framebuffer);

  target->resolve();
  const std::vector<uint8_t> pixels =
      texture_pixels(target->get_texture(), target->get_texture_target());
  ASSERT_EQ(pixels.size(), 16u * 16u * 4u);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_EQ(pixels[i], 0) << i;
    ASSERT_EQ(pixels[i + 1], 255) << i;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderTargetGLTest, ReadToTextureSwapsRowsTopToBottom) {
  ASSERT_NE(open(64, 64), nullptr);
  CSPRenderTargetGL target = make_target(renderer->get_capabilities());
  ASSERT_TRUE(target->create(color(RTF_A8R8G8B8, 2, 4), "rows"));
  fill(*target, row_coloured(2, 4));

  CSPTexture read = target->read_to_texture();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->get_height(), 4u);
  ASSERT_EQ(read->get_width(), 2u);
  const std::array<uint32_t, 4> source_row = {3, 2, 1, 0};
  for (uint32_t y = 0; y < 4; ++y) {
    // Row 0 of the result must be source row 3, with red 3 * 40 + 10 = 130 and green 3: GL stores
    // the bottom row first, while the returned texture starts at the top.
    const Texture::Pixel p = read->get_pixel(1, y);
    EXPECT_EQ(p[0], source_row[y] * 40 + 10) << y;
    EXPECT_EQ(p[1], source_row[y]) << y;
  }
}

TEST_F(RenderTargetGLTest, CopyToTextureLandsFlippedInTheDestination) {
  ASSERT_NE(open(64, 64), nullptr);
  // With blits the copy runs on the card; without, through the pixels.
  for (bool blit : {true, false}) {
    SCOPED_TRACE(blit);
    CapabilitiesGL caps = renderer->get_capabilities();
    caps.framebuffer_blit = blit;
    CSPRenderTargetGL target = make_target(caps);
    ASSERT_TRUE(target->create(color(RTF_A8R8G8B8, 4, 4), "source"));
    fill(*target, row_coloured(4, 4));
    // Made anew for each path, so the second one cannot pass on pixels that the first one copied.
    const uint32_t destination = renderer->create_dynamic_texture(4, 4, false);
    ASSERT_NE(destination, 0u);
    if (blit) {
      // An id that this test never created must be refused with false. The error check at the end
      // of the pass also covers this call, so the refusal may leave no GL error.
      EXPECT_FALSE(target->copy_to_texture(0, 0, 4, 4, 0, 0x7F00FFFFu));
    }

    ASSERT_TRUE(target->copy_to_texture(0, 0, 4, 4, 0, destination));
    TextureGL* record = renderer->get_texture_gl(destination);
    ASSERT_NE(record, nullptr);
    const std::vector<uint8_t> pixels = texture_pixels(record->get_name(), record->target);
    ASSERT_EQ(pixels.size(), 4u * 4u * 4u);
    for (uint32_t row = 0; row < 4; ++row) {
      for (uint32_t x = 0; x < 4; ++x) {
        // Byte offset of the texel: row 1, x 2 gives (4 + 2) * 4 = 24. Destination row 0 must hold
        // source row 3, so its red is 130 and its green 3.
        const size_t at = (row * 4 + x) * 4;
        EXPECT_EQ(pixels[at], (3 - row) * 40 + 10) << row << "," << x;
        EXPECT_EQ(pixels[at + 1], 3 - row) << row << "," << x;
      }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(RenderTargetGLTest, ReleasedTargetLeavesTheTextureTable) {
  ASSERT_NE(open(64, 64), nullptr);
  // Taken after open and compared as a difference, because the renderer may already hold textures
  // of its own.
  const uint32_t before = renderer->get_texture_count();
  CSPRenderTargetGL target = make_target(renderer->get_capabilities());
  ASSERT_TRUE(target->create(color(RTF_A8R8G8B8, 8, 8), "counted"));
  const uint32_t id = target->get_engine_texture_id();
  EXPECT_EQ(renderer->get_texture_count(), before + 1);
  // Drops the test's only reference. The id was saved earlier because the target can no longer be
  // asked for it.
  target.reset();
  EXPECT_EQ(renderer->get_texture_count(), before);
  EXPECT_EQ(renderer->get_texture_gl(id), nullptr);
}

TEST_F(RenderTargetGLTest, SizesWithoutPixelsAreRefusedAndSizesPastTheCardClamped) {
  ASSERT_NE(open(64, 64), nullptr);
  const CapabilitiesGL& real = renderer->get_capabilities();
  const auto card = static_cast<uint32_t>(real.max_texture_size);
  ASSERT_GT(card, 0u);
  // Makes the texture limit the deciding one, so that the expected width in the fourth case is
  // card whichever storage the target uses.
  ASSERT_GE(static_cast<uint32_t>(real.max_renderbuffer_size), card);
  struct Case {
    const char* name;
    // The card's limits; 0 when detection read none.
    int32_t limit;
    uint32_t width, height;
    bool made;
    uint32_t made_width, made_height;
  };
  // Each side is clamped alone, without keeping the proportions: 65536 x 1 becomes card x 1, and
  // 65536 x 65536 on a limit of 256 becomes 256 x 256. A zero side is refused and not raised to 1.
  const Case cases[] = {
      {"no pixels", real.max_texture_size, 0, 0, false, 0, 0},
      {"no width", real.max_texture_size, 0, 16, false, 0, 0},
      {"within the card", real.max_texture_size, 32, 16, true, 32, 16},
      {"past the card's own limit", real.max_texture_size, 65536, 1, true, card, 1},
      {"both sides past a small card", 256, 65536, 65536, true, 256, 256},
      // Unknown limits: the driver refuses, and the error it left is taken.
      {"past the card, limits unknown", 0, 65536, 65536, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapabilitiesGL caps = real;
    // The three limits change together, so the outcome does not depend on which kind of texture
    // the target picks.
    caps.max_texture_size = c.limit;
    caps.max_renderbuffer_size = c.limit;
    caps.max_rectangle_texture_size = c.limit;
    CSPRenderTargetGL target = make_target(caps);
    // Empties the recorder, so the calls counted below come from this create alone.
    logger.take();
    EXPECT_EQ(target->create(color(RTF_A8R8G8B8, c.width, c.height), "sized"), c.made);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<RecordingLogger::Call> calls = logger.take();
    // Only a size made as asked is silent. A clamped or refused one logs a single warning that
    // names the size asked for, so the 256 x 256 case still reports 65536 x 65536.
    if (c.made && c.made_width == c.width && c.made_height == c.height) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].level, Logger::WARNING);
      EXPECT_NE(calls[0].message.find("Render target sized of " + std::to_string(c.width) + " x " +
                                      std::to_string(c.height)),
                std::string::npos)
          << calls[0].message;
    }
    if (!c.made) {
      EXPECT_EQ(target->get_texture(), 0u);
      continue;
    }
    EXPECT_EQ(target->get_width(), c.made_width);
    EXPECT_EQ(target->get_height(), c.made_height);
    const GLuint texture = target->get_texture();
    const GLenum kind = target->get_texture_target();
    // Asks GL for the real size of the level, since the getters alone would not show storage that
    // differs from what they report.
    EXPECT_EQ(texture_level_parameter(texture, kind, GL_TEXTURE_WIDTH),
              static_cast<GLint>(c.made_width));
    EXPECT_EQ(texture_level_parameter(texture, kind, GL_TEXTURE_HEIGHT),
              static_cast<GLint>(c.made_height));
  }
}

TEST_F(RenderTargetGLTest, MainBuffersKeepToTheCardsLimitAndThroughAMinimisedWindow) {
  ASSERT_NE(open(64, 64), nullptr);
  // Rectangle textures have a limit of their own, so the lookup is told which kind of texture the
  // main target uses.
  const auto card = static_cast<uint32_t>(renderer->get_capabilities().render_size_limit(
      renderer->get_main_render_target()->get_texture_target() == GL_TEXTURE_RECTANGLE_ARB));
  ASSERT_GT(card, 0u);
  struct Case {
    uint32_t width, height;
    uint32_t made_width, made_height;
  };
  // In order: a window of no pixels keeps the buffers it had.
  const Case cases[] = {{card + 1000, 4, card, 4}, {0, 0, card, 4}, {64, 64, 64, 64}};
  // The cases share the buffers and cannot be reordered: the first leaves card x 4, the 0 x 0
  // window must keep exactly that, and 64 x 64 then shrinks the width and raises the height.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    renderer->apply_display_size(c.width, c.height);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const RenderTargetGL* main = renderer->get_main_render_target();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->get_width(), c.made_width);
    EXPECT_EQ(main->get_height(), c.made_height);
  }
}
