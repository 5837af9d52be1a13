/*
 * Drives the WAVE, Ogg Vorbis and raw-memory decoders by hand: bytes built in memory go into a
 * SoundData, a stream is made on it, and fill_buffer uploads the result to one OpenAL buffer whose
 * properties are compared with numbers worked out from the input. The fixture owns that single
 * buffer, so a reading holds only until the next fill. Where the samples themselves matter, a
 * BufferDataTap is set up before the first fill and records the uploads. Refusals show as severe
 * error lines in the recording logger, whose record is emptied by reading it.
 */
#include <AL/al.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/audio/al_entry_points.h"
#include "core_engine/audio/buffer_pool.h"
#include "core_engine/audio/ogg_stream.h"
#include "core_engine/audio/raw_memory_stream.h"
#include "core_engine/audio/resource_types/resource_sound.h"
#include "core_engine/audio/sound_data.h"
#include "core_engine/audio/sound_manager.h"
#include "core_engine/audio/sound_request.h"
#include "core_engine/audio/sound_source.h"
#include "core_engine/audio/wav_stream.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/resource_system/resource.h"
#include "tests/core_engine/audio/al_test_context.h"
#include "tests/core_engine/audio/buffer_data_tap.h"
#include "tests/core_engine/audio/wave_file.h"
#include "tests/support/ogg_vorbis_encoder.h"
#include "tests/support/recording_logger.h"

namespace {

constexpr long kOggRate = 22050;
// Half a second at kOggRate. Decoded to 16-bit mono this is 22050 bytes, more than five fills of
// 4096.
constexpr long kOggFrames = 11025;

// Decoders on a source of a sound manager without a device: the test fills
// buffers itself and reads back what OpenAL was given.
class StreamDecoders : public testing::Test {
 protected:
  // The context is checked first because the OpenAL buffer acquired below needs it; a fatal
  // failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(al.ready());
    source = manager.get_sound_source("test");
    // The expected sizes of the WAVE and Ogg tests rest on this value: 4096 bytes are 2048 frames
    // of 16-bit mono or 1024 of stereo. The raw stream's expected chunks of 8192 do not follow it.
    manager.set_buffer_size(4096);
    buffer = acquire_buffer();
  }
  // Runs before the fixture's members are destroyed, so the OpenAL context still exists. The
  // buffer goes back to the pool first, and the pool is emptied after that.
  void TearDown() override {
    release_buffer(buffer);
    delete_pooled_buffers();
  }

  // Ties the request to the fixture's source. The raw tests set play_raw, rate and channels on the
  // returned copy themselves.
  SoundRequest request(int32_t loops, bool spatial = false) {
    SoundRequest r;
    r.source_id = source->get_id();
    r.sound_id = 7;
    r.loops = loops;
    r.spatial = spatial;
    return r;
  }

  ALint buffer_int(ALenum what) {
    // OpenAL leaves the value untouched when a query fails, so -1 stays and matches none of the
    // expected sizes or formats.
    ALint v = -1;
    // The binding's table leaves the buffer queries empty: asked directly.
    alGetBufferi(buffer, what, &v);
    return v;
  }

  // Fills until the decoder has nothing more (at most `limit` fills); the
  // bytes OpenAL got in all.
  int64_t drain(SoundStream& stream, int limit = 200) {
    int64_t total = 0;
    // The size is read after each successful fill because the next one replaces the buffer's
    // contents. The limit ends the loop for a stream that never runs dry; at 4096 bytes a fill,
    // 200 fills cover 819200 bytes.
    for (int i = 0; i < limit && stream.fill_buffer(buffer); ++i) total += buffer_int(AL_SIZE);
    return total;
  }

  // Compares the whole message, line break included, and the level. take() empties the record, so
  // one call uses up the other lines too: a second call finds only what was logged in between.
  bool logged(const std::string& line) {
    for (const auto& call : logger.take()) {
      if (call.message == line && call.level == Logger::ERROR_SEVERE) return true;
    }
    return false;
  }

  // Members are built in this order and destroyed in reverse, so the sound manager goes first,
  // while the context, timer, clock and logger still exist.
  RecordingLogger logger;
  ManualClock clock;
  CentralTimer timer;
  GlobalVars vars;
  ALTestContext al;
  SoundManager manager;
  SoundSource* source = nullptr;
  ALuint buffer = 0;
};

