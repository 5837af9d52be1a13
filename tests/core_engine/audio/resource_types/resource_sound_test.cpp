/*
 * Checks how a sound and a piece of music take over a packed file, without a resource manager. Ogg
 * data given to a sound is decoded into a complete wave file, while other data, and the file of a
 * music resource, is kept as a copy. A decode that would pass the sound's size limit fails and
 * leaves the compressed bytes in place. The helpers build the packed records and read the header
 * fields back byte by byte.
 */
#include "core_engine/audio/resource_types/resource_sound.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/audio/resource_types/resource_music.h"
#include "core_engine/resource_system/resource.h"
#include "tests/support/ogg_vorbis_encoder.h"
#include "tests/support/recording_logger.h"

namespace {

// Reads a little-endian value on any host: the bytes 10 B1 02 00 (hex) give 0x2B110 = 176400. The
// top byte is widened to unsigned before its shift, since a value from 0x80 up would otherwise
// reach the sign bit of an int.
uint32_t le32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}
uint16_t le16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

Resource packed_file(const std::string& type, const std::vector<uint8_t>& file) {
  Resource r;
  r.set_id(40);
  r.set_name(type);
  r.set_str_var("filename", "sound.ogg");
  r.set_data_var("file_in_buffer", file.data(), static_cast<int32_t>(file.size()));
  return r;
}

// Address of the bytes inside the record itself, needed to tell a copy from a shared pointer.
const uint8_t* packed_bytes(const Resource& r) {
  return static_cast<const uint8_t*>(r.get_data_var("file_in_buffer"));
}

// A RIFF WAVE file of `data_size` bytes of 16-bit mono PCM.
std::vector<uint8_t> wave_file(uint32_t data_size) {
  // Only the four tags are written; the size and format fields keep the filler value 7. That is
  // enough here, because the tests compare the bytes and do not play them.
  std::vector<uint8_t> file(44 + data_size, 7);
  std::memcpy(file.data(), "RIFF", 4);
  std::memcpy(file.data() + 8, "WAVE", 4);
  std::memcpy(file.data() + 12, "fmt ", 4);
  std::memcpy(file.data() + 36, "data", 4);
  return file;
}

// One format with the header values it should lead to. With 16-bit samples, block_align is
// channels * 2, byte_rate is rate * block_align and data_size is frames * block_align: for mono,
// 33075 * 2 = 66150 bytes at 22050 * 2 = 44100 bytes a second.
struct DecodeCase {
  const char* name;
  int channels;
  long rate;
  long frames;
  uint32_t data_size;
  uint32_t byte_rate;
  uint16_t block_align;
};

class ResourceSoundDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(ResourceSoundDecoding, OggBecomesAWaveFile) {
  const DecodeCase& c = GetParam();
  const std::vector<uint8_t> ogg = ogg_vorbis_encoder::encode(c.channels, c.rate, c.frames);
  ASSERT_FALSE(ogg.empty());
  const Resource packed = packed_file("SOUND", ogg);
  ResourceSound sound;
  ASSERT_TRUE(sound.load_sound(packed, false));
  EXPECT_EQ(sound.get_filename(), "sound.ogg");
  const SoundData* data = sound.get_sound_data();
  EXPECT_TRUE(data->is_owned());
  EXPECT_EQ(data->get_cursor(), 0u);
  ASSERT_EQ(data->get_size(), 44u + c.data_size);
  const uint8_t* h = data->get_bytes();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file, so of the 44 header bytes 36 count:
  // 66186 for the mono case.
  EXPECT_EQ(le32(h + 4), 36 + c.data_size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 8), 8), "WAVEfmt ");
  EXPECT_EQ(le32(h + 16), 16u);
  // Format tag 1 stands for plain PCM.
  EXPECT_EQ(le16(h + 20), 1u);
  EXPECT_EQ(le16(h + 22), c.channels);
  EXPECT_EQ(le32(h + 24), static_cast<uint32_t>(c.rate));
  EXPECT_EQ(le32(h + 28), c.byte_rate);
  EXPECT_EQ(le16(h + 32), c.block_align);
  EXPECT_EQ(le16(h + 34), 16u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 36), 4), "data");
  EXPECT_EQ(le32(h + 40), c.data_size);
  // A tone, not silence.
  bool sound_heard = false;
  // Starts behind the header, whose bytes are not zero anyway, and stops at the first sample byte
  // that is not zero.
  for (uint32_t i = 44; i < data->get_size() && !sound_heard; ++i) sound_heard = h[i] != 0;
  EXPECT_TRUE(sound_heard);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ResourceSoundDecoding,
    testing::Values(DecodeCase{"mono_22050_1_5s", 1, 22050, 33075, 66150, 44100, 2},
                    DecodeCase{"stereo_44100_1s", 2, 44100, 44100, 176400, 176400, 4}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// The sound's own copy: it outlives the packed record.
void expect_own_copy(const SoundData* data, const Resource& packed,
                     const std::vector<uint8_t>& file) {
  // Ownership alone would not show a copy, so the address must differ from the packed one as well.
  // The size is asserted before the bytes are compared, which keeps the read within the block.
  EXPECT_TRUE(data->is_owned());
  EXPECT_NE(data->get_bytes(), packed_bytes(packed));
  ASSERT_EQ(data->get_size(), file.size());
  EXPECT_EQ(std::vector<uint8_t>(data->get_bytes(), data->get_bytes() + file.size()), file);
}

TEST(ResourceSound, KeepsDataThatIsNotOggAsItCame) {
  // A wave file, 300 bytes of no known format, and an empty file: each one loads with success.
  const std::vector<std::vector<uint8_t>> files = {
      wave_file(1000), std::vector<uint8_t>(300, 1), {}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.size());
    const Resource packed = packed_file("SOUND", file);
    ResourceSound sound;
    ASSERT_TRUE(sound.load_sound(packed, false));
    const SoundData* data = sound.get_sound_data();
    EXPECT_EQ(data->get_size(), file.size());
    // For the empty file only the size of 0 is checked; ownership and address are left open.
    if (!file.empty()) expect_own_copy(data, packed, file);
  }
}

