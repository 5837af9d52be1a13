#pragma once

#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <vector>

#include "core_engine/platform/mapped_file.h"

// Everything one film's decoding needs: the Ogg page layer, the Theora and
// Vorbis streams and decoders, the mapped file and the widget's counters.
// The library records are plain C structures; the `*_live` flags say which
// of them hold resources, so that a playback that failed half-way is torn
// down exactly as far as it was built.
struct VideoDecoderState {
  VideoDecoderState() = default;
  VideoDecoderState(const VideoDecoderState&) = delete;
  VideoDecoderState& operator=(const VideoDecoderState&) = delete;

  ogg_sync_state sync{};
  ogg_page page{};
  ogg_stream_state vorbis_stream{};
  ogg_stream_state theora_stream{};
  theora_info theora_info_record{};
  theora_comment theora_comment_record{};
  theora_state theora_decoder{};
  vorbis_info vorbis_info_record{};
  vorbis_dsp_state vorbis_dsp{};
  vorbis_block vorbis_block_record{};
  vorbis_comment vorbis_comment_record{};
  ogg_packet packet{};

  int32_t read_position = 0;
  MappedFile file;
  int32_t theora_headers = 0;
  int32_t vorbis_headers = 0;
  int32_t audio_fill = 0;
  int32_t audio_ready = 0;
  std::vector<uint8_t> audio_buffer;
  int64_t audio_granule = 0;
  int32_t video_ready = 0;
  uint8_t frame_presented = 0;
  uint8_t frame_converted = 0;

  bool sync_live = false;
  bool theora_records_live = false;
  bool vorbis_records_live = false;
  bool theora_stream_live = false;
  bool vorbis_stream_live = false;
  bool theora_decoder_live = false;
  bool vorbis_decoder_live = false;
};
