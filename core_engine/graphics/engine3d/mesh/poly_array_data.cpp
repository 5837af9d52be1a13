/*
 * Builds, copies and empties the block of streams behind a polyarray, keeping a stream in every
 * slot so that users can dereference one without a null test. Streams are replaced here, not
 * emptied in place, so other holders keep their data.
 */
#include "core_engine/graphics/engine3d/mesh/poly_array_data.h"

#include "core_engine/graphics/engine3d/mesh/vertex_stream_flags.h"

namespace {

template <typename S>
CountedPtr<S> fresh() {
  return CountedPtr<S>::adopt(new S());
}

}  // namespace

PolyArrayData::PolyArrayData()
    : indices(nullptr, STREAM_INDEX, fresh<IndexStream>()),
      positions(nullptr, STREAM_POSITION, fresh<Vector3Stream>()),
      normals(nullptr, STREAM_NORMAL, fresh<Vector3Stream>()),
      skin_weights(nullptr, STREAM_SKIN, fresh<SkinWeightStream>()),
      colors{{nullptr, STREAM_COLOR0, fresh<ColorStream>()},
             {nullptr, STREAM_COLOR1, fresh<ColorStream>()}},
      aux0(nullptr, STREAM_AUX0, fresh<Vector3Stream>()),
      aux1(nullptr, STREAM_AUX1, fresh<Vector3Stream>()) {}

PolyArrayData::PolyArrayData(const PolyArrayData& other)
    : IManagedObject(other),
      indices(other.indices),
      positions(nullptr, STREAM_POSITION, other.positions->copy()),
      normals(nullptr, STREAM_NORMAL, other.normals->copy()),
      skin_weights(other.skin_weights),
      colors{other.colors[0], other.colors[1]},
      texcoords(other.texcoords),
      aux0(other.aux0),
      aux1(other.aux1) {}

PolyArrayData::~PolyArrayData() = default;

void PolyArrayData::detach_skin_weights() {
  // The copy is made before the old hold is released; other blocks keep the old stream.
  skin_weights.set_stream(skin_weights->copy());
}

void PolyArrayData::clear_vertex_streams() {
  positions.set_stream(fresh<Vector3Stream>());
  normals.set_stream(fresh<Vector3Stream>());
  aux0.set_stream(fresh<Vector3Stream>());
  aux1.set_stream(fresh<Vector3Stream>());
  colors[0].set_stream(fresh<ColorStream>());
  colors[1].set_stream(fresh<ColorStream>());
  if (texcoords.empty()) return;
  // One stream serves all sets, so with two or more its count stays above 1 and an append to set 0
  // copies it first instead of filling the others as well.
  auto shared = fresh<TexCoordStream>();
  for (auto& slot : texcoords) slot.set_stream(shared);
}
