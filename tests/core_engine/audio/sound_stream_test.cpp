/*
 * Drives single sound streams by hand and checks what they do to their OpenAL source: gain during
 * fades, pause and resume, the queue of decoded ranges, the stereo downmix, stream ids and the
 * life of the shared source. A request names a source of the manager, the stream looks it up when
 * constructed, and each update_buffers call then advances it at the current frame time. Fades run
 * on a manual clock, so their gains are exact, while queued buffers play out in real time and are
 * polled against a deadline. RampStream records each range it decodes, which shows whether a
 * resume skips or repeats sound.
 */
#include "core_engine/audio/sound_stream.h"

#include <AL/al.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/buffer_pool.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/audio/al_test_context.h"
#include "tests/core_engine/audio/ramp_stream.h"
#include "tests/support/recording_logger.h"

namespace {

// Streams on a source of a sound manager that has no device of its own:
// the test drives update_buffers itself, on the central timer's frame time
// of a manual clock.
class SoundStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(al.ready());
    source = manager.get_sound_source("test");
  }
  // Pooled names die with the context.
  void TearDown() override { delete_pooled_buffers(); }

  // Volume 128 is full gain, so the tests write gains as parts of 128. The default size is large
  // enough that the sound does not end by itself during a test.
  std::unique_ptr<RampStream> make(int32_t fadein, int32_t fadeout, int32_t size = 1 << 20) {
    SoundRequest request;
    request.source_id = source->get_id();
    request.sound_id = 9;
    request.vol = 128;
    request.spatial = false;
    request.fadein_time = fadein;
    request.fadeout_time = fadeout;
    return std::make_unique<RampStream>(request, size);
  }

  // Moves the frame time to `ms` after the start.
  void at(int64_t ms) {
    // Counted from the fixed start and not from the last call, so at(0) takes the time back for
    // the next case of a loop.
    clock.set_microseconds(start_us + ms * 1000);
    timer.update();
  }

  float gain(const SoundStream& stream) {
    // A start value that no real gain has, so a failed query cannot pass for silence.
    ALfloat g = -1.0f;
    al_entry_points.alGetSourcef(stream.get_al_source(), AL_GAIN, &g);
    return g;
  }

  ALint source_int(const SoundStream& stream, ALenum what) {
    ALint v = -1;
    al_entry_points.alGetSourcei(stream.get_al_source(), what, &v);
    return v;
  }

  RecordingLogger logger;
  ManualClock clock;
  // Reads the clock, so it has to be declared after it.
  const int64_t start_us = clock.now_microseconds();
  CentralTimer timer;
  GlobalVars vars;
  ALTestContext al;
  // Declared after the context, so it is destroyed first, while OpenAL can still be called.
  SoundManager manager;
  SoundSource* source = nullptr;
};

TEST_F(SoundStreamTest, FadesFollowTheFrameTime) {
  struct Step {
    int64_t ms;
    int32_t gain;
    int result;
  };
  struct Case {
    const char* name;
    bool stop_fading;
    std::vector<Step> steps;
  };
  // The gain is the volume times the elapsed or remaining share of the fade, cut to a whole
  // number. Fading out at 100 ms gives 128 * 400 / 500 = 102.4, so 102; fading in at 499 ms gives
  // 127.7, so 127. The fade-out reaches 0 at 499 ms, yet the stream finishes at 500.
  const Case cases[] = {
      {"stop with a 500 ms fade-out",
       true,
       {{0, 128, SoundStream::BUFFER_NOT_UPDATED},
        {100, 102, SoundStream::BUFFER_NOT_UPDATED},
        {250, 64, SoundStream::BUFFER_NOT_UPDATED},
        {499, 0, SoundStream::BUFFER_NOT_UPDATED},
        {500, 0, SoundStream::BUFFER_FINISHED}}},
      {"play with a 500 ms fade-in",
       false,
       {{0, 0, SoundStream::BUFFER_NOT_UPDATED},
        {100, 25, SoundStream::BUFFER_NOT_UPDATED},
        {250, 64, SoundStream::BUFFER_NOT_UPDATED},
        {499, 127, SoundStream::BUFFER_NOT_UPDATED},
        {500, 128, SoundStream::BUFFER_NOT_UPDATED},
        {900, 128, SoundStream::BUFFER_NOT_UPDATED}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    at(0);
    auto stream = c.stop_fading ? make(0, 500) : make(500, 0);
    ASSERT_TRUE(stream->is_valid());
    stream->play();
    if (c.stop_fading) stream->stop();
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.ms);
      at(step.ms);
      // Comes before the gain check, because the update is what applies the fade for this frame
      // time.
      EXPECT_EQ(stream->update_buffers(), step.result);
      EXPECT_FLOAT_EQ(gain(*stream), static_cast<float>(step.gain) / 128.0f);
    }
    EXPECT_EQ(stream->is_finished(), c.stop_fading);
    EXPECT_EQ(stream->get_fade_state(), SoundStream::NOT_FADING);
  }
}

