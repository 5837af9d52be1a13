// The terrain resource loader among real resource entities: the resource
// manager is a recorder, and the answers come from the resource entities
// themselves (or, for resources never found, as the resource manager sends
// them). Windows, batches, the region grid, map-object records, storing
// through a real list manager, and messages that must change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/resource.h"
#include "game_engine/environment/terrain/resource_types/terrain_resource_types.h"
#include "game_engine/environment/terrain/terrain_resource_loader.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/environment/terrain/list_manager_with_server.h"
#include "tests/game_engine/environment/terrain/terrain_loader_fixtures.h"

namespace Terrain {
namespace loader_test {

using resource_test::Recorder;
using resource_test::World;
namespace fx = terrain_loader_fixtures;

// The loader's type name doubles as its entity name, so (kLoader, 0) is the address used to create
// it, post to it and name it as a parent.
constexpr const char* kLoader = TerrainResourceLoader::kTypeName;

// Drives the loader by hand, frame by frame. What it asks for ends in a recorder that answers
// nothing, so the tests play the resource manager: deliver() creates a real resource entity that
// answers for itself, and fail() posts a refusal. Signals are counted in members, so effects can
// be read as numbers. Tests about regions or windows call start_world() first, since the loader
// finds region ids through the world map.
class TerrainLoader : public testing::Test {
 protected:
  // The resource types and the recorder stand before the loader is created, and the signals are
  // connected before any frame has run.
  void SetUp() override {
    register_terrain_resource_types(*world.manager);
    for (const char* type : {"resource_BINARY", "resource_DATA"}) {
      // The names must be "resource_" plus the type, because deliver() builds the entity type that
      // way.
      world.manager->register_entity_type(type,
                                          [] { return std::make_unique<DataResourceEntity>(); });
    }
    world.manager->register_entity_type(kLoader, &TerrainResourceLoader::create);
    resource_manager = world.add_recorder("resource_manager", 0);
    world.manager->initialize_entity(kLoader, 0, kLoader, nullptr);
    loader = dynamic_cast<TerrainResourceLoader*>(world.manager->get_entity(kLoader, 0));
    ASSERT_NE(loader, nullptr);
    loader->world_map_data_ready.connect([this](TerrainWorldMap* map) {
      ++world_ready;
      ready_map = map;
    });
    loader->load_batch_finished.connect([this] { ++batches_finished; });
    loader->region_arrived.connect([this](RegionBase*) { ++regions_arrived; });
  }
  // Ends the entity system while the counters written by the signal handlers still exist. After
  // this, loader and resource_manager must not be used.
  void TearDown() override { world.system.reset(); }

  // A real resource entity of `type` made from `packed`, the loader its
  // requester with `metadata`, as the resource manager makes it.
  ResourceEntity* deliver(int32_t id, const char* type, std::unique_ptr<Resource> packed,
                          const DynamicDataStruct* metadata = nullptr) {
    // release() hands the packed resource over as a raw pointer, so this function no longer frees
    // it. The two parent arrays run in parallel: entry 0 of each together gives the address
    // (kLoader, 0), the only parent.
    auto* init = new Message;
    init->set_pointer_var("packed_data", packed.release());
    const std::vector<std::string> names{kLoader};
    const std::vector<int32_t> instances{0};
    init->set_string_array_var("parent_names", &names);
    init->set_int_array_var("parent_instances", &instances);
    // One metadata entry for the one parent. Without metadata the key is left out altogether, and
    // the answer names no window batch.
    if (metadata) {
      const std::vector<DynamicDataStruct> list{*metadata};
      init->set_dynamic_data_struct_array_var("metadata_list", &list);
    }
    world.manager->initialize_entity("resource", id, (std::string("resource_") + type).c_str(),
                                     init);
    // Completion, the answer, and what the loader sends in return.
    world.frames(5);
    // Null when the entity is not there or is no ResourceEntity, so callers that need it assert on
    // the result.
    return dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", id));
  }

  void deliver_region(int32_t x, int32_t z, const DynamicDataStruct* metadata = nullptr) {
    // Ids count along x first: (1, 2) in a world 3 wide is 7001 + 2 * 3 + 1 = 7008. The width
    // comes from count_x, so start_world() must have run with the same world.
    const int32_t id = fx::region_id(x, z, count_x);
    ASSERT_NE(deliver(id, "TERRAIN_REGION", fx::region_resource(id, x, z), metadata), nullptr);
  }

  // The resource manager's answer for a resource it never found.
  void fail(int32_t id, const char* type, const DynamicDataStruct* metadata = nullptr) {
    // Here resource_name holds the resource type, and no resource_ptr is set because no entity
    // exists. The metadata goes straight onto the message, while deliver() passes it through the
    // entity's metadata_list.
    auto* note = new Message;
    note->set_int_var("resource_id", id);
    note->set_str_var("reason", "not found");
    note->set_str_var("resource_name", type);
    if (metadata) note->metadata = *metadata;
    world.post("resource_load_failed", kLoader, 0, note, "resource_manager", 0);
    world.frames();
  }

