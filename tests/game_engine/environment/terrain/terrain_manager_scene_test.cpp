// The terrain manager's queries, map objects, debug borders, collision
// probe and exports over a real mesh generator window of project-made
// region bases (a world of 3 x 4 regions of 4 cells of 2 metres; the raw
// height of world cell (X, Z) is 1000 + 64 X + 128 Z, so the ground is the
// plane y = 15.625 + x / 2 + z), a scene graph with a spatial index and
// Bullet's physics processor; the manager's thread is stopped, and the
// external queue's jobs are run as the main thread would.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/physics_processor_bullet.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/static_object_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "game_engine/environment/terrain/collision_buffer.h"
#include "game_engine/environment/terrain/map_manager.h"
#include "game_engine/environment/terrain/map_object_node.h"
#include "game_engine/environment/terrain/mesh_generator.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/environment/terrain/terrain_manager_fixtures.h"
#include "tests/support/obj_reader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace Terrain {
namespace terrain_manager_scene_test {

using terrain_manager_fixtures::RecordingManager;

// With cells of 2 metres a region is 4 * 2 = 8 metres wide, so region (2, 3) starts at (16, 24)
// and the 3 x 4 world covers 24 by 32 metres.
constexpr int32_t kCells = 4;
constexpr int32_t kCellSize = 2;

// Turns the raw slope into metres. A raw unit is 1/64 metre and a cell is 2 metres, so 64 X / 64
// becomes x / 2 and 128 Z / 64 becomes z. At (1, 1) that gives 15.625 + 0.5 + 1 = 17.125. The raw
// formula in slope_base() has to change together with this one.
float plane(float x, float z) {
  return 1000.0f / 64.0f + x / 2.0f + z;
}

// Words 0 and 1 hold x and z within the region, word 8 the lift above the ground, each as the bits
// of a float. bit_cast keeps those bits, where a plain conversion would round 0.5 to 0. The
// remaining words stay zero.
MapobjectInstance::Placement placement(float x, float z, float offset) {
  MapobjectInstance::Placement words{};
  words[0] = std::bit_cast<uint32_t>(x);
  words[1] = std::bit_cast<uint32_t>(z);
  words[8] = std::bit_cast<uint32_t>(offset);
  return words;
}

// Region (x, z) of the slope; region (2, 3) holds four placements.
CountedPtr<RegionBase> slope_base(int32_t x, int32_t z, int32_t cells = kCells) {
  // adopt() takes over the object just made with new, so nothing here deletes it.
  auto base = CountedPtr<RegionBase>::adopt(new RegionBase());
  base->set_id(100 + x * 10 + z);
  base->set_grid(x, z);
  // The origin counts cells, not metres: region (2, 3) with 4 cells a side gets (8, 12), which
  // lies at (16, 24) metres.
  base->set_origin(x * cells, z * cells);
  base->set_cell_size(kCellSize);
  base->set_size(cells, cells);
  std::vector<uint16_t> heights;
  for (int32_t j = 0; j < cells; ++j) {
    for (int32_t i = 0; i < cells; ++i) {
      // Rows run along z with x fastest. The largest value the tests need is at cell (127, 191) of
      // the export world: 1000 + 8128 + 24448 = 33576, which still fits 16 bits. A steeper slope
      // or a larger world could wrap at 65536.
      heights.push_back(static_cast<uint16_t>(1000 + 64 * (x * cells + i) + 128 * (z * cells + j)));
    }
  }
  base->set_heights(heights);
  // The far corner of the 3 x 4 world. The export test's world is 2 x 3 regions, so its bases
  // carry no objects.
  if (x == 2 && z == 3) {
    for (int32_t k = 0; k < 4; ++k) {
      MapobjectInstance object;
      object.set_template_id(9000 + k);
      // Object k stands at x = 1 + k, z = 0.5 + 1.5 k with a lift of 0.25 k. The last is at (4, 5)
      // lifted 0.75, so all four stay inside the 8 metre region, and every value is exact as a
      // float.
      object.set_placement(placement(1.0f + k, 0.5f + 1.5f * k, 0.25f * k));
      object.set_region_grid(x, z);
      // One object of the four has properties, and MapObjectsStandOnTheGroundWithTheirCollisions
      // expects its entry, and no other, to be dynamic.
      if (k == 1) {
        DynamicDataStruct properties;
        properties.set_str_var("dob_name", "door");
        object.set_properties(&properties);
      }
      base->add_object(object);
    }
  }
  return base;
}

// The manager with the internals its tests reach.
class SceneManager : public RecordingManager {
 public:
  using TerrainManager::map_objects_arrived;
  using TerrainManager::update_collision_area;
};

// Builds the manager over a full generator window and leaves it without its own thread, so a test
// decides when queued work is run or freed. Tests look at the queues through take_internal() and
// take_external(), which also empty them.
class TerrainManagerSceneThreads : public testing::Test {
 protected:
  void SetUp() override {
    // Registered before the entity is initialized, so that the resource manager makes a
    // SceneManager under the terrain manager's type name. Otherwise the dynamic_cast below yields
    // null and the assertion stops the set-up.
    world.manager->register_entity_type(TerrainManager::kTypeName,
                                        [] { return std::make_unique<SceneManager>(); });
    world_map->set_cell_size(kCellSize);
    world_map->set_region_size(kCells);
    world_map->set_region_counts(3, 4);
    world_map->set_water_level(20);
    world.manager->initialize_entity(TerrainManager::kTypeName, 0, TerrainManager::kTypeName,
                                     nullptr);
    manager = dynamic_cast<SceneManager*>(world.manager->get_entity(TerrainManager::kTypeName, 0));
    ASSERT_NE(manager, nullptr);
    // With the thread stopped, no consumer takes the internal jobs behind a test's back, and the
    // queue contents and probe counts stay the same from run to run.
    manager->stop_thread();
    manager->set_scene_graph(&graph);
    // The world map needs its sizes before this call, because the manager's height grid is sized
    // from them on arrival. arrive() also runs the external jobs this queues, so they don't turn
    // up among the kinds a test reads later.
    manager->arrive(world_map.get());
    MeshGenerator& generator = generator_of();
    generator.set_world_map(world_map.get());
    // Indexed [x][z]: three columns of four regions, the other way round from the z-major rows of
    // heights inside a region.
    MeshGenerator::Layout layout(3, std::vector<CountedPtr<RegionBase>>(4));
    for (int32_t x = 0; x < 3; ++x) {
      for (int32_t z = 0; z < 4; ++z) layout[x][z] = slope_base(x, z);
    }
    // The window starts at region (0, 0) and is as large as the world, so each region of the world
    // has its base in the generator.
    generator.set_window(layout, Point2D(0, 0));
  }
  // The system goes while the scene graph and the world map still exist. Members are destroyed in
  // reverse order of declaration, and both are declared after world, so without this they would be
  // gone first.
  void TearDown() override { world.system.reset(); }

