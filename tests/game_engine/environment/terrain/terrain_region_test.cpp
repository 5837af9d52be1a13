// The terrain manager's region records and callbacks over a real mesh
// generator window of project-made region bases (3 x 3 regions of 4 cells
// of 2 metres; the raw height of cell (i, j) of region (x, z) is
// 1000 x + 100 z + 10 i + j): INIT and INIT_EMPTY run on a thread of
// their own while the manager's thread is stopped, and the live scene
// changes only as the main thread drains the external queue; subregion
// updates lift map objects and make cluster objects; DESTROY_REGION on a
// plain and on the client's scene graph.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/visual/nodes/client_scene_graph.h"
#include "game_engine/environment/lod_system.h"
#include "game_engine/environment/terrain/map_manager.h"
#include "game_engine/environment/terrain/map_object_node.h"
#include "game_engine/environment/terrain/subregion_node.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/environment/terrain/terrain_manager_fixtures.h"
#include "tests/support/recording_renderizer.h"

namespace Terrain {
namespace terrain_region_test {

using terrain_manager_fixtures::NamingMaterialLoader;
using terrain_manager_fixtures::RecordingManager;
using terrain_manager_fixtures::small_world_map;

// A region is 4 cells x 2 metres = 8 metres a side, so region (2, 1) stands at x = 16, z = 8. The
// sample grid of a built region is one larger each way, 5 x 5: index 4 is the seam shared with the
// next region.
constexpr int32_t kCells = 4;
constexpr int32_t kCellSize = 2;

// Each argument stays below 10, so each keeps a decimal digit of its own and no two cells of the
// window share a height: raw(1, 0, 0, 2) is 1002. A wrong sample thus names the cell it was read
// from. The largest value, 2233, fits in 16 bits.
uint16_t raw(int32_t x, int32_t z, int32_t i, int32_t j) {
  return static_cast<uint16_t>(1000 * x + 100 * z + 10 * i + j);
}

CountedPtr<RegionBase> region_base(int32_t x, int32_t z) {
  auto base = CountedPtr<RegionBase>::adopt(new RegionBase());
  base->set_id(100 + x * 10 + z);
  base->set_grid(x, z);
  // The origin counts cells, not metres: region (2, 1) starts at cell (8, 4).
  base->set_origin(x * kCells, z * kCells);
  base->set_cell_size(kCellSize);
  base->set_size(kCells, kCells);
  std::vector<uint16_t> heights;
  // Stored z outer, x inner.
  for (int32_t j = 0; j < kCells; ++j) {
    // Cell (i, j) lands at index j * kCells + i, so (2, 1) is entry 6. Swapping the loops would
    // transpose every region and break the expected seam samples.
    for (int32_t i = 0; i < kCells; ++i) heights.push_back(raw(x, z, i, j));
  }
  base->set_heights(heights);
  return base;
}

// The node itself counts, so a leaf gives 1 and a subtree's size can be added straight to a
// baseline.
size_t count_nodes(const Scene::Node* node) {
  size_t n = 1;
  for (Scene::Node* child : node->get_children()) n += count_nodes(child);
  return n;
}

class TerrainRegionThreads : public testing::Test {
 protected:
  void SetUp() override {
    // The factory must be in place before create_renderer is called, and both entity types must be
    // registered before make() or a test initializes an entity of them.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    renderer->set_material_loader(&materials);
    // The recording subclass is registered under the manager's own type name, which is what lets
    // the dynamic_cast in make() succeed.
    world.manager->register_entity_type(TerrainManager::kTypeName,
                                        [] { return std::make_unique<RecordingManager>(); });
    world.manager->register_entity_type("lod_system", &make_lod_system);
  }
  void TearDown() override {
    // The entity system goes first, while the renderer and its material loader still exist. The
    // loader is then detached before the renderer is released, since the renderer holds only a raw
    // pointer to the fixture's member.
    world.system.reset();
    renderer->set_material_loader(nullptr);
    renderer.reset();
  }

