/*
 * Converts terrain regions between a versioned binary resource and RegionBase, and checks and
 * mends them after loading. read_region drives RegionReader through header, placements, zones and
 * trailer in that order, since the later parts use the version, size and grid position found
 * earlier; pack_region writes the same parts in the current layout. As an entity, unpack_resource
 * reads the region and requests the templates of its placements if a requester wants them, then
 * initialize_resource attaches live templates and renumbers repeated ids. upgrade_format sends a
 * repacked copy of a region that was read from an older version.
 */
#include "game_engine/environment/terrain/resource_types/resource_terrain_region.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/math/point2d.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/environment/terrain/resource_types/resource_map_object.h"
#include "game_engine/environment/terrain/types/region_zone.h"
#include "game_engine/environment/terrain/types/zones.h"

namespace Terrain {

namespace {

constexpr const char* kReadModule = "ResourceTerrainRegion";
constexpr const char* kCheckModule = "Resource_TerrainRegion";
constexpr const char* kMeshProperties = "mesh_properties";
constexpr const char* kDobName = "dob_name";
// Template id, nine placement words and the id: no record of any version
// is shorter.
constexpr uint64_t kMinObjectRecordBytes = 4 + 9 * 4;
// Zone id and mask length.
constexpr uint64_t kMinZoneRecordBytes = 8;
// The 128 ids of one placement index.
constexpr uint32_t kIdsPerPlacement = 128;

// The line number has to come from the caller's own __LINE__, whereas __FILE__ is the same for
// every call made in this source file.
void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, __FILE__, line);
}

// (grid x << 24) + (grid z << 16) + (index << 7), in the id's own width.
uint32_t computed_id(int32_t grid_x, int32_t grid_z, uint32_t index) {
  // Grid (1, 2) with index 3 gives 16777216 + 131072 + 384 = 16908672. The casts come before the
  // shifts so that a negative grid position wraps as unsigned: x = -1 contributes 0xFF000000. The
  // shift by 7 leaves 128 consecutive ids to each index.
  return (static_cast<uint32_t>(grid_x) << 24) + (static_cast<uint32_t>(grid_z) << 16) +
         (index << 7);
}

// A length or count read as i32: a negative one reads as past the end.
uint64_t length_from(int32_t value) {
  // The test has to come before the cast, which would turn -1 into an enormous 64-bit length.
  if (value < 0) DynamicBuffer::throw_out_of_range();
  return static_cast<uint64_t>(value);
}

void skip(DynamicBuffer& buffer, uint64_t count) {
  // Checked before the move, so a length that is too large throws and leaves the position where it
  // was.
  buffer.require_elements(count, 1);
  buffer.position += count;
}

// The region of one read; throws std::out_of_range on short data.
class RegionReader {
 public:
  // Keeps references to the buffer and region and a plain pointer to the mappings, so all must
  // outlive the reader; null mappings are allowed. The region's version must be set before any
  // read method runs, because version() takes it from there.
  RegionReader(DynamicBuffer& buffer, RegionBase& region,
               Resource_TerrainRegion::MeshMappings* mappings)
      : buffer_(buffer), region_(region), mappings_(mappings) {}

  // False for a header without cells.
  bool read_header() {
    const int32_t origin_x = buffer_.read_int32();
    const int32_t origin_z = buffer_.read_int32();
    region_.set_origin(origin_x, origin_z);
    buffer_.read_int32();  // the cell size: a read region has cells of 2
    region_.set_cell_size(2);
    width_ = buffer_.read_int32();
    depth_ = buffer_.read_int32();
    // Rejects the size before it is used as a cell count and, further down, as the divisor for the
    // grid position.
    if (width_ < 1 || depth_ < 1) return false;
    // Widened to 64 bits first: 65536 by 65536 cells is 2^32, which would not fit the 32-bit
    // product. The check below asks for 6 bytes per cell, 2 for the height and 4 for the colour.
    const uint64_t cells = static_cast<uint64_t>(width_) * static_cast<uint64_t>(depth_);
    // Both arrays must be there before either is sized.
    buffer_.require_elements(cells, 6);
    region_.set_size(width_, depth_);
    std::vector<uint16_t> heights(cells);
    std::memcpy(heights.data(), buffer_.read_bytes(cells * 2), cells * 2);
    std::vector<uint32_t> colors(cells);
    std::memcpy(colors.data(), buffer_.read_bytes(cells * 4), cells * 4);
    region_.take_heights(std::move(heights));
    region_.take_colors(std::move(colors));
    // Versions up to 2 carry one more array of 4-byte elements after the colours. It is not used,
    // but it must be stepped over to reach the placement count.
    if (version() <= 2) skip(buffer_, length_from(buffer_.read_int32()) * 4);
    // Integer division turns the origin into a region index: origin 128 with width 64 gives 2.
    // This must happen before read_objects, which copies the grid position into each placement and
    // derives ids from it.
    region_.set_grid(origin_x / width_, origin_z / depth_);
    return true;
  }