  MeshGenerator& generator_of() { return manager->get_map_manager()->get_mesh_generator(); }
  // Runs the queued main-thread jobs as the frame would.
  void drain() {
    manager->set_drain(true);
    manager->run_external_consumer();
  }

  resource_test::World world;
  Scene::SceneGraph graph{true, 32.0f, -1024, -1024, 2048, 2048, 8};
  Scene::PhysicsProcessorBullet* physics = new Scene::PhysicsProcessorBullet(&graph);
  Scene::RoomNode* room = graph.create_room(0);
  CountedPtr<TerrainWorldMap> world_map =
      CountedPtr<TerrainWorldMap>::adopt(new TerrainWorldMap(7000));
  SceneManager* manager = nullptr;
};

TEST_F(TerrainManagerSceneThreads, HeightsNormalsAndZonesAreTheGenerators) {
  MeshGenerator& generator = generator_of();
  // The points lie on and between samples. The ground is a plane, so interpolating inside a cell
  // gives the plane's own value: (7.3, 2.2) is 15.625 + 3.65 + 2.2 = 21.475.
  for (const auto& [x, z] : std::vector<std::pair<float, float>>{
           {1.0f, 1.0f}, {7.3f, 2.2f}, {15.9f, 20.5f}, {20.0f, 30.0f}, {3.25f, 11.75f}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << z);
    // Exact equality, as the manager should hand on the generator's own result. Only the
    // comparison with the plane needs a tolerance for rounding.
    EXPECT_EQ(manager->get_height(x, z), generator.get_height(x, z));
    EXPECT_NEAR(manager->get_height(x, z), plane(x, z), 1e-3f);
    const Vector3D n = manager->get_normal(x, z);
    const Vector3D g = generator.get_normal(x, z);
    EXPECT_EQ(n.x, g.x);
    EXPECT_EQ(n.y, g.y);
    EXPECT_EQ(n.z, g.z);
    const Vector3D by_position = manager->get_normal(Vector2D(x, z));
    EXPECT_EQ(by_position.y, g.y);
    EXPECT_EQ(manager->get_zones(Vector2D(x, z)), generator.get_zones(x, z));
  }
  int32_t buffer[4] = {-7, -7, -7, -7};
  // The call returns how many zones it reports, which must match the generator's list when there
  // is room for 4. With a capacity of 0 it returns 0.
  EXPECT_EQ(manager->get_zones(1.0f, 1.0f, buffer, 4),
            static_cast<int32_t>(generator.get_zones(1.0f, 1.0f).size()));
  EXPECT_EQ(manager->get_zones(1.0f, 1.0f, buffer, 0), 0);
}

TEST_F(TerrainManagerSceneThreads, WaterAndRegionBounds) {
  struct Water {
    float y;
    bool below, deeper_than_5;
  };
  // Water level 20: below at or under it, deeper than 5 strictly under 15.
  for (const Water c : {Water{20.0f, true, false}, Water{20.01f, false, false},
                        Water{15.0f, true, false}, Water{14.99f, true, true}}) {
    EXPECT_EQ(manager->is_below_water(Vector3D(1.0f, c.y, 1.0f)), c.below) << c.y;
    EXPECT_EQ(manager->is_deeper_than(5.0f, Vector3D(1.0f, c.y, 1.0f)), c.deeper_than_5) << c.y;
  }
  // The current region becomes (1, 1): x and z in [8, 16).
  EXPECT_TRUE(manager->request_load(Point2D(1, 1), 2, false));
  struct Bound {
    float x, z;
    bool outside;
  };
  // The lower edge at 8 belongs to the region and the upper edge at 16 to the next one. Each
  // outside point leaves the region on one axis while the other stays at 9, so a missing check on
  // either axis or side would show.
  for (const Bound c :
       {Bound{8.0f, 8.0f, false}, Bound{15.9f, 15.9f, false}, Bound{16.0f, 9.0f, true},
        Bound{9.0f, 16.0f, true}, Bound{7.9f, 9.0f, true}, Bound{9.0f, 7.9f, true}}) {
    EXPECT_EQ(manager->is_outside_current_region(Vector3D(c.x, 0.0f, c.z)), c.outside)
        << c.x << ", " << c.z;
  }
  EXPECT_EQ(manager->get_cell_size(), kCellSize);
}

TEST_F(TerrainManagerSceneThreads, GroundMeshNeverWaitsForTheGridLock) {
  Mesh mesh;
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  // Another thread has to own the grid lock, since a thread asking for a lock it already holds
  // proves nothing about waiting. It signals through held once it has the lock, keeps it until
  // release is set, and unlocks it itself. Both flags are guarded by m.
  std::thread holder([&] {
    generator_of().get_grid_mutex().lock();
    {
      std::lock_guard<std::mutex> hold(m);
      held = true;
    }
    cv.notify_all();
    std::unique_lock<std::mutex> wait(m);
    // The predicate covers a wake-up without cause as well as a release set before this wait
    // began.
    cv.wait(wait, [&] { return release; });
    generator_of().get_grid_mutex().unlock();
  });
  {
    std::unique_lock<std::mutex> wait(m);
    cv.wait(wait, [&] { return held; });
  }
  // release is set only after this call returns, so a build that waited for the grid lock would
  // hang the test here. It must give up with false and leave the mesh without a surface.
  EXPECT_FALSE(manager->build_ground_mesh(9.0f, 9.0f, &mesh, IDENTITY, false, 4.0f, 0.0f));
  EXPECT_EQ(mesh.get_surface_count(), 0u);
  {
    std::lock_guard<std::mutex> hold(m);
    release = true;
  }
  cv.notify_all();
  // Joining before the next build makes sure the grid lock is free. After the notify alone the
  // holder might not have unlocked yet, and the second build could fail like the first.
  holder.join();
  EXPECT_TRUE(manager->build_ground_mesh(9.0f, 9.0f, &mesh, IDENTITY, false, 4.0f, 0.0f));
  ASSERT_EQ(mesh.get_surface_count(), 1u);
  EXPECT_GT(mesh.get_surface(0)->get_polyarray()->get_vertex_count(), 0u);

  // The grid lock is free now, so the false below comes from this switch alone.
  world.vars.set_int_var("dbg_disable_ground_meshes", 1);
  Mesh off;
  EXPECT_FALSE(manager->build_ground_mesh(9.0f, 9.0f, &off, IDENTITY, false, 4.0f, 0.0f));
  EXPECT_EQ(off.get_surface_count(), 0u);
}

TEST_F(TerrainManagerSceneThreads, MapObjectIdsNameTheirRegionAndIndex) {
  TerrainRegion* region = manager->add_bare_region(2, 3);
  ASSERT_NE(region, nullptr);
  CountedPtr<RegionBase> base = generator_of().find_region_base(2, 3);
  ASSERT_TRUE(base);
  // add_bare_region() gives a record its coordinates and a height-map node but no base, so the
  // test attaches one.
  region->region_base = base;
  // One region per record, in the same order: places[k] is where records[k] belongs.
  std::vector<Point2D> places(4, Point2D(2, 3));
  std::vector<CountedPtr<MapobjectInstance>> records;
  for (int32_t k = 0; k < 4; ++k) records.emplace_back(base->get_object(k));
  manager->map_objects_arrived(places, records);
  ASSERT_EQ(region->map_objects.size(), 4u);

  // The id packs region x from bit 24, region z from bit 16 and the object's index from bit 7.
  // Region (2, 3), object 3 is 0x02030180.
  const uint32_t id = (2u << 24) | (3u << 16) | (3u << 7);
  EXPECT_EQ(manager->get_map_object_placement(id), base->get_object(3));
  EXPECT_EQ(manager->get_map_object_node(id), region->map_objects[3].node);
  // The low seven bits do not count.
  EXPECT_EQ(manager->get_map_object_node(id | 0x7F), region->map_objects[3].node);
  // Index 4 is one past the last of the four objects. Both lookups must return null instead of
  // reading beyond the list.
  const uint32_t past = (2u << 24) | (3u << 16) | (4u << 7);
  EXPECT_EQ(manager->get_map_object_placement(past), nullptr);
  EXPECT_EQ(manager->get_map_object_node(past), nullptr);
  // A region the window does not hold.
  const uint32_t elsewhere = (7u << 24) | (1u << 16);
  EXPECT_EQ(manager->get_map_object_placement(elsewhere), nullptr);
  EXPECT_EQ(manager->get_map_object_node(elsewhere), nullptr);
  // Frees the jobs the arrival queued. Nodes waiting in them are handed to their parents on the
  // way, as take_external() frees jobs the way destruction does.
  manager->take_external();
}

// Per object a count, then each blob's length and bytes.
std::vector<uint8_t> collision_stream(const std::vector<std::vector<std::vector<uint8_t>>>& objects,
                                      size_t cut = 0) {
  // Builds what a region base carries as extra data: the counts, lengths and bytes of all objects
  // in one run, compressed as a whole. There are no object numbers in it, so the reader has to
  // walk the objects in placement order.
  DynamicBuffer plain;
  for (const auto& blobs : objects) {
    plain.write_packed_uint(static_cast<uint32_t>(blobs.size()));
    for (const auto& blob : blobs) {
      plain.write_packed_uint(static_cast<uint32_t>(blob.size()));
      // An empty blob is written as its zero length alone. data() of an empty vector may be null,
      // so it isn't passed on.
      if (!blob.empty()) plain.append_bytes(blob.data(), blob.size());
    }
  }
  // The cut is made before compression, so the stream still unpacks and the shortage shows only
  // while blobs are read. A cut of 3 from the objects below drops the bytes 4, 5, 6 but leaves
  // their count of 1 and length of 3. It must not exceed what was written.
  plain.size -= cut;
  Compressor zlib(plain.data, plain.size, 0);
  return std::vector<uint8_t>(zlib.output.data, zlib.output.data + zlib.output.size);
}

TEST_F(TerrainManagerSceneThreads, MapObjectsStandOnTheGroundWithTheirCollisions) {
  // One list per placement: a single blob, no blob at all, a blob followed by an empty one, and a
  // last blob for the cut to fall into.
  const std::vector<std::vector<std::vector<uint8_t>>> objects = {
      {{1, 2}}, {}, {{3}, {}}, {{4, 5, 6}}};
  struct Case {
    const char* name;
    size_t cut;
    size_t severe;
    int32_t record_x;  // a record of its own per case
  };
  for (const Case& c : {Case{"whole", 0, 0, 0}, Case{"truncated", 3, 1, 1}}) {
    SCOPED_TRACE(c.name);
    TerrainRegion* region = manager->add_bare_region(c.record_x, 0);
    ASSERT_NE(region, nullptr);
    // The base is that of region (2, 3) in both cases, although the record sits at (0, 0) or (1,
    // 0). The expected ground is therefore that of region (2, 3), and each case replaces the extra
    // data the one before left there.
    CountedPtr<RegionBase> base = generator_of().find_region_base(2, 3);
    base->set_extra_data(collision_stream(objects, c.cut));
    region->region_base = base;
    std::vector<CountedPtr<MapobjectInstance>> records;
    for (int32_t k = 0; k < 4; ++k) records.emplace_back(base->get_object(k));
    world.logger.take();
    manager->map_objects_arrived(std::vector<Point2D>(4, Point2D(c.record_x, 0)), records);
    // A short stream is reported once as a severe error, not once per object, and the objects are
    // still made: the next check wants all four in both cases.
    EXPECT_EQ(world.log_lines(Logger::ERROR_SEVERE).size(), c.severe);
    ASSERT_EQ(region->map_objects.size(), 4u);
    for (int32_t k = 0; k < 4; ++k) {
      const TerrainRegion::MapObject& entry = region->map_objects[static_cast<size_t>(k)];
      ASSERT_NE(entry.node, nullptr);
      EXPECT_EQ(entry.record.get(), base->get_object(k));
      EXPECT_EQ(entry.dynamic, k == 1);
      // Region (2, 3) starts at (16, 24): the plane there, plus the offset.
      const Vector3D at = entry.node->get_position();
      // x and z are relative to the region while y is the full height. Object 3 is at (4, 5), in
      // the world (20, 29), so y is 15.625 + 10 + 29 + 0.75 = 55.375.
      EXPECT_FLOAT_EQ(at.x, 1.0f + k);
      EXPECT_FLOAT_EQ(at.z, 0.5f + 1.5f * k);
      EXPECT_NEAR(at.y, plane(16.0f + at.x, 24.0f + at.z) + 0.25f * k, 1e-3f);
      if (c.cut == 0) EXPECT_EQ(entry.node->collision_blobs, objects[static_cast<size_t>(k)]);
    }
    if (c.cut != 0) {
      // The blobs read before the buffer ran short stay.
      EXPECT_EQ(region->map_objects[0].node->collision_blobs, objects[0]);
      EXPECT_TRUE(region->map_objects[3].node->collision_blobs.empty());
    }
    // Every node goes under the region's height map node.
    EXPECT_EQ(manager->take_external(), std::vector<int32_t>(4, ADD_SCENE_NODE));
    // This has to follow take_external() above: freeing an ADD_SCENE_NODE job is what puts the
    // node under its parent here.
    for (const TerrainRegion::MapObject& entry : region->map_objects) {
      EXPECT_EQ(entry.node->get_parent(), region->get_height_map_node());
    }
  }
}

TEST_F(TerrainManagerSceneThreads, BordersOfARegionWithoutABase) {
  TerrainRegion* region = manager->add_bare_region(1, 2);
  ASSERT_NE(region, nullptr);
  // Two subregions a side, so the 4 x 4 cells split into four squares of 2 x 2 cells, or 4 metres
  // each.
  region->size_subregions(2);
  // Changing the variable makes the border node at once: the nodes are checked below without a
  // frame in between.
  world.vars.set_int_var("vg_show_region_borders", 1);
  world.vars.set_int_var("vg_show_subregion_borders", 1);
  ASSERT_NE(region->region_border_node, nullptr);
  ASSERT_NE(region->subregion_border_node, nullptr);
  // Besides listing the kinds, this hands the queued nodes to their parents, which the
  // get_parent() check further down relies on.
  const std::vector<int32_t> kinds = manager->take_external();
  const std::vector<int32_t> one = {UPDATE_VOLUME_NODE, ADD_SCENE_NODE, ADD_SCENE_NODE,
                                    REGISTER_VOLUME_NODE};
  std::vector<int32_t> both = one;
  both.insert(both.end(), one.begin(), one.end());
  // The region border, then (at the second switch) the subregion border.
  EXPECT_EQ(std::vector<int32_t>(kinds.end() - 8, kinds.end()), both);

  auto* border = dynamic_cast<Scene::StaticMeshNode*>(region->region_border_node);
  ASSERT_NE(border, nullptr);
  EXPECT_STREQ(border->get_name(), TerrainManager::kRegionBorderName);
  EXPECT_EQ(border->user_value, TerrainManager::kBorderDrawSetting);
  EXPECT_EQ(border->get_parent(), region->get_height_map_node());
  Mesh* mesh = border->get_mesh(0);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->get_surface_count(), 1u);
  PolyArray* strip = mesh->get_surface(0)->get_polyarray();
  auto points = strip->positions();
  // 2 S - 1 points at the lift alone.
  ASSERT_EQ(points->size(), static_cast<size_t>(2 * kCells - 1));
  for (size_t k = 0; k < points->size(); ++k) {
    EXPECT_FLOAT_EQ((*points)[k].y, static_cast<float>(TerrainManager::kRegionBorderLift));
  }
  // The strip is an L with 7 points: from x = 6 down to x = 0 at point 3, then out to z = 6 at
  // point 6. The corner is shared by both legs, hence 2 * 4 - 1.
  EXPECT_FLOAT_EQ((*points)[0].x, static_cast<float>(kCellSize * (kCells - 1)));
  EXPECT_FLOAT_EQ((*points)[kCells - 1].x, 0.0f);
  EXPECT_FLOAT_EQ((*points)[2 * kCells - 2].z, static_cast<float>(kCellSize * (kCells - 1)));
  EXPECT_EQ(strip->primitive_type, TerrainManager::kRegionBorderSettings.primitive_type);
  EXPECT_EQ(strip->color.get_color_as_int_d3d() != 0, true);