  // The world map of count_x x count_z regions arrives (no region yet).
  void start_world(int32_t cx, int32_t cz, std::vector<int32_t> ids = {}, bool maps = false) {
    // Kept for deliver_region(), which would otherwise compute ids for the wrong width. An empty
    // id list means every place has a region; a test passes its own list to leave places out with
    // -1.
    count_x = cx;
    if (ids.empty()) ids = fx::world_ids(cx, cz);
    // The request is recorded before the map is delivered, and the region list follows from the
    // map. So requests()[0] is the world map and requests()[1] the list of regions.
    loader->request_world_map(fx::kWorldMap);
    world.frames();
    ASSERT_NE(deliver(fx::kWorldMap, "WORLDMAP", fx::world_map_resource(cx, cz, ids, maps)),
              nullptr);
  }

  // The loader's requests (region entities ask for their templates too).
  std::vector<Message> requests() const {
    // Copies in order of arrival. The vector is returned by value, so a caller that keeps one
    // message has to copy it, not hold a reference into the result.
    std::vector<Message> out;
    for (const Message& m : resource_manager->of_type("request_resource_load")) {
      if (std::string(m.get_sender_name()) == kLoader) out.push_back(m);
    }
    return out;
  }

  void world_pass(bool maps);

  // The 2 x 2 window at the world's corner is asked for: the batch's
  // metadata, as its answers carry it.
  DynamicDataStruct open_first_window() {
    // Radius 1 at (0, 0) covers columns and rows 0 and 1. At least one of these regions must still
    // be missing: a complete window sends nothing, and back() would then give an older request or
    // none.
    loader->load_regions(Point2D(0, 0), 1);
    world.frames();
    return batch_metadata(requests().back());
  }

  static DynamicDataStruct batch_metadata(const Message& request) {
    DynamicDataStruct metadata;
    // Only the batch id is carried over; it is what ties an answer to its window.
    metadata.set_int_var("load_request_id", request.metadata.get_int_var("load_request_id"));
    return metadata;
  }

  // Parents of the resource entity `id`; -1 when it does not exist.
  int64_t parents_of(int32_t id) {
    auto* entity = dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", id));
    // 0 and -1 differ on purpose: 0 is an entity the loader has let go but which still exists, as
    // the recorder removes nothing.
    return entity ? static_cast<int64_t>(entity->get_parent_count()) : -1;
  }

  World world;
  Recorder* resource_manager = nullptr;
  TerrainResourceLoader* loader = nullptr;
  // Width of the world in regions, used to turn (x, z) into an id; start_world() replaces it.
  int32_t count_x = 3;
  int world_ready = 0;
  TerrainWorldMap* ready_map = nullptr;
  int batches_finished = 0;
  int regions_arrived = 0;
};

// The world-wide pass: the world map, its regions in one list, then the
// binary maps when it names them, and the data announced once.
void TerrainLoader::world_pass(bool maps) {
  start_world(3, 3, {}, maps);

  // Even with maps, only two requests are out here: the binary maps are not asked for before the
  // regions are in.
  const std::vector<Message> asked = requests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].get_int_var("id"), fx::kWorldMap);
  EXPECT_TRUE(asked[0].is_var("dont_fail"));
  // Grid z outer, x inner, in one list at priority 0 without options.
  EXPECT_EQ(asked[1].get_int_array_var("id_list"), fx::world_ids(3, 3));
  EXPECT_EQ(asked[1].get_int_var("priority"), 0);
  EXPECT_FALSE(asked[1].metadata.is_var("load_request_id"));
  for (int32_t z = 0; z < 3; ++z) {
    for (int32_t x = 0; x < 3; ++x) deliver_region(x, z);
  }
  EXPECT_EQ(regions_arrived, 9);
  if (maps) {
    // All nine regions have arrived, yet the data is held back until both maps are there too.
    EXPECT_EQ(world_ready, 0);
    const std::vector<Message> more = requests();
    ASSERT_EQ(more.size(), 4u);
    EXPECT_EQ(more[2].get_int_var("id"), fx::kWeights);
    EXPECT_EQ(more[3].get_int_var("id"), fx::kUsages);
    deliver(fx::kWeights, "BINARY", fx::binary_resource(fx::kWeights));
    // One map of the two is not enough.
    EXPECT_EQ(world_ready, 0);
    deliver(fx::kUsages, "BINARY", fx::binary_resource(fx::kUsages));
    // Both let go once the data is announced.
    EXPECT_EQ(parents_of(fx::kWeights), 0);
    EXPECT_EQ(parents_of(fx::kUsages), 0);
  } else {
    // With no maps named, the ninth region completes the pass and nothing more is asked for.
    EXPECT_EQ(requests().size(), 2u);
  }
  EXPECT_EQ(world_ready, 1);
  ASSERT_NE(ready_map, nullptr);
  EXPECT_EQ(ready_map->get_resource_id(), fx::kWorldMap);
  // The signal passes the loader's own map object, not a copy.
  EXPECT_EQ(ready_map, loader->get_world_map().get());
}