  // The manager over `graph`, its generator's window 3 x 3 regions from
  // grid (0, 0) with the places `missing` names empty; its thread stopped.
  RecordingManager* make(Scene::SceneGraph& graph,
                         const std::vector<std::pair<int32_t, int32_t>>& missing = {}) {
    world.manager->initialize_entity(TerrainManager::kTypeName, 0, TerrainManager::kTypeName,
                                     nullptr);
    auto* m =
        dynamic_cast<RecordingManager*>(world.manager->get_entity(TerrainManager::kTypeName, 0));
    // With the manager's own thread stopped, internal jobs run only where a test calls
    // run_internal_consumer(), so each step can be checked before the next one starts.
    m->stop_thread();
    m->real_callbacks = true;
    m->set_scene_graph(&graph);
    m->arrive(world_map.get());
    MeshGenerator& generator = m->get_map_manager()->get_mesh_generator();
    generator.set_world_map(world_map.get());
    // The layout is indexed [x][z], the same order as the pairs in `missing`. Places are filled
    // first and then cleared, so a missing region is a null pointer inside the window, not a
    // smaller window.
    MeshGenerator::Layout layout(3, std::vector<CountedPtr<RegionBase>>(3));
    for (int32_t x = 0; x < 3; ++x) {
      for (int32_t z = 0; z < 3; ++z) layout[x][z] = region_base(x, z);
    }
    for (const auto& [x, z] : missing) layout[x][z] = CountedPtr<RegionBase>();
    generator.set_window(layout, Point2D(0, 0));
    return m;
  }
  // INIT (or INIT_EMPTY) of the region at the cell, on a thread standing in
  // for the terrain thread.
  void init(RecordingManager& m, Point2D cell, bool empty = false) {
    auto* job = new TerrainJob(empty ? INIT_EMPTY : INIT);
    job->payload[0] = TerrainJob::pack(cell);
    job->payload[1] = TerrainJob::pack(cell);
    // The job is queued before the thread starts, and the join comes before the return, so a test
    // may read the record right after init() without locking.
    m.queue_internal(job);
    std::thread terrain([&] { m.run_internal_consumer(); });
    terrain.join();
  }
  void drain(RecordingManager& m) {
    // The drain flag is not switched off again here, so later plain world.frame() calls also work
    // off the external queue. The destroy test relies on this after its kill job.
    m.set_drain(true);
    world.frame(20);
  }

