#pragma once

#include <array>
#include <cstdint>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/loadable_object.h"
#include "game_engine/environment/terrain/types/mapobject_template.h"

namespace Terrain {

// One placement of a map object on a region: the template it uses (by
// MAPOBJECT resource id), where it stands, and the properties in which it
// differs from the template. Once the template is known it becomes the
// base template, and the properties hold the template's values under the
// placement's own; clearing it leaves only the placement's own again.
//
// Per-mesh properties are records keyed by the mesh index as a number.
class MapobjectInstance : public LoadableObject {
 public:
  // Local x, local z, two groups of three words and the height offset.
  using Placement = std::array<uint32_t, 9>;

  MapobjectInstance();
  // Every field, the properties through set_properties and the base
  // template through set_base_template.
  MapobjectInstance(const MapobjectInstance& other);
  MapobjectInstance& operator=(const MapobjectInstance&) = delete;
  ~MapobjectInstance() override;

  int32_t get_template_id() const { return template_id_; }
  void set_template_id(int32_t id) { template_id_ = id; }
  // The template's resource version when the placement was saved; 0 unknown.
  uint32_t get_template_version() const { return template_version_; }
  void set_template_version(uint32_t version) { template_version_ = version; }

  const DynamicDataStruct& get_properties() const { return properties_; }
  // None clears them, else they become a copy of the record; a nested
  // "mesh_properties" record there becomes the mesh properties instead.
  // Emits the changed signal.
  void set_properties(const DynamicDataStruct* record);
  const DynamicDataStruct& get_all_mesh_properties() const { return mesh_properties_; }
  void set_mesh_properties(const DynamicDataStruct& record) { mesh_properties_ = record; }
  // The instance's record for mesh i, else the base template's, else none.
  const DynamicDataStruct* get_mesh_properties(int32_t i) const;

  // A template: the properties become the template's overlaid with the
  // instance's own (nested records merged), each mesh record below the
  // template's mesh count likewise, and the mesh properties get "mesh_list",
  // the template's mesh resource ids. None, while a base is held: every
  // record keeps only what is missing from or differs from the base's
  // (a mesh record with nothing left goes), "mesh_list" goes, and the base
  // is released.
  void set_base_template(MapobjectTemplate* base);
  MapobjectTemplate* get_base_template() const { return base_.get(); }

  const Placement& get_placement() const { return placement_; }
  void set_placement(const Placement& words) { placement_ = words; }
  float get_local_x() const;
  float get_local_z() const;
  // Metres above the ground under the placement.
  float get_height_offset() const;

  int32_t get_region_grid_x() const { return region_grid_x_; }
  int32_t get_region_grid_z() const { return region_grid_z_; }
  void set_region_grid(int32_t x, int32_t z) {
    region_grid_x_ = x;
    region_grid_z_ = z;
  }

  // (grid x << 24) + (grid z << 16) + (index << 7) unless the region
  // stores another; 0 for a new instance.
  uint32_t get_id() const { return id_; }
  void set_id(uint32_t id) { id_ = id; }

  // Emitted whenever the properties are set.
  sigc::signal<void>& get_changed_signal() { return changed_; }

 private:
  int32_t template_id_ = -1;
  uint32_t template_version_ = 0;
  DynamicDataStruct properties_;
  DynamicDataStruct mesh_properties_;
  CountedPtr<MapobjectTemplate> base_;
  Placement placement_{};
  int32_t region_grid_x_ = 0;
  int32_t region_grid_z_ = 0;
  sigc::signal<void> changed_;
  uint32_t id_ = 0;
};

}  // namespace Terrain