  auto* sub = dynamic_cast<Scene::StaticMeshNode*>(region->subregion_border_node);
  ASSERT_NE(sub, nullptr);
  EXPECT_STREQ(sub->get_name(), TerrainManager::kSubregionBorderName);
  Mesh* sub_mesh = sub->get_mesh(0);
  ASSERT_EQ(sub_mesh->get_surface_count(), 4u);
  // m = 2 cells a subregion: 2 m - 1 points each, at 1.0; the second leg
  // moved by the side offset.
  for (uint32_t s = 0; s < 4; ++s) {
    auto p = sub_mesh->get_surface(s)->get_polyarray()->positions();
    ASSERT_EQ(p->size(), 3u);
    for (size_t k = 0; k < p->size(); ++k) EXPECT_FLOAT_EQ((*p)[k].y, 1.0f);
  }
  // The last surface belongs to the subregion starting at (4, 4). Its first leg begins at x = 4 +
  // 2 = 6, its corner is shifted by the side offset, and the second leg ends at z = 6.
  auto last = sub_mesh->get_surface(3)->get_polyarray()->positions();
  EXPECT_FLOAT_EQ((*last)[0].x, 4.0f + kCellSize);
  EXPECT_FLOAT_EQ((*last)[1].x, 4.0f + TerrainManager::kSubregionSideOffset);
  EXPECT_FLOAT_EQ((*last)[2].z, 4.0f + kCellSize);