  // Declared before the renderer that points to it, so it is also destroyed after it.
  NamingMaterialLoader materials;
  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  CountedPtr<TerrainWorldMap> world_map = small_world_map(7000);
};

TEST(TerrainRegionHeights, TriangleUnderAPoint) {
  auto base = CountedPtr<RegionBase>::adopt(new RegionBase());
  base->set_cell_size(2);
  base->set_size(2, 2);
  // Metres: (0, 0) 0, (1, 0) 1, (0, 1) 2, (1, 1) 5 (64 units a metre).
  base->set_heights(std::vector<uint16_t>{0, 64, 128, 320});
  struct Case {
    float x, z, height;
  };
  // Points are in metres and a cell is 2 metres wide. (0.5, 0.5) is a quarter cell along both
  // axes, in the first triangle: 0 + 0.25 * 1 + 0.25 * 2 = 0.75. (1.5, 1.5) is three quarters
  // along both, in the second triangle, measured back from its far corner: 5 - 0.25 * 3 - 0.25 * 4
  // = 3.25.
  const std::vector<Case> cases{{0.0f, 0.0f, 0.0f},
                                {1.0f, 0.0f, 0.5f},
                                {0.5f, 0.5f, 0.75f},
                                // Past the diagonal: the plane through (1, 0), (0, 1), (1, 1).
                                {1.5f, 1.5f, 3.25f},
                                {2.0f, 0.0f, 1.0f},
                                {0.0f, 2.0f, 2.0f},
                                // Past the last cell: held at it.
                                {3.0f, 3.0f, 5.0f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(TerrainManager::triangle_height(*base, c.x, c.z), c.height)
        << c.x << ", " << c.z;
  }
}

TEST(TerrainRegionHeights, SubregionNodeSlotsAndMark) {
  SubregionNode sub;
  // The mark starts at 1 and flips between 1 and 0. The subregions of a region built by INIT are
  // expected at 0.
  EXPECT_EQ(sub.get_mark(), 1);
  sub.toggle_mark();
  EXPECT_EQ(sub.get_mark(), 0);
  sub.toggle_mark();
  EXPECT_EQ(sub.get_mark(), 1);
  int deleted = 0;
  auto* first = new Scene::HeightMapNode();
  first->destroyed.connect([&] { ++deleted; });
  sub.set_cluster_node(first);
  EXPECT_EQ(first->get_parent(), &sub);
  auto* second = new Scene::HeightMapNode();
  // The subregion owns the node in its slot: setting another deletes the former one, which leaves
  // one child, not two.
  sub.set_cluster_node(second);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(sub.get_children().size(), 1u);
  // A slot's node deleted elsewhere empties the slot.
  delete second;
  EXPECT_EQ(sub.get_cluster_node(), nullptr);
  sub.set_sound_node(new Scene::HeightMapNode());
  // Setting null empties the slot and takes the child off the subregion as well.
  sub.set_sound_node(nullptr);
  EXPECT_EQ(sub.get_sound_node(), nullptr);
  EXPECT_TRUE(sub.get_children().empty());
}

TEST_F(TerrainRegionThreads, InitBuildsTheRecordAndItsHeights) {
  struct Sample {
    // Sample indices run from 0 to 4; `raw` is the stored height before HEIGHT_UNIT scales it to
    // metres.
    int32_t i, j;
    uint16_t raw;
  };
  struct Case {
    std::string name;
    Point2D cell;
    std::vector<std::pair<int32_t, int32_t>> missing;
    std::vector<Sample> samples;
  };
  // Samples at index 4 come from the next region's first row or column, and the corner (4, 4) from
  // the diagonal region. Where that region is absent, the region's own last cell is repeated. With
  // (1, 2) missing, sample (2, 4) of region (1, 1) is its own 1123, yet the corner is still 2200
  // from region (2, 2). At the window's edge, region (2, 1) repeats 2132 at (4, 2) and its own
  // corner 2133, though (2, 4) still comes from region (2, 2).
  const std::vector<Case> cases{
      {"neighbours on every side",
       Point2D(0, 0),
       {},
       {{1, 1, raw(0, 0, 1, 1)},
        {4, 2, raw(1, 0, 0, 2)},
        {2, 4, raw(0, 1, 2, 0)},
        {4, 4, raw(1, 1, 0, 0)}}},
      {"no region in the next column",
       Point2D(1, 1),
       {{1, 2}},
       {{1, 1, raw(1, 1, 1, 1)},
        {4, 2, raw(2, 1, 0, 2)},
        {2, 4, raw(1, 1, 2, 3)},
        {4, 4, raw(2, 2, 0, 0)}}},
      {"at the window's edge",
       Point2D(2, 1),
       {},
       {{4, 2, raw(2, 1, 3, 2)}, {2, 4, raw(2, 2, 2, 0)}, {4, 4, raw(2, 1, 3, 3)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene::SceneGraph graph(false, 1.0f, 0, 0, 1, 1, 1);
    // Room 0 is where a loaded region's node is attached, so it has to exist in the graph.
    graph.create_room(0);
    RecordingManager* m = make(graph, c.missing);
    init(*m, c.cell);
    // The y of a Point2D cell holds the grid's z.
    TerrainRegion* record = m->find_region(c.cell.x, c.cell.y);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->generating);
    EXPECT_FALSE(record->empty);
    ASSERT_TRUE(record->region_base);
    EXPECT_EQ(record->region_base->get_grid_x(), c.cell.x);
    const Vector3D at = record->get_height_map_node()->get_position();
    EXPECT_EQ(at.x, static_cast<float>(c.cell.x * kCells * kCellSize));
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.z, static_cast<float>(c.cell.y * kCells * kCellSize));
    // Four subregions a side over 8 metres makes each 2 metres wide, which here is exactly one
    // cell.
    ASSERT_EQ(record->get_subregions_per_side(), 4);
    for (int32_t i = 0; i < 4; ++i) {
      for (int32_t j = 0; j < 4; ++j) {
        SubregionNode* sub = record->subregion(i, j);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->get_mark(), 0);
        EXPECT_EQ(sub->get_position().x, static_cast<float>(i * 2));
        EXPECT_EQ(sub->get_position().z, static_cast<float>(j * 2));
      }
    }
    // The spare slot for indices outside the grid.
    EXPECT_EQ(record->subregion(-1, 0), nullptr);
    ASSERT_NE(record->height_volume, nullptr);
    for (const Sample& s : c.samples) {
      EXPECT_FLOAT_EQ(record->height_volume->get_height_at(s.i, s.j), s.raw * HEIGHT_UNIT)
          << s.i << ", " << s.j;
    }
    ASSERT_NE(record->volume_node, nullptr);
    EXPECT_EQ(record->volume_node->get_collision_type(), 1);
    // The manager holds a pointer to this iteration's graph, so it is killed and two frames are
    // run while the graph still exists. The next case then initializes the same type and id again.
    world.manager->kill_entity(TerrainManager::kTypeName, 0);
    world.frames(2);
  }
}

TEST_F(TerrainRegionThreads, DuplicateAndEmptyRegions) {
  Scene::SceneGraph graph(false, 1.0f, 0, 0, 1, 1, 1);
  RecordingManager* m = make(graph, {{1, 1}});
  init(*m, Point2D(0, 0));
  TerrainRegion* first = m->find_region(0, 0);
  Scene::HeightMapNode* node = first->get_height_map_node();
  world.logger.take();
  init(*m, Point2D(0, 0));
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::ERROR_CRASH),
                                             "I already have this region: 0"));
  // A refused duplicate leaves the existing record and its node untouched, so pointers held to
  // them stay valid.
  EXPECT_EQ(m->find_region(0, 0), first);
  EXPECT_EQ(first->get_height_map_node(), node);
  // INIT of a place without a region base fails with its line.
  init(*m, Point2D(1, 1));
  // A failed INIT leaves no record behind. If it did, the INIT_EMPTY below would be refused as a
  // duplicate.
  EXPECT_EQ(m->find_region(1, 1), nullptr);
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::ERROR_CRASH),
                                             "region_generated_callback: Region Base is NULL"));
  // INIT_EMPTY takes the world map's sizes: (S + 1)^2 samples.
  init(*m, Point2D(1, 1), true);
  TerrainRegion* empty = m->find_region(1, 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->empty);
  EXPECT_FALSE(empty->region_base);
  // An empty region is placed like a full one: grid x 1 * 4 cells * 2 metres = 8.
  EXPECT_EQ(empty->get_height_map_node()->get_position().x, 8.0f);
  EXPECT_FLOAT_EQ(empty->height_volume->get_height_at(1, 1), TerrainManager::kEmptyFillHeight);
  // The next row's region gives the last row.
  EXPECT_FLOAT_EQ(empty->height_volume->get_height_at(4, 1), raw(2, 1, 0, 1) * HEIGHT_UNIT);
  world.logger.take();
  init(*m, Point2D(1, 1), true);
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::ERROR_CRASH),
                                             "I already have this region: 1,1\n"));
}

