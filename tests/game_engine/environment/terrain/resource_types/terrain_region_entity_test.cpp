// "resource_TERRAIN_REGION" entities among live MAPOBJECT entities in a real
// entity system: requester options, the integrity check and the upgrade to
// the newest version through a real resource list manager.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/math/point2d.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"
#include "game_engine/environment/terrain/resource_types/resource_map_object.h"
#include "game_engine/environment/terrain/resource_types/resource_terrain_region.h"
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/environment/terrain/list_manager_with_server.h"
#include "tests/game_engine/environment/terrain/resource_types/terrain_region_fixtures.h"
#include "tests/game_engine/environment/terrain/types/mapobject_records.h"

namespace Terrain {
namespace {

namespace fx = terrain_region_fixtures;
using resource_test::Recorder;
using resource_test::World;

// The default id for add_region. It is also written out as 4200 in the expected warnings, so both
// must change together.
constexpr int32_t kRegionId = 4200;
// The template version the v5 to v7 fixtures carry is 3: a live template
// of version 4 makes them outdated.
constexpr uint32_t kNewerTemplate = 4;
// A template with no dob_name anywhere.
constexpr int32_t kPlainTemplate = 90;

// The id a placement gets from its position: grid x in the top byte, grid z in the next, and the
// index shifted by 7, which leaves 128 ids for each index. At grid (2, 1), index 1 gives
// 0x02010080 and its range ends at 0x020100FF. Indices below 512 stay inside the low 16 bits and
// do not run into the grid z byte.
uint32_t computed(const RegionBase& r, uint32_t index) {
  return (static_cast<uint32_t>(r.get_grid_x()) << 24) +
         (static_cast<uint32_t>(r.get_grid_z()) << 16) + (index << 7);
}

// Entities here are created directly and not by a manager. A test first adds the live templates it
// needs, then the region, and reads the outcome from the entity, from the two recorders or from
// the log.
class TerrainRegionEntity : public testing::Test {
 protected:
  void SetUp() override {
    register_terrain_resource_types(*world.manager);
    requester = world.add_recorder("region_test", 0);
    // A recorder takes the manager's name, so the entities' dependency requests can be read back.
    // It does not answer them, which means a region that waits for templates goes on waiting.
    resource_manager = world.add_recorder("resource_manager", 0);
  }

  // A live "resource_MAPOBJECT" entity: the sample record (whose mesh 0
  // carries a dob_name) or one with plain meshes.
  ResourceMapObject* add_template(int32_t id, uint32_t version, bool sample = true) {
    auto resource = std::make_unique<Resource>();
    DynamicDataStruct mapobject;
    if (sample) {
      mapobject = mapobject_records::sample_mapobject();
    } else {
      std::vector<DynamicDataStruct> meshes(2);
      meshes[0].set_int_var("resource_id", 700);
      meshes[1].set_int_var("resource_id", 701);
      mapobject.set_dynamic_data_struct_array_var("mesh_data", &meshes);
    }
    resource->set_dynamic_data_struct_var("mapobject", &mapobject);
    resource->set_id(id);
    resource->set_version(version);
    resource->set_name("MAPOBJECT");
    resource->set_description("template " + std::to_string(id));
    // With null metadata, start() leaves out the parent lists, so this load does not name
    // "region_test" as a requester.
    return start<ResourceMapObject>(id, "resource_MAPOBJECT", std::move(resource), nullptr);
  }

  // The region entity made as the resource manager makes it, for the
  // requester "region_test" with `metadata`.
  Resource_TerrainRegion* add_region(const std::vector<uint8_t>& bytes,
                                     const DynamicDataStruct& metadata = {},
                                     int32_t id = kRegionId) {
    std::unique_ptr<Resource> resource = fx::raw_resource(id, bytes);
    // The warnings quote this text after the id, as in "4200(2, 1)".
    resource->set_description("2, 1");
    return start<Resource_TerrainRegion>(id, "resource_TERRAIN_REGION", std::move(resource),
                                         &metadata);
  }

  // Creates any resource entity from packed data, runs frames so that the messages are handled,
  // then looks the entity up. The result is null if it is absent or not a T, so tests assert on it
  // first.
  template <typename T>
  T* start(int32_t id, const char* type, std::unique_ptr<Resource> packed,
           const DynamicDataStruct* metadata) {
    auto* init = new Message;
    // release() gives up ownership: the message carries a bare pointer, and this function no
    // longer frees the resource.
    init->set_pointer_var("packed_data", packed.release());
    if (metadata) {
      // Three parallel lists with one entry per requester: name, instance and options at the same
      // position belong together. Here it is the single requester "region_test", instance 0.
      const std::vector<std::string> names{"region_test"};
      const std::vector<int32_t> instances{0};
      const std::vector<DynamicDataStruct> metadata_list{*metadata};
      init->set_string_array_var("parent_names", &names);
      init->set_int_array_var("parent_instances", &instances);
      init->set_dynamic_data_struct_array_var("metadata_list", &metadata_list);
    }
    world.manager->initialize_entity("resource", id, type, init);
    world.frames();
    return dynamic_cast<T*>(world.manager->get_entity("resource", id));
  }