TEST_F(TerrainLoader, WorldPassWithoutBinaryMaps) {
  world_pass(false);
}

TEST_F(TerrainLoader, WorldPassWithBinaryMaps) {
  world_pass(true);
}

// Windows are half-open: lower is inside, upper is not. A radius below 1 counts as 1. Then lower
// is centre - (radius - 1) and upper is centre + radius + 1, or centre + radius when symmetric.
// Radius 3 at 5 gives 3 to 9, six places, and 3 to 8, five places, when symmetric.
TEST(TerrainLoaderWindow, SymmetricAndNot) {
  struct Case {
    Point2D centre;
    int32_t radius;
    bool symmetric;
    // Cuts the lower bound at 0. The upper bound is cut only when `upper` is given, per axis:
    // radius 3 at (2, 2) would end at (6, 6) and ends at (3, 4).
    bool lower_limit;
    std::optional<Point2D> upper;
    Point2D lower_expected, upper_expected;
  };
  const Case cases[] = {
      {{5, 5}, 1, false, false, std::nullopt, {5, 5}, {7, 7}},
      {{5, 5}, 0, false, false, std::nullopt, {5, 5}, {7, 7}},
      {{5, 5}, 3, false, false, std::nullopt, {3, 3}, {9, 9}},
      {{5, 5}, 1, true, false, std::nullopt, {5, 5}, {6, 6}},
      {{5, 5}, 3, true, false, std::nullopt, {3, 3}, {8, 8}},
      {{0, 1}, 3, false, false, std::nullopt, {-2, -1}, {4, 5}},
      {{0, 1}, 3, false, true, std::nullopt, {0, 0}, {4, 5}},
      {{2, 2}, 3, false, true, Point2D(3, 4), {0, 0}, {3, 4}},
      // Cut to nothing rather than below the lower bound.
      {{9, 9}, 1, false, true, Point2D(3, 3), {9, 9}, {9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centre.get_string() + " r " + std::to_string(c.radius) +
                 (c.symmetric ? " symmetric" : ""));
    const TerrainResourceLoader::Window w = TerrainResourceLoader::region_window(
        c.centre, c.radius, c.symmetric, c.lower_limit, c.upper);
    EXPECT_TRUE(w.lower.equal(c.lower_expected)) << w.lower.get_string();
    EXPECT_TRUE(w.upper.equal(c.upper_expected)) << w.upper.get_string();
  }
}

// start_world() has the regions asked for but delivers none, so every window finds all of its
// regions missing. An outstanding request does not count as loaded: the second window contains the
// first and still asks for all 36 ids.
TEST_F(TerrainLoader, WindowsAskForTheMissingRegionsColumnByColumn) {
  start_world(8, 8);
  struct Case {
    Point2D centre;
    int32_t radius;
    Point2D lower;
    int32_t side;
  };
  // The last window covers 6 and 7 on both axes and just fits a world 8 wide, so none of the three
  // is cut at the edge.
  const Case cases[] = {{{3, 3}, 1, {3, 3}, 2}, {{3, 3}, 3, {1, 1}, 6}, {{6, 6}, 1, {6, 6}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("radius " + std::to_string(c.radius));
    const size_t before = requests().size();
    loader->load_regions(c.centre, c.radius);
    world.frames();
    ASSERT_EQ(requests().size(), before + 1);
    const Message request = requests().back();
    std::vector<int32_t> expected;
    // x is the outer loop here, the reverse of the world-wide list. The first window gives 7028,
    // 7036, 7029, 7037: column 3 downwards, then column 4.
    for (int32_t x = c.lower.x; x < c.lower.x + c.side; ++x) {
      for (int32_t z = c.lower.y; z < c.lower.y + c.side; ++z) {
        expected.push_back(fx::region_id(x, z, 8));
      }
    }
    EXPECT_EQ(request.get_int_array_var("id_list"), expected);
    EXPECT_EQ(request.get_int_var("priority"), TerrainResourceLoader::kWindowPriority);
    EXPECT_TRUE(request.metadata.is_var("load_request_id"));
  }
  // Nothing was delivered, so none of the three batches may have ended.
  EXPECT_EQ(batches_finished, 0);
}

TEST_F(TerrainLoader, BatchFinishesWhenItsRegionsAreIn) {
  // Grid place (1, 0) has no region.
  std::vector<int32_t> ids = fx::world_ids(3, 3);
  // The index is x + z * 3, so 1 is place (1, 0); -1 says that no region belongs there.
  ids[1] = -1;
  start_world(3, 3, ids);
  const size_t before = requests().size();

  loader->load_regions(Point2D(0, 0), 1);
  world.frames();
  ASSERT_EQ(requests().size(), before + 1);
  const Message request = requests().back();
  // (0, 0), (0, 1), (1, 1): (1, 0) counts as loaded.
  EXPECT_EQ(request.get_int_array_var("id_list"),
            (std::vector<int32_t>{fx::region_id(0, 0, 3), fx::region_id(0, 1, 3),
                                  fx::region_id(1, 1, 3)}));
  // Every answer has to carry this id, or the batch would not count it. Three ids were asked for,
  // so the third arrival ends the batch.
  const DynamicDataStruct metadata = batch_metadata(request);
  deliver_region(0, 0, &metadata);
  deliver_region(0, 1, &metadata);
  EXPECT_EQ(batches_finished, 0);
  deliver_region(1, 1, &metadata);
  EXPECT_EQ(batches_finished, 1);

  // All there now: finishes at once with no message sent.
  loader->load_regions(Point2D(0, 0), 1);
  world.frames();
  // The signal came although no new request went out, so a window with nothing missing must not
  // wait for an answer.
  EXPECT_EQ(batches_finished, 2);
  EXPECT_EQ(requests().size(), before + 1);
  // Errors in the batch count are logged under this name without spaces, the loader's other
  // messages under "Terrain Resource Loader". A filter with the wrong spelling would find nothing
  // and let the check pass.
  EXPECT_TRUE(world.logger.take_messages("TerrainResourceLoader", Logger::ERROR_SEVERE).empty());

  // An answer for a batch still being built is one too many.
  DynamicDataStruct building;
  // new_load_batch() gives an id for which no regions have been asked yet. Its expected count is
  // still -1, as the message shows, so the single arrival reads as 1 > -1.
  building.set_int_var("load_request_id", loader->new_load_batch());
  deliver_region(2, 2, &building);
  EXPECT_EQ(world.logger.take_messages("TerrainResourceLoader", Logger::ERROR_SEVERE),
            std::vector<std::string>{"Error: regions_loaded (1) > (-1)\n"});
  EXPECT_EQ(batches_finished, 2);
}

TEST_F(TerrainLoader, VisibleRegions) {
  std::vector<int32_t> ids = fx::world_ids(3, 3);
  // 7009 - 7001 = 8, the last place in the list.
  ids[fx::region_id(2, 2, 3) - fx::kFirstRegion] = -1;
  start_world(3, 3, ids);
  // (1, 1) failed, (2, 2) has no region, the others are loaded.
  for (int32_t z = 0; z < 3; ++z) {
    for (int32_t x = 0; x < 3; ++x) {
      // Leaves out (1, 1) and (2, 2), so seven regions are delivered.
      if (x == z && x > 0) continue;
      deliver_region(x, z);
    }
  }
  fail(fx::region_id(1, 1, 3), "TERRAIN_REGION");
  Resource_TerrainRegion* loaded = loader->get_region_resource(fx::region_id(1, 0, 3));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loader->get_region_resource(fx::region_id(1, 1, 3)), nullptr);

  TerrainResourceLoader::RegionGrid grid;
  // Values no result here would have, so it shows whether the call wrote to them.
  Point2D origin(-7, -7), offset(-7, -7);
  // Radius 2 around (1, 1): columns and rows 0 to 3.
  ASSERT_TRUE(loader->get_visible_regions(grid, origin, offset, Point2D(1, 1), 2));
  // Radius 2 around 1 runs from 0 up to but not including 4. The grid keeps that size although the
  // world ends at 3, and it is indexed [x][z].
  ASSERT_EQ(grid.size(), 4u);
  ASSERT_EQ(grid[0].size(), 4u);
  EXPECT_EQ(grid[1][0].get(), loaded->get_region().get());
  ASSERT_NE(grid[0][2].get(), nullptr);
  EXPECT_EQ(grid[0][2]->get_id(), fx::region_id(0, 2, 3));
  const RegionBase* empty = grid[2][2].get();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->get_id(), -1);
  EXPECT_EQ(empty->get_width(), fx::kRegionCells);
  // The failed region reads as the same empty base.
  EXPECT_EQ(grid[1][1].get(), empty);
  // Outside the world: none.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(grid[3][i].get(), nullptr);
    EXPECT_EQ(grid[i][3].get(), nullptr);
  }
  EXPECT_TRUE(origin.equal(Point2D(0, 0)));
  // The symmetric window [0, 3) per axis.
  EXPECT_TRUE(offset.equal(Point2D(3, 3)));

  // (2, 0) is in the world map but no longer in the table.
  loader->unload_region(fx::region_id(2, 0, 3));
  origin.set(-7, -7);
  offset.set(-7, -7);
  world.logger.take();
  // A region that belongs to the world but is not in the table makes the window incomplete. A
  // failed region or a place without one does not, as the call above showed. The grid is still
  // written, with none at the gap, while origin and offset keep their old values.
  EXPECT_FALSE(loader->get_visible_regions(grid, origin, offset, Point2D(1, 1), 2));
  EXPECT_EQ(world.logger.take_messages("Terrain Resource Loader", Logger::ERROR_CRASH).size(), 1u);
  EXPECT_EQ(grid[2][0].get(), nullptr);
  EXPECT_TRUE(origin.equal(Point2D(-7, -7)));
  EXPECT_TRUE(offset.equal(Point2D(-7, -7)));
}