TEST_F(SoundStreamTest, PauseWithFadeOutStopsTheSourceAndKeepsTheStreamUntilPlay) {
  at(0);
  auto stream = make(200, 300);
  stream->play();
  // The 200 ms fade-in is over, so the pause below starts from full gain.
  at(200);
  stream->update_buffers();
  ASSERT_TRUE(stream->is_playing());

  at(1000);
  stream->pause();
  // Half of the 300 ms fade-out, hence 64 of 128.
  at(1150);
  EXPECT_NE(stream->update_buffers(), SoundStream::BUFFER_FINISHED);
  EXPECT_FLOAT_EQ(gain(*stream), 64.0f / 128.0f);
  at(1300);
  EXPECT_EQ(stream->update_buffers(), SoundStream::BUFFER_UPDATED);
  EXPECT_FALSE(stream->is_playing());
  EXPECT_TRUE(stream->is_paused());
  EXPECT_FALSE(stream->is_finished());
  // Still active, and quiet, for as long as it stays paused.
  at(5000);
  EXPECT_EQ(stream->update_buffers(), SoundStream::BUFFER_UPDATED);
  EXPECT_FALSE(stream->is_playing());

  stream->play();
  EXPECT_EQ(stream->get_fade_state(), SoundStream::FADE_IN);
  // The fade-in counts from play() at 5000 ms, not from the pause, so 100 of 200 ms again gives
  // 64.
  at(5100);
  EXPECT_EQ(stream->update_buffers(), SoundStream::BUFFER_UPDATED);
  EXPECT_TRUE(stream->is_playing());
  EXPECT_FLOAT_EQ(gain(*stream), 64.0f / 128.0f);
}

// The ranges the decoder produced follow one another without a gap or a
// repeat.
void expect_contiguous(RampStream& stream) {
  const std::vector<RampStream::Fill> fills = stream.fills();
  // A list with fewer than two fills passes, so the callers check the number of fills first.
  for (size_t i = 1; i < fills.size(); ++i) {
    EXPECT_EQ(fills[i].begin, fills[i - 1].end) << "fill " << i;
  }
}

