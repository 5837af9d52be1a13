#pragma once

#include <cstdint>

// Bytes per vertex of stream kinds (vertex formats) 1 to 5; kind 5 is the
// skinned layout.
inline constexpr uint32_t STREAM_ELEMENT_SIZES[5] = {32, 32, 32, 64, 64};

// Describes a vertex stream: its layout, vertex count and usage.
struct StreamInfo {
  uint32_t element_size = 0;
  uint32_t vertex_count = 0;
  // The back end's usage code: 1 or 2 mean a dynamic buffer.
  uint32_t dynamic = 0;
  // The vertex format.
  uint32_t kind = 0;

  StreamInfo() = default;
  // Element size 0, without a log line, for kinds outside 1 to 5.
  StreamInfo(uint32_t stream_kind, uint32_t count, uint32_t usage);

  bool is_dynamic() const { return dynamic == 1 || dynamic == 2; }
  uint32_t get_byte_size() const { return element_size * vertex_count; }

  // The element size of a kind; other kinds log a warning and give 0.
  static uint32_t get_vertex_format_size(uint32_t stream_kind);

  bool operator==(const StreamInfo&) const = default;
};
