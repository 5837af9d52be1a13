/*
 * Tests how Texture reads, writes, converts, resizes and crops pixels, and how it takes pictures
 * from bitmaps, XPM text and its built-in generators. Most cases start from counting, whose bytes
 * follow their own index, so an expected pixel can be worked out from its position. Level -1 is
 * the full-size picture and levels from 0 up are its mipmaps. Refused operations are checked
 * twice: the data must be unchanged or empty, and a RecordingLogger must hold the expected
 * messages.
 */
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/texture.h"
#include "tests/support/recording_logger.h"

namespace {

using Pixel = Texture::Pixel;

// release gives up the unique_ptr's claim, so the returned handle is the one owner and nothing
// here deletes the texture.
CSPTexture make_texture() {
  return CSPTexture::adopt(std::make_unique<Texture>().release());
}

// A texture whose bytes count up from `first`.
CSPTexture counting(uint32_t format, uint32_t component_size, uint32_t w, uint32_t h,
                    uint32_t bytes_per_pixel, uint8_t first = 0) {
  // The size is set before the data, and the malloc buffer is handed over to the texture, so
  // callers have nothing to free. Byte values wrap after 255.
  CSPTexture t = make_texture();
  t->set_size(w, h);
  const uint32_t size = w * h * bytes_per_pixel;
  auto* p = static_cast<uint8_t*>(std::malloc(size));
  for (uint32_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(first + i);
  t->set_frame_data(format, component_size, p, size, true, 0);
  return t;
}

// Returns a copy, so a snapshot taken before a write can be compared with the data afterwards. A
// frame without data has size 0 and gives an empty vector.
std::vector<uint8_t> bytes_of(const Texture& t, uint32_t frame = 0) {
  const uint8_t* p = t.get_mip_data(-1, frame);
  return std::vector<uint8_t>(p, p + t.get_mip_size(-1, frame));
}

// Taking the calls also empties the logger, so a second use in the same test sees only messages
// logged since the first.
std::vector<std::string> messages(RecordingLogger& logger) {
  std::vector<std::string> out;
  for (const auto& call : logger.take()) out.push_back(call.message);
  return out;
}

}  // namespace

TEST(TexturePixels, ReadingGivesRedGreenBlueAlpha) {
  struct Case {
    uint32_t format, bytes;
    Pixel expected;  // pixel (1, 0), whose bytes are 10, 11, 12 (, 13)
  };
  // Bytes count from 0, so pixel (1, 0) starts at byte 4 in the four-byte formats and byte 3 in
  // the others. BGRA bytes 4, 5, 6, 7 thus read as red 6, green 5, blue 4, alpha 7. Formats
  // without alpha read as 255.
  const Case cases[] = {
      {TF_RGBA, 4, {4, 5, 6, 7}},
      {TF_RGB, 3, {3, 4, 5, 255}},
      {TF_BGR, 3, {5, 4, 3, 255}},
      {TF_BGRA, 4, {6, 5, 4, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    CSPTexture t = counting(c.format, 1, 2, 2, c.bytes);
    EXPECT_EQ(t->get_pixel(1, 0), c.expected);
    // Writing the pixel back stores the bytes in the format's order.
    const std::vector<uint8_t> before = bytes_of(*t);
    t->set_pixel(c.expected, 1, 0);
    EXPECT_EQ(bytes_of(*t), before);
    // Outside the picture: the default pixel, nothing written.
    EXPECT_EQ(t->get_pixel(2, 0), Texture::DEFAULT_PIXEL);
    // The texture has only frame 0, so frame 1 counts as outside too.
    EXPECT_EQ(t->get_pixel(0, 0, 1), Texture::DEFAULT_PIXEL);
    t->set_pixel({1, 2, 3, 4}, 0, 2);
    EXPECT_EQ(bytes_of(*t), before);
  }
}

TEST(TexturePixels, OtherFormatsLogAndLeaveTheData) {
  // Messages are captured while this object is in scope, so it is created before the calls that
  // log.
  RecordingLogger logger;
  CSPTexture lum = counting(TF_LUMINANCE, 1, 2, 2, 1);
  EXPECT_EQ(lum->get_pixel(0, 0), Texture::DEFAULT_PIXEL);
  lum->set_pixel({9, 9, 9, 9}, 0, 0);
  EXPECT_EQ(bytes_of(*lum), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(messages(logger), (std::vector<std::string>{"Wrong texture being read\n",
                                                        "Wrong texture being written to\n"}));
  // Block formats read the default pixel without a message; other channel
  // widths neither read nor write.
  CSPTexture dxt = counting(TF_DXT5, 1, 4, 4, 1);
  EXPECT_EQ(dxt->get_pixel(0, 0), Texture::DEFAULT_PIXEL);
  CSPTexture wide = counting(TF_RGBA, 2, 2, 2, 4);
  EXPECT_EQ(wide->get_pixel(0, 0), Texture::DEFAULT_PIXEL);
  wide->set_pixel({9, 9, 9, 9}, 0, 0);
  EXPECT_EQ(wide->get_mip_data(-1)[0], 0);
  EXPECT_TRUE(messages(logger).empty());
}

TEST(TexturePixels, SixteenBitPixels) {
  // Component size 0 marks packed 16-bit pixels, two bytes each. Pixel (3, 2) in a picture 8 wide
  // is number 2 × 8 + 3 = 19, so its word is at bytes 38 and 39.
  CSPTexture t = counting(TF_RGBA, 0, 8, 4, 2, 0);
  const std::vector<uint8_t> before = bytes_of(*t);
  t->set_pixel({255, 0, 255, 255}, 3, 2);
  std::vector<uint8_t> after = bytes_of(*t);
  // The neighbours must keep their bytes; a write of the wrong width or row would show here.
  for (size_t i = 0; i < before.size(); ++i) {
    if (i != 38 && i != 39) {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
  uint16_t word;
  std::memcpy(&word, after.data() + 38, 2);
  EXPECT_EQ(word, 0xF83F);  // red 31, green 0, blue 31, alpha bit
  EXPECT_EQ(t->get_pixel(3, 2), (Pixel{255, 0, 255, 255}));
  // Channels are cut to five bits and widened again by repeating their top bits: 130 >> 3 = 16,
  // which reads back as 128 + 4 = 132, and 64 becomes 8 and then 64 + 2 = 66.
  t->set_pixel({8, 130, 64, 0}, 3, 2);
  EXPECT_EQ(t->get_pixel(3, 2), (Pixel{8, 132, 66, 0}));
  // RGB words have no alpha: it reads opaque.
  CSPTexture rgb = counting(TF_RGB, 0, 2, 1, 2);
  rgb->set_pixel({255, 255, 255, 0}, 1, 0);
  EXPECT_EQ(rgb->get_pixel(1, 0), (Pixel{255, 255, 255, 255}));
}

TEST(TexturePixels, SetFormat) {
  CSPTexture glyph = counting(TF_INTENSITY, 1, 2, 1, 1, 40);
  // Conversion widens the frame from one byte per pixel to four: white, with the old intensity as
  // alpha.
  glyph->set_format(TF_RGBA);
  EXPECT_EQ(glyph->get_format(), static_cast<uint32_t>(TF_RGBA));
  EXPECT_EQ(bytes_of(*glyph), (std::vector<uint8_t>{255, 255, 255, 40, 255, 255, 255, 41}));

  CSPTexture rgba = counting(TF_RGBA, 1, 2, 1, 4);
  // Red and blue change places in the stored bytes, while get_pixel still returns the same colour.
  rgba->set_format(TF_BGRA);
  EXPECT_EQ(bytes_of(*rgba), (std::vector<uint8_t>{2, 1, 0, 3, 6, 5, 4, 7}));
  EXPECT_EQ(rgba->get_pixel(0, 0), (Pixel{0, 1, 2, 3}));

  // Without a converter only the value changes.
  CSPTexture lum = counting(TF_LUMINANCE, 1, 2, 1, 1);
  const uint8_t* data = lum->get_mip_data(-1);
  lum->set_format(TF_RGBA);
  EXPECT_EQ(lum->get_format(), static_cast<uint32_t>(TF_RGBA));
  EXPECT_EQ(lum->get_mip_data(-1), data);
  EXPECT_EQ(lum->get_mip_size(-1), 2u);

  // Frame 0 shorter than its size: not converted, logged.
  RecordingLogger logger;
  CSPTexture short_frame = counting(TF_INTENSITY, 1, 2, 1, 1);
  // Only the dimensions change here. The frame still has 2 bytes where 4 × 4 one-byte pixels need
  // 16, and conversion must not read past them.
  short_frame->set_size(4, 4);
  short_frame->set_format(TF_RGBA);
  EXPECT_EQ(short_frame->get_mip_size(-1), 2u);
  EXPECT_EQ(messages(logger).size(), 1u);
}

TEST(TexturePixels, ResizeBoxAverages) {
  // 10 × 10 with pixel (x, y) = (x, y, x * y, 255 - x).
  CSPTexture src = make_texture();
  src->set_size(10, 10);
  // 10 × 10 × 4 = 400 zeroed bytes, filled through set_pixel below.
  src->set_frame_data(TF_RGBA, 1, static_cast<uint8_t*>(std::calloc(400, 1)), 400, true, 0);
  for (uint32_t y = 0; y < 10; ++y) {
    for (uint32_t x = 0; x < 10; ++x) {
      src->set_pixel({uint8_t(x), uint8_t(y), uint8_t(x * y), uint8_t(255 - x)}, x, y);
    }
  }
  CSPTexture small = src->resize(3, 3, 1);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->get_width(), 3u);
  // Each block starts at x × 10 / 3 rounded down and is 4 wide, 10 / 3 rounded up. Neighbouring
  // blocks therefore share a row or column: 0 to 3, 3 to 6 and 6 to 9.
  const uint32_t starts[] = {0, 3, 6};
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      unsigned sum[4] = {};
      for (uint32_t j = 0; j < 4; ++j) {
        for (uint32_t i = 0; i < 4; ++i) {
          const Pixel p = src->get_pixel(starts[x] + i, starts[y] + j);
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
        }
      }
      // The average is truncated. Red in the first column sums to (0 + 1 + 2 + 3) × 4 = 24, and 24
      // / 16 gives 1.
      const Pixel expected = {uint8_t(sum[0] / 16), uint8_t(sum[1] / 16), uint8_t(sum[2] / 16),
                              uint8_t(sum[3] / 16)};
      EXPECT_EQ(small->get_pixel(x, y), expected) << x << "," << y;
    }
  }
  // Mode 2 must agree with mode 1 at this pixel.
  EXPECT_EQ(src->resize(3, 3, 2)->get_pixel(2, 1), small->get_pixel(2, 1));
  // Nearest takes the block's first pixel.
  EXPECT_EQ(src->resize(3, 3, 0)->get_pixel(2, 1), src->get_pixel(6, 3));
  // Another mode writes nothing.
  EXPECT_EQ(src->resample(3, 3, 7)->get_pixel(1, 1), (Pixel{0, 0, 0, 0}));
}

TEST(TexturePixels, ResizeUpRepeatsAndEmptyWritesNothing) {
  CSPTexture src = counting(TF_RGB, 1, 2, 2, 3);
  CSPTexture big = src->resize(4, 4, 1);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->get_mip_size(-1), 4u * 4 * 3);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      // When enlarging, each source pixel covers a 2 × 2 block, so target (3, 1) shows source (1,
      // 0).
      EXPECT_EQ(big->get_pixel(x, y), src->get_pixel(x / 2, y / 2)) << x << "," << y;
    }
  }
  CSPTexture empty = make_texture();
  // A source without size or data still yields a texture: 2 × 2 RGBA pixels, 16 bytes, all zero.
  CSPTexture from_empty = empty->resize(2, 2, 1);
  ASSERT_TRUE(from_empty);
  EXPECT_EQ(bytes_of(*from_empty), std::vector<uint8_t>(16, 0));
}

