// The terrain manager as the entity system makes it, on the recording back
// end: its renderers and material, the job printer, the load requests, the
// two consumers (with the terrain thread stopped, so the test runs the
// internal one), the configuration handlers, world map arrival, and the
// work other threads hand to the main thread: map objects removed and made
// ready, ambient sounds reloaded. The lock order is shown by a thousand
// unloads with pending requests while the terrain thread runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/platform/thread_number.h"
#include "core_engine/scene/logic/scenegraph/room_node.h"
#include "game_engine/environment/deferred_lights_custom_renderer.h"
#include "game_engine/environment/terrain/clipmaps_custom_renderer.h"
#include "game_engine/environment/terrain/map_manager.h"
#include "game_engine/environment/terrain/map_object_node.h"
#include "game_engine/environment/terrain/terrain_custom_renderer.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/game_engine/environment/terrain/terrain_manager_fixtures.h"
#include "tests/support/recording_renderizer.h"

namespace Terrain {
namespace terrain_manager_test {

using terrain_manager_fixtures::NamingMaterialLoader;
using terrain_manager_fixtures::RecordingManager;
using terrain_manager_fixtures::small_world_map;

// Shared by the small world map of the fixture, the map manager in WorldMapArrival and the
// UNLOAD_ALL_REGIONS job of the deadlock test, so these agree on one id.
constexpr int32_t kWorldMapId = 7000;

// A position inside region (x, z) of the small world map.
Vector3D inside(int32_t x, int32_t z) {
  // A region is 8 units wide, and the offsets 3 and 5 keep the point off its borders: inside(2, 0)
  // is (19, 1, 5). DebugTraceOnlyWhenAsked expects the text for inside(1, 1), which is (11, 1,
  // 13), so a change here must be made there too.
  return Vector3D(static_cast<float>(x) * 8.0f + 3.0f, 1.0f, static_cast<float>(z) * 8.0f + 5.0f);
}

// Builds a recording renderer and a resource world, and registers RecordingManager as the class
// behind the terrain manager's entity type. Tests get their manager from make() and then drive it
// by hand: frame() gives the main thread's consumer a turn, run_internal_consumer() stands in for
// the stopped terrain thread.
class TerrainManagerThreads : public testing::Test {
 protected:
  void SetUp() override {
    // The factory has to be in place before create_renderer(), which otherwise would not hand out
    // the recording back end.
    RecordingRenderizer::install_factory();
    renderer.reset(Renderizer::create_renderer("opengl", 0, nullptr));
    ASSERT_TRUE(renderer);
    renderer->set_material_loader(&materials);
    // make() casts the entity to RecordingManager, which works because this factory is registered
    // before any entity of the type is initialized.
    world.manager->register_entity_type(TerrainManager::kTypeName,
                                        [] { return std::make_unique<RecordingManager>(); });
  }
  void TearDown() override {
    // The entity system, and a manager still living in it, goes while the renderer with its
    // registered custom renderers exists. The renderer follows last, after it has let go of the
    // material loader.
    world.system.reset();
    renderer->set_material_loader(nullptr);
    renderer.reset();
  }

  // The entity "terrain_manager":0; its thread stopped unless asked.
  RecordingManager* make(bool keep_thread = false) {
    // The id is fixed at 0, so a test that wants a second manager must first kill this one and run
    // two frames until the entity is gone.
    world.manager->initialize_entity(TerrainManager::kTypeName, 0, TerrainManager::kTypeName,
                                     nullptr);
    auto* made =
        dynamic_cast<RecordingManager*>(world.manager->get_entity(TerrainManager::kTypeName, 0));
    // With the thread stopped, jobs stay in the internal queue until the test takes or runs them.
    // With keep_thread the terrain thread may consume them at any moment, so their number cannot
    // be relied on.
    if (made && !keep_thread) made->stop_thread();
    return made;
  }
  void frame() { world.frame(20); }

