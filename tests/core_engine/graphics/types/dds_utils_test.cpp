/*
 * Tests DDSUtils in both directions: textures from the shared helpers are written to bytes whose
 * header fields and pixels are checked at fixed offsets, and files are read into a DDSData record
 * and then into a texture. Round trips join the two, comparing level bytes or pixel colours with
 * the original texture. Refusals are judged by a null result and by what a RecordingLogger
 * captured, so the logger is created just before the call under test. The last tests compare the
 * stored fuzz corpus with freshly made seeds and exercise DDSImage's level conversions directly.
 */
#include "core_engine/graphics/types/dds_utils.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core_engine/graphics/types/dds_test_files.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"

namespace {

using namespace dds_test;

// The counterpart of put: reads a field in host order and needs offset + 4 to be within the file.
uint32_t at(const Bytes& b, size_t offset) {
  uint32_t v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}

std::vector<std::string> messages(RecordingLogger& logger) {
  std::vector<std::string> out;
  for (const auto& call : logger.take()) out.push_back(call.message);
  return out;
}

std::unique_ptr<DDSData> read(const Bytes& b) {
  return DDSUtils::read_dds_memory(b.data(), b.size());
}

// A file that cannot be opened gives an empty vector, not an error. The extra parentheses keep the
// line from being parsed as a function declaration.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(DDSWrite, Dxt1WithEightLevels) {
  CSPTexture t = block_texture(TF_DXT1, 256, 8);
  const Bytes b = file_of(*t);
  // The base takes 32768 bytes and the levels 8192, 2048, 512, 128, 32, 8, 8 and 8. The last two
  // are smaller than a block but still fill one.
  ASSERT_EQ(b.size(), 128u + 43704u);
  EXPECT_EQ(std::memcmp(b.data(), "DDS ", 4), 0);
  EXPECT_EQ(at(b, 4), 124u);
  // 0x80000 marks offset 20 as the byte size of the whole base level instead of a row pitch, and
  // 0x20000 marks the level count as valid.
  EXPECT_EQ(at(b, 8), 0x81007u | 0x20000u);
  EXPECT_EQ(at(b, 12), 256u);
  EXPECT_EQ(at(b, 16), 256u);
  EXPECT_EQ(at(b, 20), 32768u);
  // The header counts the base too, so eight levels below it are written as 9.
  EXPECT_EQ(at(b, 28), 9u);
  EXPECT_EQ(at(b, 80), 0x4u);
  EXPECT_EQ(std::memcmp(b.data() + 84, "DXT1", 4), 0);
  EXPECT_EQ(at(b, 108), 0x401008u);
  EXPECT_EQ(at(b, 112), 0u);
  // Base level then the levels, as the texture holds them.
  size_t offset = 128;
  // Level -1 is the texture's base; the stored levels start at 0.
  for (int level = -1; level < 8; ++level) {
    ASSERT_EQ(std::memcmp(b.data() + offset, t->get_mip_data(level), t->get_mip_size(level)), 0);
    offset += t->get_mip_size(level);
  }
}