TEST(TexturePixels, ResizeToTheSameSizeCopiesEverything) {
  CSPTexture src = counting(TF_RGBA, 1, 4, 4, 4);
  // The first mipmap of a 4 × 4 picture is 2 × 2, hence 16 bytes.
  src->set_mip_data(0, static_cast<uint8_t*>(std::calloc(16, 1)), 16, true, 0);
  auto* second = static_cast<uint8_t*>(std::malloc(64));
  // Frame 1 is filled with 7s, so copying frame 0 twice would be noticed.
  std::memset(second, 7, 64);
  src->set_frame_data(TF_RGBA, 1, second, 64, true, 1);
  src->set_mip_data(0, static_cast<uint8_t*>(std::calloc(16, 1)), 16, true, 1);
  src->set_name("copied");
  CSPTexture copy = src->resize(4, 4, 1);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->compare(*src));
  EXPECT_EQ(copy->get_frame_count(), 2u);
  EXPECT_EQ(copy->get_mip_count(1), 1u);
  EXPECT_EQ(bytes_of(*copy, 1), bytes_of(*src, 1));
  // Equal contents at a different address: the copy has its own buffer.
  EXPECT_NE(copy->get_mip_data(-1), src->get_mip_data(-1));
}

TEST(TexturePixels, CropTakesEveryFrame) {
  CSPTexture src = counting(TF_RGBA, 1, 4, 4, 4);
  auto* second = static_cast<uint8_t*>(std::malloc(64));
  // Frame 1 holds 100 to 163 and frame 0 holds 0 to 63, so a pixel taken from the wrong frame
  // cannot match.
  for (int i = 0; i < 64; ++i) second[i] = static_cast<uint8_t>(100 + i);
  src->set_frame_data(TF_RGBA, 1, second, 64, true, 1);
  // Set on the source so that the checks below can tell whether the cropped texture takes over its
  // wrap and scissor settings.
  src->set_wrap_s(1);
  src->set_scissor(true);
  CSPTexture part = src->copy_region(1, 2, 2, 2, 0);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->get_width(), 2u);
  EXPECT_EQ(part->get_height(), 2u);
  EXPECT_EQ(part->get_wrap_s(), 1u);
  EXPECT_TRUE(part->get_scissor());
  ASSERT_EQ(part->get_frame_count(), 2u);
  for (uint32_t f = 0; f < 2; ++f) {
    for (uint32_t y = 0; y < 2; ++y) {
      for (uint32_t x = 0; x < 2; ++x) {
        EXPECT_EQ(part->get_pixel(x, y, f), src->get_pixel(1 + x, 2 + y, f));
      }
    }
  }
  // Past the pixel cap: refused before allocating.
  RecordingLogger logger;
  // The area is 10,000,000,000 pixels, more than 32 bits hold; a 32-bit product would wrap to
  // 1,410,065,408.
  EXPECT_FALSE(src->crop(0, 0, 100000, 100000));
  EXPECT_EQ(messages(logger).size(), 1u);
}

