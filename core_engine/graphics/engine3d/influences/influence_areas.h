#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// The influence areas of a mesh, in insertion order. Meshes share one list
// between copies and copy it on write (Mesh::get_writable_influence_areas).
//
// Block layout (packed = the buffer's packed unsigned form):
//   packed 0, packed version (2), packed count, then per area: string name,
//   int32 volume type, packed value (version >= 2); type 3 goes on with
//   packed nv, nv x 3 floats, packed nt, nt x 3 packed indices, packed nn,
//   nn x 3 floats. A first value other than 0 is the count of the oldest
//   layout (version 0, no values).
class InfluenceAreas : public IManagedObject {
 public:
  InfluenceAreas() = default;
  // Deep: every area is copied with a clone of its volume.
  InfluenceAreas(const InfluenceAreas& other);
  // Shallow: the areas are shared.
  InfluenceAreas& operator=(const InfluenceAreas& other);
  ~InfluenceAreas() override;

  // Nothing for null.
  void add_area(const CountedPtr<InfluenceArea>& area);
  // Removes the first entry that is `area`, keeping the order of the others.
  void remove_area(const InfluenceArea* area);
  void clear();
  // Null when the index is not below the count.
  InfluenceArea* get_area(uint32_t index) const;
  uint32_t get_area_count() const { return static_cast<uint32_t>(areas.size()); }
  // Areas named exactly `name`, in list order.
  std::vector<InfluenceArea*> get_areas_by_name(const std::string& name) const;

  // A new buffer holding the block; areas whose volume is no polygon are
  // logged and written as type and value only, so readers skip them.
  std::unique_ptr<DynamicBuffer> write() const;
  std::unique_ptr<DynamicBuffer> pack() const { return write(); }
  // Replaces the areas by the block at the buffer's cursor and leaves the
  // cursor after it. A cut block throws std::out_of_range("dynamic buffer
  // out of range"), keeping the areas read so far; counts are checked
  // against the bytes left before anything is allocated. A polygon whose
  // triangles name missing vertices is consumed and skipped with a warning.
  void read(DynamicBuffer& buffer);

  // The polygon fields of both packed layouts (packed nv, vertices, packed
  // nt, triangles, packed nn, normals). Null with `indices_valid` false when
  // a triangle names a vertex past the others (the fields are consumed);
  // missing or miscounted normals are computed, missing ones with a warning
  // under `module`. Without `use_stored_normals` the stored ones are read
  // and passed over, and the volume computes its own.
  static std::unique_ptr<PolygonVolume> read_polygon(DynamicBuffer& buffer, bool& indices_valid,
                                                     const char* module = "InfluenceAreas",
                                                     bool use_stored_normals = true);
  // Logs the skip of an area whose triangles name missing vertices.
  static void warn_bad_indices(const std::string& name);

  std::vector<CountedPtr<InfluenceArea>> areas;
};