  void read_objects() {
    const uint64_t count = length_from(buffer_.read_int32());
    // With at least 40 bytes per record, a count of 1000 needs 40000 bytes left. Checking this
    // first keeps a damaged count from sizing the mappings below.
    buffer_.require_elements(count, kMinObjectRecordBytes);
    const bool mapped = version() >= 6;
    // One entry per record, sized up front, so read_mesh_mapping can index it directly. Data below
    // version 6 has no mappings and leaves the vector untouched.
    if (mappings_ && mapped) mappings_->resize(count);
    for (uint64_t i = 0; i < count; ++i) read_object(static_cast<uint32_t>(i));
  }

  void read_zones() {
    const uint64_t count = length_from(buffer_.read_int32());
    buffer_.require_elements(count, kMinZoneRecordBytes);
    Zones zones(width_, depth_);
    size_t mask_bytes = 0;
    for (uint64_t i = 0; i < count; ++i) {
      const uint32_t id = buffer_.read_uint32();
      const uint64_t length = length_from(buffer_.read_int32());
      const uint8_t* bytes = buffer_.read_bytes(length);
      RegionZone zone(width_, depth_);
      zone.get_mask().set_from_bytes(std::span<const uint8_t>(bytes, length));
      zone.set_id(static_cast<int32_t>(id));
      // A zone that covers no cell is dropped; its bytes have already been consumed, so the next
      // record still starts in the right place.
      if (zone.get_mask().get_set_count() == 0) continue;
      mask_bytes += zone.get_mask().get_bit_bytes();
      // The limit applies to the sum of all masks kept so far, not to a single zone. Passing it
      // counts as damaged data: the exception makes read_region discard the whole region.
      if (mask_bytes > Resource_TerrainRegion::kMaxZoneMaskBytes) {
        DynamicBuffer::throw_out_of_range();
      }
      zones.add_zone(zone);
    }
    region_.set_zones(zones);
  }

  void read_trailer() {
    // The reserved block must lie inside the data, also where nothing
    // follows it: a region that ends inside it is damaged.
    if (version() >= 2) skip(buffer_, length_from(buffer_.read_int32()));
    // Extra data exists from version 7 on; its length is a packed unsigned number, unlike the i32
    // length of the reserved block before it.
    if (version() >= 7) {
      const uint32_t length = buffer_.read_packed_uint();
      const uint8_t* bytes = buffer_.read_bytes(length);
      region_.set_extra_data(std::span<const uint8_t>(bytes, length));
    }
  }

  int32_t width() const { return width_; }
  int32_t depth() const { return depth_; }

 private:
  uint32_t version() const { return region_.get_version(); }