TEST_F(TerrainLoader, FailedRegionIsHandledOnceAsArrived) {
  start_world(3, 3);
  const DynamicDataStruct metadata = open_first_window();
  deliver_region(0, 0, &metadata);
  deliver_region(1, 0, &metadata);
  deliver_region(0, 1, &metadata);
  world.logger.take();
  // Three arrivals and this failure make the four of the batch; were failures not counted, the
  // window would never finish.
  fail(fx::region_id(1, 1, 3), "TERRAIN_REGION", &metadata);
  EXPECT_EQ(batches_finished, 1);
  // Handled once, as a failed arrival.
  std::vector<std::string> lines;
  for (const RecordingLogger::Call& call : world.logger.take()) {
    lines.push_back(call.module + ": " + call.message);
  }
  // The whole log is compared, so handling the failure twice would show as extra lines. 7005 is
  // region (1, 1): 7001 + 1 * 3 + 1.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Terrain Resource Loader: TERRAIN_REGION resource 7005 failed (not found)",
                "Terrain Resource Loader: Got a failed resource from Resource Manager...\n"}));

  // Unknown ids change nothing.
  const size_t sent = resource_manager->received.size();
  loader->unload_region(4242);
  world.frames();
  EXPECT_EQ(world.logger.take_messages("Terrain Resource Loader", Logger::ERROR_SEVERE),
            std::vector<std::string>{"Tried to unload an unexisting region: 4242\n"});
  EXPECT_EQ(resource_manager->received.size(), sent);
  EXPECT_NE(loader->get_region_resource(fx::region_id(0, 0, 3)), nullptr);

  // A known one is let go.
  loader->unload_region(fx::region_id(0, 0, 3));
  world.frames();
  EXPECT_EQ(loader->get_region_resource(fx::region_id(0, 0, 3)), nullptr);
  // The loader was the region's only parent, so letting go leaves none.
  EXPECT_EQ(parents_of(fx::region_id(0, 0, 3)), 0);
}