  // The written form of a 2 x 2 region at grid (2, 1) holding placements
  // of these template ids, ids and dob_names.
  struct Placed {
    int32_t template_id;
    uint32_t id;
    // When set, the placement carries a dob_name in its own properties, whatever its template
    // says.
    bool named = false;
  };
  // Goes through the real writer and keeps only the raw bytes, so a test can state its placements
  // briefly and still load them as stored data. The id must be positive, since pack_region returns
  // null otherwise. The entity's own id comes later, from add_region.
  static std::vector<uint8_t> region_of(const std::vector<Placed>& placed) {
    RegionBase region;
    region.set_id(kRegionId);
    region.set_size(2, 2);
    region.set_origin(fx::kOriginX, fx::kOriginZ);
    region.set_grid(fx::kGridX, fx::kGridZ);
    for (const Placed& p : placed) {
      MapobjectInstance placement;
      placement.set_template_id(p.template_id);
      placement.set_id(p.id);
      if (p.named) {
        DynamicDataStruct properties;
        properties.set_str_var("dob_name", "gate");
        placement.set_properties(&properties);
      }
      region.add_object(placement);
    }
    std::unique_ptr<Resource> packed = Resource_TerrainRegion::pack_region(region);
    const DynamicBuffer& raw = packed->get_raw_buffer();
    // The bytes are copied out because raw refers to a buffer owned by packed, which ends with
    // this function.
    return std::vector<uint8_t>(raw.data, raw.data + raw.size);
  }

  // Ids in placement order, so a test can compare the whole list at once. The entity must hold a
  // region, as the pointer is dereferenced unchecked.
  std::vector<uint32_t> ids_of(const Resource_TerrainRegion& entity) const {
    std::vector<uint32_t> out;
    const RegionBase& r = *entity.get_region();
    for (int32_t i = 0; i < r.get_object_count(); ++i) out.push_back(r.get_object(i)->get_id());
    return out;
  }