  // Reads one record whose fields depend on the version. After the template id comes an unused
  // word up to version 3, nothing in version 4, and the template version from 5 on. The nine
  // placement words follow, then the id from version 3, the mesh mapping from version 6, and a
  // flag that tells whether a property block comes next.
  void read_object(uint32_t index) {
    MapobjectInstance placement;
    const uint32_t template_id = buffer_.read_uint32();
    uint32_t template_version = 0;
    if (version() <= 3) {
      buffer_.read_uint32();  // unused
    } else if (version() >= 5) {
      template_version = buffer_.read_uint32();
    }
    MapobjectInstance::Placement words;
    for (uint32_t& word : words) word = buffer_.read_uint32();
    // The record ends here for version 0. Its words are read before it is given up, so the buffer
    // stands at the next record, but no placement is added.
    if (version() == 0) {
      log_at("OBSOLETE MAPOBJECT DETECTED; SKIPPING\n", kReadModule, Logger::ERROR_SEVERE,
             __LINE__);
      return;
    }
    placement.set_template_id(static_cast<int32_t>(template_id));
    placement.set_template_version(template_version);
    placement.set_placement(words);
    placement.set_region_grid(region_.get_grid_x(), region_.get_grid_z());
    // Versions 1 and 2 store no id, so one is derived from the grid position and the record's
    // index; two records of one region then differ by 128 per index step.
    placement.set_id(version() >= 3
                         ? buffer_.read_uint32()
                         : computed_id(region_.get_grid_x(), region_.get_grid_z(), index));
    if (version() >= 6) read_mesh_mapping(index);
    if (buffer_.read_packed_uint() != 0) {
      const uint64_t length = length_from(buffer_.read_int32());
      // Moves the buffer past the full block before it is unpacked. The next record is therefore
      // found correctly even when unpack stops early.
      const uint8_t* bytes = buffer_.read_bytes(length);
      DynamicDataStruct properties;
      // A block that stops early keeps the variables before the fault.
      properties.unpack(bytes, static_cast<uint32_t>(length));
      placement.set_properties(&properties);
    }
    region_.add_object(placement);
  }

  // Reads pairs of mesh index and part id, 8 bytes each. Without a mappings vector the pairs are
  // still read, only not stored, because the property flag comes after them. If a mesh index
  // repeats, the last part id wins.
  void read_mesh_mapping(uint32_t index) {
    const uint32_t count = buffer_.read_packed_uint();
    buffer_.require_elements(count, 8);
    Resource_TerrainRegion::MeshMapping* mapping = mappings_ ? &(*mappings_)[index] : nullptr;
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t mesh = buffer_.read_uint32();
      const uint32_t part = buffer_.read_uint32();
      if (mapping) (*mapping)[mesh] = part;
    }
  }

  DynamicBuffer& buffer_;
  RegionBase& region_;
  Resource_TerrainRegion::MeshMappings* mappings_;
  int32_t width_ = 0;
  int32_t depth_ = 0;
};

// ---- writing ----

// Exactly one height and one colour per cell, 0 where the region holds
// none: a region sized but never filled still writes a readable body.
void write_cells(DynamicBuffer& out, const RegionBase& region) {
  const size_t cells = region.get_cell_count();
  std::vector<uint16_t> heights(cells, 0);
  std::vector<uint32_t> colors(cells, 0);
  const std::span<const uint16_t> raw_heights = region.get_heights();
  const std::span<const uint32_t> raw_colors = region.get_colors();
  // Copies no more than the region holds and no more than the cell count: with 4096 cells and no
  // stored heights, all 4096 values stay 0 and 8192 bytes are still written.
  std::copy_n(raw_heights.begin(), std::min(cells, raw_heights.size()), heights.begin());
  std::copy_n(raw_colors.begin(), std::min(cells, raw_colors.size()), colors.begin());
  out.append_bytes(heights.data(), heights.size() * sizeof(uint16_t));
  out.append_bytes(colors.data(), colors.size() * sizeof(uint32_t));
}

// The placement's own variables (those missing from or differing from its
// base template) with "mesh_properties": a record per mesh index of the
// template and of the placement, empty where nothing differs.
DynamicDataStruct own_properties(const MapobjectInstance& placement) {
  // Works on a copy, so taking the base template away leaves the region's placement attached to
  // its own.
  MapobjectInstance own(placement);
  own.set_base_template(nullptr);
  DynamicDataStruct out = own.get_properties();
  DynamicDataStruct meshes;
  const MapobjectTemplate* base = placement.get_base_template();
  const DynamicDataStruct& own_meshes = own.get_all_mesh_properties();
  const DynamicDataStruct empty;
  // Empty records go in first and the placement's own records after them, so an own record
  // replaces the empty one of the same mesh. Without a base template only the own records are
  // written.
  for (int32_t i = 0; base && i < base->get_mesh_count(); ++i) {
    meshes.set_dynamic_data_struct_var(i, &empty);
  }
  for (const DynamicDataStruct::VarKey& key : own_meshes.get_var_list()) {
    meshes.copy_var_from(own_meshes, key);
  }
  out.set_dynamic_data_struct_var(kMeshProperties, &meshes);
  return out;
}

