// GameClient's own steps in the test process, on the real entity system and
// configuration: the retriever chain, the wireframe guard, the frame's
// order (nothing before the display, the worker budget, the idle sleep)
// and the benchmark's shutdown.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/platform/manual_clock.h"
#include "core_engine/platform/worker_pool.h"
#include "core_engine/platform/worker_task.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "game_engine/common_entities/loading_screen.h"
#include "games/orvane_online/lib/client/game_client.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

namespace {

// The client with its start-up steps reachable one by one.
class StepClient : public GameClient {
 public:
  StepClient() : GameClient("") {}
  using GameClient::create_resource_system;
  using GameClient::entity_manager;
  using GameClient::init_base;
  using GameClient::register_entity_types;
  using GameClient::set_renderer;
  using GameClient::watch_wireframe;
};

// What the test entities saw, in order: "<name> shutdown" when the
// handshake reached them, "<name> gone" when they were deleted.
std::vector<std::string> seen;

// Put under a name the client looks for, it stands in for the real entity and notes its end. Both
// notes go into one shared list, so the order across several witnesses can be compared afterwards.
class Witness : public Entity {
 public:
  explicit Witness(std::string own_name) : name(std::move(own_name)) {}
  ~Witness() override { seen.push_back(name + " gone"); }
  void shutdown_entity(Message* msg) override {
    seen.push_back(name + " shutdown");
    // The base class still does its part of the shutdown; the witness only adds a note ahead of
    // it.
    Entity::shutdown_entity(msg);
  }

 private:
  std::string name;
};

// Filled by count_sleep, which is handed to the client in place of real sleeping. Being a plain
// function, it needs its counters at file level; start() sets them back to zero.
int sleeps = 0;
int64_t slept_us = 0;
void count_sleep(int64_t microseconds) {
  ++sleeps;
  slept_us += microseconds;
}

// Lets a test switch the renderer's answer about idling between two frames. It starts out as not
// busy, so the frame may sleep.
class IdleRenderer : public RecordingRenderizer {
 public:
  bool must_not_idle() override { return busy; }
  bool busy = false;
};

// Uses up time without waiting: a run moves the manual clock on by one millisecond, so the number
// of runs in a frame shows how many milliseconds the frame granted. It keeps references, so the
// clock and the counter must outlive a task that is still to run.
class MillisecondTask : public WorkerTask {
 public:
  MillisecondTask(ManualClock& time, int& count)
      : WorkerTask(MAIN_THREAD, 0, 0, true), clock(time), ran(count) {}
  void run() override {
    ++ran;
    clock.advance_milliseconds(1);
  }

 private:
  ManualClock& clock;
  int& ran;
};

// A play folder with a game.cfg of the given lines, made the working
// folder, and a client brought up to its configuration.
class GameClientTest : public ::testing::Test {
 protected:
  // May be called several times in one test, each time giving a new client with a new
  // configuration.
  void start(const std::vector<std::string>& lines = {}) {
    // One guard at a time: a second one would restore the first's folder.
    client.reset();
    folder.reset();
    folder = std::make_unique<WorkingFolderGuard>(play.path());
    std::ofstream config(play.file("game.cfg"));
    config << "[client]\n";
    for (const std::string& line : lines) config << line << "\n";
    // Closing writes out the buffered lines; the client made below has to find the complete file.
    config.close();
    // Cleared only after the old client is gone, since witnesses deleted with it still add their
    // "gone" lines.
    seen.clear();
    sleeps = 0;
    slept_us = 0;
    client = std::make_unique<StepClient>();
    char program[] = "orvane_client";
    char* list[] = {program, nullptr};
    client->init_base(1, list);
    client->register_program_entity();
    client->register_entity_types();
    client->set_sleep_function(&count_sleep);
  }
  void TearDown() override {
    client.reset();
    folder.reset();
    // The pool is shared by the process, so it is released only by a test that has taken it, and
    // after the client whose frames run its tasks.
    if (pool_held) WorkerPool::release_instance();
  }

  EntityManager& manager() { return *client->entity_manager(); }
  GlobalVars& vars() { return *client->get_global_vars(); }
  void add_witness(const char* name) {
    ASSERT_TRUE(manager().create_entity(name, 0, new Witness(name)));
  }
  bool quit_requested() { return client->quit_requested(); }