TEST(ResourceSound, DecodingPastTheLimitFailsAndKeepsTheOgg) {
  // Two seconds of stereo decode to 352,800 bytes; the limit is far below.
  const std::vector<uint8_t> ogg = ogg_vorbis_encoder::encode(2, 44100, 88200);
  const Resource packed = packed_file("SOUND", ogg);
  // 64 * 1024 = 65536 bytes, less than a fifth of what the file decodes to.
  ResourceSound sound(64 * 1024);
  EXPECT_FALSE(sound.load_sound(packed, false));
  expect_own_copy(sound.get_sound_data(), packed, ogg);

  // With room enough the same file decodes.
  ResourceSound roomy(44 + 352800);
  EXPECT_TRUE(roomy.load_sound(packed, false));
  EXPECT_EQ(roomy.get_sound_data()->get_size(), 44u + 352800u);
}

TEST(ResourceMusic, KeepsACopyOfTheCompressedFile) {
  const std::vector<uint8_t> ogg = ogg_vorbis_encoder::encode(2, 44100, 22050);
  const Resource packed = packed_file("MUSIC", ogg);
  ResourceMusic music;
  ASSERT_TRUE(music.load_music(packed, false));
  expect_own_copy(music.get_sound_data(), packed, ogg);
  EXPECT_EQ(music.get_filename(), "sound.ogg");
}

// The second argument of the load calls marks a resource that arrived with errors. It adds a log
// line but does not make the load fail.
TEST(AudioResources, LogWhenInitialisedWithErrorsAndDescribeTheirDummies) {
  RecordingLogger logger;
  const Resource packed = packed_file("SOUND", wave_file(10));
  ResourceSound sound;
  ResourceMusic music;
  EXPECT_TRUE(sound.load_sound(packed, true));
  EXPECT_TRUE(music.load_music(packed, true));
  const auto calls = logger.take();
  // Exactly two lines, in the order of the two loads; the count is asserted first because the
  // indexing below depends on it.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].message, "Initializing a sound with errors.\n");
  EXPECT_EQ(calls[0].module, "Resource Sound");
  EXPECT_EQ(calls[0].level, Logger::ERROR_SEVERE);
  EXPECT_EQ(calls[1].message, "Initializing a music resouce with errors.\n");
  EXPECT_EQ(calls[1].module, "Resource Music");
  EXPECT_EQ(calls[1].level, Logger::ERROR_SEVERE);

  // The dummy call replaces the identity the objects took from the packed record: version 0 and a
  // fixed description for each type.
  sound.initialize_dummy();
  music.initialize_dummy();
  EXPECT_EQ(sound.get_type(), "SOUND");
  EXPECT_EQ(sound.get_version(), 0u);
  EXPECT_EQ(sound.get_description(), "error sound");
  EXPECT_EQ(music.get_type(), "MUSIC");
  EXPECT_EQ(music.get_version(), 0u);
  EXPECT_EQ(music.get_description(), "error music");
}

}  // namespace
