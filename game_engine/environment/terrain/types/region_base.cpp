/*
 * Stores the cells of a terrain region as flat arrays and guards access to them by cell position
 * and array length. set_size has to come first: before it there are no cells, so each position
 * counts as outside, and zones are refused. It leaves the height and colour arrays alone, which is
 * why reads check the array length as well as the region's bounds. Writers that succeed raise the
 * dirty flags, and refused input leaves both data and flags as they were.
 */
#include "game_engine/environment/terrain/types/region_base.h"

#include <string>

#include "core_engine/math/point2d.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/misc/logging/logger.h"

namespace Terrain {

namespace {

constexpr const char* kModule = "Region Base";

void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, __FILE__, line);
}

std::string cell_text(int32_t x, int32_t z) {
  return Point2D(x, z).get_string();
}

}  // namespace

RegionBase::RegionBase() : LoadableObject(-1) {}

RegionBase::~RegionBase() {
  // The members are still alive in the destructor body, so a handler can read the region's data;
  // parts of a derived class are already gone.
  destroyed_.emit();
}

void RegionBase::set_cell_size(int32_t size) {
  if (size < 1) {
    log_at("Attempt to set cell size < 1\n", kModule, Logger::ERROR_MINOR, __LINE__);
    return;
  }
  cell_size_ = size;
}

void RegionBase::set_size(int32_t width, int32_t depth) {
  if (width < 1 || depth < 1) {
    log_at("Attempt to set region size to " + cell_text(width, depth) + "\n", kModule,
           Logger::ERROR_MINOR, __LINE__);
    return;
  }
  width_ = width;
  depth_ = depth;
  // The previous zones are destroyed here, so a pointer from an earlier get_zones call no longer
  // holds.
  zones_ = std::make_unique<Zones>(width, depth);
}

size_t RegionBase::get_cell_count() const {
  // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than an int32_t can hold.
  return static_cast<size_t>(int64_t{width_} * depth_);
}

int64_t RegionBase::cell_index(int32_t x, int32_t z) const {
  if (x < 0 || z < 0 || x >= width_ || z >= depth_) return -1;
  // In a region 10 cells wide, cell (3, 2) is at 2 * 10 + 3 = 23.
  return int64_t{z} * width_ + x;
}

float RegionBase::get_height(int32_t x, int32_t z) const {
  // This test exists for the log line. A cell inside the region whose height has not arrived gives
  // 0 silently, through get_raw_height.
  if (cell_index(x, z) < 0) {
    log_at("Attempt to get height outside map at " + cell_text(x, z) + "\n", kModule,
           Logger::ERROR_SEVERE, __LINE__);
    return 0.0f;
  }
  return static_cast<float>(get_raw_height(x, z)) * HEIGHT_UNIT;
}

uint16_t RegionBase::get_raw_height(int32_t x, int32_t z) const {
  const int64_t i = cell_index(x, z);
  // The arrays may not have come yet, or be of an earlier size.
  return i >= 0 && static_cast<size_t>(i) < heights_.size() ? heights_[static_cast<size_t>(i)] : 0;
}

bool RegionBase::set_heights(std::span<const uint16_t> heights) {
  const size_t cells = get_cell_count();
  if (heights.size() < cells) return false;
  // Values beyond the cell count are dropped, so the array matches the region exactly.
  heights_.assign(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(cells));
  visual_dirty_ = true;
  normals_dirty_ = true;
  return true;
}

bool RegionBase::take_heights(std::vector<uint16_t>&& heights) {
  if (heights.size() < get_cell_count()) {
    log_at("Refused " + std::to_string(heights.size()) + " heights for a region of " +
               cell_text(width_, depth_) + "\n",
           kModule, Logger::ERROR_MINOR, __LINE__);
    return false;
  }
  // The array is moved in whole, so a longer one keeps its extra values, unlike in set_heights.
  // When refused above, it is not moved from and the caller still has it.
  heights_ = std::move(heights);
  visual_dirty_ = true;
  return true;
}

uint32_t RegionBase::get_color(int32_t x, int32_t z) const {
  const int64_t i = cell_index(x, z);
  return i >= 0 && static_cast<size_t>(i) < colors_.size() ? colors_[static_cast<size_t>(i)] : 0;
}

void RegionBase::set_color(int32_t x, int32_t z, const RGBA_Color& color) {
  const int64_t i = cell_index(x, z);
  if (i < 0) {
    log_at("Attempt to set color outside map at " + cell_text(x, z) + "\n", kModule,
           Logger::ERROR_MINOR, __LINE__);
    return;
  }
  // A region whose colours have not come yet gets them, black, now.
  if (colors_.size() < get_cell_count()) colors_.resize(get_cell_count(), 0);
  // Red 1, green 2, blue 3, alpha 4 give 0x01020304. The channels are made unsigned before
  // shifting because a red of 128 or more would not fit a signed int at bit 24.
  colors_[static_cast<size_t>(i)] = uint32_t{color.red} << 24 | uint32_t{color.green} << 16 |
                                    uint32_t{color.blue} << 8 | uint32_t{color.alpha};
  visual_dirty_ = true;
}

bool RegionBase::set_colors(std::span<const uint32_t> colors) {
  const size_t cells = get_cell_count();
  if (colors.size() < cells) return false;
  colors_.assign(colors.begin(), colors.begin() + static_cast<std::ptrdiff_t>(cells));
  visual_dirty_ = true;
  return true;
}

bool RegionBase::take_colors(std::vector<uint32_t>&& colors) {
  if (colors.size() < get_cell_count()) {
    log_at("Refused " + std::to_string(colors.size()) + " colors for a region of " +
               cell_text(width_, depth_) + "\n",
           kModule, Logger::ERROR_MINOR, __LINE__);
    return false;
  }
  colors_ = std::move(colors);
  visual_dirty_ = true;
  return true;
}

MapobjectInstance* RegionBase::get_object(int32_t i) const {
  if (objects_.empty()) return nullptr;
  if (i < 0 || i >= get_object_count()) i = 0;
  // The region keeps its own reference; the caller gets a plain pointer. Placements are held by
  // pointer, so add_object does not move those already handed out.
  return objects_[static_cast<size_t>(i)].get();
}

int32_t RegionBase::add_object(const MapobjectInstance& placement) {
  objects_.push_back(CountedPtr<MapobjectInstance>::adopt(new MapobjectInstance(placement)));
  return get_object_count() - 1;
}

void RegionBase::set_zones(const Zones& zones) {
  // Only set_size creates the zones object. The copy goes into that object, so pointers from
  // get_zones stay valid and see the new contents.
  if (!zones_) {
    log_at("Can't set zones before set_size\n", "RegionBase", Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  *zones_ = zones;
}

void RegionBase::set_extra_data(std::span<const uint8_t> bytes) {
  // With the flag off, the earlier block stays; it is not cleared.
  if (keep_extra_data_) extra_data_.assign(bytes.begin(), bytes.end());
}

CountedPtr<Scene::CollisionGroup> RegionBase::get_collision_group() {
  if (!collision_group_) {
    collision_group_ = CountedPtr<Scene::CollisionGroup>::adopt(new Scene::CollisionGroup);
  }
  return collision_group_;
}

}  // namespace Terrain