  TempDir play;
  bool pool_held = false;
  std::unique_ptr<WorkingFolderGuard> folder;
  std::unique_ptr<StepClient> client;
};

// Two settings and the retriever names expected for them, first in the chain first.
struct ChainCase {
  const char* disk_setting;
  const char* database_setting;
  std::vector<std::string> chain;
};

TEST_F(GameClientTest, ChainsTheRetrieversInOrder) {
  const std::vector<ChainCase> cases = {
      {"sdb", "", {"disk retriever", "http retriever"}},
      {"sdb2", "", {"disk retriever", "http retriever"}},
      {"sqlite", "", {"sqlite retriever", "disk retriever", "http retriever"}},
      {"sdb", "test", {"disk retriever", "disk retriever test", "http retriever"}},
      {"sqlite",
       "test",
       {"sqlite retriever", "disk retriever", "disk retriever test", "http retriever"}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(std::string(c.disk_setting) + " / " + c.database_setting);
    start({std::string("res_disk_retriever = ") + c.disk_setting,
           std::string("res_database = ") + c.database_setting});
    client->create_resource_system();
    ResourceManager* resources = client->get_resource_manager();
    ASSERT_NE(resources, nullptr);
    // Pairs of chain index and name. Sorting them by index turns single lookups into the chain's
    // order: for "sqlite" with "test" the four names come out as sqlite, disk, disk test, http. A
    // negative index means the retriever is not chained.
    std::vector<std::pair<int32_t, std::string>> found;
    // The memory retriever is asked for although no case expects it: were it chained, it would
    // turn up as an extra name and fail the comparison.
    for (const char* name : {"sqlite retriever", "disk retriever", "disk retriever test",
                             "http retriever", "memory retriever"}) {
      const int32_t index = resources->get_retriever_index(name);
      if (index >= 0) found.emplace_back(index, name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> chain;
    for (const auto& entry : found) chain.push_back(entry.second);
    EXPECT_EQ(chain, c.chain);
    // Only the stores of the setting are made; the memory store is never
    // chained.
    EXPECT_EQ(client->get_sqlite_retriever() != nullptr, std::string(c.disk_setting) == "sqlite");
    EXPECT_EQ(client->get_test_retriever() != nullptr, std::string(c.database_setting) == "test");
    EXPECT_NE(client->get_memory_retriever(), nullptr);
    client.reset();
  }
}

TEST_F(GameClientTest, DiskRetrieverHoldsEveryTypeInItsGroup) {
  start();
  client->create_resource_system();
  DiskRetriever* disk = client->get_disk_retriever();
  ASSERT_NE(disk, nullptr);
  const std::vector<std::pair<const char*, int32_t>> expected = {
      {"ANIMATION", 0},      {"MESH", 0},      {"BSP", 0},      {"MATERIAL", 0},
      {"SHADER", 0},         {"MODEL", 0},     {"CAMERA", 0},   {"TEXTURE", 1},
      {"SOUND", 2},          {"MUSIC", 2},     {"SCRIPT", 3},   {"FONT", 3},
      {"RESOURCE_LIST", 3},  {"EFFECT", 3},    {"GUI", 3},      {"TERRAIN_MATERIAL", 4},
      {"TERRAIN_REGION", 4}, {"MAPOBJECT", 4}, {"WORLDMAP", 4}, {"TEXT", 5},
      {"BINARY", 5},         {"IMAGE", 5},
  };
  // Guards the table itself, so a row lost in an edit does not pass unnoticed.
  ASSERT_EQ(expected.size(), 22u);
  for (const auto& [type, group] : expected) EXPECT_EQ(disk->get_type_group(type), group) << type;
  // A type that was not assigned to a group gives -1, which is distinct from group 0.
  EXPECT_EQ(disk->get_type_group("DATA"), -1);
}

TEST_F(GameClientTest, WireframeModeGoesBackToZeroAtOnce) {
  start();
  client->watch_wireframe();
  for (int value : {1, 5, -1}) {
    vars().set_int_var("vg_wireframe_mode", value);
    // No frame runs between the write and the read, so the value must be put back within the set
    // call itself. The string write below takes the other setter and must end the same way.
    EXPECT_EQ(vars().get_int_var("vg_wireframe_mode"), 0) << value;
  }
  vars().set_str_var("vg_wireframe_mode", "1");
  EXPECT_EQ(vars().get_int_var("vg_wireframe_mode"), 0);
}

TEST_F(GameClientTest, FrameDoesNothingBeforeTheDisplay) {
  ManualClock clock;
  start();
  int fired = 0;
  FrameTimerEvent timer("frame_probe", 0u, 1u);
  timer.event.connect([&] { ++fired; });
  timer.start();
  // "program" takes messages once the entity system has stepped once.
  client->get_entity_system()->update();
  // Posted, not sent: the message waits in the queue. As the three frames without a display leave
  // it there, no quit is requested until a frame does its full work.
  client->get_entity_system()->post_message("request_quit", "program", 0, new Message);

  for (int i = 0; i < 3; ++i) client->frame();
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(quit_requested());
  EXPECT_EQ(sleeps, 0);

  // A mere witness is enough. The frame looks for an entity of this name, not for a real display.
  add_witness("display");
  client->frame();
  EXPECT_GT(fired, 0);
  EXPECT_TRUE(quit_requested());
  EXPECT_EQ(sleeps, 1);
  timer.stop();
}

TEST_F(GameClientTest, FrameRunsMainThreadTasksWithinTheBudget) {
  ManualClock clock;
  start();
  add_witness("display");
  WorkerPool::get_instance();
  // Tells TearDown to release the pool, also when the test ends early.
  pool_held = true;
  int ran = 0;
  for (int i = 0; i < 100; ++i) WorkerPool::instance->add_task(new MillisecondTask(clock, ran));

  client->frame();
  // At one millisecond a task, 15 to 17 runs mean a budget of about 16 ms. The rest stays queued,
  // and the next frame gets a fresh budget and runs about as many again.
  EXPECT_GE(ran, 15);
  EXPECT_LE(ran, 17);
  const int after_first = ran;
  client->frame();
  EXPECT_GE(ran - after_first, 15);
  EXPECT_LE(ran - after_first, 17);

  // A loading screen that shows lifts the budget: the rest goes at once.
  ASSERT_GE(manager().initialize_entity("loading_screen", 0, "loading_screen", nullptr), 0);
  // The new loading screen is fetched only after a frame has run. It does not show yet.
  client->frame();
  auto* loading = dynamic_cast<LoadingScreen*>(manager().get_entity("loading_screen", 0));
  ASSERT_NE(loading, nullptr);
  loading->input_message("show");
  ASSERT_TRUE(loading->is_shown());
  const int before_shown = ran;
  client->frame();
  // The first two frames ran at most 34 of the 100 tasks, and the third is not checked. Reaching
  // 100 in this frame takes far more than the usual 17, which shows that the limit is off while
  // the screen shows.
  EXPECT_EQ(ran, 100) << "before the frame: " << before_shown;
}

TEST_F(GameClientTest, FrameSleepsUnlessTheRendererMustNotIdle) {
  start({"cl_cpu_idle_time = 0"});
  add_witness("display");
  client->frame();
  EXPECT_EQ(sleeps, 1);
  // Even with the idle time set to 0, the frame sleeps once, for 20 microseconds. No renderer was
  // set at this point.
  EXPECT_EQ(slept_us, 20);

  // Replaces the back end for the next create_renderer call, so that the cast to IdleRenderer
  // holds.
  Renderizer::set_back_end_factory([](int, char**) -> Renderizer* { return new IdleRenderer; });
  auto* renderer = static_cast<IdleRenderer*>(Renderizer::create_renderer("opengl", 0, nullptr));
  ASSERT_NE(renderer, nullptr);
  client->set_renderer(std::unique_ptr<Renderizer>(renderer));
  client->frame();
  EXPECT_EQ(sleeps, 2);
  // Reached through the raw pointer, since the client owns the renderer. With the flag set, two
  // more frames leave the sleep count at 2.
  renderer->busy = true;
  client->frame();
  client->frame();
  EXPECT_EQ(sleeps, 2);
}

TEST_F(GameClientTest, BenchmarkShutdownKillsItsEntitiesBeforeTheHandshake) {
  for (const bool benchmark : {true, false}) {
    SCOPED_TRACE(benchmark ? "benchmark" : "game");
    start({std::string("cl_benchmark = ") + (benchmark ? "1" : "0")});
    add_witness("benchmark");
    add_witness("fx_manager");
    add_witness("observer");
    add_witness("display");
    client->frame();
    client->shutdown();
    // The place of a note in the list, or the list's size when it was never made. The result is
    // signed, hence the casts where it is compared with a size.
    const auto at = [](const std::string& what) {
      return std::find(seen.begin(), seen.end(), what) - seen.begin();
    };
    // The observer is not among the entities the benchmark kills, so its shutdown note marks the
    // moment of the handshake.
    const auto handshake = at("observer shutdown");
    ASSERT_LT(static_cast<size_t>(handshake), seen.size());
    for (const char* name : {"benchmark", "fx_manager"}) {
      const std::string own = name;
      if (benchmark) {
        // In a benchmark the two entities are deleted before the handshake and never get a
        // shutdown call, so that note must be missing. In a normal game they take part in the
        // handshake like the observer.
        EXPECT_LT(at(own + " gone"), handshake) << name;
        EXPECT_EQ(static_cast<size_t>(at(own + " shutdown")), seen.size()) << name;
      } else {
        EXPECT_LT(at(own + " shutdown"), static_cast<ptrdiff_t>(seen.size())) << name;
      }
    }
    // A second shutdown (the destructor's) finds nothing left to do.
    client->shutdown();
    client.reset();
  }
}

// The manager reports a failed list on its own thread; the main thread's
// next frame answers it.
class GameClientThreads : public GameClientTest {};

TEST_F(GameClientThreads, ListFailureFromTheManagersThreadWaitsForTheFrame) {
  start();
  client->create_resource_system();
  // Without it the frame below would do nothing, and the quit would never be requested.
  add_witness("display");
  ResourceManager* resources = client->get_resource_manager();
  ASSERT_NE(resources, nullptr);
  std::thread manager_side([resources] { resources->list_failed_signal().emit(0); });
  // After the join the signal has certainly been emitted. That no quit is requested yet therefore
  // shows the failure being held for the main thread, not merely arriving late.
  manager_side.join();
  EXPECT_FALSE(quit_requested());
  client->frame();
  EXPECT_TRUE(quit_requested());
}

}  // namespace
