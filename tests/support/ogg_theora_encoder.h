/*
 * Turns a Film description into the bytes of an Ogg file in memory. encode paints each picture in
 * two flat colours converted by to_yuv, hands it to the Theora encoder and keeps the resulting
 * pages with their times. The sound track comes ready-made as pages from ogg_vorbis_encoder.
 * Headers are written first, then both lists are merged by time. If the Theora encoder can't be
 * made, the result is empty.
 */
#pragma once

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/ogg_vorbis_encoder.h"

// Ogg Theora films made on the spot with libtheoraenc (link
// PkgConfig::THEORAENC and PkgConfig::VORBISENC): flat-coloured pictures,
// optionally with a Vorbis track (ogg_vorbis_encoder's tone), the two
// streams' pages interleaved by time.
namespace ogg_theora_encoder {

using Rgb = std::array<uint8_t, 3>;

struct Film {
  // The encoded frame (multiples of 16) and the picture inside it.
  uint32_t frame_width = 64;
  uint32_t frame_height = 48;
  uint32_t picture_width = 64;
  uint32_t picture_height = 48;
  uint32_t picture_x = 0;
  uint32_t picture_y = 0;  // from the top
  // Must be above zero, as the sound length and the closing page time are divided by it.
  int fps = 15;
  int frames = 30;
  // 0 channels: no sound track.
  int audio_channels = 1;
  long audio_rate = 22050;
  // The colour of picture `frame`; the frame outside the picture is `padding`.
  std::function<Rgb(int frame)> color = [](int) { return Rgb{128, 128, 128}; };
  Rgb padding{0, 0, 0};
  // Changes the identification header packet before it is written.
  std::function<void(ogg_packet& packet)> patch_ident;
};

// BT.601 studio-swing YCbCr of a colour.
inline std::array<uint8_t, 3> to_yuv(const Rgb& c) {
  const double r = c[0], g = c[1], b = c[2];
  // Adding 0.5 rounds to nearest, because the cast cuts off the fraction: grey 128 has a luma of
  // about 125.95, which becomes 126.
  const auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
  return {clamp(16.0 + 0.257 * r + 0.504 * g + 0.098 * b),
          clamp(128.0 - 0.148 * r - 0.291 * g + 0.439 * b),
          clamp(128.0 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

// A finished video page and the time in seconds by which the merge in encode places it.
struct TimedPage {
  std::vector<uint8_t> bytes;
  double time = 0.0;
};

inline std::vector<uint8_t> encode(const Film& film) {
  std::vector<uint8_t> out;
  th_info info;
  th_info_init(&info);
  info.frame_width = film.frame_width;
  info.frame_height = film.frame_height;
  info.pic_width = film.picture_width;
  info.pic_height = film.picture_height;
  info.pic_x = film.picture_x;
  info.pic_y = film.picture_y;
  info.fps_numerator = static_cast<ogg_uint32_t>(film.fps);
  info.fps_denominator = 1;
  info.aspect_numerator = 1;
  info.aspect_denominator = 1;
  info.colorspace = TH_CS_UNSPECIFIED;
  // Chroma planes have half the width and half the height of the luma plane.
  info.pixel_fmt = TH_PF_420;
  info.target_bitrate = 0;
  // With no target bitrate the encoder works to this quality, on a scale from 0 to 63.
  info.quality = 48;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  th_info_clear(&info);
  if (encoder == nullptr) return out;

  ogg_stream_state stream;
  // The serial number must differ from the 3 given to the Vorbis stream, as it is how a reader
  // tells interleaved streams apart.
  ogg_stream_init(&stream, 7);
  th_comment comment;
  th_comment_init(&comment);
  ogg_page page;
  ogg_packet packet;
  std::vector<std::vector<uint8_t>> theora_headers;
  bool first = true;
  // The encoder takes no pictures until its headers have all been fetched. Each packet is flushed
  // at once, so the identification header, the only one patched, has the first page to itself.
  while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
    if (first && film.patch_ident) film.patch_ident(packet);
    ogg_stream_packetin(&stream, &packet);
    while (ogg_stream_flush(&stream, &page) != 0) {
      std::vector<uint8_t> bytes;
      ogg_vorbis_encoder::append_page(bytes, page);
      theora_headers.push_back(std::move(bytes));
    }
    first = false;
  }
  th_comment_clear(&comment);

  std::vector<ogg_vorbis_encoder::Page> vorbis;
  if (film.audio_channels > 0) {
    // The sound lasts as long as the pictures: 22050 * 30 / 15 gives 44100 samples, or two
    // seconds.
    const long samples = film.audio_rate * film.frames / film.fps;
    vorbis = ogg_vorbis_encoder::encode_pages(film.audio_channels, film.audio_rate, samples, 3,
                                              0.1f, true);
  }

  // Beginning pages first, then the other headers, then data by time.
  const auto put = [&out](const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  // Ogg requires the beginning page of each multiplexed stream to come before any other page.
  if (!theora_headers.empty()) put(theora_headers.front());
  size_t next_vorbis = 0;
  if (!vorbis.empty()) put(vorbis[next_vorbis++].bytes);
  for (size_t i = 1; i < theora_headers.size(); ++i) put(theora_headers[i]);
  // Stops at the first data page, where the merge below picks up `next_vorbis`.
  while (next_vorbis < vorbis.size() && vorbis[next_vorbis].header) {
    put(vorbis[next_vorbis++].bytes);
  }

  const uint32_t w = film.frame_width;
  const uint32_t h = film.frame_height;
  std::vector<uint8_t> y(static_cast<size_t>(w) * h);
  // A 64 by 48 frame has 32 * 24 = 768 bytes in each chroma plane; frame sides that are multiples
  // of 16 halve without remainder.
  std::vector<uint8_t> u(static_cast<size_t>(w / 2) * (h / 2));
  std::vector<uint8_t> v(u.size());
  std::vector<TimedPage> video;
  for (int f = 0; f < film.frames; ++f) {
    const auto inside = to_yuv(film.color(f));
    const auto outside = to_yuv(film.padding);
    for (uint32_t row = 0; row < h; ++row) {
      for (uint32_t col = 0; col < w; ++col) {
        const bool in = col >= film.picture_x && col < film.picture_x + film.picture_width &&
                        row >= film.picture_y && row < film.picture_y + film.picture_height;
        const auto& c = in ? inside : outside;
        y[row * w + col] = c[0];
        // The top left pixel of each 2 by 2 block decides its chroma. With picture_x at 1, column
        // 0 is padding, so the first block takes the padding's chroma though column 1 shows the
        // picture.
        if ((row % 2) == 0 && (col % 2) == 0) {
          u[(row / 2) * (w / 2) + col / 2] = c[1];
          v[(row / 2) * (w / 2) + col / 2] = c[2];
        }
      }
    }
    th_ycbcr_buffer planes;
    planes[0] = {static_cast<int>(w), static_cast<int>(h), static_cast<int>(w), y.data()};
    planes[1] = {static_cast<int>(w / 2), static_cast<int>(h / 2), static_cast<int>(w / 2),
                 u.data()};
    planes[2] = {static_cast<int>(w / 2), static_cast<int>(h / 2), static_cast<int>(w / 2),
                 v.data()};
    if (th_encode_ycbcr_in(encoder, planes) != 0) break;
    // The flag is 1 for the last picture only, which makes the encoder mark the end of the stream
    // on its final packet.
    while (th_encode_packetout(encoder, f + 1 == film.frames ? 1 : 0, &packet) > 0) {
      // A page gets the time of the packet whose arrival released it, since one page may gather
      // several packets.
      const double time = th_granule_time(encoder, packet.granulepos);
      ogg_stream_packetin(&stream, &packet);
      while (ogg_stream_pageout(&stream, &page) != 0) {
        TimedPage timed;
        ogg_vorbis_encoder::append_page(timed.bytes, page);
        timed.time = time;
        video.push_back(std::move(timed));
      }
    }
  }
  while (ogg_stream_flush(&stream, &page) != 0) {
    TimedPage timed;
    ogg_vorbis_encoder::append_page(timed.bytes, page);
    // Pages still held back after the last picture get the film's full length, 30 / 15 = 2.0
    // seconds by default.
    timed.time = static_cast<double>(film.frames) / film.fps;
    video.push_back(std::move(timed));
  }
  ogg_stream_clear(&stream);
  th_encode_free(encoder);

  size_t next_video = 0;
  while (next_video < video.size() || next_vorbis < vorbis.size()) {
    // A granule of 11025 at 22050 Hz means 0.5 seconds. A page on which no packet ends has granule
    // -1 and counts as 0.0, so it goes out at once behind the page before it.
    const double audio_time =
        next_vorbis < vorbis.size() && vorbis[next_vorbis].granule >= 0
            ? static_cast<double>(vorbis[next_vorbis].granule) / film.audio_rate
            : 0.0;
    // Sound wins a tie, and once either list runs out the other is written to its end.
    if (next_vorbis < vorbis.size() &&
        (next_video >= video.size() || audio_time <= video[next_video].time)) {
      put(vorbis[next_vorbis++].bytes);
    } else {
      put(video[next_video++].bytes);
    }
  }
  return out;
}

}  // namespace ogg_theora_encoder