TEST(TextureBitmap, CopyFromBitmapTakesThePixels) {
  struct Case {
    uint32_t bitmap_format, format, component_size, bit_depth;
  };
  // The last column is the bit depth flag expected afterwards. The flag is preset to 77, so 77
  // here means that this bitmap format leaves it alone, while the others overwrite it with 0 or 1.
  const Case cases[] = {
      {BITMAP_GRAY8, TF_LUMINANCE, 1, 77}, {BITMAP_ALPHA8, TF_LUMINANCE_ALPHA, 1, 77},
      {BITMAP_RGB5, TF_RGB, 0, 0},         {BITMAP_RGB5_A1, TF_RGBA, 0, 0},
      {BITMAP_RGB8, TF_RGB, 1, 1},         {BITMAP_RGBA8, TF_RGBA, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitmap_format);
    CSPBitMap bitmap = CSPBitMap::adopt(std::make_unique<BitMap>().release());
    bitmap->create(c.bitmap_format, 3, 2);
    bitmap->fill(9);
    // Address and size are noted first, because a successful copy_from_bitmap empties the handle.
    // The texture must then hold this same address: the pixels are moved, not duplicated.
    const uint8_t* pixels = bitmap->get_pixels();
    const int size = bitmap->get_data_size();
    CSPTexture t = make_texture();
    t->set_bit_depth_flag(77);
    ASSERT_TRUE(t->copy_from_bitmap(bitmap));
    EXPECT_FALSE(bitmap);
    EXPECT_EQ(t->get_mip_data(-1), pixels);
    EXPECT_EQ(t->get_mip_size(-1), static_cast<uint32_t>(size));
    EXPECT_EQ(t->get_format(), c.format);
    EXPECT_EQ(t->get_data_component_size(), c.component_size);
    EXPECT_EQ(t->get_bit_depth_flag(), c.bit_depth);
    EXPECT_EQ(t->get_width(), 3u);
    EXPECT_EQ(t->get_height(), 2u);
    EXPECT_EQ(t->get_wrap_s(), 1u);
    EXPECT_EQ(t->get_wrap_t(), 1u);
    EXPECT_EQ(t->get_mipmaps_mode(), 0u);
  }
  // Format 3 has no texture counterpart: left as it was.
  CSPBitMap odd = CSPBitMap::adopt(std::make_unique<BitMap>().release());
  odd->create(BITMAP_FORMAT_3, 2, 2);
  CSPTexture t = make_texture();
  // On refusal the caller keeps the bitmap, and the texture keeps its size of 0.
  EXPECT_FALSE(t->copy_from_bitmap(odd));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->get_format(), static_cast<uint32_t>(BITMAP_FORMAT_3));
  EXPECT_EQ(t->get_width(), 0u);
}

