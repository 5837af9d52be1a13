#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Ogg Vorbis files made on the spot with libvorbisenc (link
// PkgConfig::VORBISENC): a tone of `frames` sample frames. Decoding gives
// back exactly that many frames.
namespace ogg_vorbis_encoder {

inline void append_page(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// One page of an encoded link: its bytes, whether it holds header packets
// only, and its granule position (the sample frames finished by its end; -1
// when no packet ends on it).
struct Page {
  std::vector<uint8_t> bytes;
  bool header = false;
  int64_t granule = -1;
};

inline Page page_of(const ogg_page& page, bool header) {
  Page out;
  append_page(out.bytes, page);
  out.header = header;
  out.granule = ogg_page_granulepos(&page);
  return out;
}

// The link as pages. With `own_first_page` the identification header gets a
// page of its own, as a file that multiplexes the link with others needs.
inline std::vector<Page> encode_pages(int channels, long rate, long frames, int serial = 1,
                                      float quality = 0.1f, bool own_first_page = false) {
  std::vector<Page> out;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
    vorbis_info_clear(&info);
    return out;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);

  ogg_packet header, header_comment, header_code;
  vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
  ogg_page page;
  ogg_stream_packetin(&stream, &header);
  if (own_first_page) {
    while (ogg_stream_flush(&stream, &page) != 0) out.push_back(page_of(page, true));
  }
  ogg_stream_packetin(&stream, &header_comment);
  ogg_stream_packetin(&stream, &header_code);
  while (ogg_stream_flush(&stream, &page) != 0) out.push_back(page_of(page, true));

  const long step = 1024;
  long done = 0;
  bool ended = false;
  while (!ended) {
    const long n = std::min(step, frames - done);
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (long i = 0; i < n; ++i) {
        const double t = static_cast<double>(done + i) / static_cast<double>(rate);
        for (int c = 0; c < channels; ++c)
          buffer[c][i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * (440.0 + 110.0 * c) * t));
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
    } else {
      vorbis_analysis_wrote(&dsp, 0);
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          out.push_back(page_of(page, false));
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
  }
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return out;
}

inline std::vector<uint8_t> encode(int channels, long rate, long frames, int serial = 1,
                                   float quality = 0.1f) {
  std::vector<uint8_t> out;
  for (const Page& page : encode_pages(channels, rate, frames, serial, quality)) {
    out.insert(out.end(), page.bytes.begin(), page.bytes.end());
  }
  return out;
}

// A link whose pages are well formed but whose first header packet is not a
// Vorbis identification header.
inline std::vector<uint8_t> broken_header_link(int serial) {
  std::vector<uint8_t> out;
  ogg_stream_state stream;
  ogg_stream_init(&stream, serial);
  unsigned char bogus[30];
  std::memset(bogus, 0x5A, sizeof bogus);
  std::memcpy(bogus, "\x01vorbis", 7);
  ogg_packet packet{};
  packet.packet = bogus;
  packet.bytes = sizeof bogus;
  packet.b_o_s = 1;
  packet.e_o_s = 1;
  packet.granulepos = 0;
  ogg_stream_packetin(&stream, &packet);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) append_page(out, page);
  ogg_stream_clear(&stream);
  return out;
}

// Offsets of the pages' capture patterns.
inline std::vector<size_t> page_starts(const std::vector<uint8_t>& file) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 <= file.size(); ++i) {
    if (std::memcmp(file.data() + i, "OggS", 4) == 0) starts.push_back(i);
  }
  return starts;
}

}  // namespace ogg_vorbis_encoder
