#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/mesh/poly_array_accessor.h"
#include "core_engine/graphics/engine3d/mesh/poly_array_data.h"
#include "core_engine/graphics/engine3d/mesh/typed_vertex_stream.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class Surface;

// The geometry of one level of detail of a surface: streams of positions,
// normals, colours, texture coordinates, skin weights and 16-bit indices in
// a counted data block that copies share. Whatever rewrites positions,
// normals or skin weights calls make_unique first; indices, colours and
// texture coordinates stay shared.
//
// Not thread-safe: the counts inside are plain.
class PolyArray : public IManagedObject {
 public:
  static constexpr uint32_t PRIM_POINTS = 0;
  static constexpr uint32_t PRIM_LINES = 2;
  static constexpr uint32_t PRIM_LINE_STRIP = 3;
  static constexpr uint32_t PRIM_TRIANGLES = 5;
  static constexpr uint32_t PRIM_TRIANGLE_STRIP = 6;
  // 16-bit indices name no vertex past this count.
  static constexpr uint32_t MAX_INDEXED_VERTICES = 65536;

  // A new data block with exactly one texture-coordinate set.
  explicit PolyArray(Surface* owner_surface);
  // Shares the other's data block and copies its settings.
  PolyArray(Surface* owner_surface, const PolyArray& other);
  PolyArray(const PolyArray&) = delete;
  PolyArray& operator=(const PolyArray& other);
  ~PolyArray() override;

  bool same_data(const PolyArray& other) const { return data.get() == other.data.get(); }
  bool other_data(const PolyArray& other) const { return !same_data(other); }
  bool differs(const PolyArray& other) const { return other_data(other); }
  // Settings only; a NaN float_attribute is never equal.
  bool same_attributes(const PolyArray& other) const;

  // Accessors: each holds a reference on the current block's stream.
  PolyArrayAccessor<Vector3Stream> positions();
  PolyArrayAccessor<Vector3Stream> normals();
  // Set 0 or 1.
  PolyArrayAccessor<ColorStream> colors(uint32_t set);
  PolyArrayAccessor<ColorStream> colours_for_write(uint32_t set) { return colors(set); }
  // Set n must exist (get_texcoord_count answers 0 for a missing one).
  PolyArrayAccessor<TexCoordStream> texcoords(uint32_t set);
  PolyArrayAccessor<IndexStream> indices();
  PolyArrayAccessor<IndexStream> stream_slot0() { return indices(); }
  PolyArrayAccessor<SkinWeightStream> skin_weights();
  PolyArrayAccessor<SkinWeightStream> stream_slot3() { return skin_weights(); }
  PolyArrayAccessor<Vector3Stream> aux_stream0();
  PolyArrayAccessor<Vector3Stream> aux_stream1();

  // The slots of the current block; no reference is added.
  PolyArrayAccessor<IndexStream>& get_index_slot() { return data->indices; }
  PolyArrayAccessor<Vector3Stream>& get_position_slot() { return data->positions; }
  PolyArrayAccessor<Vector3Stream>& get_normal_slot() { return data->normals; }
  PolyArrayAccessor<SkinWeightStream>& get_skin_slot() { return data->skin_weights; }
  PolyArrayAccessor<ColorStream>& get_color_slot(uint32_t set) { return data->colors[set]; }
  PolyArrayData::TexCoordSlots& get_texcoord_slots() { return data->texcoords; }
  PolyArrayData* get_data() const { return data.get(); }

  // vertex_count when set, else the number of positions.
  uint32_t get_vertex_count() const;
  // index_count when set, else the number of indices.
  uint32_t get_index_count() const;
  bool has_indices() const;
  bool has_normals() const;
  uint32_t get_normal_count() const;
  uint32_t get_color_count(uint32_t set) const;
  // 0 for a set that does not exist.
  uint32_t get_texcoord_count(uint32_t set) const;
  uint32_t get_texcoord_set_count() const;
  uint32_t get_skin_count() const;

  // A new empty block, without texture-coordinate sets; other holders of
  // the old block keep it.
  void reset_vertex_data();
  // With a shared block: a copy of it (own positions and normals) with its
  // own copy of the skin weights. Nothing when this array holds the block
  // alone.
  void make_unique();
  // Appends the other's positions, normals, both colour sets, skin weights
  // and texture-coordinate set 0, and its indices shifted by this array's
  // vertex count. The block's streams are written in place, so every holder
  // of this block sees the result; a stream that something else holds as
  // well is first replaced by a copy, so other blocks keep theirs (and an
  // accessor taken before the append keeps the stream as it was). When
  // either array has indices and the result would pass MAX_INDEXED_VERTICES
  // the append is refused, logged, and nothing changes.
  bool append(const PolyArray& other);

  // Brings the list to n sets: new sets get new empty streams, surplus ones
  // are released from the end.
  static void set_texcoord_set_count(PolyArrayData::TexCoordSlots& slots, uint32_t n);
  void set_texcoord_set_count(uint32_t n) { set_texcoord_set_count(data->texcoords, n); }

  // Stored, copied and compared; no renderer reads it.
  float float_attribute = 1.0f;
  uint32_t primitive_type = PRIM_LINES;
  // 1 and 2: the whole array is drawn in `color`.
  uint32_t color_mode = 0;
  RGBA_Color color{0, 0, 0, 255};

 private:
  CountedPtr<PolyArrayData> data;

 public:
  // When non-zero they replace the counts taken from the streams.
  uint32_t vertex_count = 0;
  uint32_t index_count = 0;
  Surface* owner;

  // Other names of the fields above.
  float& level_value = float_attribute;
  uint32_t& colour_mode = color_mode;
  RGBA_Color& colour = color;
};