TEST_F(TerrainLoader, ReloadedRegionIsAskedForAgainInItsBatch) {
  start_world(3, 3);
  const DynamicDataStruct metadata = open_first_window();
  deliver_region(0, 0, &metadata);
  const int32_t id = fx::region_id(0, 0, 3);
  // Goes to the region's entity, not to the loader: the loader has to learn of the reload from the
  // entity and then ask again.
  auto* reload = new Message;
  reload->set_pointer_var("packed_data", fx::region_resource(id, 0, 0).release());
  world.post("resource_reloaded", "resource", id, reload, "resource_manager", 0);
  world.frames();
  const Message again = requests().back();
  // A single id this time, not a list, but with the window's priority and the id of the batch it
  // first came in.
  EXPECT_EQ(again.get_int_var("id"), id);
  EXPECT_EQ(again.get_int_var("priority"), TerrainResourceLoader::kWindowPriority);
  EXPECT_EQ(again.metadata.get_int_var("load_request_id"), metadata.get_int_var("load_request_id"));
  // Its answer counts again: three more make the four.
  auto* note = new Message;
  // Written by hand because the entity already exists under this id, and deliver() would create
  // another one.
  note->set_int_var("resource_id", id);
  note->set_str_var("resource_name", "TERRAIN_REGION");
  note->set_pointer_var("resource_ptr", world.manager->get_entity("resource", id));
  note->metadata = metadata;
  world.post("resource_loaded", kLoader, 0, note, "resource", id);
  world.frames();
  deliver_region(1, 0, &metadata);
  deliver_region(0, 1, &metadata);
  // The reload took the first arrival back: 1, then 0, then 1 with the new answer, then 3 with
  // these two. Had the first one stayed counted, this would already be 4 and the batch would have
  // finished too early.
  EXPECT_EQ(batches_finished, 0);
  deliver_region(1, 1, &metadata);
  EXPECT_EQ(batches_finished, 1);
  EXPECT_TRUE(world.logger.take_messages("TerrainResourceLoader", Logger::ERROR_SEVERE).empty());
}

