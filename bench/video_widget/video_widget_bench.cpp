// The video widget's picture conversion and per-picture update, each against
// the least the same work must cost: yuv420_to_bgra of a 1280 x 720 picture
// against a memcpy of its 1280 x 720 x 4 bytes and against libtheora's
// decoding of that picture; update_frame of a 640 x 360 film against the
// decoding of its pictures alone.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theora.h>

#include "bench/support/quiet_global_vars.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui_extension/video_widget.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/ogg_theora_encoder.h"
#include "tests/support/recording_renderizer.h"

namespace {

// A film with some texture in it, so that the decoder has work to do.
ogg_theora_encoder::Film film_of(uint32_t w, uint32_t h, uint32_t picture_h, int frames) {
  ogg_theora_encoder::Film film;
  film.frame_width = film.picture_width = w;
  // Theora codes frames in multiples of 16. 720 already is one, but 360 is not, so that film uses
  // a 368-line frame with the picture centred at offset 4.
  film.frame_height = h;
  film.picture_height = picture_h;
  film.picture_y = (h - picture_h) / 2;
  film.frames = frames;
  film.audio_channels = 0;
  // The casts wrap modulo 256, so later frames stay valid: frame 7 has red 280, stored as 24.
  film.color = [](int frame) {
    return ogg_theora_encoder::Rgb{static_cast<uint8_t>(40 * frame), 120,
                                   static_cast<uint8_t>(255 - 30 * frame)};
  };
  return film;
}

// The Theora packets of an Ogg film, headers first.
std::vector<std::vector<uint8_t>> theora_packets(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> out;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The whole file goes in as one block: libogg lends the buffer, and ogg_sync_wrote must then say
  // how much of it was filled.
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  ogg_stream_state stream;
  bool open = false;
  ogg_page page;
  // Zero means no complete page is left and a negative result means bytes were skipped to regain
  // sync. Either one ends the loop.
  while (ogg_sync_pageout(&sync, &page) > 0) {
    if (!open) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      open = true;
    }
    // The stream takes its serial number from the first page, so pages of another logical stream
    // are refused here and skipped.
    if (ogg_stream_pagein(&stream, &page) != 0) continue;
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) > 0) {
      // The packet points into memory owned by the stream, which later pages may overwrite, so its
      // bytes are copied out.
      out.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
  }
  // Without any page the stream was never initialised and must not be cleared.
  if (open) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return out;
}

// The packet borrows the vector's storage, so bytes must outlive its use. Only packet 0 is marked
// as the beginning of the stream, which the decoder requires of the first header. A granule
// position of -1 means unknown.
ogg_packet as_packet(std::vector<uint8_t>& bytes, int64_t number) {
  ogg_packet p{};
  p.packet = bytes.data();
  p.bytes = static_cast<long>(bytes.size());
  p.b_o_s = number == 0 ? 1 : 0;
  p.granulepos = -1;
  p.packetno = number;
  return p;
}

// A legacy decoder made ready by the three header packets.
struct Decoder {
  // Needs at least three packets, in the stream's order: identification, comment, setup.
  explicit Decoder(std::vector<std::vector<uint8_t>>& packets) {
    theora_info_init(&info);
    theora_comment_init(&comment);
    for (int64_t i = 0; i < 3; ++i) {
      ogg_packet p = as_packet(packets[static_cast<size_t>(i)], i);
      theora_decode_header(&info, &comment, &p);
    }
    // The setup data parsed from the headers must be in info by now. state keeps a pointer to
    // info, so the two have to stay together in place.
    theora_decode_init(&state, &info);
  }
  ~Decoder() {
    // state goes first because clearing it still reaches through its pointer to info.
    theora_clear(&state);
    theora_comment_clear(&comment);
    theora_info_clear(&info);
  }
  // out receives pointers to planes owned by the decoder, not a copy. They hold only until the
  // next decode or the decoder's end.
  void decode(std::vector<uint8_t>& bytes, int64_t number, yuv_buffer& out) {
    ogg_packet p = as_packet(bytes, number);
    theora_decode_packetin(&state, &p);
    theora_decode_YUVout(&state, &out);
  }
  theora_info info;
  theora_comment comment;
  theora_state state;
};

struct HdPicture {
  // One frame is encoded, so packets 0 to 2 are the headers and packet 3 is the picture.
  HdPicture() : packets(theora_packets(ogg_theora_encoder::encode(film_of(1280, 720, 720, 1)))) {}
  std::vector<std::vector<uint8_t>> packets;
};