TEST_F(TerrainRegionThreads, LiveSceneChangesOnlyOnTheMainThread) {
  Scene::SceneGraph graph(true, 2.0f, 0, 0, 64, 64, 4);
  graph.create_room(0);
  // Counted before the manager exists, so later differences come from the region alone.
  const size_t baseline = count_nodes(graph.get_root_node());
  RecordingManager* m = make(graph);
  init(*m, Point2D(0, 0));
  TerrainRegion* record = m->find_region(0, 0);
  // The record is complete at this point, but nothing is linked yet: even the region's own
  // detached node has no children, and the volume node is in no spatial index. Those links wait as
  // jobs in the external queue.
  EXPECT_EQ(count_nodes(graph.get_root_node()), baseline);
  EXPECT_TRUE(record->get_height_map_node()->get_children().empty());
  EXPECT_EQ(record->volume_node->get_spatial_index(), nullptr);
  EXPECT_GT(m->get_external_queue_size(), 16u);
  m->set_notify_pending();
  drain(*m);
  EXPECT_EQ(m->get_external_queue_size(), 0u);
  // The completed load attached the region: its node, 16 subregions and
  // the volume node.
  world.frame(20);
  EXPECT_EQ(record->get_height_map_node()->get_parent(), graph.get_room(0));
  // 1 region node + 16 subregions + 1 volume node = 18.
  EXPECT_EQ(count_nodes(graph.get_root_node()), baseline + 18);
  EXPECT_NE(record->volume_node->get_spatial_index(), nullptr);
  EXPECT_EQ(record->volume_node->get_original_volume(), record->height_volume);
}