  // Off deletes them.
  manager->toggle_region_borders();
  // The toggle writes the variable back to 0, and the region drops its node pointer with it. The
  // subregion border has a switch of its own and stays.
  EXPECT_EQ(world.vars.get_int_var("vg_show_region_borders"), 0);
  EXPECT_EQ(region->region_border_node, nullptr);
  EXPECT_NE(region->subregion_border_node, nullptr);
  manager->toggle_subregion_borders();
  EXPECT_EQ(region->subregion_border_node, nullptr);
  manager->toggle_wireframe();
  EXPECT_EQ(world.vars.get_int_var("vg_wireframe_mode"), 1);
  manager->toggle_wireframe();
  EXPECT_EQ(world.vars.get_int_var("vg_wireframe_mode"), 0);
  // set_wireframe() stores the given value as it is, where the toggle above moves between 0 and 1.
  manager->set_wireframe(3);
  EXPECT_EQ(world.vars.get_int_var("vg_wireframe_mode"), 3);
}

TEST_F(TerrainManagerSceneThreads, CollisionProbeSwitchesVolumesNearTheRequest) {
  // Set before the first request, since the probe runs inside queue_load_request().
  world.vars.set_float_var("vg_collision_load_radius", 10.0f);
  // Boxes inside the radius, outside it but inside the layer's cube, and
  // far away.
  const auto box_at = [&](const Vector3D& at) {
    Scene::CollisionVolumeNode* node = graph.create_collision_volume_node(true);
    auto* box = new BoxVolume();
    box->set(Vector3D(-1.0f, -1.0f, -1.0f), 2.0f, 2.0f, 2.0f);
    node->set_original_own_volume(box);
    node->set_position(at);
    room->add_child(node, true);
    // Each box starts registered, so a box found unregistered later was switched off by the probe
    // or by the test.
    EXPECT_TRUE(node->is_registered());
    return node;
  };
  // Seen from the request at (100, 0, 100), this box is 5 metres away, the next 30 and the last
  // about 707.
  Scene::CollisionVolumeNode* near_box = box_at(Vector3D(104.0f, 0.0f, 103.0f));
  Scene::CollisionVolumeNode* ring_box = box_at(Vector3D(130.0f, 0.0f, 100.0f));
  Scene::CollisionVolumeNode* far_box = box_at(Vector3D(600.0f, 0.0f, 600.0f));
  Scene::VolumeNode* plain = graph.create_plain_volume_node(true);
  auto* plain_box = new BoxVolume();
  plain_box->set(Vector3D(-1.0f, -1.0f, -1.0f), 2.0f, 2.0f, 2.0f);
  plain->set_original_own_volume(plain_box);
  plain->set_position(Vector3D(101.0f, 0.0f, 101.0f));
  room->add_child(plain, true);

  const Vector3D at(100.0f, 0.0f, 100.0f);
  manager->queue_load_request(at, 2, false, false);
  // The box beyond the radius is switched off and the near one stays on. The far one is left
  // alone, so being outside the radius is not enough to be switched off.
  EXPECT_EQ(manager->get_probe_queries(), 1);
  EXPECT_TRUE(near_box->is_registered());
  EXPECT_FALSE(ring_box->is_registered());
  EXPECT_TRUE(far_box->is_registered());

  // Within the probe distance: nothing is queried, nothing switched.
  ring_box->set_active(true);
  // Both boxes are set opposite to what a probe would choose. The request about 7 metres away must
  // leave them so, which shows that no switching took place, not merely that the result was the
  // same.
  near_box->set_active(false);
  manager->queue_load_request(at + Vector3D(5.0f, 0.0f, 5.0f), 2, false, false);
  EXPECT_EQ(manager->get_probe_queries(), 1);
  EXPECT_TRUE(ring_box->is_registered());
  EXPECT_FALSE(near_box->is_registered());

  // A completed load makes the next request probe again.
  manager->finish_loading();
  // Same place as the request before, so only the finished load can account for the new probe. The
  // near box is now about 2.2 metres away and the ring box about 25.5, and both are put right
  // again.
  manager->queue_load_request(at + Vector3D(5.0f, 0.0f, 5.0f), 2, false, false);
  EXPECT_EQ(manager->get_probe_queries(), 2);
  EXPECT_TRUE(near_box->is_registered());
  EXPECT_FALSE(ring_box->is_registered());
  // And so does one farther away than the probe distance.
  manager->queue_load_request(at + Vector3D(40.0f, 0.0f, 0.0f), 2, false, false);
  // The request at (140, 0, 100) is about 35 metres from the last probed place. The ring box is
  // centred 10 metres from it and reaches 1 metre closer, so it comes back on.
  EXPECT_EQ(manager->get_probe_queries(), 3);
  EXPECT_TRUE(ring_box->is_registered());
  // The manager's thread is stopped, so jobs queued by these requests would stay in the internal
  // queue. This frees them.
  manager->take_internal();
}