  // Declared before the renderer, which holds a plain pointer to it, and so destroyed after it.
  NamingMaterialLoader materials;
  std::unique_ptr<Renderizer> renderer;
  resource_test::World world;
  // Members die in reverse order, so the graph and the world map go before the world. TearDown has
  // by then reset the entity system, while both still existed.
  Scene::SceneGraph graph{false, 1.0f, 0, 0, 1, 1, 1};
  CountedPtr<TerrainWorldMap> world_map = small_world_map(kWorldMapId);
};

// Covers the static helpers of TerrainJob and TerrainManager, which need no renderer or entity,
// hence the plain TEST without the fixture.
TEST(TerrainJobNames, PrintedAsTheTableGivesThem) {
  struct Case {
    int32_t kind;
    const char* name;
  };
  for (const Case& c :
       {Case{INIT, "INIT"}, Case{LOAD, "LOAD"}, Case{NOTIFY_COMPLETION, "NOTIFY_COMPLETION"},
        Case{DESTROY_EVERYTHING, "DESTROY_EVERYTHING"},
        Case{UPDATE_VOLUME_NODE, "UPDATE_VOLUME_NODE"},
        Case{UNLOAD_ALL_REGIONS, "UNLOAD_ALL_REGIONS"},
        Case{DESTROY_MAPOBJECT, "DESTROY_MAPOBJECT"},
        Case{REQUEST_MAPOBJECT_RESOURCES, "REQUEST_MAPOBJECT_RESOURCES"}}) {
    EXPECT_STREQ(TerrainJob::kind_name(c.kind), c.name) << c.kind;
  }
  // A kind without a printed name gives an empty string and not a null pointer, whether it is a
  // real kind such as REFRESH_REGIONS or a number outside the table.
  EXPECT_STREQ(TerrainJob::kind_name(REFRESH_REGIONS), "");
  EXPECT_STREQ(TerrainJob::kind_name(-1), "");
  EXPECT_STREQ(TerrainJob::kind_name(23), "");
  // Negative coordinates survive a payload word.
  EXPECT_EQ(TerrainJob::unpack(TerrainJob::pack(Point2D(-3, 70000))).x, -3);
  // 70000 is above 65535, so each coordinate must keep more than 16 bits in the packed word.
  EXPECT_EQ(TerrainJob::unpack(TerrainJob::pack(Point2D(-3, 70000))).y, 70000);
  // The key holds x above the low 16 bits and z within them: 2 << 16 is 0x20000, and -1 cut to 16
  // bits is 0xFFFF. Without the cut the sign bits of z would overwrite x.
  EXPECT_EQ(TerrainManager::region_key(2, -1), 0x2FFFFu);
}

// Runs the whole life of a manager twice, because the deferred lights renderer is made with shader
// model 3 but not with 2.
TEST_F(TerrainManagerThreads, CreationMakesRenderersTimerAndThread) {
  struct Case {
    int32_t shader_model;
    bool deferred;
  };
  for (const Case& c : {Case{2, false}, Case{3, true}}) {
    // Set before make(), since the choice of renderers is made during creation.
    renderer->shader_model = c.shader_model;
    // Emptied for each pass, so that the check below counts the materials of this manager alone.
    materials.asked.clear();
    RecordingManager* manager = make(true);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->is_running());
    EXPECT_TRUE(manager->is_immediate_type(TerrainManager::kReloadAmbientSounds));
    EXPECT_TRUE(manager->get_map_manager() != nullptr);
    // (-1, -1) stands for no current region, so a first request for a region of the map always
    // differs from it.
    EXPECT_EQ(manager->get_current_region().x, -1);
    EXPECT_EQ(manager->get_current_region().y, -1);
    EXPECT_TRUE(manager->is_loading_enabled());
    EXPECT_TRUE(manager->are_map_objects_enabled());
    ASSERT_NE(manager->get_clipmaps_renderer(), nullptr);
    EXPECT_EQ(manager->get_clipmaps_renderer()->get_owner(), manager);
    EXPECT_EQ(renderer->find_custom_renderer(ClipmapsCustomRenderer::kName),
              manager->get_clipmaps_renderer());
    EXPECT_EQ(renderer->find_custom_renderer(TerrainCustomRenderer::kName),
              manager->get_terrain_renderer());
    EXPECT_EQ(manager->get_deferred_lights_renderer() != nullptr, c.deferred) << c.shader_model;
    EXPECT_EQ(materials.asked, std::vector<std::string>{"material.flat"});
    // The frame timer runs the external consumer every frame.
    manager->queue_refresh_regions();
    frame();
    EXPECT_EQ(manager->get_external_queue_size(), 0u);
    // The kill takes effect over the following frames. The entity must be gone before the next
    // pass, which makes a new one under the same id.
    world.manager->kill_entity(TerrainManager::kTypeName, 0);
    world.frames(2);
    ASSERT_EQ(world.manager->get_entity(TerrainManager::kTypeName, 0), nullptr);
  }
}

// The variable is set before make() because the manager reads it at creation; later the setter
// overrides it.
TEST_F(TerrainManagerThreads, CreationReadsTheLoadingSwitch) {
  world.vars.set_int_var("cl_disable_terrain_loading", 1);
  RecordingManager* m = make();
  EXPECT_FALSE(m->is_loading_enabled());
  m->arrive(world_map.get());
  EXPECT_FALSE(m->queue_load_request(inside(1, 1), 2, false, false));
  m->set_loading_enabled(true);
  // The same position is accepted now, which also shows that the refused request did not make (1,
  // 1) the current region. If it had, this one would be turned down as a repeat.
  EXPECT_TRUE(m->queue_load_request(inside(1, 1), 2, false, false));
}

// One table of load requests, each on a fresh manager with the world map
// known unless the case says otherwise.
TEST_F(TerrainManagerThreads, LoadRequests) {
  // What a request leaves behind: its return value, the kinds of the jobs in the internal queue,
  // and the number of requests still waiting.
  struct Result {
    bool answer = false;
    std::vector<int32_t> internal;
    size_t pending = 0;
  };
  // run makes the request, with any setup it needs; check looks at further state and is null where
  // the result says enough.
  struct Case {
    std::string name;
    bool with_world_map;
    std::function<bool(RecordingManager&)> run;
    Result expected;
    std::function<void(RecordingManager&)> check;
  };
  const Vector3D far = inside(2, 0);
  const std::vector<Case> cases{
      {"no world map: kept pending",
       false,
       [&](RecordingManager& m) { return m.queue_load_request(far, 2, false, false); },
       {true, {}, 1},
       nullptr},
      {"loading disabled: refused, position kept",
       true,
       [&](RecordingManager& m) {
         m.set_loading_enabled(false);
         return m.queue_load_request(far, 2, false, false);
       },
       {false, {}, 0},
       [&](RecordingManager& m) {
         EXPECT_EQ(m.get_last_requested_position().x, far.x);
         EXPECT_EQ(m.get_last_requested_position().z, far.z);
       }},
      {"same region without force",
       true,
       [&](RecordingManager& m) {
         // The direct request makes (2, 0) the current region. Its LOAD is then taken out, so that
         // the expected list shows what the second request adds.
         m.request_load(Point2D(2, 0), 2, false);
         m.take_internal();
         return m.queue_load_request(far, 2, false, false);
       },
       {false, {}, 0},
       nullptr},
      {"same region with force",
       true,
       [&](RecordingManager& m) {
         m.request_load(Point2D(2, 0), 2, false);
         m.take_internal();
         // Force does not help here: queue_load_request() refuses the current region either way.
         // request_load() does honour it, as a later case shows.
         return m.queue_load_request(far, 2, false, true);
       },
       {false, {}, 0},
       nullptr},
      {"another region: LOAD",
       true,
       [&](RecordingManager& m) { return m.queue_load_request(far, 3, true, false); },
       {true, {LOAD}, 0},
       [&](RecordingManager& m) {
         // The job carries the region in its first word, the force flag in payload[1] and the
         // radius in payload[2]. The force argument is the fourth one, so payload[1] is 0 although
         // the third argument is true.
         EXPECT_EQ(m.last_internal.pair(0).x, 2);
         EXPECT_EQ(m.last_internal.pair(0).y, 0);
         EXPECT_EQ(m.last_internal.payload[1], 0u);
         EXPECT_EQ(m.last_internal.payload[2], 3u);
         // The current region changes when the job is queued, before any terrain thread has run
         // it.
         EXPECT_EQ(m.get_current_region().x, 2);
         EXPECT_TRUE(m.is_notify_pending());
         EXPECT_TRUE(m.is_drain_mode());
       }},
      {"radius 0 becomes 1",
       true,
       [&](RecordingManager& m) { return m.queue_load_request(far, 0, false, false); },
       {true, {LOAD}, 0},
       [&](RecordingManager& m) { EXPECT_EQ(m.last_internal.payload[2], 1u); }},
      {"radius -4 becomes 1",
       true,
       [&](RecordingManager& m) { return m.request_load(Point2D(1, 1), -4, false); },
       {true, {LOAD}, 0},
       [&](RecordingManager& m) { EXPECT_EQ(m.last_internal.payload[2], 1u); }},
      {"current region with force: LOAD",
       true,
       [&](RecordingManager& m) {
         m.request_load(Point2D(1, 1), 2, false);
         m.take_internal();
         return m.request_load(Point2D(1, 1), 2, true);
       },
       {true, {LOAD}, 0},
       [&](RecordingManager& m) { EXPECT_EQ(m.last_internal.payload[1], 1u); }},
      {"current region without force: nothing",
       true,
       [&](RecordingManager& m) {
         m.request_load(Point2D(1, 1), 2, false);
         m.take_internal();
         return m.request_load(Point2D(1, 1), 2, false);
       },
       {false, {}, 0},
       nullptr},
      {"load in progress: waits",
       true,
       [&](RecordingManager& m) {
         // A request made during a load is accepted, but it is kept as pending and gives no LOAD
         // yet.
         m.set_in_progress(true);
         return m.queue_load_request(far, 2, false, false);
       },
       {true, {}, 1},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingManager* m = make();
    ASSERT_NE(m, nullptr);
    if (c.with_world_map) m->arrive(world_map.get());
    // Drops whatever the arrival left for the main thread, so the case starts with an empty
    // external queue.
    m->take_external();
    int moved = 0;
    m->load_position_changed.connect([&](Vector3D) { ++moved; });
    EXPECT_EQ(c.run(*m), c.expected.answer);
    EXPECT_EQ(m->take_internal(), c.expected.internal);
    EXPECT_EQ(m->get_pending_request_count(), c.expected.pending);
    if (c.check) c.check(*m);
    // Each case needs a fresh manager, as the current region, the queues and the flags of the last
    // one would change the answers.
    world.manager->kill_entity(TerrainManager::kTypeName, 0);
    world.frames(2);
  }
}

TEST_F(TerrainManagerThreads, OnlyTheNewestPendingRequestRunsAfterTheLoad) {
  RecordingManager* m = make();
  m->arrive(world_map.get());
  m->take_external();
  m->set_in_progress(true);
  // The regions are (0, 2), (1, 2) and (2, 2); the last is the one that must win.
  for (int32_t x = 0; x < 3; ++x) EXPECT_TRUE(m->queue_load_request(inside(x, 2), 2, false, false));
  EXPECT_EQ(m->get_pending_request_count(), 3u);
  // Nothing moves while the load is in progress.
  frame();
  EXPECT_EQ(m->get_pending_request_count(), 3u);
  m->set_in_progress(false);
  // These two frames drop the older requests without a LOAD. The third frame then turns the
  // remaining one into a job, so three waiting requests cost three frames but just one load.
  frame();
  frame();
  EXPECT_EQ(m->get_pending_request_count(), 1u);
  EXPECT_TRUE(m->take_internal().empty());
  frame();
  EXPECT_EQ(m->get_pending_request_count(), 0u);
  EXPECT_EQ(m->take_internal(), std::vector<int32_t>{LOAD});
  EXPECT_EQ(m->get_current_region().x, 2);
  EXPECT_EQ(m->get_current_region().y, 2);
}

// Drives the internal consumer step by step. The sections share one manager and depend on their
// order, each starting from the queues the one before left.
TEST_F(TerrainManagerThreads, InternalConsumerPasses) {
  RecordingManager* m = make();
  // An empty queue with notify pending gives one notification 0.
  m->request_load(Point2D(1, 1), 2, false);
  m->take_internal();
  EXPECT_TRUE(m->is_notify_pending());
  int loaded = 0;
  m->terrain_loaded.connect([&] { ++loaded; });
  // The first pass finds nothing to do and queues the notification; the second must not queue
  // another. The signal itself waits for the frame, as it is raised from the external queue.
  m->run_internal_consumer();
  m->run_internal_consumer();
  EXPECT_FALSE(m->is_notify_pending());
  frame();
  EXPECT_EQ(loaded, 1);
  frame();
  EXPECT_EQ(loaded, 1);

  // KILL of a region not loaded frees the job, then the pass completes.
  m->queue_kill(Point2D(4, 4), Point2D(0, 0));
  m->run_internal_consumer();
  EXPECT_EQ(m->job_kinds(), (std::vector<int32_t>{KILL, NOTIFY_COMPLETION}));
  EXPECT_EQ(m->get_internal_queue_size(), 0u);
  EXPECT_EQ(m->get_external_queue_size(), 0u);

  // KILL of a loaded region hands the record to the main thread.
  TerrainRegion* record = m->add_bare_region(1, 2);
  ASSERT_NE(record, nullptr);
  int destroyed = 0;
  record->get_height_map_node()->destroyed.connect([&] { ++destroyed; });
  m->queue_kill(Point2D(1, 2), Point2D(0, 0));
  // The pass removes the region from the lookup at once, but its node lives on until the main
  // thread runs the external job. That is why the destroyed count is still 0 before the frame.
  m->run_internal_consumer();
  EXPECT_EQ(m->find_region(1, 2), nullptr);
  EXPECT_EQ(destroyed, 0);
  frame();
  EXPECT_EQ(destroyed, 1);

  // DESTROY_EVERYTHING at the front stops all further internal work.
  m->queue_internal(new TerrainJob(DESTROY_EVERYTHING));
  m->queue_kill(Point2D(4, 4), Point2D(0, 0));
  for (int i = 0; i < 3; ++i) m->run_internal_consumer();
  EXPECT_EQ(m->get_internal_queue_size(), 2u);

  // LOAD without a world map id is logged and leaves the state idle.
  std::unique_ptr<TerrainJob> stuck(m->drop_internal_front());
  m->take_internal();
  // Clears earlier log lines, so that the message found below comes from this LOAD.
  world.logger.take();
  m->request_load(Point2D(0, 0), 2, false);
  m->run_internal_consumer();
  // A failed LOAD must not leave the load marked as in progress, since later requests would then
  // be kept pending.
  EXPECT_FALSE(m->is_load_in_progress());
  EXPECT_FALSE(m->is_load_started());
  EXPECT_TRUE(resource_test::World::contains(world.log_lines(Logger::ERROR_SEVERE),
                                             "LOAD regions: worldmap id unknown!"));
}

// One external job a frame with drain mode off, all of them with it on.
TEST_F(TerrainManagerThreads, ExternalQueueOneJobAFrameUnlessDraining) {
  RecordingManager* m = make();
  for (bool drain : {false, true}) {
    SCOPED_TRACE(drain);
    m->set_drain(drain);
    // A new parent for each mode, so the number of its children counts the jobs run in this pass
    // alone.
    Scene::HeightMapNode parent;
    constexpr size_t kJobs = 5;
    for (size_t k = 0; k < kJobs; ++k) m->queue_add_scene_node(new Scene::HeightMapNode(), &parent);
    int frames = 0;
    // The limit of 100 frames ends the loop with a failed check, instead of a hang, if the queue
    // stops moving.
    while (parent.get_children().size() < kJobs && frames < 100) {
      frame();
      ++frames;
      if (!drain) {
        EXPECT_EQ(parent.get_children().size(), static_cast<size_t>(frames));
      }
    }
    // Five jobs take five frames one at a time, and a single frame when draining.
    EXPECT_EQ(frames, drain ? 1 : static_cast<int>(kJobs));
  }
}

TEST_F(TerrainManagerThreads, WorldMapArrival) {
  RecordingManager* m = make();
  int ready = 0;
  m->world_map_ready.connect([&] { ++ready; });
  m->get_map_manager()->set_world_map_id(kWorldMapId);
  // Creation may already have reset the renderer, so the test compares against this value and not
  // against zero.
  const uint32_t resets = m->get_clipmaps_renderer()->get_reset_count();
  // A request before the world map waits for it.
  EXPECT_TRUE(m->queue_load_request(inside(1, 0), 2, false, false));
  // Leaves the UNLOAD_ALL_REGIONS job in the external queue, which opens the gap between arrival
  // and unloading that the next request falls into.
  m->arrive_only(world_map.get());
  // Until UNLOAD_ALL_REGIONS ran, requests keep waiting.
  EXPECT_TRUE(m->queue_load_request(inside(2, 0), 2, false, false));
  EXPECT_EQ(m->get_pending_request_count(), 2u);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(m->get_world_map(), world_map.get());
  EXPECT_EQ(m->get_clipmaps_renderer()->get_reset_count(), resets + 1);
  ASSERT_EQ(m->get_external_queue_size(), 1u);
  // UNLOAD_ALL_REGIONS runs the waiting requests, in order.
  frame();
  EXPECT_EQ(m->get_pending_request_count(), 0u);
  // Both requests become jobs within one frame. This differs from the end of a load, where older
  // pending requests are dropped in favour of the newest.
  EXPECT_EQ(m->take_internal(), (std::vector<int32_t>{LOAD, LOAD}));
  EXPECT_EQ(m->get_current_region().x, 2);
  EXPECT_EQ(m->get_current_region().y, 0);
}

TEST_F(TerrainManagerThreads, ConfigurationHandlers) {
  // These values exist before the manager does, so each later set is a change that its handlers
  // have to react to.
  world.vars.set_int_var("cl_terrain_load_radius", 3, GlobalVars::VAR);
  world.vars.set_int_var("dbg_disable_mapobjects", 0, GlobalVars::VAR);
  world.vars.set_int_var("vg_show_dynamic_mapobjects", 0, GlobalVars::VAR);
  RecordingManager* m = make();
  // Gives the manager a current region; the new radius is applied by loading that region again.
  m->request_load(Point2D(1, 1), 2, false);
  m->take_internal();

  // A new load radius reloads the current region with it.
  world.vars.set_int_var("cl_terrain_load_radius", 5);
  EXPECT_EQ(m->take_internal(), std::vector<int32_t>{LOAD});
  EXPECT_EQ(m->last_internal.payload[2], 5u);
  // The reload has to be forced, because (1, 1) already is the current region and a plain request
  // for it would do nothing.
  EXPECT_EQ(m->last_internal.payload[1], 1u);

  // Map objects follow "dbg_disable_mapobjects" only with the editor grids.
  world.vars.set_int_var("dbg_disable_mapobjects", 1);
  EXPECT_TRUE(m->are_map_objects_enabled());
  // The variable is still 1, so turning the grids on applies it at once, without a new change of
  // the variable.
  m->set_editor_grids(true);
  EXPECT_FALSE(m->are_map_objects_enabled());
  world.vars.set_int_var("dbg_disable_mapobjects", 0);
  EXPECT_TRUE(m->are_map_objects_enabled());
  // No world map yet: nothing to refresh.
  EXPECT_TRUE(m->take_external().empty());
  m->arrive(world_map.get());
  m->take_external();
  world.vars.set_int_var("dbg_disable_mapobjects", 1);
  EXPECT_FALSE(m->are_map_objects_enabled());
  EXPECT_EQ(m->take_external(), std::vector<int32_t>{REFRESH_REGIONS});
  // The variable stays at 1, yet map objects come back: without the editor grids it has no say.
  m->set_editor_grids(false);
  EXPECT_TRUE(m->are_map_objects_enabled());

  // Dynamic map objects are hidden and shown; the others are left alone.
  TerrainRegion* record = m->add_bare_region(0, 0);
  // One dynamic and one other map object, each both a child of the region's node and an entry in
  // its list.
  for (bool dynamic : {true, false}) {
    auto data = CountedPtr<MapobjectInstance>::adopt(new MapobjectInstance());
    auto* node = new MapObjectNode(data.get(), nullptr, nullptr);
    record->get_height_map_node()->add_child(node, false);
    record->map_objects.push_back({node, data, dynamic});
  }
  // Goes from 0 to 1 and back, so the handler runs in both directions; the region must still list
  // both objects afterwards.
  world.vars.set_int_var("vg_show_dynamic_mapobjects", 1);
  world.vars.set_int_var("vg_show_dynamic_mapobjects", 0);
  EXPECT_EQ(record->map_objects.size(), 2u);
}

TEST_F(TerrainManagerThreads, DebugTraceOnlyWhenAsked) {
  RecordingManager* m = make();
  m->arrive(world_map.get());
  struct Case {
    int level;
    bool printed;
  };
  // The level also picks the region: the silent request goes to (0, 1) and the traced one to (1,
  // 1). The second is therefore a real move, and the line about a differing region is printed.
  for (const Case& c : {Case{0, false}, Case{1, true}}) {
    world.vars.set_int_var("dbg_terrain_manager", c.level);
    testing::internal::CaptureStdout();
    m->queue_load_request(inside(c.level, 1), 2, true, false);
    const std::string out = testing::internal::GetCapturedStdout();
    if (!c.printed) {
      EXPECT_EQ(out, "");
      continue;
    }
    // The numbers after the position are the radius 2, then the third and fourth arguments as 1
    // and 0.
    EXPECT_NE(out.find("load region request: X: 11, Y: 1, Z: 13, 2, 1, 0\n"), std::string::npos)
        << out;
    // The one internal job is the LOAD of the silent request, still queued because the terrain
    // thread is stopped. The traced request is not counted yet.
    EXPECT_NE(out.find("internal queue: 1, external queue: 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("region != current_region"), std::string::npos) << out;
  }
}

// The terrain thread takes a map object out of its region; only the main
// thread deletes the node.
TEST_F(TerrainManagerThreads, MapObjectRemovedOffTheMainThread) {
  RecordingManager* m = make();
  m->get_map_manager()->get_mesh_generator().set_world_map(world_map.get());
  TerrainRegion* record = m->add_bare_region(1, 1);
  auto data = CountedPtr<MapobjectInstance>::adopt(new MapobjectInstance());
  auto* node = new MapObjectNode(data.get(), nullptr, nullptr);
  int destroyed = 0;
  node->destroyed.connect([&] { ++destroyed; });
  record->get_height_map_node()->add_child(node, false);
  record->map_objects.push_back({node, data, false});
  // A thread of the test takes the part of the terrain thread. It is joined before the checks, so
  // the lists are read without a race.
  std::thread terrain([&] {
    // Point (9, 9) falls in region (1, 1), as 9 / 8 rounds down to 1, which is the region added
    // above.
    m->remove_map_object(Point2D(9, 9), data.get());
    // A record the region does not hold changes nothing.
    m->remove_map_object(Point2D(9, 9), data.get());
  });
  terrain.join();
  EXPECT_TRUE(record->map_objects.empty());
  EXPECT_EQ(destroyed, 0);
  // One job and not two: the second removal found no entry and queued nothing.
  EXPECT_EQ(m->get_external_queue_size(), 1u);
  frame();
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(record->get_height_map_node()->get_children().empty());
}

TEST_F(TerrainManagerThreads, AmbientSoundsReloadOnTheMainThread) {
  RecordingManager* m = make(true);
  int reloaded = 0;
  m->ambient_sounds_reloaded.connect([&] { ++reloaded; });
  // The message type is immediate, so it is handled on the sending thread. The reload itself must
  // wait in the queue for the main thread.
  std::thread sender([&] { m->input_message(TerrainManager::kReloadAmbientSounds); });
  sender.join();
  EXPECT_TRUE(m->reloads_on_main.empty());
  frame();
  // Exactly one entry, and it is true: a single reload, run on the main thread.
  EXPECT_EQ(m->reloads_on_main, std::vector<bool>{true});
  EXPECT_EQ(reloaded, 1);
  frame();
  EXPECT_EQ(reloaded, 1);
}

TEST_F(TerrainManagerThreads, MapObjectReadyOffTheMainThreadIsAnnouncedOnIt) {
  RecordingManager* m = make();
  auto data = CountedPtr<MapobjectInstance>::adopt(new MapobjectInstance());
  // The bits work out to 0x02030180; the test needs the signal to deliver this number unchanged.
  const uint32_t id = (2u << 24) | (3u << 16) | (3u << 7);
  data->set_id(id);
  std::unique_ptr<MapObjectNode> node(m->create_map_object_node(data.get()));
  std::vector<std::pair<uint32_t, bool>> heard;
  // The thread is looked up inside the handler, so the flag tells where the signal was raised and
  // not where the node became ready.
  m->map_object_loaded.connect([&](uint32_t got) { heard.emplace_back(got, is_main_thread()); });
  int loaded = 0;
  m->terrain_loaded.connect([&] { ++loaded; });
  std::thread terrain([&] { m->map_object_node_ready(*node); });
  terrain.join();
  EXPECT_TRUE(heard.empty());
  frame();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].first, id);
  EXPECT_TRUE(heard[0].second);
  // Every node made is ready: notification 1 finished the load.
  EXPECT_EQ(loaded, 1);
  frame();
  EXPECT_EQ(heard.size(), 1u);
}

// A job queued before the shutdown is still carried out, while requests made after it must not
// raise the position signal.
TEST_F(TerrainManagerThreads, ShutdownRequestRunsTheFrameAndStopsTheThread) {
  RecordingManager* m = make(true);
  int moved = 0;
  m->load_position_changed.connect([&](Vector3D) { ++moved; });
  Scene::HeightMapNode parent;
  m->queue_add_scene_node(new Scene::HeightMapNode(), &parent);
  world.post("shutdown_entity", TerrainManager::kTypeName, 0, nullptr, "entity_manager", 0);
  world.frames(2);
  EXPECT_FALSE(m->is_running());
  EXPECT_EQ(parent.get_children().size(), 1u);
  m->arrive(world_map.get());
  m->queue_load_request(inside(2, 2), 2, false, false);
  EXPECT_EQ(moved, 0);
}

// Every job and record left at destruction is freed (LeakSanitizer checks
// what this cannot count).
TEST_F(TerrainManagerThreads, DestructionFreesJobsAndRecords) {
  graph.create_room(0);
  RecordingManager* m = make(true);
  m->set_scene_graph(&graph);
  int destroyed = 0;
  // Counts destroyed nodes through their own signal; five nodes are watched, each held in a
  // different way when the manager dies.
  auto watch = [&](Scene::Node* n) { n->destroyed.connect([&] { ++destroyed; }); };
  TerrainRegion* shown = m->add_bare_region(0, 0);
  watch(shown->get_height_map_node());
  // This node hangs in the scene graph, so the manager must also detach it from the room, which
  // the last check confirms.
  graph.get_room(0)->add_child(shown->get_height_map_node(), true);
  TerrainRegion* waiting = m->add_bare_region(1, 0);
  watch(waiting->get_height_map_node());
  auto* child = new Scene::HeightMapNode();
  watch(child);
  // This region is not in the manager's lookup; the DESTROY_REGION job below is its sole holder.
  // Freeing the job without what its payload points to would leak it.
  auto* taken = new TerrainRegion();
  taken->set_height_map_node(new Scene::HeightMapNode());
  watch(taken->get_height_map_node());
  auto data = CountedPtr<MapobjectInstance>::adopt(new MapobjectInstance());
  auto* doomed = new MapObjectNode(data.get(), nullptr, nullptr);
  // Gives up the test's own reference, so that it does not keep the instance alive past the
  // manager.
  data.reset();
  watch(doomed);
  // Held at the front of the internal queue; the external jobs wait for a
  // frame that never comes.
  m->queue_internal(new TerrainJob(DESTROY_EVERYTHING));
  m->queue_kill(Point2D(1, 0), Point2D(0, 0));
  m->request_load(Point2D(2, 2), 2, false);
  m->queue_add_scene_node(child, waiting->get_height_map_node());
  auto* destroy = new TerrainJob(DESTROY_REGION);
  destroy->payload[0] = TerrainJob::pack_pointer(taken);
  m->queue_external(destroy);
  auto* remove = new TerrainJob(DESTROY_MAPOBJECT);
  remove->payload[0] = TerrainJob::pack_pointer(doomed);
  m->queue_external(remove);
  // The thread is still running at the kill, so destruction has to stop it before the queues and
  // regions are freed.
  EXPECT_TRUE(m->is_running());
  world.manager->kill_entity(TerrainManager::kTypeName, 0);
  world.frames(2);
  EXPECT_EQ(world.manager->get_entity(TerrainManager::kTypeName, 0), nullptr);
  // The shown region, the waiting region, the child not yet added, the taken region and the doomed
  // map object make five.
  EXPECT_EQ(destroyed, 5);
  EXPECT_TRUE(graph.get_room(0)->get_children().empty());
}

// UNLOAD_ALL_REGIONS with requests pending, on the main thread, while the
// terrain thread runs its passes: a thousand times, under a watchdog.
TEST_F(TerrainManagerThreads, UnloadAllWithPendingRequestsNeverDeadlocks) {
  RecordingManager* m = make(true);
  m->arrive(world_map.get());
  std::mutex done_mutex;
  std::condition_variable done_signal;
  bool done = false;
  // A deadlocked main thread could never report a failure itself, so a second thread aborts the
  // process when the time is up.
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(done_mutex);
    // The predicate is checked before waiting and after each wakeup, so neither an early
    // notification nor a spurious wakeup misleads the watchdog.
    if (!done_signal.wait_for(hold, std::chrono::seconds(60), [&] { return done; })) {
      std::fprintf(stderr, "terrain manager deadlock: no progress within 60 seconds\n");
      std::abort();
    }
  });
  for (int i = 0; i < 1000; ++i) {
    for (int32_t x = 0; x < 3; ++x) {
      // Three requests wait in each round, with z going through 0, 1 and 2, so that the unload job
      // has pending work to turn into LOADs while the terrain thread uses the same queues.
      m->add_pending({inside(x, i % 3), 2, false, false});
    }
    auto* job = new TerrainJob(UNLOAD_ALL_REGIONS);
    job->payload[0] = kWorldMapId;
    m->queue_external(job);
    // Called directly, so that the rounds follow each other without running the rest of a world
    // frame.
    m->frame_handler();
    // The terrain thread takes each LOAD on; the main thread goes on.
    while (m->get_external_queue_size() > 0) m->frame_handler();
  }
  {
    // The flag is written under the mutex; otherwise the notification could fall between the
    // watchdog's check and its wait and be lost.
    std::lock_guard<std::mutex> hold(done_mutex);
    done = true;
  }
  done_signal.notify_one();
  // The watchdog uses locals of this test by reference, and destroying a thread that was not
  // joined ends the process.
  watchdog.join();
  world.logger.take();
}

}  // namespace terrain_manager_test
}  // namespace Terrain
