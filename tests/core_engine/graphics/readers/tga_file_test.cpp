/*
 * Checks the TGA reader and writer on a 3x2 picture whose bytes tell column, stored row and
 * channel apart. Helpers build the file in raw or run-length form and, separately, the red-first
 * pixels that the texture should hold. Files are read both from disk and from memory, and the two
 * results must agree. Broken files must give null from both readers, with a fitting log message
 * from the file reader. The writer is checked byte for byte and then through the reader.
 */
#include "core_engine/graphics/readers/tga_file.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core_engine/graphics/readers/tga_test_image.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint16_t kWidth = 3;
constexpr uint16_t kHeight = 2;

// Stored pixel (x, stored row r) in file order: blue, green, red (alpha).
std::vector<uint8_t> stored_pixel(int x, int r, int bpp) {
  std::vector<uint8_t> p = {static_cast<uint8_t>(10 + x), static_cast<uint8_t>(20 + r),
                            static_cast<uint8_t>(30 + 10 * r + x)};
  if (bpp == 4) p.push_back(static_cast<uint8_t>(200 + 10 * r + x));
  return p;
}

std::vector<uint8_t> stored_rows(int bpp) {
  std::vector<uint8_t> out;
  for (int r = 0; r < kHeight; ++r) {
    for (int x = 0; x < kWidth; ++x) {
      const std::vector<uint8_t> p = stored_pixel(x, r, bpp);
      out.insert(out.end(), p.begin(), p.end());
    }
  }
  return out;
}

// The texture's pixels: red first; row 0 is stored row 0 unless reversed.
std::vector<uint8_t> expected_pixels(int bpp, bool reversed) {
  std::vector<uint8_t> out;
  for (int row = 0; row < kHeight; ++row) {
    // With two rows, reversing makes texture row 0 come from stored row 1.
    const int r = reversed ? kHeight - 1 - row : row;
    for (int x = 0; x < kWidth; ++x) {
      std::vector<uint8_t> p = stored_pixel(x, r, bpp);
      // Files hold blue first and textures red first, so pixel (1, 1) becomes 41, 21, 11; green
      // and alpha stay in place.
      std::swap(p[0], p[2]);
      out.insert(out.end(), p.begin(), p.end());
    }
  }
  return out;
}

// The descriptor's 0x20 bit marks the first stored row as the top one. The stored bytes are the
// same either way, so it is up to the reader to turn the rows over.
TgaTestImage raw_image(int bpp, uint8_t descriptor) {
  TgaTestImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.bits = static_cast<uint8_t>(bpp * 8);
  image.descriptor = descriptor;
  image.stored = stored_rows(bpp);
  return image;
}

// The same six pixels as run-length packets: a raw packet of two, a raw
// packet of two that crosses into the second row, and a run of two copies.
TgaTestImage rle_image(int bpp, uint8_t descriptor, bool run_at_end = true) {
  TgaTestImage image = raw_image(bpp, descriptor);
  // Type 10 is the run-length encoded true-colour kind.
  image.image_type = 10;
  image.stored.clear();
  // Takes (x, stored row) pairs and joins their pixels into the body of one raw packet.
  auto pixels = [&](std::initializer_list<std::pair<int, int>> at) {
    std::vector<uint8_t> out;
    for (auto [x, r] : at) {
      const std::vector<uint8_t> p = stored_pixel(x, r, bpp);
      out.insert(out.end(), p.begin(), p.end());
    }
    return out;
  };
  TgaTestImage::raw_packet(image.stored, pixels({{0, 0}, {1, 0}}), bpp);
  // Pixel (2, 0) ends the first row and (0, 1) starts the second, so a reader that restarts its
  // packets at each row would go wrong here.
  TgaTestImage::raw_packet(image.stored, pixels({{2, 0}, {0, 1}}), bpp);
  // The run fills the last two places, (1, 1) and (2, 1). Without it the data holds four of the
  // six pixels, which the tests for short and overlong data build on.
  if (run_at_end) TgaTestImage::run_packet(image.stored, 2, stored_pixel(1, 1, bpp));
  return image;
}

// Reads through the pointer unchecked, so callers assert the texture first.
std::vector<uint8_t> pixels_of(const CSPTexture& t) {
  const uint8_t* p = t->get_mip_data(-1);
  return std::vector<uint8_t>(p, p + t->get_mip_size(-1));
}

