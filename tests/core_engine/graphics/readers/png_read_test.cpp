/*
 * Checks the PNG reader and writer on tiny pictures whose pixels come from a formula. For reading,
 * PngTestFile encodes known rows with libpng and the decoded texture is compared with those rows
 * or with the expanded palette. For writing, textures go through png_write and come back through
 * libpng's simplified reader, while raw rows and bitmaps come back through png_read_memory.
 * Failures are checked by a null result, in many cases together with the recorded log text. The
 * last test runs good and broken decodes on two threads at once.
 */
#include "core_engine/graphics/readers/png_read.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core_engine/graphics/readers/png_test_file.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

// The sides differ, so swapping them shows. An RGB row is 15 bytes, not a multiple of four, so
// stray row padding would show as well.
constexpr uint32_t kW = 5;
constexpr uint32_t kH = 3;

// Column, row and channel have different weights, so a shifted row or swapped channel changes the
// bytes. Sample (1, 2, 1) is 17 + 122 + 97 + 3 = 239; larger sums wrap at 256.
uint8_t sample(uint32_t x, uint32_t y, uint32_t c) {
  return static_cast<uint8_t>(17 * x + 61 * y + 97 * c + 3);
}

// Rows are packed top to bottom without padding, the layout in which both PngTestFile and the
// decoded textures are compared.
std::vector<uint8_t> pattern(uint32_t channels, uint32_t w = kW, uint32_t h = kH) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (uint32_t c = 0; c < channels; ++c) out.push_back(sample(x, y, c));
    }
  }
  return out;
}

// The bit depth stays at 8, so channels must match the colour type. A caller that raises the depth
// to 16 has to pass twice the channels to get enough bytes.
PngTestFile plain_png(int colour_type, uint32_t channels, bool interlaced = false) {
  PngTestFile f;
  f.width = kW;
  f.height = kH;
  f.colour_type = colour_type;
  f.interlaced = interlaced;
  f.rows = pattern(channels);
  return f;
}

const std::vector<png_color> kPalette = {{10, 20, 30}, {200, 100, 50}, {0, 255, 7}};
// Matched to kPalette by index: the first colour is opaque, the second fully transparent and the
// third about half.
const std::vector<uint8_t> kAlphas = {255, 0, 128};

PngTestFile palette_png(bool transparent) {
  PngTestFile f;
  f.width = kW;
  f.height = kH;
  f.colour_type = PNG_COLOR_TYPE_PALETTE;
  f.palette = kPalette;
  if (transparent) f.transparency = kAlphas;
  // One index byte per pixel, running 0, 1, 2 across row ends: the first row is 0, 1, 2, 0, 1 and
  // the second starts at 2.
  for (uint32_t i = 0; i < kW * kH; ++i) f.rows.push_back(static_cast<uint8_t>(i % 3));
  return f;
}

// Looks up the same i % 3 sequence that palette_png() stores. Pixel 4 uses entry 1, so it expands
// to 200, 100, 50, with alpha 0 when alpha is asked for.
std::vector<uint8_t> palette_pixels(bool with_alpha) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < kW * kH; ++i) {
    const png_color& c = kPalette[i % 3];
    out.insert(out.end(), {c.red, c.green, c.blue});
    if (with_alpha) out.push_back(kAlphas[i % 3]);
  }
  return out;
}

// A texture without data gives an empty vector, so the comparison fails instead of reading through
// null. Both calls take the same -1, so pointer and length belong together.
std::vector<uint8_t> texture_pixels(const Texture& t) {
  const uint8_t* p = t.get_mip_data(-1);
  return p ? std::vector<uint8_t>(p, p + t.get_mip_size(-1)) : std::vector<uint8_t>();
}

// The whole message must match, including a trailing newline where the reader logs one.
bool logged(RecordingLogger& logger, const std::string& text) {
  for (const auto& call : logger.take()) {
    if (call.message == text) return true;
  }
  return false;
}

}  // namespace

