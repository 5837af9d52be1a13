/*
 * Encodes generated pictures to JPEG in memory and decodes them again, comparing pixels, sizes and
 * log messages. Source pixels are red first while the decoder returns blue first, so comparisons
 * go through worst_difference, which swaps the order and allows for lossy coding. Failures come
 * back as null, or as a 0 x 0 size, and the reason is looked up in the recorded log.
 */
#include "core_engine/graphics/readers/jpg_read.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/logging/logger.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kW = 64;
constexpr uint32_t kH = 48;

// A smooth picture, red first, that JPEG keeps within a few levels.
std::vector<uint8_t> gradient(uint32_t channels, uint32_t w = kW, uint32_t h = kH) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // At 64 x 48 no channel wraps: red ends at 209, green at 198, and blue falls to 90. Taller
      // pictures wrap green from y = 62 on, which would add sharp edges that JPEG keeps less well.
      const uint8_t rgb[3] = {static_cast<uint8_t>(x * 3 + 20), static_cast<uint8_t>(y * 4 + 10),
                              static_cast<uint8_t>(200 - x - y)};
      // A fourth channel is the constant 77; with two channels only red and green are written.
      for (uint32_t c = 0; c < channels; ++c) out.push_back(c < 3 ? rgb[c] : 77);
    }
  }
  return out;
}

std::vector<uint8_t> bytes_of(const DynamicBuffer& b) {
  return std::vector<uint8_t>(b.data, b.data + b.size);
}

// Largest channel difference between blue-first pixels and red-first ones.
int worst_difference(const uint8_t* bgr, const std::vector<uint8_t>& rgb, uint32_t channels) {
  int worst = 0;
  for (size_t i = 0; i < rgb.size() / channels; ++i) {
    for (int c = 0; c < 3; ++c) {
      // Index 2 - c pairs red at offset 2 with red at offset 0. Stepping the second buffer by
      // channels skips alpha, while the first must hold three bytes for each pixel.
      worst = std::max(worst, std::abs(int{bgr[i * 3 + 2 - c]} - int{rgb[i * channels + c]}));
    }
  }
  return worst;
}

