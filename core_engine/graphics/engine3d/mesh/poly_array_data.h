#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/poly_array_accessor.h"
#include "core_engine/graphics/engine3d/mesh/typed_vertex_stream.h"
#include "core_engine/misc/basic_types/managed_object.h"

// The counted block of streams that copies of a polyarray share. Every slot
// holds a stream; blocks may share some streams and own others.
class PolyArrayData : public IManagedObject {
 public:
  using TexCoordSlots = std::vector<PolyArrayAccessor<TexCoordStream>>;

  // A new empty stream in every slot, no texture-coordinate set.
  PolyArrayData();
  // Shares the indices, skin weights, colours, auxiliary streams and
  // texture-coordinate sets of `other` (a new list of slots on the same
  // streams); positions and normals get copies of their own.
  PolyArrayData(const PolyArrayData& other);
  PolyArrayData& operator=(const PolyArrayData&) = delete;
  ~PolyArrayData() override;

  // A stream of its own with a copy of the skin weights.
  void detach_skin_weights();
  // New empty positions, normals, auxiliary streams and colour sets; every
  // existing texture-coordinate set on one new empty stream they share.
  // Indices and skin weights stay.
  void clear_vertex_streams();

  PolyArrayAccessor<IndexStream> indices;
  PolyArrayAccessor<Vector3Stream> positions;
  PolyArrayAccessor<Vector3Stream> normals;
  PolyArrayAccessor<SkinWeightStream> skin_weights;
  PolyArrayAccessor<ColorStream> colors[2];
  TexCoordSlots texcoords;
  PolyArrayAccessor<Vector3Stream> aux0;
  PolyArrayAccessor<Vector3Stream> aux1;
};