// Writes the fields in the order read_object takes them for version 6 and later. The placement is
// not const because a missing id is filled in here.
void write_object(DynamicBuffer& out, const RegionBase& region, MapobjectInstance& placement,
                  uint32_t index) {
  const MapobjectTemplate* base = placement.get_base_template();
  out.write_uint32(static_cast<uint32_t>(placement.get_template_id()));
  // A version of 0 marks that no template was attached; check_integrity does not compare such a
  // placement's version.
  out.write_uint32(base ? base->get_version() : 0);
  for (uint32_t word : placement.get_placement()) out.write_uint32(word);
  // Id 0 means none was given. The derived id is stored in the placement too, so the region in
  // memory and the written record agree.
  if (placement.get_id() == 0) {
    placement.set_id(computed_id(region.get_grid_x(), region.get_grid_z(), index));
  }
  out.write_uint32(placement.get_id());
  const int32_t meshes = base ? base->get_mesh_count() : 0;
  out.write_packed_uint(static_cast<uint32_t>(meshes));
  for (int32_t j = 0; j < meshes; ++j) {
    out.write_uint32(static_cast<uint32_t>(j));
    out.write_uint32(static_cast<uint32_t>(base->get_mesh_part_id(j)));
  }
  // The flag is always set, since own_properties yields at least the "mesh_properties" variable.
  out.write_packed_uint(1);
  std::vector<uint8_t> packed;
  own_properties(placement).pack(packed);
  out.write_int32(static_cast<int32_t>(packed.size()));
  out.append_bytes(packed.data(), packed.size());
}

// The count goes out before the records, so both loops must apply the same test for empty masks.
// If they differed, the reader would take the following bytes for zones or leave zone records
// behind.
void write_zones(DynamicBuffer& out, const RegionBase& region) {
  const Zones* zones = region.get_zones();
  int32_t count = 0;
  if (zones) {
    for (const auto& [id, zone] : *zones) count += zone.get_mask().get_set_count() > 0 ? 1 : 0;
  }
  out.write_int32(count);
  if (!zones) return;
  for (const auto& [id, zone] : *zones) {
    const ZoneMask& mask = zone.get_mask();
    if (mask.get_set_count() == 0) continue;
    // Every byte of the mask, the last partial one too: a region whose cell
    // count is no multiple of 8 would lose its last cells' bits otherwise.
    out.write_uint32(static_cast<uint32_t>(id));
    out.write_int32(static_cast<int32_t>(mask.get_bit_bytes()));
    out.append_bytes(mask.get_data(), mask.get_bit_bytes());
  }
}

DynamicDataStruct preview(const RegionBase& region) {
  const int32_t width = region.get_width();
  const int32_t depth = region.get_depth();
  std::vector<uint8_t> pixels(size_t{Resource_TerrainRegion::kPreviewSize} *
                              Resource_TerrainRegion::kPreviewSize * 2);
  const float s = Resource_TerrainRegion::kPreviewSampling;
  size_t at = 0;
  for (int32_t v = 0; v < Resource_TerrainRegion::kPreviewSize; ++v) {
    for (int32_t u = 0; u < Resource_TerrainRegion::kPreviewSize; ++u) {
      // Scales a preview coordinate to a cell index and truncates it, so each pixel takes the
      // colour of a single cell without blending. The minimum keeps rounding from reaching past
      // the last cell. For a region without cells it yields -1 at most, which is why the colour is
      // read only when both sides are positive.
      const auto cell = [s](int32_t at, int32_t cells) {
        return std::min(
            static_cast<int32_t>(static_cast<float>(at) * static_cast<float>(cells) * s),
            cells - 1);
      };
      const int32_t x = cell(u, width);
      const int32_t z = cell(v, depth);
      const uint16_t pixel =
          width > 0 && depth > 0 ? RGBA_Color(region.get_color(x, z)).get_color_as_RGB5_A1() : 0;
      // Low byte first, whatever the machine's byte order: a pixel of 0x1234 is stored as 0x34,
      // 0x12.
      pixels[at++] = static_cast<uint8_t>(pixel & 0xFF);
      pixels[at++] = static_cast<uint8_t>(pixel >> 8);
    }
  }
  DynamicDataStruct out;
  out.set_int_var("width", Resource_TerrainRegion::kPreviewSize);
  out.set_int_var("height", Resource_TerrainRegion::kPreviewSize);
  out.set_data_var("data", pixels.data(), static_cast<int32_t>(pixels.size()));
  return out;
}