TEST_F(SoundStreamTest, ResumeWithoutFadesRepeatsNoRangeOfTheSound) {
  struct Case {
    const char* name;
    bool wait_until_dry;
  };
  for (const Case c : {Case{"while the source plays", false}, Case{"after it ran dry", true}}) {
    SCOPED_TRACE(c.name);
    at(0);
    auto stream = make(0, 0);
    stream->play();
    EXPECT_EQ(stream->update_buffers(), SoundStream::BUFFER_NOT_UPDATED);
    // The device plays in real time whatever the manual clock says. One deadline covers both waits
    // of a case.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    ALint offset = 0;
    // The offset stays 0 until the device has mixed something; pausing earlier would leave nothing
    // to tell a restart from a continuation.
    while ((offset = source_int(*stream, AL_SAMPLE_OFFSET)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(offset, 0);

    stream->pause();
    const int32_t saved = stream->get_data_position();
    // play() filled the queue with four chunks. The saved position is where decoding goes on, not
    // what is being heard.
    EXPECT_EQ(saved, 4 * RampStream::kChunk);
    if (c.wait_until_dry) {
      // Paused without a fade: the queued buffers play out, nothing refills.
      while (stream->is_playing() && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(stream->update_buffers(), SoundStream::BUFFER_UPDATED);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_FALSE(stream->is_playing());
    }
    stream->play();
    EXPECT_TRUE(stream->is_playing());
    if (!c.wait_until_dry) {
      // Not restarted from the head of its queue.
      EXPECT_GE(source_int(*stream, AL_SAMPLE_OFFSET), offset);
      // Still the first four fills: the resume went on with the queue and decoded nothing new.
      EXPECT_EQ(stream->fills().size(), 4u);
    } else {
      // The queue holds only the four ranges decoded from the saved
      // position, not the four that already played.
      EXPECT_EQ(source_int(*stream, AL_BUFFERS_QUEUED), 4);
      const std::vector<RampStream::Fill> fills = stream->fills();
      // Four fills from the first play() and four from the second, so index 4 is the first range
      // after the resume.
      ASSERT_EQ(fills.size(), 8u);
      EXPECT_EQ(fills[4].begin, saved);
    }
    expect_contiguous(*stream);
    // A further update may refill, and that range has to join on as well.
    stream->update_buffers();
    expect_contiguous(*stream);
  }
}

TEST_F(SoundStreamTest, DownmixesPositionedStereoOnly) {
  struct Case {
    const char* name;
    bool spatial;
    ALenum format;
    std::vector<int16_t> in;
    int32_t bytes;
    std::vector<int16_t> out;
    ALenum out_format;
    int32_t out_bytes;
  };
  // Each side is halved before the sum, which keeps the result within 16 bits. So -3 and -3 give
  // -1 + -1 = -2, where halving their sum would give -3, and 32767 twice gives 16383 + 16383 =
  // 32766. One byte holds no whole frame: the format still turns to mono, the size becomes 0 and
  // the sample stays as it was.
  const Case cases[] = {
      {"halves truncate toward zero",
       true,
       AL_FORMAT_STEREO16,
       {-3, -3},
       4,
       {-2},
       AL_FORMAT_MONO16,
       2},
      {"frames in order",
       true,
       AL_FORMAT_STEREO16,
       {3, 4, 100, -100, 32767, 32767},
       12,
       {3, 0, 32766},
       AL_FORMAT_MONO16,
       6},
      {"extremes", true, AL_FORMAT_STEREO16, {-32768, -32768}, 4, {-32768}, AL_FORMAT_MONO16, 2},
      {"not positioned", false, AL_FORMAT_STEREO16, {-3, -3}, 4, {-3, -3}, AL_FORMAT_STEREO16, 4},
      {"mono already", true, AL_FORMAT_MONO16, {-3, -3}, 4, {-3, -3}, AL_FORMAT_MONO16, 4},
      {"below one sample", true, AL_FORMAT_STEREO16, {7}, 1, {7}, AL_FORMAT_MONO16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundRequest request;
    request.source_id = source->get_id();
    request.spatial = c.spatial;
    RampStream stream(request, 0);
    std::vector<int16_t> samples = c.in;
    ALenum format = c.format;
    int32_t bytes = c.bytes;
    // Works in place and changes format and bytes through its arguments, so each case passes
    // copies.
    stream.downmix_to_mono(samples.data(), format, bytes);
    EXPECT_EQ(format, c.out_format);
    EXPECT_EQ(bytes, c.out_bytes);
    // Cuts off what is left of the stereo data behind the mono samples.
    samples.resize(c.out.size());
    EXPECT_EQ(samples, c.out);
  }
}

// Chunks long enough for the wide path, at an odd sample offset, with a
// tail it does not cover: every frame is each side halved toward zero, then
// summed, as in the short cases above.
TEST_F(SoundStreamTest, LongChunksDownmixEveryFrameTheSameWay) {
  const int16_t values[] = {-32768, -32767, -3, -1, 0, 1, 3, 32766, 32767, -12345, 23456};
  // 8, 16 and 32 are multiples of eight frames; 21, 47 and 1027 leave a remainder.
  for (const int frames : {8, 16, 21, 32, 47, 1027}) {
    SCOPED_TRACE(frames);
    // The extra sample in front puts the data two bytes past the start of the allocation.
    std::vector<int16_t> buffer(1 + 2 * static_cast<size_t>(frames));
    // Steps of 7 through 11 values reach all of them, since the two share no factor, and over the
    // longer runs each value lands on both sides.
    for (size_t i = 1; i < buffer.size(); ++i) buffer[i] = values[(i * 7) % std::size(values)];
    // The downmix overwrites its input, so the expected values need a copy.
    const std::vector<int16_t> in(buffer.begin() + 1, buffer.end());
    SoundRequest request;
    request.source_id = source->get_id();
    request.spatial = true;
    RampStream stream(request, 0);
    ALenum format = AL_FORMAT_STEREO16;
    int32_t bytes = frames * 4;
    stream.downmix_to_mono(buffer.data() + 1, format, bytes);
    EXPECT_EQ(format, AL_FORMAT_MONO16);
    ASSERT_EQ(bytes, frames * 2);
    for (int k = 0; k < frames; ++k) {
      const int expected = in[2 * k] / 2 + in[2 * k + 1] / 2;
      ASSERT_EQ(buffer[1 + k], expected) << "frame " << k;
    }
  }
}

TEST_F(SoundStreamTest, IdsCountUpAndWrapAfterTheLast) {
  struct Case {
    int32_t id, next;
  };
  // Ids run from 1 to 262144 and then start over at 1, which keeps 0 out of use.
  for (const Case c : {Case{1, 2}, Case{262143, 262144}, Case{262144, 1}}) {
    EXPECT_EQ(SoundStream::following_stream_id(c.id), c.next) << c.id;
  }
  auto first = make(0, 0);
  auto second = make(0, 0);
  // Compared through following_stream_id and not with + 1, so the check also holds if the ids wrap
  // between the two streams.
  EXPECT_EQ(second->get_stream_id(), SoundStream::following_stream_id(first->get_stream_id()));
  EXPECT_NE(first->get_stream_id(), 0);
}

TEST_F(SoundStreamTest, StreamOnAnUnknownSourceIsInvalidAndNeverPlays) {
  SoundRequest request;
  // The fixture made a single source, so this id belongs to none.
  request.source_id = source->get_id() + 1000;
  RampStream stream(request, 1 << 16);
  EXPECT_FALSE(stream.is_valid());
  EXPECT_TRUE(stream.is_paused());
  EXPECT_TRUE(stream.is_finished());
  EXPECT_EQ(stream.get_source(), nullptr);
  stream.play();
  // An invalid stream reports itself finished at once, even after play(), and decodes nothing.
  EXPECT_EQ(stream.update_buffers(), SoundStream::BUFFER_FINISHED);
  EXPECT_TRUE(stream.fills().empty());
}

TEST_F(SoundStreamTest, SourceWithStreamsGoesWithTheLastOfThem) {
  auto first = make(0, 0);
  auto second = make(0, 0);
  // Each stream brings its own OpenAL source to the shared sound source.
  EXPECT_EQ(source->get_al_source_count(), 2u);
  const int32_t id = source->get_id();
  // With streams still on it, the source is only marked: each stream's destructor takes one off,
  // and the last one removes the source from the manager. The pointer therefore stays usable until
  // second is reset.
  manager.destroy_source(source);
  EXPECT_EQ(manager.get_source_by_id(id), source);
  EXPECT_TRUE(first->get_release_source());
  first.reset();
  EXPECT_EQ(manager.get_source_by_id(id), source);
  EXPECT_EQ(source->get_al_source_count(), 1u);
  second.reset();
  EXPECT_EQ(manager.get_source_by_id(id), nullptr);
}

}  // namespace
