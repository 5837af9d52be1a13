/*
 * Checks BitMap by writing known bytes or colours, running one operation, and comparing the raw
 * stored bytes or the colours read back. The two helpers move whole pixel buffers in and out, so a
 * conversion can be judged by its exact storage, apart from get_pixel's own conversion. Tables of
 * cases build fresh bitmaps for each row, with a trace naming the row that failed. Elsewhere one
 * bitmap passes through several steps, and there the order matters: create leaves a filled bitmap
 * alone, so clear has to come before a new create.
 */
#include "core_engine/graphics/types/bitmap.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/recording_logger.h"

namespace {

// A size mismatch ends this helper before the memcpy, so a wrong case cannot overrun the buffer.
// The calling test still runs on after that failure.
void set_bytes(BitMap& b, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(static_cast<size_t>(b.get_data_size()), bytes.size());
  std::memcpy(b.get_pixels(), bytes.data(), bytes.size());
}

std::vector<uint8_t> bytes_of(const BitMap& b) {
  return std::vector<uint8_t>(b.get_pixels(), b.get_pixels() + b.get_data_size());
}

}  // namespace

TEST(BitMap, PasteWritesOnlyTheOverlapConverted) {
  BitMap grey;
  grey.create(BITMAP_GRAY8, 4, 4);
  // The values run from 0 to 150, so they fit a byte and each source pixel is unique.
  for (int i = 0; i < 16; ++i) grey.get_pixels()[i] = static_cast<uint8_t>(10 * i);
  BitMap target;
  target.create(BITMAP_RGBA8, 3, 3);
  target.fill(7);
  // An offset of -2 puts source (2, 2) at target (0, 0). That is index 2 * 4 + 2 = 10, value 100,
  // and target (1, 1) gets index 15, value 150. Only a 2 × 2 corner overlaps; the rest must keep
  // the 7 that fill put in every byte, alpha included.
  target.copy_from(grey, -2, -2);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      if (x < 2 && y < 2) {
        const int v = 10 * ((y + 2) * 4 + x + 2);
        EXPECT_EQ(target.get_pixel(x, y), RGBA_Color(v, v, v, 255));
      } else {
        EXPECT_EQ(target.get_pixel(x, y), RGBA_Color(7, 7, 7, 7));
      }
    }
  }
}