TEST_F(TerrainRegionThreads, SubregionUpdates) {
  Scene::SceneGraph graph(false, 1.0f, 0, 0, 1, 1, 1);
  RecordingManager* m = make(graph);
  init(*m, Point2D(0, 0));
  drain(*m);
  TerrainRegion* record = m->find_region(0, 0);
  m->set_terrain_flags(false, true);
  // Subregion (1, 1) covers local [2, 4] x [2, 4], both bounds included.
  struct Object {
    float x, z, offset;
    bool lifted;
  };
  // The bounds are tested on both axes: (5, 3) fails only on x and (3, 1.9) only on z. For (3,
  // 3.5) the cell position is (1.5, 1.75), so the ground is 16.75 raw units, about 0.262 metres,
  // and the offset of 0.5 is added to that.
  const std::vector<Object> objects{{2.0f, 2.0f, 0.0f, true},
                                    {4.0f, 4.0f, 1.0f, true},
                                    {3.0f, 3.5f, 0.5f, true},
                                    {5.0f, 3.0f, 0.0f, false},
                                    {3.0f, 1.9f, 0.0f, false}};
  std::vector<MapObjectNode*> nodes;
  for (const Object& o : objects) {
    auto data = CountedPtr<MapobjectInstance>::adopt(new MapobjectInstance());
    MapobjectInstance::Placement words{};
    // The placement is an array of 32-bit words, and word 8 carries the height offset as the bit
    // pattern of a float. A numeric conversion would turn 0.5 into 0.
    words[8] = std::bit_cast<uint32_t>(o.offset);
    data->set_placement(words);
    auto* node = new MapObjectNode(data.get(), nullptr, nullptr);
    // Positions are local to the region's node. The start height of -50 is far below the terrain,
    // so an object that was not lifted is easy to tell.
    node->set_position(o.x, -50.0f, o.z);
    record->get_height_map_node()->add_child(node, false);
    record->map_objects.push_back({node, data, false});
    nodes.push_back(node);
  }
  // The region comes first and the subregion last.
  m->subregion_updated_callback(Point2D(0, 0), Point2D(0, 0), Point2D(1, 1));
  for (size_t k = 0; k < objects.size(); ++k) {
    const Object& o = objects[k];
    const float expected =
        o.lifted ? TerrainManager::triangle_height(*record->region_base, o.x, o.z) + o.offset
                 : -50.0f;
    EXPECT_FLOAT_EQ(nodes[k]->get_position().y, expected) << k;
  }
  // Checked without triangle_height, so an error there cannot hide: 4 metres is cell 2, raw height
  // 22, and 22 / 64 + 1 = 1.34375.
  EXPECT_FLOAT_EQ(nodes[1]->get_position().y, raw(0, 0, 2, 2) * HEIGHT_UNIT + 1.0f);

  // Refused updates: the generating flag is left clear.
  struct Refused {
    Point2D region, subregion;
    int level;
    std::string line;
  };
  // Subregion indices run from 0 to 3, so -1 and 4 lie just outside. Region (2, 2) has a base in
  // the generator's window but was never initialized, and so has no record.
  const std::vector<Refused> refused{
      {Point2D(0, 0), Point2D(-1, 0), Logger::ERROR_SEVERE,
       "Trying to update an invalid subregion!!\n"},
      {Point2D(0, 0), Point2D(1, 4), Logger::ERROR_SEVERE,
       "Trying to update an invalid subregion!!\n"},
      {Point2D(2, 2), Point2D(0, 0), Logger::ERROR_SEVERE,
       "subregion_updated_callback: I've got a subregion update to an unexisting region here!\n"}};
  for (const Refused& r : refused) {
    world.logger.take();
    // Emptied before each call, so the check for an empty queue below speaks of that call alone.
    m->take_external();
    m->subregion_updated_callback(r.region, Point2D(0, 0), r.subregion);
    EXPECT_TRUE(resource_test::World::contains(world.log_lines(r.level), r.line)) << r.line;
    // A flag left set here would make the next update of this region be refused, as the case after
    // the loop shows.
    EXPECT_FALSE(record->generating);
    EXPECT_TRUE(m->take_external().empty());
  }
  // Set by hand to stand for a region still in work, and cleared again below so that the last
  // update is not refused too.
  record->generating = true;
  world.logger.take();
  m->subregion_updated_callback(Point2D(0, 0), Point2D(0, 0), Point2D(0, 0));
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::ERROR_MINOR),
                                             "is already being generated!"));
  record->generating = false;

  // Without a level-of-detail entity the density is 0: the slot is emptied.
  m->subregion_updated_callback(Point2D(0, 0), Point2D(0, 0), Point2D(0, 0));
  // The queue was not emptied after the refused update above, so finding exactly one job also
  // shows that the refused one queued nothing.
  EXPECT_EQ(m->take_external(), std::vector<int32_t>{SET_CLUSTER_NODE});
  EXPECT_EQ(m->cluster_nodes_made, 0);
}

