#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/resource.h"

// Terrain region data written byte by byte from the format's tables, the
// way another tool would write it, without the client's writer.
namespace terrain_region_fixtures {

class Bytes {
 public:
  Bytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Bytes& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
  Bytes& u16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  // Below 64: one byte, the value above two clear bits.
  Bytes& packed(uint32_t v) {
    bytes.push_back(static_cast<uint8_t>(v << 2));
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }

  std::vector<uint8_t> bytes;
};

// The 2 x 2 fixture region: its corner at world cell (4, 2), so at grid
// (2, 1); the header says cells of 4.
constexpr int32_t kOriginX = 4, kOriginZ = 2, kGridX = 2, kGridZ = 1;
constexpr uint16_t kHeights[4] = {64, 128, 640, 65535};
constexpr uint32_t kColors[4] = {0x11223344, 0xFF0000FF, 0x00FF0000, 0x0000FFFF};
constexpr uint32_t kTemplateId = 60;
constexpr uint32_t kTemplateVersion = 3;
constexpr uint32_t kUnusedWord = 0xDEADBEEF;
constexpr uint32_t kStoredId = 0x02010005;
// The zones: 7 holds cells 0 and 2, 8 no cell, 9 every cell through a
// stored mask three bytes long.
constexpr uint32_t kZoneA = 7, kZoneEmpty = 8, kZoneLong = 9;

inline std::vector<uint8_t> door_properties() {
  DynamicDataStruct properties;
  properties.set_str_var("dob_name", "door");
  properties.set_int_var("open", 1);
  std::vector<uint8_t> out;
  properties.pack(out);
  return out;
}

// How many placements the fixture of `version` holds: one obsolete one in
// version 0, three in version 1, two in the others.
inline uint32_t placement_count(uint32_t version) {
  return version == 0 ? 1 : version == 1 ? 3 : 2;
}

inline void placement(Bytes& out, uint32_t version, uint32_t i) {
  out.u32(kTemplateId + i);
  if (version <= 3) out.u32(kUnusedWord);
  if (version >= 5) out.u32(kTemplateVersion);
  out.f32(1.5f + static_cast<float>(i)).f32(2.5f);
  for (uint32_t w = 1; w <= 6; ++w) out.u32(w);
  out.f32(0.25f);
  if (version == 0) return;
  if (version >= 3) out.u32(kStoredId + i);
  if (version >= 6) out.packed(2).u32(0).u32(10).u32(1).u32(11);
  if (i == 0) {
    const std::vector<uint8_t> properties = door_properties();
    out.packed(1).i32(static_cast<int32_t>(properties.size())).raw(properties);
  } else {
    out.packed(0);
  }
}

// The fixture of `version` (0 to 7; higher ones carry version 7's body).
inline std::vector<uint8_t> region_bytes(uint32_t version) {
  Bytes out;
  out.u32(version).i32(kOriginX).i32(kOriginZ).i32(4).i32(2).i32(2);
  for (uint16_t h : kHeights) out.u16(h);
  for (uint32_t c : kColors) out.u32(c);
  if (version <= 2) out.i32(2).u32(0xAAAAAAAA).u32(0xBBBBBBBB);
  out.u32(placement_count(version));
  for (uint32_t i = 0; i < placement_count(version); ++i) placement(out, version, i);
  out.i32(3);
  out.u32(kZoneA).i32(1).raw({0x05});
  out.u32(kZoneEmpty).i32(1).raw({0x00});
  out.u32(kZoneLong).i32(3).raw({0x0F, 0xEE, 0xEE});
  if (version >= 2) out.i32(2).raw({0x77, 0x77});
  if (version >= 7) out.packed(3).raw({'a', 'b', 'c'});
  return out.bytes;
}

// A raw TERRAIN_REGION resource holding `data` after `lead` bytes that a
// reader has already passed (its read position is at the data).
inline std::unique_ptr<Resource> raw_resource(int32_t id, const std::vector<uint8_t>& data,
                                              size_t lead = 0) {
  auto resource = std::make_unique<Resource>();
  resource->set_id(id);
  resource->set_name("TERRAIN_REGION");
  resource->set_storage_type(Resource::STORAGE_RAW);
  const std::vector<uint8_t> before(lead, 0x5A);
  resource->get_raw_buffer().append_bytes(before.data(), before.size());
  resource->get_raw_buffer().append_bytes(data.data(), data.size());
  resource->get_raw_buffer().position = lead;
  return resource;
}

}  // namespace terrain_region_fixtures
