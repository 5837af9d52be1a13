// The sound manager with the resource system end to end: SOUND and MUSIC
// resources in the SDB files of a disk store in a temporary folder, the
// resource manager with its real list manager, and OpenAL Soft's wave back
// end writing the mix to a file.

#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/ogg_stream.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_data_holder.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/audio/sound_stream.h"
#include "core_engine/audio/sound_variables.h"
#include "core_engine/audio/wav_stream.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "tests/core_engine/audio/al_test_context.h"
#include "tests/core_engine/audio/sound_world.h"
#include "tests/core_engine/audio/start_resource_manager.h"
#include "tests/core_engine/audio/wave_file.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/ogg_vorbis_encoder.h"
#include "tests/support/run_frames_until.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voice_link_lock.h"

namespace {

// Stream ids run on across the tests of the binary: the helpers that look
// streams up by id scan this many.
constexpr int32_t kStreamIdsScanned = 1024;

constexpr int32_t kOggSound = 21, kWaveSound = 22, kMusic = 23, kKept = 24, kUnclaimed = 25;

using sound_world::Row;

// Bytes of the wave back end's file from `from` on.
std::vector<uint8_t> output_from(uint64_t from) {
  std::ifstream in(use_wave_output_config(), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint64_t output_size() {
  std::ifstream in(use_wave_output_config(), std::ios::binary | std::ios::ate);
  return in ? static_cast<uint64_t>(in.tellg()) : 0;
}

bool on_wave_writer() {
  ALCcontext* context = al_entry_points.alcGetCurrentContext();
  ALCdevice* device = context ? al_entry_points.alcGetContextsDevice(context) : nullptr;
  const ALCchar* name =
      device ? al_entry_points.alcGetString(device, ALC_DEVICE_SPECIFIER) : nullptr;
  return name && std::string(name) == "Wave File Writer";
}

class SoundManagerEndToEndThreads : public testing::Test, protected sound_world::SoundWorld {
 protected:
  void SetUp() override {
    rows = {
        {kOggSound, "SOUND", "bell.ogg", ogg_vorbis_encoder::encode(1, 22050, 5512)},
        {kWaveSound, "SOUND", "door.wav", wave_file::pcm(1, 11024)},
        {kMusic, "MUSIC", "theme.ogg", ogg_vorbis_encoder::encode(2, 22050, 22050)},
        {kKept, "SOUND", "kept.wav", wave_file::pcm(1, 4000)},
        {kUnclaimed, "SOUND", "unclaimed.wav", wave_file::pcm(1, 4000)},
    };
    ASSERT_NO_FATAL_FAILURE(start(rows));
    // The list manager answers with the names of both kinds.
    ASSERT_TRUE(run_until([&] {
      return manager->get_sound_id_by_name("door.wav") == kWaveSound &&
             manager->get_sound_id_by_name("sound theme.ogg") == kMusic;
    }));
  }
  void TearDown() override { stop(); }

  // The bytes the resource entity of `id` holds now; null when none.
  const uint8_t* held_bytes(int32_t id) {
    auto* holder = dynamic_cast<SoundDataHolder*>(world.manager->get_entity("resource", id));
    return holder ? holder->get_sound_data()->get_bytes() : nullptr;
  }

  SoundStream* stream_of(int32_t sound_id) {
    for (int32_t id = 1; id <= kStreamIdsScanned; ++id) {
      SoundStream* stream = manager->get_stream(id);
      if (stream && stream->get_sound_id() == sound_id) return stream;
    }
    return nullptr;
  }

  std::vector<Row> rows;
};

TEST_F(SoundManagerEndToEndThreads, DelayedSoundsPlayOnceLoadedAndEndOnTheMainThread) {
  SoundSource* ambient = manager->get_ambient_source();
  struct Play {
    int32_t sound_id;
    int32_t stream_id;
    bool wave_decoder;
  };
  // begin_play comes from the sound thread, end_play on the main thread.
  std::mutex began_mutex;
  std::vector<Play> began;
  std::vector<int32_t> ended;
  const auto began_so_far = [&] {
    std::lock_guard<std::mutex> hold(began_mutex);
    return began;
  };
  bool deleted_after_end = true;
  const std::thread::id main_thread = std::this_thread::get_id();
  bool ended_on_main = true;
  ambient->begin_play.connect([&](SoundStream* s) {
    std::lock_guard<std::mutex> hold(began_mutex);
    began.push_back(
        {s->get_sound_id(), s->get_stream_id(), dynamic_cast<WavStream*>(s) != nullptr});
  });
  ambient->end_play.connect([&](SoundStream* s) {
    ended.push_back(s->get_sound_id());
    ended_on_main = ended_on_main && std::this_thread::get_id() == main_thread;
  });

  EXPECT_FALSE(manager->is_sound_loaded(kOggSound));
  EXPECT_FALSE(manager->is_sound_loaded(kWaveSound));
  const uint64_t before = output_size();
  manager->play_sound_on_source(kOggSound, ambient, true, SoundRequest::PLAY_ONCE, 128, 1.0f, false,
                                0, 0);
  // By its file name in other letter case.
  manager->play_named_sound("DOOR.WAV", ambient, true, SoundRequest::PLAY_ONCE, 128, 1.0f, false, 0,
                            0);
  ASSERT_TRUE(run_until([&] {
    const std::vector<Play> now = began_so_far();
    if (ended.size() == now.size() && !now.empty()) {
      // Each announced end: the stream is gone.
      for (const Play& p : now) deleted_after_end &= manager->get_stream(p.stream_id) == nullptr;
    }
    return ended.size() == 2;
  }));
  const std::vector<Play> plays = began_so_far();
  EXPECT_TRUE(ended_on_main);
  EXPECT_TRUE(deleted_after_end);
  ASSERT_EQ(plays.size(), 2u);
  // The Ogg SOUND was decoded to WAVE at load.
  for (const Play& p : plays) {
    EXPECT_TRUE(p.wave_decoder) << p.sound_id;
    EXPECT_EQ(manager->get_stream(p.stream_id), nullptr);
  }
  // The two load side by side, so either may begin first.
  std::vector<int32_t> began_ids{plays[0].sound_id, plays[1].sound_id};
  std::sort(began_ids.begin(), began_ids.end());
  std::vector<int32_t> expected_ids{kOggSound, kWaveSound};
  std::sort(expected_ids.begin(), expected_ids.end());
  EXPECT_EQ(began_ids, expected_ids);
  EXPECT_EQ(manager->get_active_stream_count(), 0u);
  // The mix reached the wave file: not only silence was written meanwhile.
  // OpenAL picks its back end once per process; a run of the whole binary
  // may have picked the null one for an earlier test.
  if (on_wave_writer()) {
    const std::vector<uint8_t> written = output_from(before);
    EXPECT_GT(written.size(), 0u);
    EXPECT_NE(std::count(written.begin(), written.end(), 0), static_cast<long>(written.size()));
  }

  // The Ogg MUSIC stays Ogg and loops on the music source.
  manager->play_music(kMusic, SoundRequest::INFINITE_LOOP, 0, 0);
  ASSERT_TRUE(run_until([&] { return manager->get_current_music() == kMusic; }));
  SoundStream* music = stream_of(kMusic);
  ASSERT_NE(music, nullptr);
  EXPECT_NE(dynamic_cast<OggStream*>(music), nullptr);
  EXPECT_EQ(music->get_source(), manager->get_music_source());
}

TEST_F(SoundManagerEndToEndThreads, LoadForAnUnregisteredSourceIsReleasedAtOnce) {
  struct Case {
    const char* name;
    int32_t sound_id;
    int32_t source_id;
    bool kept;
  };
  const Case cases[] = {
      {"never registered source", kUnclaimed, 424242, false},
      {"the ambient source", kKept, manager->get_ambient_source()->get_id(), true},
  };
  for (const Case& c : cases) {
    auto* ask = new Message;
    ask->set_int_var("id", c.sound_id);
    ask->set_int_var("priority", SoundManager::kRequestPriority);
    ask->metadata.set_int_var("source_id", c.source_id);
    world.post("request_resource_load", "resource_manager", 0, ask, "sound_manager", 0);
  }
  // Both come from the same store in one pass; the kept one is seen once
  // its answer was taken.
  ASSERT_TRUE(run_until([&] { return manager->is_sound_loaded(kKept) && resources->is_idle(); }));
  for (int i = 0; i < 5; ++i) frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(manager->is_sound_loaded(c.sound_id), c.kept);
    EXPECT_EQ(resources->get_use_count(c.sound_id), c.kept ? 1 : 0);
    EXPECT_EQ(world.manager->get_entity("resource", c.sound_id) != nullptr, c.kept);
  }
}

// A reload replaces the packed resource of a SOUND or MUSIC that is playing:
// the streams keep the bytes they started with, the next play takes the new
// ones, and nothing reads freed memory (ASan) or races (ThreadSanitizer).
TEST_F(SoundManagerEndToEndThreads, ReloadWhilePlayingKeepsTheStreamsOnTheirBytes) {
  SoundSource* ambient = manager->get_ambient_source();
  manager->play_music(kMusic, SoundRequest::INFINITE_LOOP, 0, 0);
  manager->play_sound_on_source(kWaveSound, ambient, true, SoundRequest::INFINITE_LOOP, 128, 1.0f,
                                false, 0, 0);
  ASSERT_TRUE(run_until([&] {
    return stream_of(kMusic) && stream_of(kWaveSound) && manager->get_active_stream_count() == 2;
  }));
  SoundStream* music = stream_of(kMusic);
  SoundStream* wave = stream_of(kWaveSound);
  const uint8_t* old_music = held_bytes(kMusic);
  const uint8_t* old_wave = held_bytes(kWaveSound);
  ASSERT_NE(old_music, nullptr);
  ASSERT_NE(old_wave, nullptr);
  EXPECT_EQ(music->get_data_bytes(), old_music);
  EXPECT_EQ(wave->get_data_bytes(), old_wave);

  for (int32_t id : {kMusic, kWaveSound}) {
    auto* ask = new Message;
    ask->set_int_var("id", id);
    world.post("request_resource_reload", "resource_manager", 0, ask, "sound_test", 0);
  }
  ASSERT_TRUE(run_until(
      [&] { return held_bytes(kMusic) != old_music && held_bytes(kWaveSound) != old_wave; }));
  // Both streams play on through several refills of their buffers.
  for (int i = 0; i < 40; ++i) frame();
  EXPECT_EQ(stream_of(kMusic), music);
  EXPECT_EQ(stream_of(kWaveSound), wave);
  EXPECT_FALSE(music->is_finished());
  EXPECT_FALSE(wave->is_finished());
  EXPECT_EQ(music->get_data_bytes(), old_music);
  EXPECT_EQ(wave->get_data_bytes(), old_wave);

  // A new play reads the reloaded bytes.
  manager->stop_sound(kWaveSound, ambient);
  ASSERT_TRUE(run_until([&] { return stream_of(kWaveSound) == nullptr; }));
  manager->play_sound_on_source(kWaveSound, ambient, true, SoundRequest::INFINITE_LOOP, 128, 1.0f,
                                false, 0, 0);
  // Registered by id when made, active once played: a stop reaches it then.
  ASSERT_TRUE(run_until(
      [&] { return stream_of(kWaveSound) != nullptr && manager->get_active_stream_count() == 2; }));
  EXPECT_EQ(stream_of(kWaveSound)->get_data_bytes(), held_bytes(kWaveSound));
  manager->stop_music(nullptr);
  manager->stop_sound(kWaveSound, ambient);
  ASSERT_TRUE(run_until([&] { return manager->get_active_stream_count() == 0; }));
}

}  // namespace