// The payload is much shorter than a buffer, so one fill wraps several times. The first takes four
// passes of 1000 bytes and 96 more, leaving position 96; after the sixth, 24576 bytes are out and
// the position is 576.
TEST_F(StreamDecoders, WaveLoopingForeverFillsWholeBuffersFromWhereTheLastStopped) {
  const std::vector<uint8_t> file = wave_file::pcm(1, 1000);
  SoundData data;
  data.borrow(file.data(), file.size());
  WavStream stream(&data, request(SoundRequest::INFINITE_LOOP));
  ASSERT_TRUE(stream.is_valid());
  // The payload size counts the samples alone, without the headers that wave_file::pcm puts before
  // them.
  EXPECT_EQ(stream.get_payload_size(), 1000u);
  for (uint32_t fill = 1; fill <= 6; ++fill) {
    SCOPED_TRACE(fill);
    ASSERT_TRUE(stream.fill_buffer(buffer));
    EXPECT_EQ(buffer_int(AL_SIZE), 4096);
    EXPECT_EQ(stream.get_payload_position(), (4096u * fill) % 1000u);
  }
}

// A loop count of 0 and one of 1 both mean a single play; from there the count is the number of
// plays.
TEST_F(StreamDecoders, LoopsCountTheTimesASoundPlays) {
  const std::vector<uint8_t> wave = wave_file::pcm(1, 10000);
  const std::vector<uint8_t> ogg = ogg_vorbis_encoder::encode(1, kOggRate, kOggFrames);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* file;
    // Bytes of one play as OpenAL gets them: for the Ogg file 2 bytes for each of 11025 mono
    // frames, 22050 in all.
    int64_t once;
  };
  const Case decoders[] = {{"wave", &wave, 10000}, {"ogg", &ogg, 2 * kOggFrames}};
  const struct {
    int32_t loops;
    int64_t times;
  } loops[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
  for (const Case& c : decoders) {
    for (const auto& l : loops) {
      SCOPED_TRACE(std::string(c.name) + " loops " + std::to_string(l.loops));
      SoundData data;
      data.borrow(c.file->data(), c.file->size());
      // The test owns the stream. It is declared after the data it was given a pointer to, so it
      // is destroyed first.
      std::unique_ptr<SoundStream> stream(manager.create_stream(&data, request(l.loops)));
      ASSERT_NE(stream, nullptr);
      ASSERT_TRUE(stream->is_valid());
      // Only the sum is checked, not how the fills divide it. The longest case, Ogg played three
      // times, is 66150 bytes, far below what drain's limit allows.
      EXPECT_EQ(drain(*stream), c.once * l.times);
    }
  }
}

// Both files are longer than one buffer, so the first fill is a full one: 4096 decoded bytes are
// 1024 stereo frames, and mixed down to one 16-bit channel they take 2048 bytes.
TEST_F(StreamDecoders, PositionedStereoReachesOpenALAsMonoWithHalfTheBytes) {
  const std::vector<uint8_t> ogg = ogg_vorbis_encoder::encode(2, kOggRate, kOggFrames);
  const std::vector<uint8_t> wave = wave_file::pcm(2, 40000);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* file;
    bool spatial;
    ALint channels;
    ALint size;
  };
  const Case cases[] = {
      {"ogg, positioned", &ogg, true, 1, 2048},
      {"ogg, not positioned", &ogg, false, 2, 4096},
      {"wave, positioned", &wave, true, 1, 2048},
      {"wave, not positioned", &wave, false, 2, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundData data;
    data.borrow(c.file->data(), c.file->size());
    std::unique_ptr<SoundStream> stream(manager.create_stream(&data, request(0, c.spatial)));
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->fill_buffer(buffer));
    EXPECT_EQ(buffer_int(AL_CHANNELS), c.channels);
    EXPECT_EQ(buffer_int(AL_BITS), 16);
    EXPECT_EQ(buffer_int(AL_SIZE), c.size);
  }
}