bool has_dob_name(const DynamicDataStruct* record) {
  return record && record->is_var(kDobName);
}

// Gives null without an entity manager or when the entity is of another kind. An entity found here
// may still have no template, so callers test for that separately.
ResourceMapObject* live_template_entity(int32_t template_id) {
  EntityManager* entities = EntityManager::get_instance();
  if (!entities) return nullptr;
  return dynamic_cast<ResourceMapObject*>(entities->get_entity("resource", template_id));
}

}  // namespace

Resource_TerrainRegion::Resource_TerrainRegion() = default;

Resource_TerrainRegion::~Resource_TerrainRegion() = default;

std::unique_ptr<Entity> Resource_TerrainRegion::create() {
  return std::make_unique<Resource_TerrainRegion>();
}

// The returned pointer is never null; `result` tells whether the region can be used. Both
// `mappings` and `result` may be null. Storage that is not raw gives an empty region and
// NOT_BINARY without touching the buffer.
CountedPtr<RegionBase> Resource_TerrainRegion::read_region(Resource& resource,
                                                           MeshMappings* mappings,
                                                           ReadResult* result) {
  auto region = CountedPtr<RegionBase>::adopt(new RegionBase());
  ReadResult ended = ReadResult::NOT_BINARY;
  if (!Resource::is_raw_storage(resource.get_storage_type())) {
    if (result) *result = ended;
    return region;
  }
  DynamicBuffer& buffer = resource.get_raw_buffer();
  // Remembered so that the position can be put back after success and failure alike, which lets
  // the same resource be read again.
  const uint64_t start = buffer.position;
  const std::string failed = "Resource " + std::to_string(resource.get_id()) + " failed: ";
  try {
    const uint32_t version = buffer.read_uint32();
    // Set before the version test, as RegionReader depends on it. A region of an unknown, newer
    // version keeps that number, and so upgrade_format leaves it alone.
    region->set_version(version);
    if (version > kWrittenVersion) {
      log_at(failed + "unknown terrain region binary format(" + std::to_string(version) +
                 ")!!!! Maybe your client is too old (or from the future =D ).\n",
             kReadModule, Logger::ERROR_SEVERE, __LINE__);
      ended = ReadResult::UNKNOWN_VERSION;
    } else {
      RegionReader reader(buffer, *region, mappings);
      if (!reader.read_header()) {
        log_at(failed + "damaged terrain region header (" +
                   Point2D(reader.width(), reader.depth()).get_string() + " cells)\n",
               kReadModule, Logger::ERROR_SEVERE, __LINE__);
        // Replaces the region, which already holds the origin and version of the bad header, with
        // a fresh one.
        region = CountedPtr<RegionBase>::adopt(new RegionBase());
        ended = ReadResult::DAMAGED;
      } else {
        reader.read_objects();
        region->set_id(resource.get_id());
        reader.read_zones();
        reader.read_trailer();
        ended = ReadResult::READ;
      }
    }
  } catch (const std::out_of_range& error) {
    log_at(failed + error.what() + "\n", kReadModule, Logger::ERROR_SEVERE, __LINE__);
    region = CountedPtr<RegionBase>::adopt(new RegionBase());
    if (mappings) mappings->clear();
    ended = ReadResult::DAMAGED;
  }
  buffer.position = start;
  if (result) *result = ended;
  return region;
}

// Needs a positive region id and returns null otherwise. The region is not const because
// placements without an id receive one while they are written.
std::unique_ptr<Resource> Resource_TerrainRegion::pack_region(RegionBase& region) {
  if (region.get_id() <= 0) return nullptr;
  auto resource = std::make_unique<Resource>();
  resource->set_id(region.get_id());
  resource->set_version(0);
  resource->set_name("TERRAIN_REGION");
  // Two 32-bit numbers take at most 11 characters each; with the separator and the terminator that
  // makes 25 bytes, so 32 are enough.
  char description[32];
  std::snprintf(description, sizeof description, "%i, %i", region.get_grid_x(),
                region.get_grid_z());
  resource->set_description(description);
  resource->set_storage_type(Resource::STORAGE_RAW);

  DynamicBuffer& out = resource->get_raw_buffer();
  // The current version is written whatever version the region was read from, because the body
  // below always has the current layout.
  out.write_uint32(kWrittenVersion);
  out.write_int32(region.get_origin_x());
  out.write_int32(region.get_origin_z());
  // Written to keep the header's shape; read_region steps over the stored value and sets 2.
  out.write_int32(region.get_cell_size());
  out.write_int32(region.get_width());
  out.write_int32(region.get_depth());
  write_cells(out, region);
  out.write_int32(region.get_object_count());
  for (int32_t i = 0; i < region.get_object_count(); ++i) {
    write_object(out, region, *region.get_object(i), static_cast<uint32_t>(i));
  }
  write_zones(out, region);
  // A length of 0 has to be present, since the reader expects the block from version 2 on and
  // looks for the extra data right after it.
  out.write_int32(0);  // the reserved block
  const std::span<const uint8_t> extra = region.get_extra_data();
  out.write_packed_uint(static_cast<uint32_t>(extra.size()));
  out.append_bytes(extra.data(), extra.size());

  const DynamicDataStruct picture = preview(region);
  resource->set_dynamic_data_struct_var("preview_dds", &picture);
  return resource;
}

