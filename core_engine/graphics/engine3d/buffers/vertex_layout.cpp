/*
 * Maps a vertex format number to its stride and field offsets, for the code that writes
 * interleaved vertices. The position has no offset of its own: it fills bytes 0 to 11 in each
 * format.
 */
#include "core_engine/graphics/engine3d/buffers/vertex_layout.h"

#include "core_engine/graphics/engine3d/resources/stream_info.h"

VertexLayout VertexLayout::of_format(uint32_t format) {
  VertexLayout l;
  if (format < 1 || format > 5) return l;
  l.stride = STREAM_ELEMENT_SIZES[format - 1];
  switch (format) {
    case 1:
      l.color = 12;
      l.texcoord0 = 16;
      break;
    case 2:
      l.normal = 12;
      l.texcoord0 = 24;
      break;
    case 3:
      l.color = 12;
      l.texcoord0 = 16;
      l.texcoord1 = 24;
      break;
    case 4:
      l.normal = 12;
      l.color = 24;
      l.texcoord0 = 28;
      l.texcoord1 = 36;
      l.tangent = 44;
      break;
    // Only format 5 gets here, as the range check has returned for the others.
    default:
      l.normal = 12;
      l.texcoord0 = 24;
      l.texcoord1 = 32;
      l.body_part = 40;
      l.bones = 44;
      l.weights = 48;
      break;
  }
  return l;
}