TEST(PngRead, DecodesEachKindPixelForPixel) {
  struct Case {
    const char* name;
    PngTestFile file;
    uint32_t format;
    uint32_t component_size;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"RGB8", plain_png(PNG_COLOR_TYPE_RGB, 3), TF_RGB, 1, pattern(3)},
      {"RGBA8", plain_png(PNG_COLOR_TYPE_RGBA, 4), TF_RGBA, 1, pattern(4)},
      {"grey8", plain_png(PNG_COLOR_TYPE_GRAY, 1), TF_LUMINANCE, 1, pattern(1)},
      {"grey+alpha8", plain_png(PNG_COLOR_TYPE_GRAY_ALPHA, 2), TF_LUMINANCE_ALPHA, 2, pattern(2)},
      {"palette", palette_png(false), TF_RGB, 1, palette_pixels(false)},
      {"palette with transparency", palette_png(true), TF_RGBA, 1, palette_pixels(true)},
      {"interlaced RGBA8", plain_png(PNG_COLOR_TYPE_RGBA, 4, true), TF_RGBA, 1, pattern(4)},
  };
  RecordingLogger logger;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.file.encode();
    // An empty vector means that libpng could not make the test file; stopping here keeps that
    // apart from a reader failure.
    ASSERT_FALSE(bytes.empty());
    CSPTexture t = png_read_memory(bytes.data(), bytes.size());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get_width(), kW);
    EXPECT_EQ(t->get_height(), kH);
    EXPECT_EQ(t->get_format(), c.format);
    EXPECT_EQ(t->get_data_component_size(), c.component_size);
    EXPECT_EQ(t->get_mipmaps_mode(), MIPMAPS_NONE);
    EXPECT_EQ(texture_pixels(*t), c.expected);
    EXPECT_EQ(png_get_size(bytes.data(), bytes.size()), std::make_pair(kW, kH));
  }
}

TEST(PngRead, KindsWithoutATextureFormatGiveNull) {
  // Eight pattern bytes per pixel are four channels of two bytes each, which fits the depth of 16
  // set on the next line.
  PngTestFile deep = plain_png(PNG_COLOR_TYPE_RGBA, 8);
  deep.bit_depth = 16;
  PngTestFile grey4;
  grey4.width = 4;
  grey4.height = 2;
  grey4.colour_type = PNG_COLOR_TYPE_GRAY;
  grey4.bit_depth = 4;
  // Two 4-bit pixels share a byte, so four pixels take two bytes and the four bytes here make two
  // rows.
  grey4.rows = {0x12, 0x34, 0x56, 0x78};
  for (const PngTestFile& f : {deep, grey4}) {
    RecordingLogger logger;
    const std::vector<uint8_t> bytes = f.encode();
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(png_read_memory(bytes.data(), bytes.size()));
    bool refused = false;
    for (const auto& call : logger.take())
      refused |= call.message.find("refused") != std::string::npos;
    EXPECT_TRUE(refused);
    // The file itself is valid, so its size can still be read even though the pixels are refused.
    EXPECT_EQ(png_get_size(bytes.data(), bytes.size()), std::make_pair(f.width, f.height));
  }
}

TEST(PngRead, DataCutEarlyGivesNullAfterTheFatalLine) {
  const std::vector<uint8_t> bytes = plain_png(PNG_COLOR_TYPE_RGB, 3).encode();
  RecordingLogger logger;
  // The cuts fall on no data at all, inside the 8-byte signature, inside the header chunk (which
  // ends at byte 33) and near the end of the pixel data.
  for (size_t keep : {size_t{0}, size_t{7}, size_t{30}, bytes.size() - 20}) {
    SCOPED_TRACE(keep);
    EXPECT_FALSE(png_read_memory(bytes.data(), keep));
    EXPECT_TRUE(logged(logger, "Fatal error reading png file.\n"));
  }
  // Twenty bytes hold the signature, the chunk's length and type (8 + 4 + 4) and the width, but
  // stop just before the height. The size comes back as 0x0, not as half an answer.
  EXPECT_EQ(png_get_size(bytes.data(), 20), std::make_pair(0u, 0u));
}