// Runs in two passes. The first attaches live templates to the placements, notes templates newer
// than the recorded version and renumbers repeated ids. The second only logs: it compares the mesh
// parts recorded at packing time with those the templates have now.
void Resource_TerrainRegion::check_integrity() {
  if (!region_) return;
  RegionBase& region = *region_;
  bool outdated = false;
  std::unordered_set<uint32_t> seen;
  for (int32_t i = 0; i < region.get_object_count(); ++i) {
    MapobjectInstance& placement = *region.get_object(i);
    // Looked up before a base template is attached; names held in the mesh records are searched
    // further down, once the template is there.
    bool named = has_dob_name(&placement.get_properties());
    ResourceMapObject* entity = live_template_entity(placement.get_template_id());
    MapobjectTemplate* shape = entity ? entity->get_template().get() : nullptr;
    if (shape) {
      placement.set_base_template(shape);
      // A recorded version of 0 means unknown and never counts as outdated. Recorded 3 against a
      // live 5 does.
      if (placement.get_template_version() != 0 &&
          entity->get_version() > placement.get_template_version()) {
        outdated = true;
      }
    }
    if (placement.get_properties().is_var(kMeshProperties)) {
      // The copy matters: get_properties returns a reference into the placement, and
      // set_properties is about to change what it refers to. The properties are applied again so
      // that they are taken in with the template now attached.
      const DynamicDataStruct properties = placement.get_properties();
      placement.set_properties(&properties);
    }
    if (shape && placement.get_base_template()) {
      for (int32_t j = 0; j < shape->get_mesh_count() && !named; ++j) {
        named = has_dob_name(placement.get_mesh_properties(j));
      }
    }
    // The first placement with an id keeps it and later ones are renumbered. A placement with a
    // "dob_name" is exempt and keeps its id even when it repeats.
    if (!named && seen.count(placement.get_id()) != 0) {
      const uint32_t first =
          computed_id(region.get_grid_x(), region.get_grid_z(), static_cast<uint32_t>(i));
      bool renumbered = false;
      // Tries the 128 ids reserved for this index: in grid (0, 0), index 3 tries 384 to 511. If
      // all are taken, the id stays as it is and a message is printed.
      for (uint32_t k = 0; k < kIdsPerPlacement && !renumbered; ++k) {
        if (seen.count(first + k) != 0) continue;
        placement.set_id(first + k);
        renumbered = true;
      }
      if (!renumbered) std::cout << "Mapobject ID " << placement.get_id() << " duplicated!\n";
    }
    seen.insert(placement.get_id());
  }

  // The comparison is made only if a template is newer, a requester asked for it and the data
  // carried mappings. Renumbering above happens regardless.
  if (!outdated || !check_integrity_ || mesh_mappings_.empty()) return;
  const std::string region_text = std::to_string(region.get_id()) + "(" + get_description() + ")";
  const std::string grid = Point2D(region.get_grid_x(), region.get_grid_z()).get_string();
  bool failed = false;
  for (int32_t i = 0; i < region.get_object_count(); ++i) {
    const MapobjectInstance& placement = *region.get_object(i);
    ResourceMapObject* entity = live_template_entity(placement.get_template_id());
    if (!entity) {
      log_at("Mapobject resource " + std::to_string(placement.get_template_id()) +
                 " not loaded, can't check region " + region_text + " integrity",
             kCheckModule, Logger::WARNING, __LINE__);
      continue;
    }
    const MapobjectTemplate* base = placement.get_base_template();
    // Placement i and mapping i belong to the same record, because the reader skips records only
    // in version 0, which has no mappings. The bound covers placements beyond the recorded ones.
    if (!base || static_cast<size_t>(i) >= mesh_mappings_.size()) continue;
    const MeshMapping& mapping = mesh_mappings_[static_cast<size_t>(i)];
    for (int32_t j = 0; j < base->get_mesh_count(); ++j) {
      const auto found = mapping.find(static_cast<uint32_t>(j));
      // A mesh without a record counts as part 0. If the template has gained a mesh with part id
      // 7, 0 differs from 7 and the check fails; a new mesh with part id 0 passes.
      const uint32_t recorded = found == mapping.end() ? 0 : found->second;
      if (recorded == static_cast<uint32_t>(base->get_mesh_part_id(j))) continue;
      log_at("Region " + grid + ": Mapobject mesh mapping failed for resource " +
                 std::to_string(placement.get_template_id()) + ": " + entity->get_description(),
             kCheckModule, Logger::WARNING, __LINE__);
      failed = true;
      // One differing mesh is enough, so each placement logs at most one mapping warning.
      break;
    }
  }
  if (failed) {
    log_at("Region " + region_text + " has updated mapobjects", kCheckModule, Logger::WARNING,
           __LINE__);
  }
}

