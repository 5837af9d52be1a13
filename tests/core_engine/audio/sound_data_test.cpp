/*
 * Checks the byte store behind sounds, the request record and the sound settings, all without a
 * device. SoundData is taken through its two modes: owned storage that grows and shrinks in steps
 * of 4096 bytes under an optional limit, and borrowed bytes that turn into an owned copy on the
 * first append. SoundRequest must survive a round trip through its record, and the settings must
 * keep or reset existing values depending on the flag.
 */
#include "core_engine/audio/sound_data.h"

#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_variables.h"
#include "core_engine/misc/config/global_vars.h"

namespace {

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  // The uint8_t counter wraps after 255, so byte i holds i modulo 256; byte 1000, for example, is
  // 232.
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

TEST(SoundData, OwnedStorageGrowsAndShrinksInSteps) {
  SoundData data;
  EXPECT_TRUE(data.is_owned());
  const std::vector<uint8_t> bytes = counting(5000);
  ASSERT_TRUE(data.append(bytes.data(), 100));
  EXPECT_EQ(data.get_size(), 100u);
  // 100 bytes already take a whole step of storage.
  EXPECT_EQ(data.get_capacity(), 4096u);
  ASSERT_TRUE(data.append(bytes.data() + 100, 4900));
  EXPECT_EQ(data.get_size(), 5000u);
  // 5000 bytes need at least 8192; only the multiple is checked, so the growth policy may reserve
  // more.
  EXPECT_EQ(data.get_capacity() % 4096, 0u);
  EXPECT_EQ(std::vector<uint8_t>(data.get_bytes(), data.get_bytes() + 5000), bytes);

  data.remove_front(1000);
  EXPECT_EQ(data.get_size(), 4000u);
  // The remaining 4000 bytes fit one step again, so the spare storage is given back.
  EXPECT_EQ(data.get_capacity(), 4096u);
  EXPECT_EQ(data.get_bytes()[0], bytes[1000]);
  // Asking for more than the 4000 bytes held removes them all and frees the storage.
  data.remove_front(10000);
  EXPECT_EQ(data.get_size(), 0u);
  EXPECT_EQ(data.get_capacity(), 0u);
}

TEST(SoundData, AppendRefusesToPassTheLimitAndHoldsNoMore) {
  SoundData data;
  const std::vector<uint8_t> bytes = counting(3000);
  ASSERT_TRUE(data.append(bytes.data(), 3000, 10000));
  ASSERT_TRUE(data.append(bytes.data(), 3000, 10000));
  ASSERT_TRUE(data.append(bytes.data(), 3000, 10000));
  // 9000 + 3000 would pass 10000, and the append is refused as a whole: no part of it is stored.
  EXPECT_FALSE(data.append(bytes.data(), 3000, 10000));
  EXPECT_EQ(data.get_size(), 9000u);
  // 12288 is three steps, the smallest multiple of 4096 that covers the limit of 10000.
  EXPECT_LE(data.get_capacity(), 12288u);

  // Writing in place has the same bound.
  EXPECT_EQ(data.prepare_append(1001, 10000), nullptr);
  uint8_t* room = data.prepare_append(1000, 10000);
  ASSERT_NE(room, nullptr);
  room[0] = 0xAB;
  // Only the committed byte counts toward the size, not the 1000 reserved.
  data.commit(1);
  EXPECT_EQ(data.get_size(), 9001u);
  EXPECT_EQ(data.get_bytes()[9000], 0xAB);
  EXPECT_LE(data.get_capacity(), 12288u);
}

TEST(SoundData, BorrowedBytesAreReadThroughTheCursor) {
  const std::vector<uint8_t> bytes = counting(10);
  SoundData data;
  data.borrow(bytes.data(), bytes.size());
  EXPECT_FALSE(data.is_owned());
  EXPECT_EQ(data.get_bytes(), bytes.data());
  uint8_t out[8] = {};
  EXPECT_EQ(data.read(out, 8), 8u);
  EXPECT_EQ(data.read(out, 8), 2u);
  // The second read got bytes 8 and 9, so the cursor moved on from the first.
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(data.read(out, 8), 0u);
  // Appending copies into owned storage first; the borrowed bytes stay.
  ASSERT_TRUE(data.append(bytes.data(), 2));
  EXPECT_TRUE(data.is_owned());
  // All 10 borrowed bytes are kept although the cursor had reached the end: 10 + 2 = 12.
  EXPECT_EQ(data.get_size(), 12u);
  EXPECT_NE(data.get_bytes(), bytes.data());
}

TEST(SoundRequest, NewRequestHasTheDefaultsAndTheRecordReadsBack) {
  const SoundRequest fresh;
  EXPECT_EQ(fresh.loops, 0);
  EXPECT_EQ(fresh.vol, 128);
  EXPECT_TRUE(fresh.spatial);
  EXPECT_EQ(fresh.fadein_time, 0);
  EXPECT_EQ(fresh.fadeout_time, 0);
  EXPECT_FLOAT_EQ(fresh.pitch, 1.0f);
  EXPECT_FALSE(fresh.play_raw);
  EXPECT_EQ(fresh.rate, -1);
  EXPECT_EQ(fresh.channels, -1);

  // Each field whose default is checked above gets another value, so one lost on the way would
  // show.
  SoundRequest sent;
  sent.sound_id = 77;
  sent.source_id = 3;
  sent.play_delayed = true;
  sent.loops = SoundRequest::INFINITE_LOOP;
  sent.vol = 40;
  sent.spatial = false;
  sent.fadein_time = 250;
  sent.fadeout_time = 500;
  sent.pitch = 1.25f;
  sent.play_raw = true;
  sent.rate = 44100;
  sent.channels = 2;
  SoundRequest read;
  read.from_dds(sent.to_dds());
  EXPECT_EQ(read, sent);
  SoundRequest defaults;
  defaults.from_dds(SoundRequest().to_dds());
  EXPECT_EQ(defaults, SoundRequest());
}

TEST(SoundVariables, RegistersTheNineWithTheirDefaults) {
  GlobalVars vars;
  vars.set_int_var("snd_music_volume", 5);
  register_sound_variables(vars, false);
  // With false, the 5 set beforehand stays; with true, the same variable goes to its default of
  // 64.
  EXPECT_EQ(vars.get_int_var("snd_music_volume"), 5);
  register_sound_variables(vars, true);
  const struct {
    const char* name;
    int value;
  } expected[] = {
      {"snd_sound_volume", 128},       {"snd_music_volume", 64}, {"snd_music_combat_enabled", 1},
      {"snd_buffer_size", 65536},      {"snd_debug", 0},         {"snd_max_channels", 16},
      {"snd_output_frequency", 22050}, {"snd_swap_stereo", 0},   {"snd_safe_mode", 0}};
  for (const auto& e : expected) {
    EXPECT_EQ(vars.get_int_var(e.name), e.value) << e.name;
    EXPECT_EQ(vars.get_int_var(e.name, GlobalVars::VAR), e.value) << e.name;
  }
}

}  // namespace
