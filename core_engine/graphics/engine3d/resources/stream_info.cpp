/*
 * Maps stream kinds 1 to 5 to bytes per vertex; the constructor leaves other kinds at 0 quietly,
 * while the static lookup also logs a warning.
 */
#include "core_engine/graphics/engine3d/resources/stream_info.h"

#include "core_engine/misc/logging/logger.h"

namespace {

uint32_t element_size_of(uint32_t kind) {
  // The range test comes first because kind 0 would wrap in the subtraction; kind 4 reads slot 3,
  // giving 64.
  return kind >= 1 && kind <= 5 ? STREAM_ELEMENT_SIZES[kind - 1] : 0;
}

}  // namespace

StreamInfo::StreamInfo(uint32_t stream_kind, uint32_t count, uint32_t usage)
    : element_size(element_size_of(stream_kind)),
      vertex_count(count),
      dynamic(usage),
      kind(stream_kind) {}

uint32_t StreamInfo::get_vertex_format_size(uint32_t stream_kind) {
  if (stream_kind >= 1 && stream_kind <= 5) return element_size_of(stream_kind);
  log_message("Vertex format size not implemented", "StreamInfo::get_vertex_format_size",
              Logger::WARNING, __FILE__, __LINE__);
  return 0;
}