// Sends the region in the current layout to "list_manager" as an "update_resource" message. Does
// nothing without a region or when its version is already current.
void Resource_TerrainRegion::upgrade_format() {
  if (!region_ || region_->get_version() >= kWrittenVersion) return;
  std::unique_ptr<Resource> packed = pack_region(*region_);
  // Either step may yield null; the region then keeps its old version, so a later call tries
  // again.
  std::unique_ptr<Message> msg = packed ? packed->pack(false) : nullptr;
  if (!msg) {
    log_at("Region " + std::to_string(region_->get_id()) +
               " could not be packed; it stays at version " +
               std::to_string(region_->get_version()) + "\n",
           kCheckModule, Logger::WARNING, __LINE__);
    return;
  }
  msg->set_str_var("type", "REGION_BASE");
  // release() gives the message up, so this method must not use or delete it afterwards.
  send_message("update_resource", "list_manager", 0, msg.release());
  // Set only after sending, which makes further calls return at once.
  region_->set_version(kWrittenVersion);
}

void Resource_TerrainRegion::unpack_resource() {
  Resource* resource = get_resource();
  if (!resource) return;
  // Copies what is needed out of the packed resource, which can therefore be released before the
  // requesters are looked at.
  region_ = read_region(*resource, &mesh_mappings_, &read_result_);
  release_resource();
  bool asked = false;
  for (size_t i = 0; i < get_parent_count() && !asked; ++i) {
    const DynamicDataStruct metadata = get_parent_metadata(i);
    // Tested before the line that skips requesters without "depend_on_mapobjects", so a requester
    // that wants only the check is heard too.
    if (metadata.is_var("check_integrity")) check_integrity_ = true;
    if (!metadata.is_var("depend_on_mapobjects")) continue;
    // One id per placement in placement order; a template used by several placements appears
    // several times.
    std::vector<int32_t> ids;
    ids.reserve(static_cast<size_t>(region_->get_object_count()));
    for (int32_t j = 0; j < region_->get_object_count(); ++j) {
      ids.push_back(region_->get_object(j)->get_template_id());
    }
    request_dependences(ids);
    asked = true;
  }
  // Makes the request with an empty list when no requester wants the templates, so
  // request_dependences is called exactly once on either path.
  if (!asked) request_dependences({});
}

bool Resource_TerrainRegion::initialize_resource(bool /*with_errors*/) {
  // Done here and not in unpack_resource, because the check looks up live template entities, and
  // those are requested only there.
  check_integrity();
  return was_read();
}

void Resource_TerrainRegion::initialize_dummy() {
  set_header("TERRAIN_REGION", 0, "error terrain region");
  // Leaves no region at all; check_integrity and upgrade_format both return early on that.
  region_.reset();
}

void Resource_TerrainRegion::on_resource_reloaded() {
  reload_.emit(get_resource_id());
}

}  // namespace Terrain