// Two streams read the same bytes in turn. A position shared through the data would show as soon
// as the second stream is filled, since it would go on from where the first had stopped.
TEST_F(StreamDecoders, OggStreamsOfOneDataKeepTheirOwnPositions) {
  // 44100 frames, so the five fills below, 10240 frames together, stay far from the end and no
  // short fill upsets the positions.
  const std::vector<uint8_t> ogg = ogg_vorbis_encoder::encode(1, kOggRate, 4 * kOggFrames);
  SoundData data;
  data.borrow(ogg.data(), ogg.size());
  OggStream first(&data, request(0));
  OggStream second(&data, request(0));
  ASSERT_TRUE(first.is_valid());
  ASSERT_TRUE(second.is_valid());
  // 4096 bytes of mono are 2048 frames.
  const double per_fill = 2048.0 / kOggRate;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(first.fill_buffer(buffer));
  ASSERT_TRUE(second.fill_buffer(buffer));
  EXPECT_DOUBLE_EQ(first.tell(), 3 * per_fill);
  EXPECT_DOUBLE_EQ(second.tell(), per_fill);
  ASSERT_TRUE(second.fill_buffer(buffer));
  EXPECT_DOUBLE_EQ(first.tell(), 3 * per_fill);
  EXPECT_DOUBLE_EQ(second.tell(), 2 * per_fill);
  // The data's own cursor is not the streams'.
  EXPECT_EQ(data.get_cursor(), 0u);
}