  World world;
  Recorder* requester = nullptr;
  Recorder* resource_manager = nullptr;
};

TEST_F(TerrainRegionEntity, LoadsWithoutDependenciesUnlessAsked) {
  Resource_TerrainRegion* entity = add_region(fx::region_bytes(7));
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(entity->is_loaded());
  EXPECT_EQ(entity->get_type(), "TERRAIN_REGION");
  EXPECT_EQ(entity->get_resource(), nullptr);
  ASSERT_TRUE(entity->get_region());
  EXPECT_EQ(entity->get_region()->get_object_count(), 2);
  // Version 7 stores a mesh mapping with each placement, so two placements give two mappings.
  EXPECT_EQ(entity->get_mesh_mappings().size(), 2u);
  EXPECT_TRUE(entity->get_dependencies().empty());
  EXPECT_FALSE(entity->get_check_integrity_flag());
  EXPECT_EQ(requester->count("resource_loaded"), 1u);
  // The empty dependency list is declared all the same.
  ASSERT_EQ(resource_manager->count("request_resource_load"), 1u);
  EXPECT_TRUE(
      resource_manager->of_type("request_resource_load")[0].get_int_array_var("id_list").empty());
}

// The version 1 fixture is used because it has three placements, of templates 60, 61 and 62, which
// makes the order of the requested ids visible.
TEST_F(TerrainRegionEntity, RequesterOptionsAreRead) {
  DynamicDataStruct metadata;
  metadata.set_int_var("depend_on_mapobjects", 1);
  metadata.set_int_var("check_integrity", 1);
  Resource_TerrainRegion* entity = add_region(fx::region_bytes(1), metadata);
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(entity->get_check_integrity_flag());
  // Every placement's template, in order; it waits for them.
  ASSERT_EQ(resource_manager->count("request_resource_load"), 1u);
  EXPECT_EQ(resource_manager->of_type("request_resource_load")[0].get_int_array_var("id_list"),
            (std::vector<int32_t>{60, 61, 62}));
  // The recorder never answers the request, so the region stays unloaded and its requester hears
  // nothing yet.
  EXPECT_FALSE(entity->is_loaded());
  EXPECT_EQ(requester->count("resource_loaded"), 0u);
}

// A placement whose id is already taken gets the first free id in the range of its own index. If
// it has a dob_name, either its own or one in a mesh of its live template, it keeps the duplicate
// id.
TEST_F(TerrainRegionEntity, DuplicateIdsAreRenumberedInTheirRange) {
  add_template(60, kNewerTemplate);  // its mesh 0 has a dob_name
  add_template(kPlainTemplate, kNewerTemplate, false);
  RegionBase shape;
  shape.set_grid(fx::kGridX, fx::kGridZ);
  // At grid (2, 1) this is 0x02010080, the start of the range for the second placement.
  const uint32_t one = computed(shape, 1);
  struct Case {
    const char* name;
    std::vector<Placed> placed;
    std::vector<uint32_t> ids;
  };
  // In "plain" the second placement's range starts at one, which is taken, so it gets one + 1. In
  // "no template loaded" the repeated 300 moves to one, which is free. In "third of three" the
  // repeat is at index 2, so its range starts at 0x02010100 and not at the second placement's one.
  // The two dob_name cases keep 300 twice.
  const Case cases[] = {
      // Its range starts at its own computed id, which the first one holds.
      {"plain", {{kPlainTemplate, one}, {kPlainTemplate, one}}, {one, one + 1}},
      {"no template loaded", {{55, 300}, {56, 300}}, {300, one}},
      {"own dob_name", {{kPlainTemplate, 300}, {kPlainTemplate, 300, true}}, {300, 300}},
      {"dob_name in the template's mesh", {{kPlainTemplate, 300}, {60, 300}}, {300, 300}},
      {"third of three", {{55, 300}, {55, one}, {55, 300}}, {300, one, computed(shape, 2)}},
  };
  int32_t id = kRegionId;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier cases' entities still exist, so each case takes a new id, 4201 to 4205.
    Resource_TerrainRegion* entity = add_region(region_of(c.placed), {}, ++id);
    ASSERT_NE(entity, nullptr);
    EXPECT_TRUE(entity->is_loaded());
    EXPECT_EQ(ids_of(*entity), c.ids);
  }
}

TEST_F(TerrainRegionEntity, FullRangeKeepsTheDuplicateAndSaysSo) {
  RegionBase shape;
  shape.set_grid(fx::kGridX, fx::kGridZ);
  // The duplicate will be the 129th placement, index 128, so its range starts at 0x02010000 + (128
  // << 7) = 0x02014000. The loop below gives all 128 ids of that range to the placements before
  // it, which leaves nothing free.
  const uint32_t range = computed(shape, 128);
  std::vector<Placed> placed;
  for (uint32_t k = 0; k < 128; ++k) placed.push_back({55, range + k});
  placed.push_back({55, range});
  // This notice goes to standard output and not to the logger, so the capture has to surround the
  // load.
  testing::internal::CaptureStdout();
  Resource_TerrainRegion* entity = add_region(region_of(placed));
  // Fetched before the first ASSERT, since an early return would leave the capture running.
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(ids_of(*entity).back(), range);
  EXPECT_NE(out.find("Mapobject ID " + std::to_string(range) + " duplicated!\n"),
            std::string::npos);
}

// Version 6 is the first format with both things the check compares: the template version, stored
// from 5 on, and the mesh mapping, stored from 6 on. The fixture recorded template version 3 and
// the live template has version 4.
TEST_F(TerrainRegionEntity, OutdatedRegionWarnsOfChangedMeshNumbering) {
  add_template(60, kNewerTemplate);
  DynamicDataStruct metadata;
  metadata.set_int_var("check_integrity", 1);
  Resource_TerrainRegion* entity = add_region(fx::region_bytes(6), metadata);
  ASSERT_NE(entity, nullptr);
  EXPECT_TRUE(entity->is_loaded());
  const std::vector<std::string> warnings =
      world.logger.take_messages("Resource_TerrainRegion", Logger::WARNING);
  // Placement 0 recorded parts 10 and 11 but the template's mesh 2 is part
  // 2; placement 1's template is not loaded.
  ASSERT_EQ(warnings.size(), 3u);
  // This line names the region by its grid point alone, while the next two give id and
  // description.
  EXPECT_EQ(warnings[0], "Region " + Point2D(fx::kGridX, fx::kGridZ).get_string() +
                             ": Mapobject mesh mapping failed for resource 60: template 60");
  EXPECT_EQ(warnings[1],
            "Mapobject resource 61 not loaded, can't check region 4200(2, 1) integrity");
  // A closing line for the whole region, after one line for each placement.
  EXPECT_EQ(warnings[2], "Region 4200(2, 1) has updated mapobjects");
}

// The same template and fixture as in the test before, only without check_integrity, so the
// silence is due to the option.
TEST_F(TerrainRegionEntity, NoWarningWithoutTheOption) {
  add_template(60, kNewerTemplate);
  add_region(fx::region_bytes(6));
  EXPECT_TRUE(world.logger.take_messages("Resource_TerrainRegion", Logger::WARNING).empty());
}

TEST_F(TerrainRegionEntity, UpgradeSendsTheNewestVersionToTheResourceServer) {
  // Started before the region exists, so the list manager is already running when the upgrade is
  // sent. The recorder returned plays the resource server.
  Recorder* server = terrain_test::start_list_manager_with_server(world);

  Resource_TerrainRegion* entity = add_region(fx::region_bytes(6));
  ASSERT_NE(entity, nullptr);
  ASSERT_EQ(entity->get_region()->get_version(), 6u);
  entity->upgrade_format();
  world.frames();
  // The live region itself moves to version 7, not only the copy that was sent.
  EXPECT_EQ(entity->get_region()->get_version(), 7u);
  const std::vector<Message> updates = server->of_type("update_resource");
  ASSERT_EQ(updates.size(), 1u);
  // The message's type differs from the resource's name, which is checked below as
  // "TERRAIN_REGION".
  EXPECT_EQ(updates[0].get_str_var("type"), "REGION_BASE");
  std::unique_ptr<Resource> sent = Resource::from_packed(updates[0]);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->get_id(), kRegionId);
  EXPECT_EQ(sent->get_name(), "TERRAIN_REGION");
  Resource_TerrainRegion::ReadResult result{};
  // Reading the sent data back shows that it is a complete version 7 region with both placements,
  // and not just a raised number.
  const CountedPtr<RegionBase> back = Resource_TerrainRegion::read_region(*sent, nullptr, &result);
  EXPECT_EQ(result, Resource_TerrainRegion::ReadResult::READ);
  EXPECT_EQ(back->get_version(), 7u);
  EXPECT_EQ(back->get_object_count(), 2);