// Opening truncates an existing file, which lets the tests reuse one name for all their cases; the
// stream closes on return.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// Looks for a part of a message, so the cases can name just the telling words.
bool logged(RecordingLogger& logger, const std::string& text) {
  for (const auto& call : logger.take()) {
    if (call.message.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(TgaFile, ReadsTrueColourFiles) {
  // The run-length encoded images stand in the run's last two pixels: the
  // run repeats pixel (1, 1), so the expected last pixel is that one too.
  auto rle_expected = [](int bpp) {
    std::vector<uint8_t> e = expected_pixels(bpp, false);
    std::vector<uint8_t> p = stored_pixel(1, 1, bpp);
    std::swap(p[0], p[2]);
    // Overwrites the place of pixel (2, 1) with the swapped (1, 1). For 24 bits the last three
    // bytes become 41, 21, 11 in place of 42, 21, 12.
    std::copy(p.begin(), p.end(), e.end() - bpp);
    return e;
  };
  struct Case {
    const char* name;
    TgaTestImage image;
    uint32_t format;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"raw 24-bit bottom-up", raw_image(3, 0), TF_RGB, expected_pixels(3, true)},
      {"raw 24-bit top-down", raw_image(3, 0x20), TF_RGB, expected_pixels(3, false)},
      {"raw 32-bit top-down", raw_image(4, 0x28), TF_RGBA, expected_pixels(4, false)},
      {"raw 32-bit bottom-up", raw_image(4, 0x08), TF_RGBA, expected_pixels(4, true)},
      {"RLE 24-bit, bottom-up descriptor", rle_image(3, 0), TF_RGB, rle_expected(3)},
      {"RLE 32-bit, top-down descriptor", rle_image(4, 0x28), TF_RGBA, rle_expected(4)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("picture.tga");
    std::vector<uint8_t> bytes = c.image.bytes();
    // Trailing parts (a TGA 2.0 footer) are not read.
    bytes.insert(bytes.end(), {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N'});
    write_file(path, bytes);
    CSPTexture t = tga_read_file(path);
    ASSERT_TRUE(t);
    // The returned pointer must be the sole owner; an extra reference would keep the texture alive
    // after the caller lets go.
    EXPECT_EQ(t->get_ref_count(), 1);
    EXPECT_EQ(t->get_width(), kWidth);
    EXPECT_EQ(t->get_height(), kHeight);
    EXPECT_EQ(t->get_depth(), 1u);
    EXPECT_EQ(t->get_format(), c.format);
    EXPECT_EQ(t->get_data_component_size(), 1u);
    // Textures from TGA files ask for generated mipmaps, and these checks hold the reader to that
    // along with its other settings.
    EXPECT_EQ(t->get_mipmaps_mode(), MIPMAPS_GENERATE);
    EXPECT_EQ(t->get_bit_depth_flag(), 1u);
    EXPECT_EQ(t->get_compression_mode(), 0);
    EXPECT_EQ(t->get_frame_count(), 1u);
    EXPECT_TRUE(t->get_frames()[0].owns_data);
    EXPECT_EQ(pixels_of(t), c.expected);

    // The file reader and the memory reader agree.
    CSPTexture from_memory = tga_read_memory(bytes.data(), bytes.size());
    ASSERT_TRUE(from_memory);
    EXPECT_EQ(pixels_of(from_memory), c.expected);
  }
}

TEST(TgaFile, RefusesOtherKindsAndBrokenFiles) {
  RecordingLogger logger;
  // Takes the image by value, so each change starts from a fresh picture and breaks one aspect of
  // it.
  auto changed = [](TgaTestImage image, auto&& change) {
    change(image);
    return image.bytes();
  };
  // The drop must not exceed the size, as the unsigned subtraction would wrap.
  auto cut = [](std::vector<uint8_t> bytes, size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
  };
  TgaTestImage overrun = rle_image(3, 0, false);
  TgaTestImage::run_packet(overrun.stored, 3, stored_pixel(1, 1, 3));  // 3 where 2 are left

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* log;
  };
  const Case cases[] = {
      {"16-bit", changed(raw_image(3, 0), [](TgaTestImage& i) { i.bits = 16; }),
       "16 bits per pixel"},
      {"colour-mapped",
       changed(raw_image(3, 0),
               [](TgaTestImage& i) {
                 i.image_type = 1;
                 i.color_map_type = 1;
               }),
       "not an uncompressed or run-length encoded true-colour image"},
      {"grey", changed(raw_image(3, 0), [](TgaTestImage& i) { i.image_type = 3; }),
       "not an uncompressed"},
      {"with an image ID", changed(raw_image(3, 0), [](TgaTestImage& i) { i.id_length = 4; }),
       "not an uncompressed"},
      {"width 0", changed(raw_image(3, 0), [](TgaTestImage& i) { i.width = 0; }), "size 0x2"},
      {"RLE overrun", overrun.bytes(), "runs past the picture"},
      {"raw cut inside the pixels", cut(raw_image(4, 0).bytes(), 1), "cut short"},
      {"RLE cut inside a packet", cut(rle_image(3, 0).bytes(), 2), "cut short"},
      {"RLE cut before the last packet", rle_image(3, 0, false).bytes(), "cut short"},
      {"header cut", cut(raw_image(3, 0).bytes(), raw_image(3, 0).bytes().size() - 17),
       "too short"},
      {"empty", {}, "too short"},
      {"past the pixel cap",
       changed(rle_image(4, 0),
               [](TgaTestImage& i) {
                 i.width = 9000;
                 i.height = 9000;
               }),
       "more pixels than the cap"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("broken.tga");
    write_file(path, c.bytes);
    EXPECT_FALSE(tga_read_file(path));
    EXPECT_TRUE(logged(logger, c.log));
    EXPECT_FALSE(tga_read_memory(c.bytes.data(), c.bytes.size()));
    // Discards what the memory reader logged, so that the next case is matched against its own
    // messages.
    logger.take();
  }

  EXPECT_FALSE(tga_read_file(dir.file("missing.tga")));
  EXPECT_TRUE(logged(logger, "cannot be opened"));
}

TEST(TgaFile, PixelCapIsAParameter) {
  RecordingLogger logger;
  const std::vector<uint8_t> bytes = raw_image(3, 0).bytes();
  // The picture has 3 * 2 = 6 pixels: a cap of 6 accepts it and a cap of 5 does not, so the limit
  // is inclusive.
  EXPECT_TRUE(tga_read_memory(bytes.data(), bytes.size(), 6));
  EXPECT_FALSE(tga_read_memory(bytes.data(), bytes.size(), 5));
  EXPECT_TRUE(logged(logger, "3x2 is more pixels than the cap of 5"));
  // The default cap lets 8192 * 8192 = 67,108,864 pixels pass, and one more column is too many. It
  // limits the product and not the sides: 65535 * 1024 = 67,107,840 still fits.
  EXPECT_TRUE(within_pixel_cap(8192, 8192));
  EXPECT_FALSE(within_pixel_cap(8193, 8192));
  EXPECT_TRUE(within_pixel_cap(65535, 1024));
}

TEST(TgaFile, WrittenPixelsReadBackRedFirstInTheSameRowOrder) {
  // Blue, green, red, alpha per pixel, as the caller hands them over.
  std::vector<uint8_t> bgra;
  // The channels start 50 apart and there are six pixels, so no value occurs twice in the picture.
  for (int i = 0; i < kWidth * kHeight; ++i) {
    bgra.insert(bgra.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(50 + i),
                             static_cast<uint8_t>(100 + i), static_cast<uint8_t>(150 + i)});
  }
  TempDir dir;
  const std::string path = dir.file("shot.tga");
  ASSERT_TRUE(tga_write_file(path, bgra.data(), kWidth, kHeight));

  const std::vector<uint8_t> file = read_file(path);
  // Type 2 is uncompressed true colour. Width 3 and height 2 are stored low byte first, followed
  // by 32 bits per pixel. The descriptor 0xA0 contains the 0x20 bit, so the reader below does not
  // turn the rows over.
  const std::vector<uint8_t> header = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 0xA0};
  ASSERT_EQ(file.size(), header.size() + bgra.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 18), header);
  // The pixels go into the file exactly as handed over, blue first and without reordering rows.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 18, file.end()), bgra);

  CSPTexture t = tga_read_file(path);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get_format(), TF_RGBA);
  std::vector<uint8_t> rgba = bgra;
  // The reader puts red first, so swapping bytes 0 and 2 of each pixel gives what it should
  // return.
  for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  EXPECT_EQ(pixels_of(t), rgba);
}

TEST(TgaFile, WriterRefusesWhatTheFormatCannotHold) {
  RecordingLogger logger;
  TempDir dir;
  std::vector<uint8_t> pixel(4, 0);
  // The header has 16 bits for the width, so 65535 is the largest that fits. The buffer holds a
  // single pixel, so the refusal has to come before the pixels are read.
  EXPECT_FALSE(tga_write_file(dir.file("wide.tga"), pixel.data(), 65536, 1));
  EXPECT_TRUE(logged(logger, "does not fit the format"));
  // The writer does not create missing folders; the open fails and is reported.
  EXPECT_FALSE(tga_write_file(dir.file("no/such/folder.tga"), pixel.data(), 1, 1));
  EXPECT_TRUE(logged(logger, "cannot be created"));
  // Null pixels must be refused even though the size itself is valid.
  EXPECT_FALSE(tga_write_file(dir.file("null.tga"), nullptr, 1, 1));
}