TEST(BitMap, PasteConversionTable) {
  struct Case {
    const char* name;
    uint32_t to;
    uint32_t from;
    std::vector<uint8_t> source;
    std::vector<uint8_t> expected;
  };
  // Five bits a channel sit above one alpha bit. For 200 the channel is 25, giving 0xCE73; for
  // 255, 128, 8 the channels are 31, 16 and 1, giving 0xFC03. Opaque sources set the last bit.
  const uint16_t gray_word = (200 >> 3) << 11 | (200 >> 3) << 6 | (200 >> 3) << 1 | 1;
  const uint16_t rgb_word = (255 >> 3) << 11 | (128 >> 3) << 6 | (8 >> 3) << 1 | 1;
  // Copies the word in the host's byte order, the way a 16-bit pixel lies in memory.
  auto word = [](uint16_t w) {
    std::vector<uint8_t> out(2);
    std::memcpy(out.data(), &w, 2);
    return out;
  };
  // The alpha case takes 1, 2, 3 from the source's tint and 99 from the pixel; the tint's own
  // alpha of 4 is not used. In the last case the pair is not converted, so the target keeps the
  // zeros from create.
  const Case cases[] = {
      {"ALPHA8 into GRAY8 copies", BITMAP_GRAY8, BITMAP_ALPHA8, {42}, {42}},
      {"RGB5 into RGB5_A1 copies", BITMAP_RGB5_A1, BITMAP_RGB5, {0x34, 0x12}, {0x34, 0x12}},
      {"GRAY8 into RGB5_A1", BITMAP_RGB5_A1, BITMAP_GRAY8, {200}, word(gray_word)},
      {"RGB8 into RGB5_A1", BITMAP_RGB5_A1, BITMAP_RGB8, {255, 128, 8}, word(rgb_word)},
      {"ALPHA8 into RGBA8 takes the tint", BITMAP_RGBA8, BITMAP_ALPHA8, {99}, {1, 2, 3, 99}},
      {"RGB8 into RGBA8", BITMAP_RGBA8, BITMAP_RGB8, {4, 5, 6}, {4, 5, 6, 255}},
      {"RGBA8 into RGB8 is left alone", BITMAP_RGB8, BITMAP_RGBA8, {4, 5, 6, 7}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitMap src;
    // Set before create, so the tinted case also shows that create keeps the tint.
    src.tint = RGBA_Color(1, 2, 3, 4);
    src.create(c.from, 1, 1);
    set_bytes(src, c.source);
    BitMap target;
    target.create(c.to, 1, 1);
    target.copy_from(src, 0, 0);
    EXPECT_EQ(bytes_of(target), c.expected);
  }
}

TEST(BitMap, SubBitmapIsCutAtTheEdgesAndRefusesOutsideStarts) {
  BitMap b;
  b.create(BITMAP_GRAY8, 4, 3);
  for (int i = 0; i < 12; ++i) b.get_pixels()[i] = static_cast<uint8_t>(i);
  // The width of 5 is cut to the 2 columns left of 4. Row 1 starts at byte 4, so columns 2 and 3
  // hold 6 and 7.
  CSPBitMap cut = b.get_sub_bitmap(2, 1, 5, 1);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->get_width(), 2);
  EXPECT_EQ(cut->get_height(), 1);
  EXPECT_EQ(cut->get_format(), static_cast<uint32_t>(BITMAP_GRAY8));
  EXPECT_EQ(bytes_of(*cut), (std::vector<uint8_t>{6, 7}));
  CSPBitMap whole = b.get_sub_bitmap(0, 0, 4, 3);
  ASSERT_TRUE(whole);
  EXPECT_EQ(bytes_of(*whole), bytes_of(b));
  struct Case {
    int x, y, w, h;
  };
  // A start equal to the width or height is already outside. Negative starts are refused instead
  // of clipped, even where -2 + 3 would leave a column inside, and so are sizes of zero or less.
  for (Case c : {Case{4, 0, 1, 1}, Case{0, 3, 1, 1}, Case{-2, 0, 3, 3}, Case{0, -1, 3, 3},
                 Case{0, 0, 0, 2}, Case{0, 0, 2, -1}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    EXPECT_FALSE(b.get_sub_bitmap(c.x, c.y, c.w, c.h));
  }
}

TEST(BitMap, CreateCopyClearAndFlip) {
  BitMap b;
  EXPECT_TRUE(b.is_empty());
  b.create(BITMAP_RGB8, 2, 2);
  EXPECT_EQ(bytes_of(b), std::vector<uint8_t>(12, 0));
  b.fill(9);
  // A bitmap that already has pixels ignores create: format, size and the 9s stay as they were.
  b.create(BITMAP_GRAY8, 5, 5);
  EXPECT_EQ(b.get_format(), static_cast<uint32_t>(BITMAP_RGB8));
  EXPECT_EQ(b.get_width(), 2);
  EXPECT_EQ(bytes_of(b), std::vector<uint8_t>(12, 9));

  b.set_pixel(0, 0, RGBA_Color(1, 2, 3));
  b.flip_vertical();
  EXPECT_EQ(b.get_pixel(0, 1), RGBA_Color(1, 2, 3));
  EXPECT_EQ(b.get_pixel(0, 0), RGBA_Color(9, 9, 9));

  // The tint is not part of a copy. The copy constructor leaves the default one, and assignment
  // keeps the one the target had.
  b.tint = RGBA_Color(5, 5, 5, 5);
  BitMap copy(b);
  EXPECT_EQ(bytes_of(copy), bytes_of(b));
  EXPECT_EQ(copy.tint, RGBA_Color());
  BitMap assigned;
  assigned.tint = RGBA_Color(8, 8, 8, 8);
  assigned = b;
  EXPECT_EQ(bytes_of(assigned), bytes_of(b));
  EXPECT_EQ(assigned.tint, RGBA_Color(8, 8, 8, 8));

  b.clear();
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(b.get_width(), 0);
  EXPECT_EQ(b.get_format(), static_cast<uint32_t>(BITMAP_NONE));
  b.create(BITMAP_GRAY8, -1, 4);
  EXPECT_TRUE(b.is_empty());
  // 2^20 × 2^10 pixels of 4 bytes are 2^32 bytes, which a 32-bit size would wrap to 0. The bitmap
  // must stay empty.
  b.create(BITMAP_RGBA8, 1 << 20, 1 << 10);
  EXPECT_TRUE(b.is_empty());
  // The width times 4 overflows a signed 32-bit integer by itself, although a height of 0 leaves
  // no data.
  b.create(BITMAP_RGBA8, INT32_MAX, 0);
  EXPECT_EQ(b.get_data_size(), 0);
}

TEST(BitMap, PixelAccessByFormat) {
  struct Case {
    const char* name;
    uint32_t format;
    RGBA_Color written;
    RGBA_Color read;
  };
  // Five-bit channels drop their low three bits: 0xFF reads 0xF8, 0x88 is unchanged and 0x0F reads
  // 0x08. One-bit alpha reads back as 0 or 1, not 255, so a written 9 becomes 1. Formats that
  // store no alpha read as 255.
  const Case cases[] = {
      {"GRAY8 stores green", BITMAP_GRAY8, RGBA_Color(10, 20, 30, 40), RGBA_Color(20, 20, 20, 255)},
      {"ALPHA8 stores alpha", BITMAP_ALPHA8, RGBA_Color(10, 20, 30, 40),
       RGBA_Color(255, 255, 255, 40)},
      {"RGB5", BITMAP_RGB5, RGBA_Color(0xFF, 0x88, 0x0F, 0), RGBA_Color(0xF8, 0x88, 0x08, 255)},
      {"RGB5_A1 alpha reads 1", BITMAP_RGB5_A1, RGBA_Color(0xFF, 0x88, 0x0F, 9),
       RGBA_Color(0xF8, 0x88, 0x08, 1)},
      {"RGB5_A1 clear alpha", BITMAP_RGB5_A1, RGBA_Color(0, 0, 0, 0), RGBA_Color(0, 0, 0, 0)},
      {"RGB8", BITMAP_RGB8, RGBA_Color(1, 2, 3, 4), RGBA_Color(1, 2, 3, 255)},
      {"RGBA8", BITMAP_RGBA8, RGBA_Color(1, 2, 3, 4), RGBA_Color(1, 2, 3, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitMap b;
    b.create(c.format, 2, 2);
    b.set_pixel(1, 1, c.written);
    EXPECT_EQ(b.get_pixel(1, 1), c.read);
    // Both neighbours must be untouched and so equal; a swapped row and column or a wrong stride
    // would change one of them. Column 2 lies outside and reads as zeros.
    EXPECT_EQ(b.get_pixel(0, 1), b.get_pixel(1, 0));
    EXPECT_EQ(b.get_pixel(2, 0), RGBA_Color(0, 0, 0, 0));
  }
  BitMap gray;
  gray.create(BITMAP_GRAY8, 1, 1);
  gray.set_pixel(0, 0, RGBA_Color(1, 77, 3));
  EXPECT_EQ(gray.get_pixels()[0], 77);

  // Two messages are expected, one from set_pixel and one from get_pixel, as this format supports
  // neither.
  RecordingLogger logger;
  BitMap odd;
  odd.create(BITMAP_FORMAT_3, 2, 2);
  odd.set_pixel(0, 0, RGBA_Color(1, 2, 3));
  EXPECT_EQ(odd.get_pixel(0, 0), RGBA_Color(0, 0, 0, 0));
  const auto calls = logger.take();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, "Operation not supported\n");
  EXPECT_EQ(calls[0].module, "BitMap");
  BitMap none;
  EXPECT_EQ(none.get_pixel(0, 0), RGBA_Color(0, 0, 0, 0));
}

TEST(BitMap, ScalingAveragesRgbAndTakesTheNearestElsewhere) {
  BitMap src;
  // Red encodes the column and green the row, so a result shows which source pixels it came from.
  // At (0, 0) red is 0 + 10 + 0 + 10 = 20; at (1, 1) source (2, 2) gives 80.
  src.create(BITMAP_RGB8, 4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) src.set_pixel(x, y, RGBA_Color(x * 40, y * 40, 100));
  }
  BitMap half;
  half.create_scaled(2, 2, src);
  EXPECT_EQ(half.get_format(), static_cast<uint32_t>(BITMAP_RGB8));
  // (0, 0) averages source (0..1, 0..1), each quarter rounded up.
  EXPECT_EQ(half.get_pixel(0, 0), RGBA_Color(20, 20, 100));
  // The last column and row take the nearest pixel.
  EXPECT_EQ(half.get_pixel(1, 1), RGBA_Color(80, 80, 100));

  BitMap grey;
  grey.create(BITMAP_GRAY8, 4, 1);
  for (int x = 0; x < 4; ++x) grey.get_pixels()[x] = static_cast<uint8_t>(x * 10);
  BitMap wide;
  wide.create(BITMAP_RGBA8, 1, 1);
  // Unlike create, create_scaled replaces existing pixels and takes the source's format. Target
  // column x reads source column x * 4 / 8, so each value appears twice.
  wide.create_scaled(8, 1, grey);
  EXPECT_EQ(wide.get_format(), static_cast<uint32_t>(BITMAP_GRAY8));
  EXPECT_EQ(bytes_of(wide), (std::vector<uint8_t>{0, 0, 10, 10, 20, 20, 30, 30}));

  // A negative size is refused and leaves the earlier result in place, which the next step relies
  // on.
  wide.create_scaled(-1, 2, grey);
  EXPECT_EQ(wide.get_width(), 8);
  // Source and target are the same object, so the old pixels must outlive the resize. Columns 0
  // and 4 of the eight give 0 and 20.
  wide.create_scaled(2, 1, wide);
  EXPECT_EQ(bytes_of(wide), (std::vector<uint8_t>{0, 20}));
}