// The 20000 bytes leave in chunks of 8192, 8192 and 3616. The short last chunk is queued at its
// own size; with nothing left, a fill still succeeds and queues 8192 bytes of silence, which does
// not raise the chunk count.
TEST_F(StreamDecoders, RawStreamTakesTheProducersBytesOrQueuesSilence) {
  std::vector<uint8_t> produced(20000);
  for (size_t i = 0; i < produced.size(); ++i) produced[i] = static_cast<uint8_t>(i);
  // What is expected after one fill: the buffer's size, the size the data reports, and the chunks
  // taken since the stream was made.
  struct Fill {
    ALint size;
    uint64_t left_in_data;
    uint32_t chunks;
  };
  struct Case {
    const char* name;
    bool owned;
    uint64_t produced;
    std::vector<Fill> fills;
  };
  const Case cases[] = {
      {"empty producer", true, 0, {{8192, 0, 0}, {8192, 0, 0}}},
      // Owned data loses what each fill took from its front.
      {"owned data", true, 20000, {{8192, 11808, 1}, {8192, 3616, 2}, {3616, 0, 3}, {8192, 0, 3}}},
      // Data the stream does not own stays whole; the stream reads on.
      {"borrowed data",
       false,
       20000,
       {{8192, 20000, 1}, {8192, 20000, 2}, {3616, 20000, 3}, {8192, 20000, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundData data;
    // append gives the data its own copy, from which the stream can remove bytes; borrow only
    // lends the vector, which has to stay as it is and outlive the data.
    if (c.owned) {
      data.append(produced.data(), c.produced);
    } else {
      data.borrow(produced.data(), c.produced);
    }
    SoundRequest r = request(0);
    r.play_raw = true;
    r.rate = 8000;
    r.channels = 1;
    RawMemoryStream stream(&data, r);
    ASSERT_TRUE(stream.is_valid());
    uint64_t read = 0;
    for (const Fill& f : c.fills) {
      ASSERT_TRUE(stream.fill_buffer(buffer));
      EXPECT_EQ(buffer_int(AL_SIZE), f.size);
      EXPECT_EQ(buffer_int(AL_FREQUENCY), 8000);
      EXPECT_EQ(data.get_size(), f.left_in_data);
      EXPECT_EQ(stream.get_chunks_taken(), f.chunks);
      if (!c.owned) {
        // The cap covers the short chunk and the silence after it: the position goes 8192, 16384,
        // 20000 and stays at 20000.
        read = std::min<uint64_t>(read + 8192, c.produced);
        EXPECT_EQ(stream.get_read_position(), read);
      }
    }
    // Released, an empty producer ends the stream.
    stream.set_release_source(true);
    // The cases have used up their bytes by now, so this is the same state that gave silence
    // before; only the release flag turns it into an end.
    EXPECT_FALSE(stream.fill_buffer(buffer));
    // Keeps the source past the stream, for the next case.
    stream.set_release_source(false);
  }
}

// At 8192 Hz a second of 16-bit mono is 16384 bytes, so one chunk of 8192 is worth exactly 500 ms
// and the results need no rounding.
TEST_F(StreamDecoders, RawStreamTellsMillisecondsFromTheBytesConsumed) {
  std::vector<uint8_t> produced(3 * 8192, 0);
  SoundData data;
  data.append(produced.data(), produced.size());
  SoundRequest r = request(0);
  r.play_raw = true;
  r.rate = 8192;
  r.channels = 1;
  RawMemoryStream stream(&data, r);
  EXPECT_DOUBLE_EQ(stream.tell(), 0.0);
  ASSERT_TRUE(stream.fill_buffer(buffer));
  ASSERT_TRUE(stream.fill_buffer(buffer));
  // The first chunk is never counted; the second is once the third is
  // taken: 8192 bytes of mono at 8192 Hz are half a second.
  EXPECT_DOUBLE_EQ(stream.tell(), 0.0);
  ASSERT_TRUE(stream.fill_buffer(buffer));
  EXPECT_DOUBLE_EQ(stream.tell(), 500.0);
  clock.advance_milliseconds(120);
  // No fill happens between the two readings, so the added 120 ms come from the clock alone: tell
  // goes on counting while a chunk plays.
  EXPECT_DOUBLE_EQ(stream.tell(), 620.0);
}

// The contents decide before the request does: play_raw matters only for data that is neither WAVE
// nor Ogg. Without it such data gets no decoder and an error line.
TEST_F(StreamDecoders, CreateStreamPicksTheDecoderByTheData) {
  const std::vector<uint8_t> wave = wave_file::pcm(1, 4000);
  const std::vector<uint8_t> ogg = ogg_vorbis_encoder::encode(1, kOggRate, kOggFrames);
  const std::vector<uint8_t> other(5000, 0x11);
  // RIFF and WAVE with Ogg pages behind: the WAVE test comes first.
  std::vector<uint8_t> both = wave_file::riff({});
  // riff({}) is just the 12 bytes of the RIFF header and the WAVE tag, so the Ogg pages begin
  // where the first chunk would. Only the type of the stream is checked here, not whether it is
  // valid.
  both.insert(both.end(), ogg.begin(), ogg.end());
  enum Kind { WAVE, OGG, RAW, NONE };
  struct Case {
    const char* name;
    const std::vector<uint8_t>* file;
    bool play_raw;
    Kind kind;
  };
  const Case cases[] = {
      {"wave", &wave, false, WAVE},
      {"wave asked as raw", &wave, true, WAVE},
      {"ogg", &ogg, false, OGG},
      {"ogg asked as raw", &ogg, true, OGG},
      {"other asked as raw", &other, true, RAW},
      {"other", &other, false, NONE},
      {"riff header with ogg behind", &both, false, WAVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops lines left from set-up or an earlier case, so the check at the end sees this case's
    // lines alone.
    logger.take();
    SoundData data;
    data.borrow(c.file->data(), c.file->size());
    SoundRequest r = request(0);
    r.play_raw = c.play_raw;
    std::unique_ptr<SoundStream> stream(manager.create_stream(&data, r));
    // A dynamic_cast of a null pointer is null, so for NONE these three checks also pass when no
    // stream was made.
    EXPECT_EQ(dynamic_cast<WavStream*>(stream.get()) != nullptr, c.kind == WAVE);
    EXPECT_EQ(dynamic_cast<OggStream*>(stream.get()) != nullptr, c.kind == OGG);
    EXPECT_EQ(dynamic_cast<RawMemoryStream*>(stream.get()) != nullptr, c.kind == RAW);
    EXPECT_EQ(logged("Sound buffer format not recognized.\n"), c.kind == NONE);
  }
}

TEST_F(StreamDecoders, WaveChunkWalkStaysInsideTheData) {
  using namespace wave_file;
  const std::vector<uint8_t> pcm(400, 0x22);
  const std::vector<uint8_t> fmt = format(1, 22050, 44100);
  std::vector<uint8_t> short_fmt = fmt;
  // Keeps the fields up to the byte rate and drops the last four bytes, the block alignment and
  // the bits per sample.
  short_fmt.resize(12);
  std::vector<uint8_t> fmt_at_end = riff({chunk("data", pcm)});
  // A "fmt " header whose 16 bytes are not all there.
  const std::vector<uint8_t> cut = chunk("fmt ", fmt);
  // Takes the 8 header bytes and 10 of the 16 payload bytes. They are added after riff() has
  // written its size, so the file simply ends in the middle of the chunk.
  fmt_at_end.insert(fmt_at_end.end(), cut.begin(), cut.begin() + 8 + 10);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool valid;
    uint32_t payload;
  };
  // In the huge chunk case the 8 header bytes and 0xFFFFFFF8 add up to exactly 2^32. A 32-bit sum
  // would be 0 and lead the walk back to the same header; the walk must end there instead, without
  // reaching the data chunk behind it.
  const Case cases[] = {
      {"data size past the end is cut", riff({chunk("fmt ", fmt), chunk("data", 100000, pcm)}),
       true, 400},
      {"odd data size is cut to whole frames", riff({chunk("fmt ", fmt), chunk("data", {1, 2, 3})}),
       true, 2},
      {"other chunks are skipped",
       riff({chunk("LIST", std::vector<uint8_t>(7, 0)), chunk("fmt ", fmt), chunk("data", pcm)}),
       true, 400},
      {"short fmt", riff({chunk("fmt ", short_fmt), chunk("data", pcm)}), false, 0},
      {"fmt declares 16 bytes it does not hold", fmt_at_end, false, 0},
      {"byte rate 0", riff({chunk("fmt ", format(1, 22050, 0)), chunk("data", pcm)}), false, 0},
      {"no data chunk", riff({chunk("fmt ", fmt)}), false, 0},
      {"no fmt chunk", riff({chunk("data", pcm)}), false, 0},
      // A size near 4 GiB must not wrap the walk back into the file.
      {"huge chunk size",
       riff({chunk("fmt ", fmt), chunk("JUNK", 0xFFFFFFF8u, {}), chunk("data", pcm)}), false, 0},
      {"header only", riff({}), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger.take();
    SoundData data;
    data.borrow(c.file.data(), c.file.size());
    // Endless looping makes even the smallest payload fill a whole buffer: the 2-byte one is
    // repeated 2048 times for 4096 bytes, the 400-byte one ten times plus 96 bytes.
    WavStream stream(&data, request(SoundRequest::INFINITE_LOOP));
    EXPECT_EQ(stream.is_valid(), c.valid);
    // The error line has to appear exactly when the stream is invalid, so a valid file with a cut
    // or skipped chunk must not log it.
    EXPECT_EQ(logged("Error opening riff wave audio stream\n"), !c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(stream.get_payload_size(), c.payload);
    // Looping never reads past the data (ASan watches the copies).
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(stream.fill_buffer(buffer));
    EXPECT_EQ(buffer_int(AL_SIZE), 4096);
  }
}

// The payload is one second long: 22050 Hz of 16-bit mono is 44100 bytes a second. Seeking to
// 0.25001 s gives 11025.44 bytes, cut to 11025; times before the start or past the end go to 0 and
// 44100.
TEST_F(StreamDecoders, WaveSeekAndTellUseTheByteRate) {
  const std::vector<uint8_t> file = wave_file::pcm(1, 44100);
  SoundData data;
  data.borrow(file.data(), file.size());
  WavStream stream(&data, request(0));
  ASSERT_TRUE(stream.is_valid());
  const struct {
    double seek;
    uint32_t position;
  } cases[] = {{0.5, 22050}, {0.25001, 11025}, {-1.0, 0}, {5.0, 44100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seek);
    stream.seek(c.seek);
    EXPECT_EQ(stream.get_payload_position(), c.position);
    EXPECT_DOUBLE_EQ(stream.tell(), c.position / 44100.0);
  }
  // At the end without loops there is nothing left.
  EXPECT_FALSE(stream.fill_buffer(buffer));
}

// Calls the callbacks given to the Vorbis library directly on a cursor, so no Ogg file is needed.
// A seek reports success even when the target is clamped to 0..100, and an unknown whence leaves
// the position alone.
TEST_F(StreamDecoders, OggCallbacksKeepThePositionInsideTheData) {
  const uint8_t bytes[100] = {};
  const ov_callbacks callbacks = OggStream::cursor_callbacks();
  struct Case {
    const char* name;
    uint64_t from;
    int64_t offset;
    int whence;
    uint64_t position;
  };
  // The overflow case would compute 100 + INT64_MAX, which does not fit a signed 64-bit value, so
  // the clamp must work without forming that sum.
  const Case cases[] = {
      {"set", 10, 40, SEEK_SET, 40},
      {"set before the start", 10, -5, SEEK_SET, 0},
      {"set past the end", 10, 500, SEEK_SET, 100},
      {"forward", 10, 20, SEEK_CUR, 30},
      {"back past the start", 10, -20, SEEK_CUR, 0},
      {"from the end", 10, -30, SEEK_END, 70},
      {"past the end", 10, 1, SEEK_END, 100},
      {"overflowing offset", 10, INT64_MAX, SEEK_END, 100},
      {"unknown whence", 10, 5, 7, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OggStream::Cursor cursor{bytes, sizeof bytes, c.from};
    EXPECT_EQ(callbacks.seek_func(&cursor, c.offset, c.whence), 0);
    EXPECT_EQ(cursor.position, c.position);
    EXPECT_EQ(callbacks.tell_func(&cursor), static_cast<long>(c.position));
    uint8_t out[200];
    // Asks for 200 bytes, more than the cursor can hold, and gets what is left: 30 from position
    // 70, 0 from position 100. With an item size of 1 the returned count is in bytes.
    EXPECT_EQ(callbacks.read_func(out, 1, sizeof out, &cursor), sizeof bytes - c.position);
    EXPECT_EQ(cursor.position, sizeof bytes);
  }
}

TEST_F(StreamDecoders, UnopenableOggIsAnInvalidStream) {
  std::vector<uint8_t> ogg = ogg_vorbis_encoder::encode(1, kOggRate, kOggFrames);
  // The beginning stays intact, so the data still starts like an Ogg file and the failure comes
  // from the missing rest.
  ogg.resize(ogg.size() / 8);
  SoundData data;
  data.borrow(ogg.data(), ogg.size());
  OggStream stream(&data, request(0));
  EXPECT_FALSE(stream.is_valid());
  EXPECT_TRUE(logged("Error opening audio stream\n"));
  // An invalid stream may still be asked to fill; it has to answer false, as a stream at its end
  // does.
  EXPECT_FALSE(stream.fill_buffer(buffer));
}

// WAVE files in the shapes sound editors write: extra chunks of odd size
// (followed by their pad byte), 8-bit PCM, the extensible header, and
// formats OpenAL cannot take, which are refused instead of played as noise.
TEST_F(StreamDecoders, WaveFilesPlayTheirSamplesOrAreRefused) {
  using namespace wave_file;
  std::vector<uint8_t> samples(1000);
  // Neighbouring samples differ (1, 8, 15, ...), so a decoder that starts one byte early or late
  // uploads visibly different bytes.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + 1);
  const auto first = [&](size_t n) {
    return std::vector<uint8_t>(samples.begin(), samples.begin() + n);
  };
  // The payload is 13 bytes, and chunk() adds a pad byte, which makes 22 with the header. A walk
  // that trusts the declared 13 alone lands one byte before the next chunk's header and misses it.
  const std::vector<uint8_t> list =
      chunk("LIST", std::vector<uint8_t>{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 1, 0, 0, 0, 'x'});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    // 0: refused.
    ALenum format;
    uint32_t frame;
    // The exact bytes OpenAL should get. They can be fewer than the data chunk holds: 999 bytes of
    // 8-bit stereo are 499 whole frames, 998 bytes.
    std::vector<uint8_t> pcm;
  };
  const Case cases[] = {
      {"16-bit mono, odd LIST before the data",
       riff({chunk("fmt ", format(1, 1, 22050, 16)), list, chunk("data", first(1000))}),
       AL_FORMAT_MONO16, 2, first(1000)},
      {"16-bit stereo, odd LIST before the format",
       riff({list, chunk("fmt ", format(1, 2, 22050, 16)), chunk("data", first(1000))}),
       AL_FORMAT_STEREO16, 4, first(1000)},
      {"8-bit mono of odd length",
       riff({chunk("fmt ", format(1, 1, 11025, 8)), chunk("data", first(999)), list}),
       AL_FORMAT_MONO8, 1, first(999)},
      {"8-bit stereo", riff({chunk("fmt ", format(1, 2, 11025, 8)), chunk("data", first(999))}),
       AL_FORMAT_STEREO8, 2, first(998)},
      {"extensible 16-bit PCM",
       riff({chunk("fmt ", format(0xFFFE, 2, 22050, 16, extensible(16, 1))),
             chunk("data", first(1000))}),
       AL_FORMAT_STEREO16, 4, first(1000)},
      {"24-bit PCM",
       riff({chunk("fmt ", format(1, 2, 22050, 24)), chunk("data", first(996))}),
       0,
       0,
       {}},
      {"32-bit float",
       riff({chunk("fmt ", format(3, 1, 22050, 32)), chunk("data", first(1000))}),
       0,
       0,
       {}},
      {"extensible float",
       riff({chunk("fmt ", format(0xFFFE, 1, 22050, 32, extensible(32, 3))),
             chunk("data", first(1000))}),
       0,
       0,
       {}},
      {"mu-law",
       riff({chunk("fmt ", format(7, 1, 8000, 8)), chunk("data", first(1000))}),
       0,
       0,
       {}},
      {"A-law", riff({chunk("fmt ", format(6, 1, 8000, 8)), chunk("data", first(1000))}), 0, 0, {}},
      {"IMA ADPCM",
       riff({chunk("fmt ", format(0x11, 1, 22050, 4)), chunk("data", first(1000))}),
       0,
       0,
       {}},
      {"3 channels",
       riff({chunk("fmt ", format(1, 3, 22050, 16)), chunk("data", first(996))}),
       0,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger.take();
    SoundData data;
    data.borrow(c.file.data(), c.file.size());
    // Set up before the stream is made, so that an upload made on creation would be recorded too.
    BufferDataTap tap;
    std::unique_ptr<SoundStream> stream(manager.create_stream(&data, request(0)));
    // A refused format still yields a WavStream, only an invalid one: the decoder is chosen by the
    // file's header, and the format is judged by the stream.
    ASSERT_NE(dynamic_cast<WavStream*>(stream.get()), nullptr);
    EXPECT_EQ(stream->is_valid(), c.format != 0);
    EXPECT_EQ(logged("Error opening riff wave audio stream\n"), c.format == 0);
    if (c.format == 0) {
      EXPECT_FALSE(stream->fill_buffer(buffer));
      EXPECT_TRUE(tap.take().empty());
      // Leaving here is needed as well as quick: refused cases carry a frame size of 0, which the
      // remainder at the end of the loop would divide by.
      continue;
    }
    EXPECT_EQ(drain(*stream), static_cast<int64_t>(c.pcm.size()));
    const std::vector<BufferDataTap::Block> blocks = tap.take();
    // The longest payload, 1000 bytes, fits in one buffer of 4096, so a single play is a single
    // upload.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].format, c.format);
    EXPECT_EQ(blocks[0].bytes, c.pcm);
    EXPECT_EQ(blocks[0].bytes.size() % c.frame, 0u);
  }
}

// Unsigned 8-bit samples rest at 128, so the mix subtracts 128, halves both sides, adds them and
// puts 128 back: the first frame gives -64 + 63 = -1, stored as 127. Averaging the bytes as signed
// values would turn the sound into noise.
TEST_F(StreamDecoders, PositionedEightBitStereoIsMixedDownAroundItsMiddle) {
  using namespace wave_file;
  // Frames (L, R): (0, 255), (200, 201), (128, 0).
  const std::vector<uint8_t> pcm = {0, 255, 200, 201, 128, 0};
  const std::vector<uint8_t> file =
      riff({chunk("fmt ", format(1, 2, 11025, 8)), chunk("data", pcm)});
  SoundData data;
  data.borrow(file.data(), file.size());
  BufferDataTap tap;
  WavStream stream(&data, request(0, true));
  ASSERT_TRUE(stream.is_valid());
  ASSERT_TRUE(stream.fill_buffer(buffer));
  const std::vector<BufferDataTap::Block> blocks = tap.take();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].format, AL_FORMAT_MONO8);
  // -128/2 + 127/2 = -64 + 63; 72/2 + 73/2 = 36 + 36; 0 + -128/2.
  EXPECT_EQ(blocks[0].bytes, std::vector<uint8_t>({127, 200, 64}));
}

// Ogg files placed end to end form a chain, so plain concatenation is enough. The first file is
// taken by value and extended as a private copy.
std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ogg Vorbis files from the reference encoder: chains and more channels than
// OpenAL's formats carry. An accepted file holds every frame on its first
// play and on each replay, through the stream and through the SOUND
// resource's conversion alike; a refused one logs its line and plays
// nothing. A chain stops before a link in another format.
TEST_F(StreamDecoders, OggFilesPlayEveryFrameOnEachPlayOrAreRefused) {
  using ogg_vorbis_encoder::encode;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool accepted;
    int channels;
    long rate;
    // Frames of one play.
    long frames;
    // Whether the error line appears. It is not the opposite of accepted: the chain whose second
    // link changes format is accepted, plays its first link and logs the line as well.
    bool logged_line;
  };
  // The first chain plays 300 + 6000 = 6300 frames, 12600 bytes a play. The last one counts only
  // the 3000 frames of its mono link. The refused file has zeros, so the sums below expect no
  // bytes from it.
  const Case cases[] = {
      {"a short mono link, then a longer one",
       joined(encode(1, 22050, 300, 1), encode(1, 22050, 6000, 2)), true, 1, 22050, 6300, false},
      {"3 channels, longer than a buffer", encode(3, 22050, 6000), false, 0, 0, 0, true},
      {"a mono link, then a stereo one at another rate",
       joined(encode(1, 22050, 3000, 1), encode(2, 44100, 3000, 2)), true, 1, 22050, 3000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logger.take();
    SoundData data;
    data.borrow(c.file.data(), c.file.size());
    // Outlives the inner block because the converted resource is compared with it further down.
    std::vector<uint8_t> played;
    {
      // The inner block ends the tap and the stream before the resource converts the same file, so
      // the two paths do not mix.
      BufferDataTap tap;
      // Two plays: the first and a replay.
      std::unique_ptr<SoundStream> stream(manager.create_stream(&data, request(2)));
      ASSERT_NE(dynamic_cast<OggStream*>(stream.get()), nullptr);
      EXPECT_EQ(stream->is_valid(), c.accepted);
      const int64_t total = drain(*stream);
      const std::vector<BufferDataTap::Block> blocks = tap.take();
      for (const BufferDataTap::Block& block : blocks) {
        EXPECT_EQ(block.format, c.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16);
        EXPECT_EQ(block.rate, c.rate);
        played.insert(played.end(), block.bytes.begin(), block.bytes.end());
      }
      const int64_t one_play = int64_t{2} * c.channels * c.frames;
      EXPECT_EQ(total, 2 * one_play);
      // Fatal on purpose: the comparison below reads two whole plays and would run past the end of
      // a shorter vector.
      ASSERT_EQ(static_cast<int64_t>(played.size()), 2 * one_play);
      // The first play equals the replay.
      EXPECT_TRUE(std::equal(played.begin(), played.begin() + one_play, played.begin() + one_play));
    }
    // Reading the log also empties it, so the same check after load_sound proves that the
    // conversion logged the line itself.
    EXPECT_EQ(logged("Error opening audio stream\n"), c.logged_line);

    Resource packed;
    packed.set_id(9);
    packed.set_name("SOUND");
    packed.set_str_var("filename", "chain.ogg");
    // The resource carries the Ogg bytes themselves, and load_sound is expected to turn an
    // accepted file into a WAVE file held by the sound.
    packed.set_data_var("file_in_buffer", c.file.data(), static_cast<int32_t>(c.file.size()));
    ResourceSound sound;
    EXPECT_EQ(sound.load_sound(packed, false), c.accepted);
    EXPECT_EQ(logged("Error opening audio stream\n"), c.logged_line);
    const SoundData* wave = sound.get_sound_data();
    if (!c.accepted) {
      // The sound keeps the Ogg file, which a stream refuses in turn.
      EXPECT_EQ(wave->get_size(), c.file.size());
      continue;
    }
    // The WAVE header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk and 8 for the
    // data chunk's header. played holds two plays and the resource one, hence the half: 12644
    // bytes for the first chain.
    ASSERT_EQ(wave->get_size(), 44u + played.size() / 2);
    const uint8_t* h = wave->get_bytes();
    // Little-endian header fields: the channel count at offset 22 and the sample rate at 24. Three
    // of the rate's four bytes are enough for 22050.
    EXPECT_EQ(h[22] | (h[23] << 8), c.channels);
    EXPECT_EQ(static_cast<long>(h[24] | (h[25] << 8) | (h[26] << 16)), c.rate);
    // Past the header the samples must match the stream's first play byte for byte; the size check
    // above keeps this range within played.
    EXPECT_TRUE(std::equal(h + 44, h + wave->get_size(), played.begin()));
  }
}

}  // namespace