TEST(DDSWrite, HeaderRowsPerFormat) {
  struct Row {
    uint32_t format, component_size, flags, pitch, pf_flags, bits, r, g, b, a;
  };
  // 5 × 2 pixels.
  const Row rows[] = {
      {TF_RGBA, 1, 0x100F, 20, 0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
      {TF_RGBA, 0, 0x100F, 10, 0x41, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
      {TF_RGB, 1, 0x100F, 15, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0},
      {TF_RGB, 0, 0x100F, 10, 0x40, 16, 0x7C00, 0x03E0, 0x001F, 0},
      {TF_BGR, 1, 0x100F, 15, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0},
      {TF_BGR, 0, 0x100F, 10, 0x40, 16, 0x7C00, 0x03E0, 0x001F, 0},
      {TF_BGRA, 1, 0x100F, 20, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
      {TF_INTENSITY, 1, 0x1007, 5, 0x40, 8, 0, 0, 0, 0},
      {TF_RGBA, 2, 0x1007, 0, 0, 0, 0, 0, 0, 0},
      {TF_RGB, 2, 0x1007, 0, 0x40, 0, 0, 0, 0, 0},
  };
  // The pitch is 5 pixels times the bytes per pixel, without padding: 15 for 24 bits and 10 for 16
  // bits. TF_RGB at 8 bits a channel has the same masks as TF_BGR because its bytes are swapped on
  // the way out. The intensity row has a pitch of 5 but lacks the 0x8 flag that announces one.
  // Component size 2 has no pixel layout in the header, so its pitch, bits and masks are 0.
  for (const Row& row : rows) {
    SCOPED_TRACE("format " + std::to_string(row.format) + " size " +
                 std::to_string(row.component_size));
    CSPTexture t = pixel_texture(row.format, row.component_size, 5, 2);
    const Bytes b = file_of(*t);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(at(b, 8), row.flags);
    EXPECT_EQ(at(b, 20), row.pitch);
    EXPECT_EQ(at(b, 28), 1u);
    EXPECT_EQ(at(b, 80), row.pf_flags);
    EXPECT_EQ(at(b, 88), row.bits);
    EXPECT_EQ(at(b, 92), row.r);
    EXPECT_EQ(at(b, 96), row.g);
    EXPECT_EQ(at(b, 100), row.b);
    EXPECT_EQ(at(b, 104), row.a);
    EXPECT_EQ(at(b, 108), 0x1000u);
    // The base data follows the header in full, even for the rows whose header describes no bits
    // per pixel.
    EXPECT_EQ(b.size(), 128u + t->get_mip_size(-1));
  }
}

TEST(DDSWrite, StoredPixelBytes) {
  // RGB swaps the first and third byte of each pixel; BGR and BGRA go as
  // they are; 16-bit words move red to bits 14-10 and alpha to bit 15.
  CSPTexture rgb = pixel_texture(TF_RGB, 1, 4, 2);
  Bytes b = file_of(*rgb);
  EXPECT_EQ(at(b, 20), 12u);
  const uint8_t* p = rgb->get_mip_data(-1);
  // 4 × 2 pixels make 8 triples; the middle byte stays while the outer two change places.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(b[128 + i * 3], p[i * 3 + 2]);
    EXPECT_EQ(b[128 + i * 3 + 1], p[i * 3 + 1]);
    EXPECT_EQ(b[128 + i * 3 + 2], p[i * 3]);
  }
  for (uint32_t format : {TF_BGR, TF_BGRA}) {
    CSPTexture t = pixel_texture(format, 1, 4, 2);
    b = file_of(*t);
    ASSERT_EQ(b.size(), 128u + t->get_mip_size(-1));
    EXPECT_EQ(std::memcmp(b.data() + 128, t->get_mip_data(-1), t->get_mip_size(-1)), 0);
  }
  CSPTexture sixteen = make_texture();
  sixteen->set_size(2, 1);
  auto* words = static_cast<uint8_t*>(std::malloc(4));
  const uint16_t in[2] = {0xF801, 0x003E};  // red with alpha, blue without
  std::memcpy(words, in, 4);
  sixteen->set_frame_data(TF_RGBA, 0, words, 4, true, 0);
  b = file_of(*sixteen);
  // Each word is rotated right by one bit. 0xF801 has red 31 in the top five bits and alpha in bit
  // 0, so it becomes 0x7C00 | 0x8000 = 0xFC00; 0x003E becomes 0x001F.
  uint16_t out[2];
  std::memcpy(out, b.data() + 128, 4);
  EXPECT_EQ(out[0], 0xFC00);
  EXPECT_EQ(out[1], 0x001F);
}

TEST(DDSWrite, CubeMapFacesInFrameOrder) {
  // Six DXT1 faces of 16 × 16 with two levels each, as set_frame makes them.
  const Bytes cube = [] {
    // Each face holds 4 * 4 blocks of 8 bytes and then 2 * 2 blocks, 128 + 32 bytes. Six of them
    // make 960 bytes after the header.
    Bytes b = header_only(16, 16, 0x4, fourcc("DXT1"), 0, {}, 6 * (128 + 32));
    // Replaces the plain header's flags, size, level count and caps. 0xFE00 is the cube bit 0x200
    // together with the six face bits 0x400 to 0x8000.
    put(b, 8, 0x81007 | 0x20000);
    put(b, 20, 128);
    put(b, 28, 2);
    put(b, 108, 0x401008);
    put(b, 112, 0xFE00);
    return b;
  }();
  // The texture gets its own malloc copy, so cube stays available for the comparison at the end.
  auto* block = static_cast<uint8_t*>(std::malloc(cube.size()));
  std::memcpy(block, cube.data(), cube.size());
  CSPTexture t = make_texture();
  t->set_size(16, 16);
  // Gives the texture its format with no pixels yet; set_frame then brings in the faces from the
  // DDS block.
  t->set_frame_data(TF_DXT1, 1, nullptr, 0, true, 0);
  ASSERT_TRUE(t->set_frame(block, static_cast<uint32_t>(cube.size()), 0, 0, true));
  ASSERT_EQ(t->get_frame_count(), 6u);
  // One level below the base here corresponds to a count of 2 in the file.
  ASSERT_EQ(t->get_mip_count(0), 1u);

  const Bytes b = file_of(*t);
  EXPECT_EQ(at(b, 112), 0xFE00u);
  EXPECT_EQ(at(b, 108), 0x401008u | 0x8u);
  EXPECT_EQ(at(b, 28), 2u);
  // The faces' data is the cube's data: each face's level 0 and level 1.
  ASSERT_EQ(b.size(), cube.size());
  // The header is left out because its fields are checked separately above.
  EXPECT_EQ(std::memcmp(b.data() + 128, cube.data() + 128, cube.size() - 128), 0);
}

TEST(DDSWrite, FormatsWithoutADdsLayoutGiveNothing) {
  for (uint32_t format : {uint32_t{TF_LUMINANCE}, uint32_t{TF_LUMINANCE_ALPHA}, uint32_t{TF_RED},
                          uint32_t{TF_ALPHA}, 11u, 16u}) {
    SCOPED_TRACE(format);
    CSPTexture t = pixel_texture(TF_RGBA, 1, 2, 2);
    // The pixels and size stay those of a valid 2 × 2 RGBA texture, so the null result comes from
    // the format number alone.
    t->set_format(format);
    EXPECT_EQ(DDSUtils::write_dds(*t), nullptr);
  }
}

TEST(DDSWrite, CubeMissingAFaceIsRefused) {
  CSPTexture t = block_texture(TF_DXT1, 8, 0);
  // get_frames gives const access, hence the cast. The flag makes the single frame claim to be a
  // cube face while the other five are absent.
  const_cast<TextureFrame&>(t->get_frames()[0]).face_flag = 1;
  // Created after the texture is built, so just the messages from the write are counted.
  RecordingLogger logger;
  EXPECT_EQ(DDSUtils::write_dds(*t), nullptr);
  EXPECT_EQ(messages(logger).size(), 1u);
}

TEST(DDSRead, Dxt5RoundTrip) {
  // A side of 64 needs six halvings to reach 1, so the two runs cover no stored levels and a full
  // chain.
  for (uint32_t mips : {0u, 6u}) {
    SCOPED_TRACE(mips);
    CSPTexture t = block_texture(TF_DXT5, 64, mips);
    const Bytes b = file_of(*t);
    std::unique_ptr<DDSData> dds = read(b);
    ASSERT_TRUE(dds);
    EXPECT_EQ(dds->format, TF_DXT5);
    EXPECT_EQ(dds->components, 4);
    EXPECT_EQ(dds->level_count, static_cast<int32_t>(mips + 1));
    EXPECT_EQ(dds->width, 64);
    EXPECT_EQ(dds->depth, 1);
    EXPECT_EQ(dds->file_size, static_cast<int32_t>(b.size()));
    CSPTexture back = DDSUtils::create_texture(*dds);
    // Stored levels must give mode 1, while a file with just a base gives mode 2.
    EXPECT_EQ(back->get_mipmaps_mode(), mips ? 1u : 2u);
    ASSERT_EQ(back->get_mip_count(), mips);
    EXPECT_EQ(back->get_format(), static_cast<uint32_t>(TF_DXT5));
    for (int level = -1; level < static_cast<int>(mips); ++level) {
      ASSERT_EQ(back->get_mip_size(level), t->get_mip_size(level));
      EXPECT_EQ(
          std::memcmp(back->get_mip_data(level), t->get_mip_data(level), t->get_mip_size(level)),
          0);
    }
    DDSUtils::free_dds_data(*dds);
    EXPECT_TRUE(dds->pixels.empty());
  }
  std::unique_ptr<DDSData> dxt1 = read(file_of(*block_texture(TF_DXT1, 8, 0)));
  ASSERT_TRUE(dxt1);
  // DXT1 reports three components where DXT5 reports four.
  EXPECT_EQ(dxt1->components, 3);
  EXPECT_EQ(dxt1->format, TF_DXT1);
}

TEST(DDSRead, WrittenTexturesKeepTheirPixels) {
  // Every 8-bit and 16-bit layout the writer makes reads back with the
  // same colours (16-bit ones at their five bits a channel).
  struct Case {
    uint32_t format, component_size, read_format;
  };
  // A format may come back under another name. TF_RGB is written with its bytes swapped, so it
  // reads as TF_BGR; 16-bit TF_BGR is written with the same masks as TF_RGB, so it reads as
  // TF_RGB. Colours are compared because byte order may differ.
  const Case cases[] = {
      {TF_RGB, 1, TF_BGR},   {TF_BGR, 1, TF_BGR}, {TF_RGBA, 1, TF_RGBA}, {TF_BGRA, 1, TF_BGRA},
      {TF_RGBA, 0, TF_RGBA}, {TF_RGB, 0, TF_RGB}, {TF_BGR, 0, TF_RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " size " +
                 std::to_string(c.component_size));
    CSPTexture t = pixel_texture(c.format, c.component_size, 5, 3);
    std::unique_ptr<DDSData> dds = read(file_of(*t));
    ASSERT_TRUE(dds);
    EXPECT_EQ(dds->format, static_cast<int32_t>(c.read_format));
    CSPTexture back = DDSUtils::create_texture(*dds);
    EXPECT_EQ(back->get_data_component_size(), c.component_size);
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 5; ++x) {
        ASSERT_EQ(back->get_pixel(x, y), t->get_pixel(x, y)) << x << "," << y;
      }
    }
    // For 16-bit pixels the bytes match too: the reader has to undo the writer's one-bit rotation,
    // moving alpha from bit 15 back to bit 0.
    if (c.component_size == 0) {
      EXPECT_EQ(std::memcmp(back->get_mip_data(-1), t->get_mip_data(-1), t->get_mip_size(-1)), 0);
    }
  }
}