TEST_F(TerrainLoader, MapObjectResourcesAreShared) {
  constexpr int32_t kObject = 7300, kLate = 7301, kMissing = 7302;
  std::vector<ResourceEntity*> seen;
  std::shared_ptr<TerrainResourceLoader::MapObjectResourceSignal> signal =
      loader->request_map_object_resource(kObject);
  signal->connect([&](ResourceEntity* e) { seen.push_back(e); });
  // A second request gets the same signal and sends no second message, but it does count as
  // another user.
  EXPECT_EQ(loader->request_map_object_resource(kObject), signal);
  world.frames();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].get_int_var("id"), kObject);
  EXPECT_TRUE(requests()[0].is_var("dont_fail"));
  EXPECT_EQ(loader->get_map_object_resource_count(), 1);
  EXPECT_FALSE(loader->is_map_object_resource_loaded(kObject));

  // The name must match the type given to deliver(), which picks the entity type from it.
  auto data = std::make_unique<Resource>();
  data->set_id(kObject);
  data->set_version(1);
  data->set_name("DATA");
  ResourceEntity* entity = deliver(kObject, "DATA", std::move(data));
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(seen, std::vector<ResourceEntity*>{entity});
  EXPECT_TRUE(loader->is_map_object_resource_loaded(kObject));
  EXPECT_EQ(loader->acquire_loaded_map_object_resource(kObject), entity);
  EXPECT_EQ(loader->acquire_loaded_map_object_resource(kMissing), nullptr);
  // Three users hold the object: two requests and one acquire. The loader stays its single parent
  // until the third release, so users are counted in the loader and not as parents of the entity.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parents_of(kObject), 1);
    loader->release_map_object_resource(kObject);
    world.frames();
  }
  EXPECT_EQ(parents_of(kObject), 0);
  EXPECT_EQ(loader->get_map_object_resource_count(), 0);
  EXPECT_FALSE(loader->is_map_object_resource_loaded(kObject));

  // Let go before it arrived: unparented as it comes.
  loader->request_map_object_resource(kLate);
  loader->release_map_object_resource(kLate);
  // One release more than there were requests. The record is already gone, and the count must stay
  // at 0 instead of falling below it.
  loader->release_map_object_resource(kLate);
  EXPECT_EQ(loader->get_map_object_resource_count(), 0);
  auto late = std::make_unique<Resource>();
  late->set_id(kLate);
  late->set_version(1);
  late->set_name("DATA");
  deliver(kLate, "DATA", std::move(late));
  EXPECT_EQ(parents_of(kLate), 0);

  // A failed one tells its users with none.
  std::vector<ResourceEntity*> failed;
  loader->request_map_object_resource(kMissing)->connect(
      [&](ResourceEntity* e) { failed.push_back(e); });
  fail(kMissing, "DATA");
  // One call with a null entity, which is not the same as no call: the vector holds a single null
  // element.
  EXPECT_EQ(failed, std::vector<ResourceEntity*>{nullptr});
  EXPECT_EQ(loader->get_map_object_resource_count(), 0);
}

TEST_F(TerrainLoader, MapObjectsOfARegion) {
  auto region = CountedPtr<RegionBase>::adopt(new RegionBase);
  region->set_grid(4, 9);
  MapobjectInstance placement;
  placement.set_template_id(60);
  region->add_object(placement);
  // The same object is changed and added again; the region has to keep its own copy of the first,
  // or both would read 61.
  placement.set_template_id(61);
  region->add_object(placement);
  std::vector<Point2D> places;
  std::vector<int32_t> templates;
  loader->map_objects_ready.connect(
      [&](const std::vector<Point2D>& p, const std::vector<CountedPtr<MapobjectInstance>>& o) {
        places = p;
        for (const auto& object : o) templates.push_back(object->get_template_id());
      });
  loader->request_map_objects(*region);
  // No frame has run since the request: the signal fires inside request_map_objects().
  ASSERT_EQ(places.size(), 2u);
  // Each object is reported with the grid place of its region, so both entries hold (4, 9).
  EXPECT_TRUE(places[1].equal(Point2D(4, 9)));
  EXPECT_EQ(templates, (std::vector<int32_t>{60, 61}));
}