// libpng 1.6 warns about files that older versions took silently.
TEST(PngRead, WarningIsLoggedAndDecodingGoesOn) {
  std::vector<uint8_t> bytes = plain_png(PNG_COLOR_TYPE_RGB, 3).encode();
  // An ancillary chunk with a wrong checksum after the header chunk.
  const std::vector<uint8_t> chunk = {0, 0, 0, 1, 'a', 'b', 'C', 'd', 'x', 0, 0, 0, 0};
  // The offset 33 is the 8-byte signature plus the 25-byte header chunk (length 4, type 4, data
  // 13, checksum 4). The lower-case first letter marks the new chunk as ancillary, which is why
  // its bad checksum is a warning and not an error.
  bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
  RecordingLogger logger;
  CSPTexture t = png_read_memory(bytes.data(), bytes.size());
  ASSERT_TRUE(t);
  EXPECT_EQ(texture_pixels(*t), pattern(3));
  EXPECT_TRUE(logged(logger, "Nonfatal error reading png file.\n"));
}

TEST(PngRead, PictureOverTheCapIsRefusedBeforeDecoding) {
  PngTestFile f = plain_png(PNG_COLOR_TYPE_GRAY, 1);
  const std::vector<uint8_t> bytes = f.encode();
  RecordingLogger logger;
  // The picture has 15 pixels: a cap of 14 refuses it and a cap of 15 lets it through, so the cap
  // itself is still allowed.
  EXPECT_FALSE(png_read_memory(bytes.data(), bytes.size(), kW * kH - 1));
  EXPECT_TRUE(logged(logger, "PNG image 5x3 refused: more pixels than the cap\n"));
  EXPECT_TRUE(png_read_memory(bytes.data(), bytes.size(), kW * kH));
}

TEST(PngRead, ReadsFilesAndNamesTheTexture) {
  TempDir dir;
  const std::vector<uint8_t> bytes = plain_png(PNG_COLOR_TYPE_RGB, 3).encode();
  const std::string path = dir.file("picture.png");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the buffered bytes; the reader opens the same path right after.
  std::fclose(f);
  CSPTexture t = png_read_file(path);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get_filename(), path);
  EXPECT_EQ(texture_pixels(*t), pattern(3));

  RecordingLogger logger;
  EXPECT_FALSE(png_read_file(dir.file("missing.png")));
  EXPECT_TRUE(logged(logger, "Error while reading PNG file\n"));
}

// The stored bytes are the same pattern for both channel orders, and blue_first tells the
// comparison which byte is red. The decoder hands back RGBA for every format, hence the step of 4
// on that side and c.channels on the stored side.
TEST(PngWrite, TexturesReadBackWithTheSameColours) {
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
    std::vector<uint8_t> stored = pattern(c.channels);
    Texture t;
    t.set_size(kW, kH, 1);
    t.set_frame_data(c.format, 1, stored.data(), static_cast<uint32_t>(stored.size()), false, 0);
    std::unique_ptr<DynamicBuffer> out = png_write(t);
    ASSERT_TRUE(out);
    PngTestPicture back = PngTestPicture::decode(out->data, out->size);
    ASSERT_EQ(back.width, kW);
    ASSERT_EQ(back.height, kH);
    for (uint32_t i = 0; i < kW * kH; ++i) {
      const uint8_t* s = stored.data() + i * c.channels;
      const uint8_t* b = back.rgba.data() + i * 4;
      // For blue-first formats red is the third stored byte, so s[2] must come out first and s[0]
      // third; green stays in place.
      EXPECT_EQ(b[0], c.blue_first ? s[2] : s[0]);
      EXPECT_EQ(b[1], s[1]);
      EXPECT_EQ(b[2], c.blue_first ? s[0] : s[2]);
      // Formats without alpha must read back as opaque.
      EXPECT_EQ(b[3], c.channels == 4 ? s[3] : 255);
    }
  }
  Texture grey;
  std::vector<uint8_t> g = pattern(1);
  grey.set_size(kW, kH, 1);
  grey.set_frame_data(TF_LUMINANCE, 1, g.data(), static_cast<uint32_t>(g.size()), false, 0);
  RecordingLogger logger;
  // A luminance texture is refused here, although png_write_bitmap() below accepts an 8-bit grey
  // bitmap.
  EXPECT_FALSE(png_write(grey));
  EXPECT_TRUE(logged(logger, "Unsupported texture format"));
}