TEST(DDSRead, MasksGiveTheByteOrder) {
  // Bytes R, G, B in the file: red mask 0xFF.
  const Bytes red_first = header_only(1, 1, 0x40, 0, 24, {0xFF, 0xFF00, 0xFF0000, 0}, 3);
  Bytes file = red_first;
  // The pixel starts at 128, right after the header. Three distinct values make any change of
  // channel order visible.
  file[128] = 200, file[129] = 100, file[130] = 50;
  std::unique_ptr<DDSData> dds = read(file);
  ASSERT_TRUE(dds);
  EXPECT_EQ(dds->format, TF_RGB);
  CSPTexture t = DDSUtils::create_texture(*dds);
  EXPECT_EQ(t->get_pixel(0, 0), (Texture::Pixel{200, 100, 50, 255}));
  // The usual blue-first layout reads as BGR, red still red.
  file = header_only(1, 1, 0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 3);
  // The same colour stored in the opposite order; together with the changed masks it must give the
  // same pixel as before.
  file[128] = 50, file[129] = 100, file[130] = 200;
  dds = read(file);
  ASSERT_TRUE(dds);
  EXPECT_EQ(dds->format, TF_BGR);
  EXPECT_EQ(DDSUtils::create_texture(*dds)->get_pixel(0, 0), (Texture::Pixel{200, 100, 50, 255}));
  // 32-bit files choose RGBA or BGRA the same way.
  dds = read(header_only(1, 1, 0x41, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 4));
  ASSERT_TRUE(dds);
  EXPECT_EQ(dds->format, TF_RGBA);
  dds = read(header_only(1, 1, 0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 4));
  ASSERT_TRUE(dds);
  EXPECT_EQ(dds->format, TF_BGRA);
}