bool logged_containing(RecordingLogger& logger, const std::string& text) {
  // take() empties the record, so a second search on the same logger sees only calls made after
  // this one.
  for (const auto& call : logger.take()) {
    if (call.message.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(JpgRead, GradientDecodesBlueFirstWithinEightLevels) {
  std::unique_ptr<DynamicBuffer> jpeg = jpg_write_raw(gradient(3).data(), kW, kH, 3, 95);
  ASSERT_TRUE(jpeg);
  CSPTexture t = jpg_read_memory(jpeg->data, jpeg->size);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get_format(), TF_BGR);
  EXPECT_EQ(t->get_data_component_size(), 1u);
  EXPECT_EQ(t->get_width(), kW);
  EXPECT_EQ(t->get_height(), kH);
  // Has to stop the test on a wrong size, because the comparison after it reads this many bytes
  // without a check.
  ASSERT_EQ(t->get_mip_size(-1), kW * kH * 3);
  EXPECT_LE(worst_difference(t->get_mip_data(-1), gradient(3), 3), 8);

  CSPBitMap b = jpg_read_memory_bitmap(jpeg->data, jpeg->size);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->get_format(), BITMAP_RGB8);
  EXPECT_EQ(b->get_width(), static_cast<int32_t>(kW));
  // The bitmap holds the same blue-first bytes as the texture, despite the name of its format.
  EXPECT_EQ(std::vector<uint8_t>(b->get_pixels(), b->get_pixels() + kW * kH * 3),
            std::vector<uint8_t>(t->get_mip_data(-1), t->get_mip_data(-1) + kW * kH * 3));
}

TEST(JpgRead, GreyscaleDecodesToEqualChannels) {
  std::vector<uint8_t> grey;
  // Evaluated as (i % kW) * 4, which peaks at 63 * 4 = 252 and so fits in a byte.
  for (uint32_t i = 0; i < kW * kH; ++i) grey.push_back(static_cast<uint8_t>(i % kW * 4));
  std::unique_ptr<DynamicBuffer> jpeg = jpg_write_raw(grey.data(), kW, kH, 1, 90);
  ASSERT_TRUE(jpeg);
  CSPTexture t = jpg_read_memory(jpeg->data, jpeg->size);
  ASSERT_TRUE(t);
  const uint8_t* p = t->get_mip_data(-1);
  for (uint32_t i = 0; i < kW * kH; ++i) {
    ASSERT_EQ(p[i * 3], p[i * 3 + 1]) << i;
    ASSERT_EQ(p[i * 3], p[i * 3 + 2]) << i;
  }
}

TEST(JpgRead, ScaleTwoHalvesTheSizeRoundingUp) {
  const uint32_t w = 33, h = 17;
  std::unique_ptr<DynamicBuffer> jpeg = jpg_write_raw(gradient(3, w, h).data(), w, h, 3, 80);
  ASSERT_TRUE(jpeg);
  CSPTexture t = jpg_read_memory(jpeg->data, jpeg->size, 2);
  ASSERT_TRUE(t);
  // Odd sizes round up: 33 becomes 17 and 17 becomes 9. jpg_get_size still reports the unscaled 33
  // x 17.
  EXPECT_EQ(t->get_width(), 17u);
  EXPECT_EQ(t->get_height(), 9u);
  EXPECT_EQ(t->get_mip_size(-1), 17u * 9u * 3u);
  EXPECT_EQ(jpg_get_size(jpeg->data, jpeg->size), std::make_pair(w, h));
}

TEST(JpgRead, StreamCutInsideTheEntropyDataDecodesToFullSize) {
  std::unique_ptr<DynamicBuffer> jpeg = jpg_write_raw(gradient(3).data(), kW, kH, 3, 95);
  ASSERT_TRUE(jpeg);
  // An exact-size copy, so reading past the cut is caught by the sanitizer.
  std::vector<uint8_t> cut(jpeg->data, jpeg->data + jpeg->size * 2 / 3);
  RecordingLogger logger;
  CSPTexture t = jpg_read_memory(cut.data(), cut.size());
  // Running out of data after the header isn't fatal: the caller gets a texture of full size, and
  // only the log tells that the stream was short.
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get_width(), kW);
  EXPECT_EQ(t->get_height(), kH);
  EXPECT_EQ(t->get_mip_size(-1), kW * kH * 3);
  EXPECT_TRUE(logged_containing(logger, "JPG ERROR: "));
}

TEST(JpgRead, BrokenStreamsGiveNullWithAColouredLine) {
  RecordingLogger logger;
  const std::vector<uint8_t> not_jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 0x12, 0x34};
  EXPECT_FALSE(jpg_read_memory(not_jpeg.data(), not_jpeg.size()));
  // Passing lengths of 3 and 2 covers buffers shorter than the four-byte signature that Image
  // looks for.
  EXPECT_FALSE(jpg_read_memory_bitmap(not_jpeg.data(), 3));
  EXPECT_EQ(jpg_get_size(not_jpeg.data(), 2), std::make_pair(0u, 0u));
  EXPECT_TRUE(
      logged_containing(logger, std::string(log_color_codes[Logger::LIGHT_RED]) + "JPG ERROR: "));
}

TEST(JpgRead, PictureOverTheCapIsRefused) {
  std::unique_ptr<DynamicBuffer> jpeg = jpg_write_raw(gradient(3).data(), kW, kH, 3, 50);
  ASSERT_TRUE(jpeg);
  RecordingLogger logger;
  // The cap counts pixels and not bytes: 64 * 48 - 1 is 3071, one less than this picture has.
  EXPECT_FALSE(jpg_read_memory(jpeg->data, jpeg->size, 1, kW * kH - 1));
  EXPECT_FALSE(jpg_read_memory_bitmap(jpeg->data, jpeg->size, 1, kW * kH - 1));
  EXPECT_TRUE(logged_containing(logger, "JPEG image 64x48 refused: more pixels than the cap"));
}

