#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/loadable_object.h"
#include "core_engine/scene/logic/physics_processor/collision_group.h"
#include "game_engine/environment/terrain/types/mapobject_instance.h"
#include "game_engine/environment/terrain/types/zones.h"

namespace Terrain {

// One terrain region in memory: width x depth cells, each with a 16-bit
// height (in HEIGHT_UNIT steps, the step of the collision height fields)
// and a colour (red in the top byte, then green, blue, alpha), cell (x, z)
// at index z * width + x; the map objects placed on it, its zones, a block
// of extra data it keeps for writing back, and the flags that tell the
// terrain manager what to rebuild.
//
// Carries no lock: the terrain manager hands regions between its threads
// under its own mutexes. Reads outside the cells or the arrays give 0 and
// never touch memory past them.
class RegionBase : public LoadableObject {
 public:
  // Id -1, version 0, cell size 4, no cells, no zones; the keep-extra-data
  // and visual-dirty flags set.
  RegionBase();
  // Emits the destroyed signal first.
  ~RegionBase() override;

  int32_t get_id() const { return id_; }
  void set_id(int32_t id) { id_ = id; }
  // The format version it was read from.
  uint32_t get_version() const { return version_; }
  void set_version(uint32_t version) { version_ = version; }
  // The corner in world cells.
  int32_t get_origin_x() const { return origin_x_; }
  int32_t get_origin_z() const { return origin_z_; }
  void set_origin(int32_t x, int32_t z) {
    origin_x_ = x;
    origin_z_ = z;
  }
  // The place in the world map's grid of regions.
  int32_t get_grid_x() const { return grid_x_; }
  int32_t get_grid_z() const { return grid_z_; }
  void set_grid(int32_t x, int32_t z) {
    grid_x_ = x;
    grid_z_ = z;
  }

  // Metres per cell edge; below 1 is refused with a log line.
  int32_t get_cell_size() const { return cell_size_; }
  void set_cell_size(int32_t size);
  int32_t get_width() const { return width_; }
  int32_t get_depth() const { return depth_; }
  // Both at least 1: stores them and gives the region new, empty zones of
  // that size; otherwise logs and changes nothing.
  void set_size(int32_t width, int32_t depth);
  // width * depth, 0 before the size is set.
  size_t get_cell_count() const;

  // ---- heights ----
  // In metres; outside the region logs and gives 0.
  float get_height(int32_t x, int32_t z) const;
  // The stored value; 0 outside.
  uint16_t get_raw_height(int32_t x, int32_t z) const;
  std::span<const uint16_t> get_heights() const { return heights_; }
  // With at least one value per cell: copies them and sets the visual- and
  // normals-dirty flags; with fewer does nothing and answers false.
  bool set_heights(std::span<const uint16_t> heights);
  // Takes a ready array (the reader's path) and sets the visual-dirty flag
  // only. One shorter than the cells is refused with a log line.
  bool take_heights(std::vector<uint16_t>&& heights);

  // ---- colours ----
  // 0 outside.
  uint32_t get_color(int32_t x, int32_t z) const;
  // Stores red << 24 | green << 16 | blue << 8 | alpha and sets the
  // visual-dirty flag; outside the region logs and writes nothing.
  void set_color(int32_t x, int32_t z, const RGBA_Color& color);
  std::span<const uint32_t> get_colors() const { return colors_; }
  // As set_heights, setting the visual-dirty flag only.
  bool set_colors(std::span<const uint32_t> colors);
  bool take_colors(std::vector<uint32_t>&& colors);

  // ---- map objects ----
  int32_t get_object_count() const { return static_cast<int32_t>(objects_.size()); }
  // Placement i; an index outside gives placement 0, or none without any.
  MapobjectInstance* get_object(int32_t i) const;
  // Appends a new copy and answers its index.
  int32_t add_object(const MapobjectInstance& placement);

  // ---- zones ----
  // None before the size is set.
  const Zones* get_zones() const { return zones_.get(); }
  // Copies them into the region's own; before the size is set logs and
  // changes nothing.
  void set_zones(const Zones& zones);

  // ---- extra data: kept and written back, never interpreted ----
  std::span<const uint8_t> get_extra_data() const { return extra_data_; }
  // Replaces the block by a copy, while the keep flag is set.
  void set_extra_data(std::span<const uint8_t> bytes);
  bool get_keep_extra_data() const { return keep_extra_data_; }
  void set_keep_extra_data(bool on) { keep_extra_data_ = on; }

  // ---- flags ----
  // Any change of heights or colours; cleared by the terrain manager once
  // it took the region's colours and zones.
  bool is_visual_dirty() const { return visual_dirty_; }
  void set_visual_dirty(bool on) { visual_dirty_ = on; }
  // All heights replaced: the normals want recomputing.
  bool is_normals_dirty() const { return normals_dirty_; }
  void set_normals_dirty(bool on) { normals_dirty_ = on; }
  // A cell colour changed by the colour-map import: the region wants storing.
  bool is_modified() const { return modified_; }
  void set_modified(bool on) { modified_ = on; }

  // The collision volumes of the region's map objects; made on the first
  // call, the same group afterwards.
  CountedPtr<Scene::CollisionGroup> get_collision_group();

  sigc::signal<void>& get_destroyed_signal() { return destroyed_; }

 private:
  // Index of cell (x, z), or -1 outside the region.
  int64_t cell_index(int32_t x, int32_t z) const;

  int32_t id_ = -1;
  uint32_t version_ = 0;
  int32_t origin_x_ = 0;
  int32_t origin_z_ = 0;
  int32_t grid_x_ = 0;
  int32_t grid_z_ = 0;
  int32_t cell_size_ = 4;
  int32_t width_ = 0;
  int32_t depth_ = 0;
  std::vector<uint16_t> heights_;
  std::vector<uint32_t> colors_;
  std::vector<CountedPtr<MapobjectInstance>> objects_;
  std::vector<uint8_t> extra_data_;
  bool keep_extra_data_ = true;
  std::unique_ptr<Zones> zones_;
  bool visual_dirty_ = true;
  bool normals_dirty_ = false;
  bool modified_ = false;
  CountedPtr<Scene::CollisionGroup> collision_group_;
  sigc::signal<void> destroyed_;
};

}  // namespace Terrain