  // Once at version 7 nothing more is sent.
  entity->upgrade_format();
  world.frames();
  EXPECT_EQ(server->count("update_resource"), 1u);
}

TEST_F(TerrainRegionEntity, FailedPackKeepsTheVersion) {
  Resource_TerrainRegion* entity = add_region(fx::region_bytes(6));
  ASSERT_NE(entity, nullptr);
  // An id of 0 makes pack_region return null, which is how the failed write is brought about.
  entity->get_region()->set_id(0);
  // Clears what the load has logged, so that only lines from the upgrade are counted below.
  world.logger.take();
  entity->upgrade_format();
  world.frames();
  EXPECT_EQ(entity->get_region()->get_version(), 6u);
  const std::vector<std::string> warnings =
      world.logger.take_messages("Resource_TerrainRegion", Logger::WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("stays at version 6"), std::string::npos);
}

TEST_F(TerrainRegionEntity, DamagedRegionFailsItsLoad) {
  std::vector<uint8_t> cut = fx::region_bytes(7);
  // Drops the final byte of the extra data: the length before it still says 3 but only 2 bytes
  // follow. Everything before that point is whole, yet the load must fail.
  cut.pop_back();
  Resource_TerrainRegion* entity = add_region(cut);
  ASSERT_NE(entity, nullptr);
  EXPECT_FALSE(entity->was_read());
  // After a failed read the entity still holds a region object, but an empty one. The placeholder
  // below differs, as it has none at all.
  ASSERT_TRUE(entity->get_region());
  EXPECT_EQ(entity->get_region()->get_width(), 0);
  EXPECT_EQ(requester->count("resource_load_failed"), 1u);
  EXPECT_EQ(requester->count("resource_loaded"), 0u);
}

TEST_F(TerrainRegionEntity, PlaceholderHoldsNoRegion) {
  auto* init = new Message;
  // No packed_data is given. The variable makes the entity a placeholder even with the value 0.
  init->set_int_var("dummy_resource", 0);
  world.manager->initialize_entity("resource", kRegionId, "resource_TERRAIN_REGION", init);
  world.frames();
  auto* entity =
      dynamic_cast<Resource_TerrainRegion*>(world.manager->get_entity("resource", kRegionId));
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->get_type(), "TERRAIN_REGION");
  EXPECT_EQ(entity->get_version(), 0u);
  EXPECT_EQ(entity->get_description(), "error terrain region");
  EXPECT_FALSE(entity->get_region());
  // Both calls have to get by without a region; the test passes if they return.
  entity->upgrade_format();
  entity->check_integrity();
}

}  // namespace
}  // namespace Terrain
