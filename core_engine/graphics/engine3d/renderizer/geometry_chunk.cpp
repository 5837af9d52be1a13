/*
 * Copies a chunk into a new one without an owner, carrying over counts and stream offsets and
 * either sharing or duplicating the vertex data.
 */
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"

CountedPtr<GeometryChunk> GeometryChunk::clone(bool deep) const {
  auto copy = CountedPtr<GeometryChunk>::adopt(new GeometryChunk(kind, nullptr));
  copy->stream_kind = stream_kind;
  copy->index_count = index_count;
  copy->vertex_count = vertex_count;
  copy->first_vertex = first_vertex;
  copy->second_stream_offset = second_stream_offset;
  // Shared even by a deep copy, so changed indices show in both chunks.
  copy->index_buffer = index_buffer;
  if (deep) {
    if (vertex_buffer) copy->vertex_buffer = vertex_buffer->clone();
    if (extra_buffer) copy->extra_buffer = extra_buffer->clone();
  } else {
    copy->vertex_buffer = vertex_buffer;
    copy->extra_buffer = extra_buffer;
  }
  return copy;
}