TEST(DDSRead, RefusedFiles) {
  // Takes the file by value, so a changed field stays within its own case and the base file can be
  // reused.
  auto with = [](Bytes b, size_t offset, uint32_t value) {
    put(b, offset, value);
    return b;
  };
  // A complete file of 128 + 368 bytes with five levels, from which several cases differ by one
  // field or one byte.
  const Bytes dxt5 = file_of(*block_texture(TF_DXT5, 16, 4));
  Bytes short_dxt5 = dxt5;
  short_dxt5.resize(dxt5.size() - 1);
  // The magic is right but the file ends inside the 128-byte header.
  Bytes hundred(100, 0);
  std::memcpy(hundred.data(), "DDS ", 4);
  const Bytes rgb = header_only(2, 2, 0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 12);
  // Depth 2 makes 8192 * 8192 * 2 = 134217728 pixels, with 16 bytes of data behind them. The cap's
  // message is expected instead of the general one, so the cap must be checked before the data
  // length.
  Bytes volume_over_cap = header_only(8192, 8192, 0x41, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0}, 16);
  put(volume_over_cap, 24, 2);
  put(volume_over_cap, 112, 0x200000);

  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  // Level count 12 asks for seven more than the five stored, which takes at least 7 * 16 bytes
  // beyond the end. The huge count and header size must not wrap round to something that fits. The
  // 16-bit case has six green bits, unlike the five-bit masks the writer uses.
  const Case cases[] = {
      {"100 bytes", hundred, "Not a DDS file\n"},
      {"wrong magic", with(dxt5, 0, 0x20534443), "Not a DDS file\n"},
      {"one byte short", short_dxt5, "Not a DDS file\n"},
      {"header size past the file", with(dxt5, 4, 0xFFFFFFF0), "Not a DDS file\n"},
      {"level count past the data", with(dxt5, 28, 12), "Not a DDS file\n"},
      {"huge level count", with(dxt5, 28, 0xFFFFFFFF), "Not a DDS file\n"},
      {"height past the data", with(dxt5, 12, 0x4000), "Not a DDS file\n"},
      {"unknown FourCC", with(dxt5, 84, fourcc("ATI2")), "Not a DDS file\n"},
      {"16-bit other masks", header_only(2, 2, 0x40, 0, 16, {0xF800, 0x07E0, 0x1F, 0}, 8),
       "Not a DDS file\n"},
      {"8 bits per pixel", header_only(2, 2, 0x40, 0, 8, {}, 4), "Not a DDS file\n"},
      {"other masks", with(rgb, 92, 0xFF000000), "Not a DDS file\n"},
      {"width 0", with(rgb, 16, 0), "Not a DDS file\n"},
      {"volume over the cap", volume_over_cap,
       "DDS image 8192x8192x2 refused: more pixels than the cap\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new logger for each case lets the test demand exactly one message per refusal.
    RecordingLogger logger;
    // A copy exactly as long as the case, so reading past it is caught.
    auto copy = std::make_unique<uint8_t[]>(c.file.size());
    std::memcpy(copy.get(), c.file.data(), c.file.size());
    EXPECT_EQ(DDSUtils::read_dds_memory(copy.get(), c.file.size()), nullptr);
    const auto calls = logger.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, c.message);
    EXPECT_EQ(calls[0].module, "DDSUtils");
    EXPECT_EQ(calls[0].level, Logger::ERROR_MINOR);
  }
  // The same volume within the cap is read.
  Bytes volume = header_only(4, 4, 0x41, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 4 * 64);
  put(volume, 24, 4);
  put(volume, 112, 0x200000);
  std::unique_ptr<DDSData> dds = read(volume);
  ASSERT_TRUE(dds);
  EXPECT_EQ(dds->depth, 4);
  EXPECT_EQ(dds->pixels.size(), 4u * 64);
  // Without the volume bit the depth is 1.
  dds = read(with(volume, 112, 0));
  ASSERT_TRUE(dds);
  EXPECT_EQ(dds->depth, 1);
}

