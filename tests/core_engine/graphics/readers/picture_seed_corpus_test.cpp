// Pictures past the pixel cap, and the fuzz targets' seed corpora, which
// are made here by libpng and the codecs' own writers. Run with
// ORV_WRITE_SEEDS set to write the seeds again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/readers/image.h"
#include "core_engine/graphics/readers/jpg_read.h"
#include "core_engine/graphics/readers/png_read.h"
#include "tests/core_engine/graphics/readers/png_test_file.h"
#include "tests/support/recording_logger.h"
#include "tests/support/test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is i * 7 + 3 cut to 8 bits: 3, 10, 17, and 262 wraps to 6 at i = 37. The formula is
// fixed, so a seed made from it can be compared byte for byte with the file on disk.
Bytes pattern(uint32_t w, uint32_t h, uint32_t channels) {
  Bytes out;
  for (uint32_t i = 0; i < w * h * channels; ++i) out.push_back(static_cast<uint8_t>(i * 7 + 3));
  return out;
}

Bytes png_of(int colour_type, uint32_t channels, int bit_depth = 8, bool interlaced = false) {
  PngTestFile f;
  f.width = 6;
  f.height = 4;
  f.colour_type = colour_type;
  f.bit_depth = bit_depth;
  f.interlaced = interlaced;
  // Channels times bit depth over 8 gives the bytes per pixel, so 16-bit RGB takes 3 * 16 / 8 = 6
  // bytes and the 6x4 picture 144.
  f.rows = pattern(6, 4, channels * static_cast<uint32_t>(bit_depth) / 8);
  return f.encode();
}

// The 24 pixels alternate between the two palette entries, one index byte per pixel at the default
// bit depth of 8. With transparency, entry 0 gets alpha 0 and entry 1 gets alpha 200.
Bytes palette_png(bool transparent) {
  PngTestFile f;
  f.width = 6;
  f.height = 4;
  f.colour_type = PNG_COLOR_TYPE_PALETTE;
  f.palette = {{1, 2, 3}, {250, 128, 0}};
  if (transparent) f.transparency = {0, 200};
  for (int i = 0; i < 24; ++i) f.rows.push_back(static_cast<uint8_t>(i % 2));
  return f.encode();
}

// A null result from the writer becomes an empty vector, which the seed test then rejects.
Bytes jpeg_of(uint32_t w, uint32_t h, uint32_t components) {
  std::unique_ptr<DynamicBuffer> b =
      jpg_write_raw(pattern(w, h, components).data(), w, h, components, 90);
  return b ? Bytes(b->data, b->data + b->size) : Bytes();
}

// A small JPEG whose frame header claims another size.
Bytes jpeg_claiming(uint16_t w, uint16_t h) {
  Bytes b = jpeg_of(16, 16, 3);
  // The bound keeps b[i + 8], the last byte patched, inside the data. An empty JPEG skips the loop
  // and comes back empty.
  for (size_t i = 0; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      // After the two marker bytes come a two-byte length and a precision byte, then height before
      // width, high byte first. 9000 is 0x2328, so it is stored as 0x23, 0x28.
      b[i + 5] = static_cast<uint8_t>(h >> 8);
      b[i + 6] = static_cast<uint8_t>(h);
      b[i + 7] = static_cast<uint8_t>(w >> 8);
      b[i + 8] = static_cast<uint8_t>(w);
      break;
    }
  }
  return b;
}

// Taking the smaller size keeps resize() from padding with zeros. It also covers a size
// subtraction that wraps: an empty input less 20 is a huge count, and the result stays empty.
Bytes cut(Bytes b, size_t keep) {
  b.resize(std::min(keep, b.size()));
  return b;
}