TEST(JpgRead, ReadsFiles) {
  TempDir dir;
  std::unique_ptr<DynamicBuffer> jpeg = jpg_write_raw(gradient(3).data(), kW, kH, 3, 90);
  ASSERT_TRUE(jpeg);
  const std::string path = dir.file("picture.jpg");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(jpeg->data, 1, jpeg->size, f);
  // Closing flushes the buffered bytes, so this must happen before the file is read back.
  std::fclose(f);
  EXPECT_TRUE(jpg_read_file(path));
  CSPBitMap b = jpg_read_file_bitmap(path, 4);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->get_width(), 16);
  RecordingLogger logger;
  EXPECT_FALSE(jpg_read_file(dir.file("missing.jpg")));
  EXPECT_TRUE(logged_containing(logger, "Error while reading JPG file\n"));
}

TEST(JpgWrite, ComponentCounts) {
  RecordingLogger logger;
  // Two components are refused silently, unlike an unsupported texture format, which is logged.
  EXPECT_FALSE(jpg_write_raw(gradient(2).data(), kW, kH, 2, 90));
  EXPECT_TRUE(logger.take().empty());
  std::unique_ptr<DynamicBuffer> three = jpg_write_raw(gradient(3).data(), kW, kH, 3, 90);
  std::unique_ptr<DynamicBuffer> four = jpg_write_raw(gradient(4).data(), kW, kH, 4, 90);
  ASSERT_TRUE(three);
  ASSERT_TRUE(four);
  // Equal output shows that the fourth channel is dropped before encoding and leaves no trace in
  // the file.
  EXPECT_EQ(bytes_of(*three), bytes_of(*four));
}

TEST(JpgWrite, TexturesKeepTheirColours) {
  struct Case {
    const char* name;
    uint32_t format;
    uint32_t channels;
    bool blue_first;
  };
  const Case cases[] = {
      {"RGBA", TF_RGBA, 4, false},
      {"RGB", TF_RGB, 3, false},
      {"BGR", TF_BGR, 3, true},
      {"BGRA", TF_BGRA, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> rgb = gradient(c.channels);
    std::vector<uint8_t> stored = rgb;
    if (c.blue_first) {
      // Only the stored copy is turned blue first; rgb stays red first as the reference for the
      // decoded result.
      for (size_t i = 0; i < stored.size(); i += c.channels) std::swap(stored[i], stored[i + 2]);
    }
    Texture t;
    t.set_size(kW, kH, 1);
    t.set_frame_data(c.format, 1, stored.data(), static_cast<uint32_t>(stored.size()), false, 0);
    std::unique_ptr<DynamicBuffer> jpeg = jpg_write(t, 95);
    ASSERT_TRUE(jpeg);
    CSPTexture back = jpg_read_memory(jpeg->data, jpeg->size);
    ASSERT_TRUE(back);
    EXPECT_LE(worst_difference(back->get_mip_data(-1), rgb, c.channels), 8);
  }
  Texture grey;
  std::vector<uint8_t> g(kW * kH);
  grey.set_size(kW, kH, 1);
  grey.set_frame_data(TF_LUMINANCE, 1, g.data(), static_cast<uint32_t>(g.size()), false, 0);
  RecordingLogger logger;
  EXPECT_FALSE(jpg_write(grey, 90));
  EXPECT_TRUE(logged_containing(logger, "Unsupported texture format"));
}

TEST(JpgWrite, BitmapProgressEndsAtTheLastScanline) {
  BitMap b;
  b.create(BITMAP_RGB8, 40, 100);
  const std::vector<uint8_t> p = gradient(3, 40, 100);
  std::copy(p.begin(), p.end(), b.get_pixels());
  std::vector<int> scanlines;
  sigc::connection watch = jpg_write_progress.connect(
      [&](int line, int pass) { scanlines.push_back(line + 1000 * pass); });
  std::unique_ptr<DynamicBuffer> jpeg = jpg_write_bitmap(b, 90);
  // The signal outlives this test and the callback refers to a local vector, so it must be
  // disconnected before the first statement that can return early.
  watch.disconnect();
  ASSERT_TRUE(jpeg);
  ASSERT_FALSE(scanlines.empty());
  EXPECT_EQ(scanlines.back(), 100);
  EXPECT_EQ(jpg_get_size(jpeg->data, jpeg->size), std::make_pair(40u, 100u));

  BitMap rgba;
  // The bitmap writer refuses four-channel bitmaps, although jpg_write_raw accepts four
  // components.
  rgba.create(BITMAP_RGBA8, 4, 4);
  EXPECT_FALSE(jpg_write_bitmap(rgba, 90));
}