TEST_F(TerrainLoader, ReleaseEverything) {
  // A world 2 wide and 1 deep: both regions arrive, so the loader holds three resources that it
  // must let go, the world map among them.
  start_world(2, 1);
  deliver_region(0, 0);
  deliver_region(1, 0);
  int released = 0;
  loader->everything_released.connect([&] { ++released; });
  loader->release_everything();
  world.frames();
  // The signal comes once for the whole release, not once per resource.
  EXPECT_EQ(released, 1);
  EXPECT_EQ(loader->get_region_resource(fx::region_id(0, 0, 2)), nullptr);
  EXPECT_EQ(parents_of(fx::region_id(0, 0, 2)), 0);
  EXPECT_EQ(parents_of(fx::region_id(1, 0, 2)), 0);
  EXPECT_EQ(parents_of(fx::kWorldMap), 0);
}

TEST_F(TerrainLoader, BatchIdsOfOneTickDiffer) {
  start_world(3, 3);
  std::set<int32_t> ids;
  // No frame runs between these calls and the two windows below, so ids taken from the tick alone
  // would be equal. A set drops duplicates: three ids here and two from the windows must make
  // five.
  for (int i = 0; i < 3; ++i) ids.insert(loader->new_load_batch());
  loader->load_regions(Point2D(0, 0), 1);
  loader->load_regions(Point2D(1, 1), 1);
  world.frames();
  const std::vector<Message> asked = requests();
  ASSERT_GE(asked.size(), 2u);
  // The windows' requests are the last two; those before them come from the world-wide pass and
  // carry no batch id.
  ids.insert(asked[asked.size() - 1].metadata.get_int_var("load_request_id"));
  ids.insert(asked[asked.size() - 2].metadata.get_int_var("load_request_id"));
  EXPECT_EQ(ids.size(), 5u);
}

// Answers that must change nothing, each said once.
TEST_F(TerrainLoader, ForgedAnswersChangeNothing) {
  start_world(3, 3);
  const DynamicDataStruct metadata = open_first_window();
  deliver_region(0, 0, &metadata);
  ResourceEntity* world_entity =
      dynamic_cast<ResourceEntity*>(world.manager->get_entity("resource", fx::kWorldMap));
  ASSERT_NE(world_entity, nullptr);
  // A case without a module checks only the level of the logged line.
  struct Case {
    const char* name;
    const char* type;
    const char* from;
    bool network;
    bool with_pointer;
    const char* module;
    int level;
  };
  const Case cases[] = {
      {"region from the network", "resource_loaded", "resource", true, true, nullptr,
       Logger::WARNING},
      {"failure from the network", "resource_load_failed", "resource_manager", true, false, nullptr,
       Logger::WARNING},
      {"world map without a resource", "resource_loaded", "resource_manager", false, false,
       "Terrain Resource Loader", Logger::ERROR_MINOR},
      {"store answer from another sender", "operation_response", "resource_server", true, false,
       "Terrain Resource Loader", Logger::WARNING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied before each case, so the single line expected below belongs to this message alone.
    world.logger.take();
    const size_t asked = requests().size();
    auto* msg = new Message;
    if (std::string(c.type) == "operation_response") {
      // The fields a genuine store answer has, but sent by the resource server directly and not
      // through the list manager. Id 5 must not reach the world map, which is checked after the
      // loop.
      msg->set_str_var("operation", "store");
      msg->set_str_var("type", "BINARY");
      msg->set_str_var("binary_type", "weights");
      msg->set_int_var("id", 5);
    } else {
      // The word "region" in the case's name chooses what the message is about, so renaming a case
      // can change what it tests.
      const bool region = std::string(c.name).find("region") != std::string::npos;
      msg->set_int_var("resource_id", region ? fx::region_id(1, 0, 3) : fx::kWorldMap);
      msg->set_str_var("resource_name", region ? "TERRAIN_REGION" : "WORLDMAP");
      msg->set_str_var("reason", "forged");
      if (c.with_pointer) {
        // A real entity, but the one for (0, 0), while the message claims region (1, 0). Accepting
        // it would put the wrong region in the table.
        msg->set_pointer_var("resource_ptr",
                             world.manager->get_entity("resource", fx::region_id(0, 0, 3)));
      }
      // The id of the window still open, so an answer wrongly accepted could also count towards a
      // real batch.
      msg->metadata = metadata;
    }
    msg->set_from_network(c.network);
    world.post(c.type, kLoader, 0, msg, c.from, 0);
    world.frames();
    const std::vector<RecordingLogger::Call> lines = world.logger.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.level);
    if (c.module) {
      EXPECT_EQ(lines[0].module, c.module);
    }
    EXPECT_EQ(requests().size(), asked);
  }
  EXPECT_EQ(loader->get_region_resource(fx::region_id(1, 0, 3)), nullptr);
  // Still -1 as start_world() left it, and not the 5 of the last case.
  EXPECT_EQ(loader->get_world_map()->get_indices_weights_id(), -1);
  EXPECT_EQ(batches_finished, 0);
  TerrainResourceLoader::RegionGrid grid;
  Point2D origin, offset;
  // Of the four regions in this window only (0, 0) was ever delivered, so it must still read as
  // incomplete.
  EXPECT_FALSE(loader->get_visible_regions(grid, origin, offset, Point2D(0, 0), 1));
}

