#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/graphics/engine3d/buffers/vertex_stream_set.h"
#include "core_engine/graphics/engine3d/resources/index_buffer.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// Turns separate vertex streams into the interleaved layouts of vertex
// formats 1 to 5 (VertexLayout) and makes the renderer's buffers from them.
// Stateless: make one where it is needed.
//
// Colours are stored with their first and third bytes exchanged, so a
// stream colour R G B A sits in the vertex as B G R A, the order the back
// end declares its colour arrays in and the order mesh blobs store.
class VertexBufferBuilder {
 public:
  // Skin weights: 5. Normals: 4 with A, texture set 1 or colours, else 2.
  // Neither: 4 with A, else 1. Format 3 is only made when asked for.
  static uint32_t get_vertex_format(const VertexStreamSet& streams);

  // One vertex per position in `format` (0: the automatic one). The buffer
  // comes from the renderer's factory, made with (format, count, dynamic)
  // and `flag`. The interleaved bytes go to `interleaved` when given. Null
  // without a renderer, for a format without a layout or when the buffer
  // refuses the data.
  CountedPtr<VertexBuffer> create_vertex_buffer(const VertexStreamSet& streams, bool dynamic,
                                                uint32_t format,
                                                std::unique_ptr<uint8_t[]>* interleaved,
                                                uint8_t flag) const;

  // The interleaved bytes alone, as create_vertex_buffer writes them; null
  // for a format without a layout. `format` receives the format used.
  std::unique_ptr<uint8_t[]> interleave(const VertexStreamSet& streams, uint32_t& format) const;

  // Rewrites the buffer in place through lock and unlock. Body-part values,
  // and tangent frames when A is missing, keep their previous bytes. False,
  // logged, when the buffer holds another vertex count or format 0; false
  // when the lock fails.
  bool update_vertex_buffer(VertexBuffer& buffer, const VertexStreamSet& streams) const;

  // 16-bit indices; null without a renderer or for an empty list.
  CountedPtr<IndexBuffer> create_index_buffer(const IndexStream* indices) const;
};
