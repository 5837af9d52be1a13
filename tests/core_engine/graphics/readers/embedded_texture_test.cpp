/*
 * Decodes the texture embedded in the program and checks its size, format and two sample pixels
 * without any log output.
 */
#include <gtest/gtest.h>

#include "core_engine/graphics/types/texture.h"
#include "tests/support/recording_logger.h"

TEST(TextureBuiltIn, EmbeddedTextureDecodes) {
  RecordingLogger logger;
  CSPTexture t = Texture::create_embedded_texture();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get_priority(), 6u);
  EXPECT_EQ(t->get_width(), 16u);
  EXPECT_EQ(t->get_height(), 16u);
  EXPECT_EQ(t->get_format(), static_cast<uint32_t>(TF_RGBA));
  ASSERT_EQ(t->get_mip_size(-1), 16u * 16 * 4);
  // A ramp of red and green with alternating alpha blocks.
  EXPECT_EQ(t->get_pixel(0, 0), (Texture::Pixel{0, 0, 255, 255}));
  // Red is 5 * 16 = 80 and green is 3 * 16 = 48.
  EXPECT_EQ(t->get_pixel(5, 3), (Texture::Pixel{80, 48, 191, 160}));
  EXPECT_TRUE(logger.take().empty());
}
