#pragma once

#include <cstdint>

// Byte offsets of the fields of one interleaved vertex; -1 for a field the
// format does not have.
struct VertexLayout {
  uint32_t stride = 0;
  int32_t normal = -1;
  int32_t color = -1;
  int32_t texcoord0 = -1;
  int32_t texcoord1 = -1;
  // Three floats and the handedness float.
  int32_t tangent = -1;
  int32_t body_part = -1;
  int32_t bones = -1;
  int32_t weights = -1;

  // Formats 1 to 5; any other has a stride of 0 and no fields.
  static VertexLayout of_format(uint32_t format);
};