TEST(TextureBitmap, ConstructorCopiesThePixels) {
  BitMap bitmap;
  bitmap.create(BITMAP_RGB8, 2, 2);
  for (int i = 0; i < 12; ++i) bitmap.get_pixels()[i] = static_cast<uint8_t>(i);
  Texture t(bitmap);
  EXPECT_FALSE(t.is_persistent());
  EXPECT_EQ(t.get_header_flag(), 0);
  EXPECT_EQ(t.get_format(), static_cast<uint32_t>(TF_RGB));
  EXPECT_EQ(t.get_bit_depth_flag(), 1u);
  EXPECT_EQ(t.get_wrap_s(), 1u);
  // Unlike copy_from_bitmap, the constructor leaves the bitmap whole and duplicates its pixels.
  EXPECT_NE(t.get_mip_data(-1), bitmap.get_pixels());
  EXPECT_EQ(std::memcmp(t.get_mip_data(-1), bitmap.get_pixels(), 12), 0);
  // Pixel (1, 1) is number 3, so its bytes start at 3 × 3 = 9.
  EXPECT_EQ(t.get_pixel(1, 1), (Pixel{9, 10, 11, 255}));
  EXPECT_EQ(bitmap.get_format(), static_cast<uint32_t>(BITMAP_RGB8));

  BitMap odd;
  odd.create(BITMAP_FORMAT_3, 2, 2);
  // A constructor cannot return false, so an unsupported bitmap gives an RGBA texture without
  // data.
  Texture from_odd(odd);
  EXPECT_EQ(from_odd.get_format(), static_cast<uint32_t>(TF_RGBA));
  EXPECT_EQ(from_odd.get_mip_size(-1), 0u);
}