TEST_F(TerrainManagerSceneThreads, PickCastsTheRewrittenRayThroughThePhysics) {
  // A static box, as static scenery holds it.
  Scene::StaticObjectNode* holder = graph.create_static_object_node();
  holder->set_kind(2);
  room->add_child(holder, true);
  Scene::CollisionVolumeNode* node = graph.create_static_collision_volume_node(false);
  auto* box = new BoxVolume();
  box->set(Vector3D(-1.0f, -1.0f, -1.0f), 2.0f, 2.0f, 2.0f);
  node->set_original_own_volume(box);
  node->set_can_be_collided(true);
  node->set_position(Vector3D(50.0f, 0.0f, 50.0f));
  holder->add_child(node, true);
  // No frame runs in this test, so the physics is brought up to date by hand before a ray is cast
  // at the new box.
  physics->request_full_update();
  physics->refresh_pending_boxes();

  Vector3D out(-3.0f, -3.0f, -3.0f);
  // The length of 2 is deliberate input: pick() must keep the direction but replace the length, as
  // the check after the hit shows.
  Vector3D direction(0.0f, -2.0f, 0.0f);
  ASSERT_TRUE(manager->pick(Vector3D(50.0f, 100.0f, 50.0f), direction, out));
  // The physics' hit point, on the box's top (within its shape margin).
  EXPECT_EQ(out.y, physics->get_last_collision().contact_point.y);
  // The box's top is at y = 1. The range leaves room for the margin the physics adds, and still
  // rules out the untouched start value of -3.
  EXPECT_GT(out.y, 0.9f);
  EXPECT_LT(out.y, 3.0f);
  EXPECT_NEAR(out.x, 50.0f, 1e-3f);
  // The caller's direction now holds the ray: pick length along it.
  EXPECT_NEAR(direction.y, -TerrainManager::kPickLength, 1e-2f);
  EXPECT_EQ(direction.x, 0.0f);

  // A miss leaves out as it was.
  Vector3D away(0.0f, 1.0f, 0.0f);
  const Vector3D kept = out;
  EXPECT_FALSE(manager->pick(Vector3D(50.0f, 100.0f, 50.0f), away, out));
  EXPECT_EQ(out.y, kept.y);
}