TEST_F(TerrainRegionThreads, ClusterObjectsThatBuildNothingAreDropped) {
  world.manager->initialize_entity("lod_system", 0, "lod_system", nullptr);
  auto* lod = dynamic_cast<LodSystem*>(world.manager->get_entity("lod_system", 0));
  ASSERT_NE(lod, nullptr);
  // With the entity present and a factor of 1, the update gets past the zero density that ends the
  // previous test.
  lod->factor = 1.0f;
  struct Case {
    int32_t shader_model;
    int made;
    std::vector<int32_t> queued;
  };
  // With shader model 1 no cluster object is made and the slot is only emptied. With 2 and 3 one
  // is made, builds nothing and is deleted again, and no job is queued.
  for (const Case& c : {Case{1, 0, {SET_CLUSTER_NODE}}, Case{2, 1, {}}, Case{3, 1, {}}}) {
    SCOPED_TRACE(c.shader_model);
    renderer->shader_model = c.shader_model;
    Scene::SceneGraph graph(false, 1.0f, 0, 0, 1, 1, 1);
    RecordingManager* m = make(graph);
    init(*m, Point2D(0, 0));
    // init() leaves its own jobs in the queue; they are taken off, and the counters reset, so that
    // the checks see the subregion update alone.
    m->take_external();
    m->cluster_nodes_made = 0;
    m->cluster_nodes_deleted = 0;
    m->subregion_updated_callback(Point2D(0, 0), Point2D(0, 0), Point2D(2, 3));
    EXPECT_EQ(m->cluster_nodes_made, c.made);
    // Made and deleted counts must match, otherwise a cluster object that built nothing would
    // leak.
    EXPECT_EQ(m->cluster_nodes_deleted, c.made);
    EXPECT_EQ(m->take_external(), c.queued);
    world.manager->kill_entity(TerrainManager::kTypeName, 0);
    world.frames(2);
  }
}

TEST_F(TerrainRegionThreads, DestroyRegionRestoresTheScene) {
  struct Case {
    std::string name;
    // A factory, because each case needs a new graph, and because a unique_ptr held directly could
    // not be copied out of the initializer list.
    std::function<std::unique_ptr<Scene::SceneGraph>()> make_graph;
    bool deferred;
  };
  const std::vector<Case> cases{
      {"plain scene graph",
       [] { return std::make_unique<Scene::SceneGraph>(true, 2.0f, 0, 0, 64, 64, 4); }, false},
      {"client scene graph", [] { return std::make_unique<Scene::ClientSceneGraph>(); }, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Scene::SceneGraph> graph = c.make_graph();
    // Room 0 is created only if the graph did not come with one, and before the baseline is
    // counted.
    if (!graph->get_room(0)) graph->create_room(0);
    const size_t baseline = count_nodes(graph->get_root_node());
    RecordingManager* m = make(*graph);
    init(*m, Point2D(0, 0));
    m->set_notify_pending();
    drain(*m);
    world.frame(20);
    TerrainRegion* record = m->find_region(0, 0);
    ASSERT_NE(record, nullptr);
    int destroyed = 0;
    record->get_height_map_node()->destroyed.connect([&] { ++destroyed; });
    ASSERT_EQ(count_nodes(graph->get_root_node()), baseline + 18);
    // From here on `record` must not be used: once the consumer has run, the manager no longer has
    // it.
    m->queue_kill(Point2D(0, 0), Point2D(0, 0));
    std::thread terrain([&] { m->run_internal_consumer(); });
    terrain.join();
    EXPECT_EQ(m->find_region(0, 0), nullptr);
    // The record is gone at once, but the nodes stay in the scene until the main thread's next
    // frame takes them out.
    EXPECT_EQ(count_nodes(graph->get_root_node()), baseline + 18);
    world.frame(20);
    EXPECT_EQ(count_nodes(graph->get_root_node()), baseline);
    if (c.deferred) {
      // The client's graph has already unlinked the node from the tree, but keeps it alive until
      // its deferred deletes are processed. The plain graph deletes it within the frame.
      EXPECT_EQ(destroyed, 0);
      static_cast<Scene::ClientSceneGraph*>(graph.get())->process_deferred_deletes();
    }
    // Exactly one destruction in either case: 0 would be a leak, 2 a double delete.
    EXPECT_EQ(destroyed, 1);
    world.manager->kill_entity(TerrainManager::kTypeName, 0);
    world.frames(2);
  }
}

}  // namespace terrain_region_test
}  // namespace Terrain