// Folder under fuzz/ to file name to bytes.
std::map<std::string, std::map<std::string, Bytes>> seeds() {
  const Bytes rgb = png_of(PNG_COLOR_TYPE_RGB, 3);
  const Bytes jpeg = jpeg_of(24, 16, 3);
  return {
      {"png_reader",
       {{"rgb8", rgb},
        {"rgba8_interlaced", png_of(PNG_COLOR_TYPE_RGBA, 4, 8, true)},
        {"grey8", png_of(PNG_COLOR_TYPE_GRAY, 1)},
        {"grey_alpha8", png_of(PNG_COLOR_TYPE_GRAY_ALPHA, 2)},
        {"rgb16", png_of(PNG_COLOR_TYPE_RGB, 3, 16)},
        {"palette", palette_png(false)},
        {"palette_transparent", palette_png(true)},
        {"cut", cut(rgb, rgb.size() - 20)},
        {"over_cap_header", PngTestFile::header_only(9000, 9000)}}},
      {"jpg_reader",
       {{"rgb", jpeg},
        {"grey", jpeg_of(24, 16, 1)},
        {"cut", cut(jpeg, jpeg.size() * 2 / 3)},
        {"over_cap_header", jpeg_claiming(9000, 9000)}}},
      {"image_detect",
       {{"png_signature", cut(rgb, 8)},
        {"dds", {'D', 'D', 'S', ' '}},
        {"jfif", cut(jpeg, 4)},
        {"exif", {0xFF, 0xD8, 0xFF, 0xE1}},
        {"three_bytes", {0xFF, 0xD8, 0xFF}},
        {"png", palette_png(true)},
        {"jpeg", jpeg},
        {"png_over_cap", PngTestFile::header_only(9000, 9000)}}},
  };
}

// A file that cannot be opened reads as empty bytes, not as an error.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool logged_containing(RecordingLogger& logger, const std::string& text) {
  bool found = false;
  for (const auto& call : logger.take()) found |= call.message.find(text) != std::string::npos;
  return found;
}

}  // namespace

TEST(PictureCap, HeadersPastTheCapFailBeforeThePixelsAreRead) {
  RecordingLogger logger;
  const Bytes png = PngTestFile::header_only(9000, 9000);
  // The size query works from the header alone and is not bound by the cap, although 9000 * 9000
  // is 81,000,000 pixels.
  EXPECT_EQ(png_get_size(png.data(), png.size()), std::make_pair(9000u, 9000u));
  EXPECT_FALSE(png_read_memory(png.data(), png.size()));
  // Refused at the header: decoding never reached the missing pixel data.
  const auto png_calls = logger.take();
  // This has to be an ASSERT because the next check indexes the first call. A second message would
  // mean that the reader went on after refusing.
  ASSERT_EQ(png_calls.size(), 1u);
  EXPECT_EQ(png_calls[0].message, "PNG image 9000x9000 refused: more pixels than the cap\n");

  const Bytes jpeg = jpeg_claiming(9000, 9000);
  EXPECT_EQ(jpg_get_size(jpeg.data(), jpeg.size()), std::make_pair(9000u, 9000u));
  EXPECT_FALSE(jpg_read_memory(jpeg.data(), jpeg.size()));
  EXPECT_FALSE(jpg_read_memory_bitmap(jpeg.data(), jpeg.size()));
  EXPECT_TRUE(logged_containing(logger, "JPEG image 9000x9000 refused: more pixels than the cap"));

  // The image object still reports the size of a picture that it cannot turn into a texture.
  Image image(png.data(), png.size());
  uint32_t w = 0, h = 0;
  image.get_size(w, h);
  EXPECT_EQ(w, 9000u);
  EXPECT_FALSE(image.create_texture());
}

TEST(PictureSeeds, MatchTheTestsWriters) {
  const std::filesystem::path root = ORV_PICTURE_FUZZ_DIR;
  // Being set is enough; the variable's value is not looked at.
  const bool write = std::getenv("ORV_WRITE_SEEDS") != nullptr;
  for (const auto& [folder, files] : seeds()) {
    for (const auto& [name, bytes] : files) {
      SCOPED_TRACE(folder + "/" + name);
      // Stops a failed encoder here. Its empty bytes would otherwise be written as a seed, or
      // would match a missing file, which also reads as empty.
      ASSERT_FALSE(bytes.empty());
      const std::filesystem::path path = root / folder / "corpus" / name;
      if (write) {
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before read_file() opens the same path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
      }
      // This runs in both modes: after a write it checks the round trip, otherwise it checks the
      // stored seeds. A different encoder build can compress the same pixels into other bytes, and
      // the seeds then have to be written again.
      EXPECT_EQ(read_file(path.string()), bytes);
    }
  }
}