TEST_F(TerrainManagerSceneThreads, OriginOffsetFollowsThePreviousRegion) {
  // Before any load the previous region is (-1, -1): one region forward.
  const Vector3D start = manager->get_region_origin_offset();
  // One region is 4 cells of 2 metres, so a step of one region on each axis gives 8 for x and z.
  // The offset has no vertical part.
  EXPECT_EQ(start.x, 8.0f);
  EXPECT_EQ(start.y, 0.0f);
  EXPECT_EQ(start.z, 8.0f);
}

TEST_F(TerrainManagerSceneThreads, ExportsTheHeightGridAndTheCollisionGeometry) {
  // A world of 2 x 3 regions of 64 cells.
  world_map->set_region_size(64);
  world_map->set_region_counts(2, 3);
  // The grids take their size when a world map arrives, so changing the map's counts alone isn't
  // enough. Afterwards the grid is 2 * 64 = 128 wide and 3 * 64 = 192 deep.
  manager->arrive(world_map.get());
  ASSERT_EQ(manager->get_height_grid_width(), 128);
  ASSERT_EQ(manager->get_height_grid_depth(), 192);
  for (int32_t x = 0; x < 2; ++x) {
    for (int32_t z = 0; z < 3; ++z)
      EXPECT_TRUE(manager->copy_region_heights(*slope_base(x, z, 64)));
  }
  world.logger.take();
  // A base that was never given heights must be refused with a warning, leaving the heights copied
  // above as they are for the export.
  RegionBase no_heights;
  EXPECT_FALSE(manager->copy_region_heights(no_heights));
  EXPECT_TRUE(world.contains(world.log_lines(Logger::WARNING),
                             "WARNING: could not retrieve heights from region"));
  // One height field in the scene for the OBJ.
  Scene::CollisionVolumeNode* ground = graph.create_collision_volume_node(true);
  // 3 x 3 heights make 2 x 2 squares of two triangles each, which are the 8 faces expected in the
  // OBJ.
  auto* field = new HeightMapVolume();
  ASSERT_TRUE(field->set(Vector3D(0.0f, 0.0f, 0.0f), std::vector<float>{0, 1, 2, 1, 2, 3, 2, 3, 5},
                         3, 3, 2.0f));
  ground->set_original_own_volume(field);
  ground->set_position(Vector3D(10.0f, 0.0f, 10.0f));
  room->add_child(ground, true);

  TempDir temp;
  // The export writes to relative paths, so the working folder is moved into the temporary one.
  // Declared after temp, the guard is destroyed first and leaves the folder before it goes.
  WorkingFolderGuard folder(temp.path());
  world.logger.take();
  EXPECT_TRUE(manager->export_heightmap());
  EXPECT_TRUE(world.contains(world.log_lines(Logger::INFO), "Successfully exported raw heightmap"));
  std::ifstream raw("export/heightmap.raw", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)),
                                std::istreambuf_iterator<char>());
  // 128 * 192 samples of 2 bytes each, with no header.
  ASSERT_EQ(bytes.size(), 49152u);
  for (const auto& [x, z] :
       std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {127, 0}, {5, 100}, {127, 191}}) {
    // Rows along z with x fastest, low byte first. Cell (5, 100) is at byte 2 * (12800 + 5) =
    // 25610 and holds 1000 + 320 + 12800 = 14120. Cell (127, 191) is the last sample, at byte
    // 49150.
    const size_t at = 2 * (static_cast<size_t>(z) * 128 + static_cast<size_t>(x));
    const auto sample = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                              static_cast<uint8_t>(bytes[at + 1]) << 8);
    EXPECT_EQ(sample, 1000 + 64 * x + 128 * z) << x << ", " << z;
    EXPECT_EQ(sample, manager->get_height_sample(x, z));
  }
  const obj_reader::ObjFile obj = obj_reader::read_obj("export/terrain_export.obj");
  ASSERT_FALSE(obj.groups.empty());
  EXPECT_EQ(obj.groups[0].faces.size(), 8u);
  float low = 1e9f, left = 1e9f, right = -1e9f;
  for (const Vector3D& p : obj.positions) {
    low = std::min(low, p.y);
    left = std::min(left, p.x);
    right = std::max(right, p.x);
  }
  // The bottom centre of the box at the origin.
  EXPECT_NEAR(low, 0.0f, 1e-4f);
  EXPECT_NEAR(left + right, 0.0f, 1e-4f);

  // Where neither file can be written: failures logged, no success line.
  std::filesystem::remove_all("export");
  // Folders bearing the files' names make opening them for writing fail whatever rights the test
  // runs with. The files of the first export have to be removed before this.
  std::filesystem::create_directories("export/heightmap.raw");
  std::filesystem::create_directories("export/terrain_export.obj");
  world.logger.take();
  EXPECT_FALSE(manager->export_heightmap());
  const auto calls = world.logger.take();
  size_t severe = 0;
  for (const auto& call : calls) {
    EXPECT_EQ(call.message.find("Successfully"), std::string::npos);
    severe += call.level == Logger::ERROR_SEVERE;
  }
  // One severe error per file, so failing to write the height map doesn't keep the OBJ export from
  // being tried.
  EXPECT_EQ(severe, 2u);
}

}  // namespace terrain_manager_scene_test
}  // namespace Terrain