TEST(TextureXpm, LoadsRgbaAndRefusesBrokenText) {
  // The XPM header gives width, height, number of colours and characters per pixel. The colour
  // None becomes fully transparent black.
  const char* good[] = {"2 1 2 1", "a\tc #102030", "b\tc None", "ab"};
  Texture t;
  ASSERT_TRUE(t.load_from_xpm(good, std::size(good)));
  EXPECT_EQ(t.get_width(), 2u);
  EXPECT_EQ(t.get_format(), static_cast<uint32_t>(TF_RGBA));
  EXPECT_TRUE(t.get_scissor());
  EXPECT_EQ(t.get_wrap_s(), 0u);
  EXPECT_EQ(t.get_pixel(0, 0), (Pixel{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(t.get_pixel(1, 0), (Pixel{0, 0, 0, 0}));

  const char* too_big[] = {"4097 4097 1 1", "a\tc #000000"};
  // The header promises two rows but only one follows.
  const char* cut[] = {"2 2 1 1", "a\tc #000000", "aa"};
  for (auto [lines, count] :
       {std::pair{too_big, std::size(too_big)}, std::pair{cut, std::size(cut)}}) {
    RecordingLogger logger;
    EXPECT_FALSE(t.load_from_xpm(lines, count));
    // The texture held a valid picture before the first failure; a failed load must clear it, not
    // leave the old picture or half of a new one.
    EXPECT_EQ(t.get_width(), 0u);
    EXPECT_EQ(t.get_mip_data(-1), nullptr);
    EXPECT_EQ(messages(logger).size(), 1u);
  }
}

TEST(TextureBuiltIn, ErrorTexture) {
  CSPTexture t = Texture::create_error_texture();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get_width(), 64u);
  EXPECT_EQ(t->get_height(), 64u);
  EXPECT_EQ(t->get_format(), static_cast<uint32_t>(TF_RGBA));
  EXPECT_EQ(t->get_mip_size(-1), 64u * 64 * 4);
  EXPECT_TRUE(t->get_scissor());
  EXPECT_EQ(t->get_wrap_s(), 0u);
  EXPECT_EQ(t->get_wrap_t(), 0u);
  EXPECT_EQ(t->get_priority(), 6u);
  struct Corner {
    uint32_t x, y;  // the outer corner pixel; the inner one is one step in
    int dx, dy;
    Pixel dark, bright;
  };
  // dx and dy point from a corner into the picture. Adding -1 to an unsigned coordinate wraps to
  // the right result: 63 becomes 62.
  const Corner corners[] = {
      {0, 0, 1, 1, {0xA6, 0, 0, 255}, {0xFF, 0, 0, 255}},
      {63, 0, -1, 1, {0, 0xA6, 0, 255}, {0, 0xFF, 0, 255}},
      {0, 63, 1, -1, {0xA6, 0, 0x98, 255}, {0xFF, 0, 0xEA, 255}},
      {63, 63, -1, -1, {0, 0, 0xA6, 255}, {0, 0, 0xFF, 255}},
  };
  for (const Corner& c : corners) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(t->get_pixel(c.x, c.y), c.dark);
    EXPECT_EQ(t->get_pixel(c.x + c.dx, c.y + c.dy), c.bright);
    // Along the two edges that meet there, up to the middle.
    EXPECT_EQ(t->get_pixel(c.x + c.dx * 20, c.y), c.dark);
    EXPECT_EQ(t->get_pixel(c.x, c.y + c.dy * 20), c.dark);
    // The bright line runs parallel to the dark edge, one pixel further in.
    EXPECT_EQ(t->get_pixel(c.x + c.dx * 20, c.y + c.dy), c.bright);
  }
  // White blocks at upper right and lower left, greys at upper left.
  EXPECT_EQ(t->get_pixel(48, 10), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(t->get_pixel(10, 48), (Pixel{255, 255, 255, 255}));
  EXPECT_LT(t->get_pixel(6, 6)[0], 0x90);
}

TEST(TextureBuiltIn, RandomNormalsAreUnitVectors) {
  CSPTexture t = Texture::create_random_normals_texture();
  EXPECT_EQ(t->get_width(), 4u);
  EXPECT_EQ(t->get_height(), 4u);
  EXPECT_EQ(t->get_format(), static_cast<uint32_t>(TF_RGBA));
  EXPECT_EQ(t->get_bit_depth_flag(), 1u);
  ASSERT_EQ(t->get_mip_size(-1), 64u);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const Pixel p = t->get_pixel(x, y);
      double length = 0;
      for (int c = 0; c < 3; ++c) {
        // Maps a byte from 0..255 to -1..1. One byte step is 2 / 255, about 0.0078, so three
        // channels each a step off change the length by at most about 0.0136, inside the tolerance
        // of 0.02. The check therefore holds whatever directions are drawn.
        const double v = p[c] / 255.0 * 2.0 - 1.0;
        length += v * v;
      }
      EXPECT_NEAR(std::sqrt(length), 1.0, 0.02) << x << "," << y;
      // Alpha is 0 and carries no part of the vector.
      EXPECT_EQ(p[3], 0);
    }
  }
}