// Storing through a real list manager whose resource server is a recorder.
class TerrainLoaderStoring : public TerrainLoader {
 protected:
  // The base part comes first: the loader and its recorder must exist before the list manager
  // joins the same world.
  void SetUp() override {
    TerrainLoader::SetUp();
    server = terrain_test::start_list_manager_with_server(world);
  }

  // The server's answer to an update, as the list manager relays it.
  void answer(const char* type, const char* binary_type = nullptr, int32_t id = 0) {
    auto* msg = new Message;
    msg->set_str_var("operation", "store");
    msg->set_str_var("type", type);
    if (binary_type) msg->set_str_var("binary_type", binary_type);
    msg->set_int_var("id", id);
    // Tells the list manager whom to pass the answer on to. The loader takes store answers only by
    // this route, as ForgedAnswersChangeNothing shows.
    msg->set_str_var("__original_sender_name", kLoader);
    msg->set_int_var("__original_sender_instance", 0);
    msg->set_from_network(true);
    world.post("resource_operation_response", "list_manager", 0, msg, "resource_server", 0);
    // Relayed, handled, and what the loader sends on forwarded.
    world.frames(6);
  }

  Recorder* server = nullptr;
};

TEST_F(TerrainLoaderStoring, RegionsAreConfirmedInOrder) {
  std::vector<std::pair<int32_t, int32_t>> progress;
  int confirmed = 0;
  loader->store_progress.connect([&](int32_t c, int32_t s) { progress.emplace_back(c, s); });
  loader->stored_regions_confirmed.connect([&] { ++confirmed; });
  for (int32_t i = 0; i < 2; ++i) {
    auto region = CountedPtr<RegionBase>::adopt(new RegionBase);
    region->set_id(7400 + i);
    region->set_size(2, 2);
    loader->store_region(*region);
  }
  world.frames();
  const std::vector<Message> updates = server->of_type("update_resource");
  ASSERT_EQ(updates.size(), 2u);
  // The update names the type REGION_BASE, while the packed resource inside is called
  // TERRAIN_REGION; the two must not be mixed up.
  EXPECT_EQ(updates[0].get_str_var("type"), "REGION_BASE");
  const std::unique_ptr<Resource> sent = Resource::from_packed(updates[1]);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->get_id(), 7401);
  EXPECT_EQ(sent->get_name(), "TERRAIN_REGION");
  // The answers carry id 0 and not the region's, so they are matched by counting alone. Two sent
  // and one answered gives (1, 2), the next gives (2, 2), and only then does the confirmation
  // come.
  answer("REGION_BASE");
  answer("REGION_BASE");
  EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 2}}));
  EXPECT_EQ(confirmed, 1);
  // One more, with none outstanding, is said and ignored.
  world.logger.take();
  answer("REGION_BASE");
  EXPECT_EQ(progress.size(), 2u);
  EXPECT_EQ(world.logger.take_messages("Terrain Resource Loader", Logger::WARNING).size(), 1u);
}

TEST_F(TerrainLoaderStoring, BinaryAnswersSetTheIdsThenSendTheWorldMap) {
  start_world(2, 1);
  answer("BINARY", "weights", 91);
  EXPECT_EQ(loader->get_world_map()->get_indices_weights_id(), 91);
  // The first id is set at once, but the world map is held back until the second is known, so it
  // is stored once with both.
  EXPECT_EQ(server->count("update_resource"), 0u);
  answer("BINARY", "zone_usage", 92);
  EXPECT_EQ(loader->get_world_map()->get_usages_id(), 92);
  const std::vector<Message> updates = server->of_type("update_resource");
  ASSERT_EQ(updates.size(), 1u);
  // Unlike a region's update, the world map's carries no type.
  EXPECT_FALSE(updates[0].is_var("type"));
  const std::unique_ptr<Resource> sent = Resource::from_packed(updates[0]);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->get_id(), fx::kWorldMap);
  EXPECT_EQ(sent->get_name(), "WORLDMAP");
  EXPECT_EQ(sent->get_description(), "loader world");
  EXPECT_EQ(sent->get_int_var("indices_weights_id"), 91);
  EXPECT_EQ(sent->get_int_var("usages_id"), 92);
  // The stored map still lists its regions: setting the two ids must not lose what was loaded with
  // it.
  EXPECT_EQ(sent->get_int_array_var("region_resource_id"), fx::world_ids(2, 1));
}

}  // namespace loader_test
}  // namespace Terrain
