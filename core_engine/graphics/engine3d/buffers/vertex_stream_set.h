#pragma once

#include <vector>

#include "core_engine/graphics/engine3d/mesh/poly_array_accessor.h"
#include "core_engine/graphics/engine3d/mesh/typed_vertex_stream.h"

// The separate streams that one interleaved vertex buffer is made from. Any
// of them may be missing or empty; a stream shorter than the positions
// leaves the later vertices' fields at their defaults.
struct VertexStreamSet {
  PolyArrayAccessor<IndexStream> indices;
  PolyArrayAccessor<Vector3Stream> positions;
  PolyArrayAccessor<Vector3Stream> normals;
  // A: the tangent source; B is carried and never read.
  PolyArrayAccessor<Vector3Stream> aux_a;
  PolyArrayAccessor<Vector3Stream> aux_b;
  PolyArrayAccessor<ColorStream> colors;
  PolyArrayAccessor<TexCoordStream> texcoords0;
  PolyArrayAccessor<TexCoordStream> texcoords1;
  PolyArrayAccessor<SkinWeightStream> skin;
  // One value per skin record; none when null.
  const std::vector<float>* body_parts = nullptr;
};
