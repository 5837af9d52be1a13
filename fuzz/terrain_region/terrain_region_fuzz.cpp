/*
 * Round-trip check of the terrain region reader and writer: bytes are read into a region, the
 * region is packed, the packed resource is read again and the two regions are compared. Any broken
 * expectation calls std::abort(), which the fuzzer sees as a crash; input the reader refuses ends
 * the run early, after a check that the region is empty. Heights, colors and zone masks are
 * compared directly, while object properties go through a recursive record comparison that falls
 * back to packed bytes for plain values.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <variant>
#include <vector>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/resource_system/resource.h"
#include "game_engine/environment/terrain/resource_types/resource_terrain_region.h"
#include "game_engine/environment/terrain/types/zones.h"

namespace {

using Terrain::RegionBase;
using Terrain::Resource_TerrainRegion;

std::vector<uint8_t> packed_var(const DynamicDataStruct& record,
                                const DynamicDataStruct::VarKey& key) {
  // With a single variable in the record, table order cannot affect the bytes, so equal output
  // means equal key, type and value.
  DynamicDataStruct one;
  one.copy_var_from(record, key);
  std::vector<uint8_t> out;
  one.pack(out);
  return out;
}

// The same variables with the same values, whatever the order of their
// tables (which packing follows); a NaN equals itself here.
bool same_record(const DynamicDataStruct& a, const DynamicDataStruct& b) {
  const std::vector<DynamicDataStruct::VarKey> keys = a.get_var_list();
  // Equal key lists are also what makes both lookups below safe to dereference without a null
  // check.
  if (keys != b.get_var_list()) return false;
  for (const DynamicDataStruct::VarKey& key : keys) {
    const DynamicDataStruct::Var* x = a.lookup(key);
    const DynamicDataStruct::Var* y = b.lookup(key);
    if (x->type() != y->type()) return false;
    // Nested records are compared by recursion, not by packed bytes, since two equal ones may pack
    // their variables in different orders.
    if (x->type() == DynamicDataStruct::T_DDS) {
      if (!same_record(std::get<DynamicDataStruct::T_DDS>(x->value),
                       std::get<DynamicDataStruct::T_DDS>(y->value))) {
        return false;
      }
    } else if (x->type() == DynamicDataStruct::T_DDS_ARRAY) {
      const auto& xs = std::get<DynamicDataStruct::T_DDS_ARRAY>(x->value);
      const auto& ys = std::get<DynamicDataStruct::T_DDS_ARRAY>(y->value);
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i) {
        if (!same_record(xs[i], ys[i])) return false;
      }
    } else if (packed_var(a, key) != packed_var(b, key)) {
      return false;
    }
  }
  return true;
}

// What a record is after its own packing: names the packer leaves out go.
DynamicDataStruct repacked(const DynamicDataStruct& record) {
  std::vector<uint8_t> bytes;
  record.pack(bytes);
  DynamicDataStruct out;
  out.unpack(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return out;
}

// The fields the format carries, but the template version, which only a
// base template gives the writer.
void check_same(const RegionBase& a, const RegionBase& b) {
  if (a.get_width() != b.get_width() || a.get_depth() != b.get_depth() ||
      a.get_origin_x() != b.get_origin_x() || a.get_origin_z() != b.get_origin_z() ||
      a.get_grid_x() != b.get_grid_x() || a.get_grid_z() != b.get_grid_z() ||
      a.get_cell_size() != b.get_cell_size() || a.get_id() != b.get_id()) {
    std::abort();
  }
  // The four-iterator form of std::equal also compares lengths, so a shorter or longer array fails
  // too.
  if (!std::equal(a.get_heights().begin(), a.get_heights().end(), b.get_heights().begin(),
                  b.get_heights().end()) ||
      !std::equal(a.get_colors().begin(), a.get_colors().end(), b.get_colors().begin(),
                  b.get_colors().end()) ||
      !std::equal(a.get_extra_data().begin(), a.get_extra_data().end(), b.get_extra_data().begin(),
                  b.get_extra_data().end())) {
    std::abort();
  }
  if (a.get_object_count() != b.get_object_count()) std::abort();
  for (int32_t i = 0; i < a.get_object_count(); ++i) {
    const Terrain::MapobjectInstance& p = *a.get_object(i);
    const Terrain::MapobjectInstance& q = *b.get_object(i);
    // Only the first region's records are repacked: those of the second have already been through
    // the packer.
    if (p.get_template_id() != q.get_template_id() || p.get_placement() != q.get_placement() ||
        p.get_id() != q.get_id() ||
        !same_record(repacked(p.get_properties()), q.get_properties()) ||
        !same_record(repacked(p.get_all_mesh_properties()), q.get_all_mesh_properties())) {
      std::abort();
    }
  }
  const Terrain::Zones* za = a.get_zones();
  const Terrain::Zones* zb = b.get_zones();
  // Equal sizes, with each id of the first found in the second, rule out extra zones in the
  // second.
  if (!za || !zb || za->size() != zb->size()) std::abort();
  for (const auto& [id, zone] : *za) {
    const Terrain::RegionZone* other = zb->get_zone(id);
    if (!other) std::abort();
    const Terrain::ZoneMask& m = zone.get_mask();
    const Terrain::ZoneMask& n = other->get_mask();
    // The byte counts are compared first, so std::equal does not run past the second mask.
    if (m.get_bit_bytes() != n.get_bit_bytes() ||
        !std::equal(m.get_data(), m.get_data() + m.get_bit_bytes(), n.get_data())) {
      std::abort();
    }
  }
}

}  // namespace

// Input: the raw data of a TERRAIN_REGION resource, after two bytes that a
// reader has passed already.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Resource resource;
  resource.set_id(7);
  resource.set_storage_type(Resource::STORAGE_RAW);
  const uint8_t lead[2] = {0xA5, 0x5A};
  resource.get_raw_buffer().append_bytes(lead, sizeof lead);
  resource.get_raw_buffer().append_bytes(data, size);
  // Reading starts at offset 2, so a reader that assumes offset 0 would take the lead bytes as
  // content.
  resource.get_raw_buffer().position = sizeof lead;

  Resource_TerrainRegion::MeshMappings mappings;
  Resource_TerrainRegion::ReadResult result{};
  const CountedPtr<RegionBase> region =
      Resource_TerrainRegion::read_region(resource, &mappings, &result);
  // The reader must put the cursor back where it found it, whether it accepted the data or not.
  if (resource.get_raw_buffer().position != sizeof lead) std::abort();
  if (result != Resource_TerrainRegion::ReadResult::READ) {
    // A refused read still gives a region object, with no width and no objects.
    if (region->get_width() != 0 || region->get_object_count() != 0) std::abort();
    return 0;
  }
  // From version 6 on, the reader gives one mesh mapping per object; for lower versions the count
  // is not checked.
  if (region->get_version() >= 6 &&
      mappings.size() != static_cast<size_t>(region->get_object_count())) {
    std::abort();
  }
  std::unique_ptr<Resource> written = Resource_TerrainRegion::pack_region(*region);
  if (!written) std::abort();
  // The packed resource has no lead bytes, so it is read from 0.
  written->get_raw_buffer().position = 0;
  const CountedPtr<RegionBase> again =
      Resource_TerrainRegion::read_region(*written, nullptr, &result);
  // The writer's output reads back as version 7 whatever version came in, so check_same leaves the
  // version out.
  if (result != Resource_TerrainRegion::ReadResult::READ || again->get_version() != 7) std::abort();
  check_same(*region, *again);
  return 0;
}