TEST(PngWrite, RawRowsAndBitmapsWithProgress) {
  std::vector<int> rows;
  // The handler appends to a local vector by reference, so it must be disconnected before that
  // vector is gone. Doing it right after the first write also keeps the later writes out of the
  // count.
  sigc::connection watch = png_write_progress.connect([&](int row, int) { rows.push_back(row); });
  std::unique_ptr<DynamicBuffer> raw = png_write_raw(pattern(3).data(), kW, 3, kH);
  watch.disconnect();
  ASSERT_TRUE(raw);
  EXPECT_EQ(rows.size(), kH);
  // There is one call per row and the last one reports 3, so the row number counts finished rows
  // and is not a zero-based index.
  EXPECT_EQ(rows.back(), static_cast<int>(kH));
  CSPTexture t = png_read_memory(raw->data, raw->size);
  ASSERT_TRUE(t);
  EXPECT_EQ(texture_pixels(*t), pattern(3));
  // Two channels per pixel are refused for raw rows.
  EXPECT_FALSE(png_write_raw(pattern(2).data(), kW, 2, kH));

  struct Case {
    uint32_t format;
    uint32_t texture_format;
  };
  for (Case c : {Case{BITMAP_RGB8, TF_RGB}, Case{BITMAP_RGBA8, TF_RGBA},
                 Case{BITMAP_GRAY8, TF_LUMINANCE}, Case{BITMAP_ALPHA8, TF_LUMINANCE}}) {
    SCOPED_TRACE(c.format);
    BitMap b;
    b.create(c.format, kW, kH);
    const std::vector<uint8_t> p = pattern(static_cast<uint32_t>(bitmap_bytes_per_pixel(c.format)));
    std::copy(p.begin(), p.end(), b.get_pixels());
    std::unique_ptr<DynamicBuffer> out = png_write_bitmap(b);
    ASSERT_TRUE(out);
    CSPTexture back = png_read_memory(out->data, out->size);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_format(), c.texture_format);
    EXPECT_EQ(texture_pixels(*back), p);
  }
  BitMap empty;
  // A zero width leaves no pixels to encode, and the writer must return null for it.
  empty.create(BITMAP_RGB8, 0, 10);
  EXPECT_FALSE(png_write_bitmap(empty));
  BitMap rgb5;
  rgb5.create(BITMAP_RGB5, 2, 2);
  EXPECT_FALSE(png_write_bitmap(rgb5));
}

// Each decode keeps its own error state while another thread's fails.
TEST(PngThreads, GoodAndBrokenDecodesSideBySide) {
  RecordingLogger logger;
  const std::vector<uint8_t> good = plain_png(PNG_COLOR_TYPE_RGBA, 4, true).encode();
  std::vector<uint8_t> broken = good;
  // The last 16 bytes are the 12-byte end chunk and the 4-byte checksum of the pixel data, so this
  // decode fails late, after the pixels have been started.
  broken.resize(good.size() - 16);
  std::atomic<int> wrong{0};
  auto run = [&](const std::vector<uint8_t>& bytes, bool expect_texture) {
    for (int i = 0; i < 200; ++i) {
      CSPTexture t = png_read_memory(bytes.data(), bytes.size());
      // A texture counts as good when its pixels match too, so damage done by the other thread's
      // failure would be noticed.
      const bool ok = t && texture_pixels(*t) == pattern(4);
      // Both threads add to this counter, hence the atomic; it is read after the joins.
      if (ok != expect_texture) ++wrong;
    }
  };
  // std::thread copies its arguments, and std::cref passes the vectors by reference instead. That
  // is valid because both threads are joined before the vectors go out of scope.
  std::thread a(run, std::cref(good), true);
  std::thread b(run, std::cref(broken), false);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}
