/*
 * Feeds byte buffers to Image and checks format detection, size queries and decoding. The format
 * is detected from the first bytes unless the caller gives one, and it then decides which decoder
 * handles textures and bitmaps. Small pictures are encoded on the fly, so these tests need no
 * files.
 */
#include "core_engine/graphics/readers/image.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/readers/jpg_read.h"
#include "core_engine/graphics/readers/png_read.h"
#include "tests/support/recording_logger.h"

namespace {

std::vector<uint8_t> small_png() {
  const std::vector<uint8_t> rgb(4 * 2 * 3, 90);
  // The channel count comes before the height here, unlike in jpg_write_raw, where it follows the
  // height.
  std::unique_ptr<DynamicBuffer> b = png_write_raw(rgb.data(), 4, 3, 2);
  return std::vector<uint8_t>(b->data, b->data + b->size);
}

std::vector<uint8_t> small_jpeg() {
  const std::vector<uint8_t> rgb(20 * 10 * 3, 90);
  std::unique_ptr<DynamicBuffer> b = jpg_write_raw(rgb.data(), 20, 10, 3, 80);
  return std::vector<uint8_t>(b->data, b->data + b->size);
}

}  // namespace

TEST(Image, DetectsFormatsBySignature) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ImageFormat format;
  };
  // PNG needs all eight signature bytes and JPEG four, with 0xE0 as the last, so an Exif file
  // starting with 0xE1 counts as unknown.
  const Case cases[] = {
      {"PNG signature alone", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, IMAGE_FORMAT_PNG},
      {"DDS alone", {'D', 'D', 'S', ' '}, IMAGE_FORMAT_DDS},
      {"JFIF", {0xFF, 0xD8, 0xFF, 0xE0}, IMAGE_FORMAT_JPEG},
      {"Exif JPEG", {0xFF, 0xD8, 0xFF, 0xE1}, IMAGE_FORMAT_UNKNOWN},
      {"three bytes", {0xFF, 0xD8, 0xFF}, IMAGE_FORMAT_UNKNOWN},
      {"seven PNG bytes", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, IMAGE_FORMAT_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLogger logger;
    EXPECT_EQ(Image::detect_format(c.bytes.data(), c.bytes.size()), c.format);
    // Detection alone is silent; the warning for an unknown format comes later, from using an
    // Image.
    EXPECT_TRUE(logger.take().empty());
    Image image(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(image.get_format(), c.format);
    EXPECT_EQ(image.get_data().size, c.bytes.size());
    // Starting at 1 makes sure that get_size really writes the zeros for a picture it can't read.
    uint32_t w = 1, h = 1;
    image.get_size(w, h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    bool warned = false;
    // Decoders may log lines of their own for these truncated inputs, so only the one message is
    // looked for.
    for (const auto& call : logger.take()) {
      if (call.message == "Can't detect image format!") {
        warned = true;
        EXPECT_EQ(call.level, Logger::WARNING);
        EXPECT_EQ(call.module, "Image");
      }
    }
    EXPECT_EQ(warned, c.format == IMAGE_FORMAT_UNKNOWN);
    EXPECT_FALSE(image.create_texture());
  }
}

TEST(Image, DecodesPngAndJpegIntoClampedTextures) {
  const std::vector<uint8_t> png = small_png();
  const std::vector<uint8_t> jpeg = small_jpeg();
  Image p(png.data(), png.size());
  Image j(jpeg.data(), jpeg.size());
  uint32_t w = 0, h = 0;
  p.get_size(w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(4u, 2u));
  j.get_size(w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(20u, 10u));
  for (const Image* image : {&p, &j}) {
    CSPTexture t = image->create_texture();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get_wrap_s(), 1u);
    EXPECT_EQ(t->get_wrap_t(), 1u);
  }
  // Scale 2 turns 20 x 10 into 10 x 5. Bitmaps come from JPEG only, so the PNG image gives none.
  CSPTexture half = j.create_texture(2);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->get_width(), 10u);
  CSPBitMap b = j.create_bitmap(2);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->get_height(), 5);
  EXPECT_FALSE(p.create_bitmap());
}

TEST(Image, DdsImageGivesNoTexture) {
  std::vector<uint8_t> dds = {'D', 'D', 'S', ' '};
  dds.resize(128, 0);
  Image image(dds.data(), dds.size());
  EXPECT_EQ(image.get_format(), IMAGE_FORMAT_DDS);
  EXPECT_FALSE(image.create_texture());
  EXPECT_FALSE(image.create_bitmap());
}

TEST(Image, GivenFormatIsNotDetected) {
  const std::vector<uint8_t> png = small_png();
  RecordingLogger logger;
  // The given format wins over the contents: valid PNG bytes labelled as DDS yield no texture.
  Image image(png.data(), png.size(), IMAGE_FORMAT_DDS);
  EXPECT_EQ(image.get_format(), IMAGE_FORMAT_DDS);
  EXPECT_FALSE(image.create_texture());
  Image empty;
  EXPECT_EQ(empty.get_format(), IMAGE_FORMAT_UNKNOWN);
  EXPECT_FALSE(empty.create_texture());
}