void BM_YuvToBgra(benchmark::State& state) {
  HdPicture hd;
  Decoder decoder(hd.packets);
  yuv_buffer picture;
  // Decoded once ahead of the loop, so only the conversion is timed. decoder must stay alive while
  // picture is read.
  decoder.decode(hd.packets[3], 3, picture);
  std::vector<uint8_t> out(1280u * 720u * 4u, 0xFF);
  for (auto _ : state) {
    VideoWidget::yuv420_to_bgra(picture, out.data(), 1280, 720);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_YuvToBgra);

void BM_MemcpyPicture(benchmark::State& state) {
  const std::vector<uint8_t> in(1280u * 720u * 4u, 7);
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyPicture);

void BM_TheoraDecodePicture(benchmark::State& state) {
  HdPicture hd;
  Decoder decoder(hd.packets);
  yuv_buffer picture;
  for (auto _ : state) {
    // A key frame decodes the same each time.
    decoder.decode(hd.packets[3], 3, picture);
    benchmark::DoNotOptimize(picture.y);
  }
}
BENCHMARK(BM_TheoraDecodePicture);

constexpr int kFilmFrames = 30;

// update_frame per picture: each iteration moves the clock one picture on
// and runs one update, which presents it and decodes the next.
void BM_UpdateFramePerPicture(benchmark::State& state) {
  // Locals are destroyed in reverse order, so the widget, declared last of these objects, goes
  // before the renderer, timer, clock and vars.
  QuietVars vars;
  ManualClock clock;
  CentralTimer timer;
  RecordingRenderizer::install_factory();
  std::unique_ptr<Renderizer> renderer(Renderizer::create_renderer("opengl", 0, nullptr));
  auto* rec = static_cast<RecordingRenderizer*>(renderer.get());
  rec->supports_video_answer = true;
  rec->dynamic_texture_answer = true;
  // mkdtemp replaces the X's in place, so this must be a writable array rather than a pointer to a
  // literal.
  char folder[] = "/tmp/orv_video_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/film.ogv";
  {
    const std::vector<uint8_t> bytes =
        ogg_theora_encoder::encode(film_of(640, 368, 360, kFilmFrames));
    // The temporary stream is closed at the end of this statement, so the file is fully written
    // before play opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  VideoWidget widget;
  widget.set_size(640, 360);
  for (auto _ : state) {
    // True on the first pass and again whenever the film has run out. Opening the film is kept off
    // the clock, and the recorded calls are dropped here so they cannot pile up across films.
    if (!widget.is_playing()) {
      state.PauseTiming();
      rec->clear_calls();
      // No none.srt is ever written to the folder.
      widget.play(path, std::string(folder) + "/none.srt");
      state.ResumeTiming();
    }
    // Integer division gives 66,666 microseconds, so 30 steps come to 1,999,980, just 20 short of
    // two seconds.
    clock.advance_microseconds(1000000 / 15);
    widget.update_frame();
  }
  widget.stop();
  // rmdir removes only an empty folder, so the film has to go first.
  std::remove(path.c_str());
  rmdir(folder);
}
BENCHMARK(BM_UpdateFramePerPicture);

// The same film's pictures decoded alone, one per iteration.
void BM_DecodeFilmPicture(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> packets =
      theora_packets(ogg_theora_encoder::encode(film_of(640, 368, 360, kFilmFrames)));
  auto decoder = std::make_unique<Decoder>(packets);
  size_t next = 3;
  yuv_buffer picture;
  for (auto _ : state) {
    if (next >= packets.size()) {
      state.PauseTiming();
      // Pictures after a key frame build on earlier ones, so returning to packet 3 takes a fresh
      // decoder. Its set-up is not timed.
      decoder = std::make_unique<Decoder>(packets);
      next = 3;
      state.ResumeTiming();
    }
    decoder->decode(packets[next], static_cast<int64_t>(next), picture);
    ++next;
    benchmark::DoNotOptimize(picture.y);
  }
}
BENCHMARK(BM_DecodeFilmPicture);

}  // namespace

ORV_BENCH_RATIO("BM_YuvToBgra", "BM_MemcpyPicture", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_YuvToBgra", "BM_TheoraDecodePicture", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_UpdateFramePerPicture", "BM_DecodeFilmPicture", RatioReporter::TIME, 0);