TEST(DDSRead, CreateTextureTakesOnlyTheLevelsARecordHolds) {
  std::unique_ptr<DDSData> dds = read(file_of(*block_texture(TF_DXT1, 16, 3)));
  ASSERT_TRUE(dds);
  // The levels take 128 + 32 + 8 + 8 bytes. Losing one byte leaves the last level incomplete, so
  // it is dropped with a message and two remain below the base.
  dds->pixels.resize(dds->pixels.size() - 1);
  RecordingLogger logger;
  CSPTexture t = DDSUtils::create_texture(*dds);
  EXPECT_EQ(t->get_mip_count(), 2u);
  EXPECT_EQ(messages(logger).size(), 1u);
}

TEST(DDSRead, FromAFile) {
  TempDir dir;
  const Bytes b = file_of(*block_texture(TF_DXT3, 128, 7));
  ASSERT_GT(b.size(), 4096u * 2);
  // The stream is a temporary, so it is closed and its data flushed at the end of this statement,
  // before the file is read.
  std::ofstream(dir.file("t.dds"), std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  std::unique_ptr<DDSData> dds = DDSUtils::read_dds_file(dir.file("t.dds"));
  ASSERT_TRUE(dds);
  EXPECT_EQ(dds->level_count, 8);
  EXPECT_EQ(dds->file_size, static_cast<int32_t>(b.size()));
  // A file that does not exist gives null without a message, unlike a malformed one, which logs an
  // error.
  RecordingLogger logger;
  EXPECT_EQ(DDSUtils::read_dds_file(dir.file("missing.dds")), nullptr);
  EXPECT_TRUE(messages(logger).empty());
}

// The seeds of fuzz/dds_reader are made here; ORV_WRITE_SEEDS writes them
// again.
TEST(DDSSeeds, MatchTheTestsWriters) {
  const std::filesystem::path root = std::filesystem::path(ORV_DDS_FUZZ_DIR) / "corpus";
  // Any value turns writing on, even an empty one, since just the variable's presence is tested.
  const bool write = std::getenv("ORV_WRITE_SEEDS") != nullptr;
  for (const auto& [name, bytes] : fuzz_seeds()) {
    SCOPED_TRACE(name);
    // A missing corpus file reads as empty, so an empty seed would match it and hide the loss.
    ASSERT_FALSE(bytes.empty());
    if (write) {
      std::filesystem::create_directories(root);
      std::ofstream((root / name).string(), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    // Runs in both modes: it checks the existing corpus normally and reads back the new files
    // after a write.
    EXPECT_EQ(read_file((root / name).string()), bytes);
  }
}

TEST(DDSImage, LevelConversions) {
  // Nine bytes divide evenly by 3 but leave one over for 2 and 4, so the table also covers an
  // incomplete last pixel, which is copied as it is.
  const uint8_t in[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    int conversion, bytes_per_pixel;
    std::vector<uint8_t> out;
  };
  // SWAP depends on the pixel size: at 3 bytes it exchanges the outer two, and at 2 it rotates the
  // word right by one bit, so 0x0201 becomes 0x0100 | 0x8000. ROTATE moves the first byte of each
  // four to the end.
  const Case cases[] = {
      {DDSImage::AS_IS, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {DDSImage::SWAP, 3, {3, 2, 1, 6, 5, 4, 9, 8, 7}},
      // Words 0x0201 and 0x0403 become 0x8100 and 0x8201; the odd byte stays.
      {DDSImage::SWAP, 2, {0x00, 0x81, 0x01, 0x82, 0x02, 0x83, 0x03, 0x84, 9}},
      {DDSImage::ROTATE, 4, {2, 3, 4, 1, 6, 7, 8, 5, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.conversion) + " at " + std::to_string(c.bytes_per_pixel));
    DDSImage image;
    image.add_level(9, in, c.conversion, c.bytes_per_pixel);
    // An empty level with no data is accepted and adds nothing to the size.
    image.add_level(0, nullptr, c.conversion, c.bytes_per_pixel);
    // The encoded image has the 128-byte header first, so the converted bytes are at 128 to 136.
    ASSERT_TRUE(image.encode());
    ASSERT_EQ(image.get_size(), 128u + 9);
    EXPECT_EQ(std::vector<uint8_t>(image.get_data() + 128, image.get_data() + 137), c.out);
    // Clearing must drop both the encoded bytes and the list of levels.
    image.clear();
    EXPECT_EQ(image.get_size(), 0u);
    EXPECT_EQ(image.get_level_count(), 0u);
  }
}
