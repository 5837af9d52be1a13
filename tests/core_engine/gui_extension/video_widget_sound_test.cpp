// The video widget with the sound manager running its own thread on OpenAL
// Soft's wave back end.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/audio/al_loader.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/audio/sound_stream.h"
#include "core_engine/audio/sound_variables.h"
#include "core_engine/gui_extension/video_widget.h"
#include "tests/core_engine/audio/al_test_context.h"
#include "tests/core_engine/gui_extension/video_film.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voice_link_lock.h"

namespace {

// The entity system on a manual clock with the sound manager and the
// recording back end; the stream buffer is 8192 bytes.
class VideoWidgetSoundThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    use_wave_output_config();
    register_sound_variables(world.vars, true);
    world.vars.set_int_var("snd_buffer_size", 8192);
    world.manager->register_entity_type("sound_manager",
                                        [] { return std::make_unique<SoundManager>(); });
    world.add_recorder("list_manager", 0);
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    rec()->supports_video_answer = true;
    rec()->dynamic_texture_answer = true;
    film = video_film::write_film(temp.file("film.ogv"), video_film::banded());
  }
  void TearDown() override {
    renderer.reset();
    world.system.reset();
    close_voice_link();
  }
  RecordingRenderizer* rec() { return static_cast<RecordingRenderizer*>(renderer.get()); }

  SoundManager* open(int sound_volume) {
    world.vars.set_int_var("snd_sound_volume", sound_volume);
    world.vars.set_int_var("snd_music_volume", 128);
    auto* init = new Message;
    init->set_str_var("mumble_game_name", "Orvane Saga");
    world.manager->initialize_entity("sound_manager", 0, "sound_manager", init);
    auto* m = static_cast<SoundManager*>(world.manager->get_entity("sound_manager", 0));
    return m != nullptr && m->is_running() ? m : nullptr;
  }

  // Frames until the film ends, within a generous real-time deadline. With
  // `real_time` each frame also lasts its 20 ms, so that the sound thread
  // takes the PCM at the pace it plays.
  void play_out(VideoWidget& widget, bool real_time, const std::function<void()>& each = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (widget.is_playing() && std::chrono::steady_clock::now() < deadline) {
      world.frame(20);
      if (real_time) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (each) each();
    }
    ASSERT_FALSE(widget.is_playing());
  }

  VoiceLinkLock voice_lock;
  resource_test::World world;
  std::unique_ptr<Renderizer> renderer;
  TempDir temp;
  std::string film;
};

// The first picture of each colour band and the time it is due, in ms.
double band_start_ms(int band) {
  int frame = 0;
  while (frame * 2 / 15 < band) ++frame;
  return frame * 1000.0 / 15.0;
}

TEST_F(VideoWidgetSoundThreads, PicturesFollowTheSoundStream) {
  SoundManager* m = open(128);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->get_sound_config().buffer_size, 8192);
  VideoWidget widget;
  ASSERT_NE(widget.get_sound_source(), nullptr);
  widget.play(film);
  ASSERT_TRUE(widget.is_playing());
  ASSERT_NE(widget.get_current_stream(), nullptr);
  const uint32_t id = widget.get_texture_id();

  // The band on show never runs ahead of the stream's playing time.
  int uploads = 0;
  int late = 0;
  size_t band = 0;
  play_out(widget, true, [&] {
    const auto& tex = rec()->dynamic_texture_pixels;
    auto found = tex.find(id);
    if (found == tex.end() || found->second.uploads == uploads) return;
    uploads = found->second.uploads;
    const auto& px = found->second.pixels;
    const size_t at = 4 * (24 * 64 + 32);
    for (size_t b = band; b < 4; ++b) {
      const auto& c = video_film::colours()[b];
      if (std::abs(px[at + 2] - c[0]) < 12 && std::abs(px[at + 1] - c[1]) < 12 &&
          std::abs(px[at] - c[2]) < 12) {
        band = b;
        break;
      }
    }
    SoundStream* stream = widget.get_current_stream();
    if (stream == nullptr) return;
    SoundSource* source = widget.get_sound_source();
    source->lock();
    const double played = stream->tell();
    source->unlock();
    if (played < band_start_ms(static_cast<int>(band))) ++late;
  });
  EXPECT_EQ(late, 0);
  EXPECT_EQ(band, 3u);
  EXPECT_GE(uploads, 20);
  // 2 s of 16-bit mono at 22,050 Hz are 88,200 bytes: ten whole buffers go.
  EXPECT_EQ(widget.get_pcm_appended(), 81920u);
  EXPECT_EQ(widget.get_current_stream(), nullptr);
}

TEST_F(VideoWidgetSoundThreads, PlayWhilePlayingStopsTheOldStream) {
  SoundManager* m = open(128);
  ASSERT_NE(m, nullptr);
  VideoWidget widget;
  widget.play(film);
  for (int i = 0; i < 5; ++i) world.frame(20);
  SoundStream* old = widget.get_current_stream();
  ASSERT_NE(old, nullptr);
  ASSERT_FALSE(old->is_finished());
  widget.play(film);
  // Streams are deleted only on the main thread, in a later frame.
  EXPECT_TRUE(old->is_finished());
  EXPECT_NE(widget.get_current_stream(), nullptr);
  EXPECT_NE(widget.get_current_stream(), old);
  widget.stop();
  EXPECT_EQ(widget.get_current_stream(), nullptr);
}

TEST_F(VideoWidgetSoundThreads, WithoutASourceTheFilmPlaysOnTheStopwatch) {
  // Sound volume 0: the manager runs but makes no sources.
  SoundManager* m = open(0);
  ASSERT_NE(m, nullptr);
  VideoWidget widget;
  ASSERT_EQ(widget.get_sound_source(), nullptr);
  widget.play(film);
  ASSERT_TRUE(widget.is_playing());
  EXPECT_EQ(widget.get_current_stream(), nullptr);
  int frames = 0;
  play_out(widget, false, [&] { ++frames; });
  // 2 s in frames of 20 ms of the manual clock.
  EXPECT_GE(frames, 99);
  EXPECT_LE(frames, 103);
  EXPECT_EQ(widget.get_pcm_appended(), 0u);
}

}  // namespace
