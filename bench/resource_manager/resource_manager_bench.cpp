// 10 000 resources requested from the resource manager and served by a
// memory store, until every requester has "resource_loaded", against the
// least that work costs: parsing their raw data forms in a loop. The
// manager's run includes its thread, so both count the process's CPU time.
// The main thread waits as a frame loop with nothing else to do: a frame
// that finds the main queue empty naps instead of spinning, so the CPU time
// is the work of both threads, not the wait (Time is the wall clock).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/memory_retriever.h"

namespace {

constexpr int32_t kCount = 10000;

class Counter : public Entity {
 public:
  bool process_message(Message* msg) override {
    if (msg->is_type("resource_loaded")) ++loaded;
    return true;
  }
  int32_t loaded = 0;
};

Resource make_resource(int32_t id) {
  Resource r;
  r.set_id(id);
  r.set_version(1);
  r.set_name("DATA");
  r.set_description("resource " + std::to_string(id));
  r.set_int_var("value", id);
  r.set_str_var("filename", ("data/file" + std::to_string(id) + ".dat").c_str());
  std::vector<float> color{0.1f, 0.2f, 0.3f, 1.0f};
  r.set_float_array_var("color", &color);
  return r;
}

std::vector<int32_t> all_ids() {
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= kCount; ++id) ids.push_back(id);
  return ids;
}

// Frames until `done`; a frame that started with nothing queued is followed
// by a nap, as a frame loop would give the core away.
template <typename Done>
void run_frames(EntitySystem& system, Done done) {
  EntityMessageQueue* queue = system.get_main_queue();
  while (!done()) {
    const bool idle = queue->is_empty();
    system.update();
    if (idle) std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// One entity system with the manager and a memory store that holds the list
// and every resource.
struct World {
  World() {
    vars.set_int_var("res_cache_enabled", 1);
    vars.set_int_var("res_cache_size", 1024);
    system = std::make_unique<EntitySystem>();
    EntityManager* m = system->get_entity_manager();
    m->register_entity_type("counter", [] { return std::make_unique<Counter>(); });
    m->register_entity_type("resource_manager", [] { return std::make_unique<ResourceManager>(); });
    for (const char* type : {"resource_RESOURCE_LIST", "resource_DATA"})
      m->register_entity_type(type, [] { return std::make_unique<DataResourceEntity>(); });
    m->initialize_entity("counter", 0, "counter", nullptr);
    counter = static_cast<Counter*>(m->get_entity("counter", 0));

    store = std::make_unique<MemoryRetriever>();
    Resource list;
    list.set_name("RESOURCE_LIST");
    list.set_version(1);
    std::vector<int32_t> ids = all_ids();
    std::vector<int32_t> versions(ids.size(), 1);
    std::vector<std::string> names(ids.size(), "DATA");
    std::vector<std::string> descriptions;
    for (int32_t id : ids) descriptions.push_back("resource " + std::to_string(id));
    list.set_int_array_var("ids", &ids);
    list.set_int_array_var("versions", &versions);
    list.set_string_array_var("names", &names);
    list.set_string_array_var("descriptions", &descriptions);
    store->offer(list);
    for (int32_t id : ids) store->offer(make_resource(id));

    auto* init = new Message;
    init->set_str_var("resource_list_retriever", "memory retriever");
    m->initialize_entity("resource_manager", 0, "resource_manager", init);
    manager = static_cast<ResourceManager*>(m->get_entity("resource_manager", 0));
    system->update();
    manager->add_retriever(store.get());
    manager->load_local_resources();
    while (!manager->is_ready() || !manager->is_idle()) system->update();
  }
  ~World() {
    system.reset();
    store.reset();
  }

  GlobalVars vars;
  CentralTimer timer;
  std::unique_ptr<EntitySystem> system;
  std::unique_ptr<MemoryRetriever> store;
  Counter* counter = nullptr;
  ResourceManager* manager = nullptr;
};

}  // namespace

static void BM_ManagerLoads10000(benchmark::State& state) {
  // Made per run: a world left standing would keep the manager's thread
  // running through the anchor's runs, whose process CPU time it would join.
  World world;
  const std::vector<int32_t> ids = all_ids();
  EntityManager* entities = world.system->get_entity_manager();
  for (auto _ : state) {
    world.counter->loaded = 0;
    request_resources(world.counter, ids);
    run_frames(*world.system, [&] { return world.counter->loaded >= kCount; });

    state.PauseTiming();
    release_resources(world.counter, ids);
    run_frames(*world.system, [&] {
      return !entities->get_entity("resource", kCount) && world.manager->get_use_count(1) == 0 &&
             world.manager->is_idle();
    });
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ManagerLoads10000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The anchor: the raw data forms the store keeps, parsed one by one.
static void BM_ParseRawData10000(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> blocks;
  for (int32_t id : all_ids()) {
    blocks.emplace_back();
    make_resource(id).write_raw_data(blocks.back(), false);
  }
  for (auto _ : state) {
    for (const std::vector<uint8_t>& block : blocks) {
      Resource r;
      r.get_raw_buffer().append_bytes(block.data(), block.size());
      benchmark::DoNotOptimize(r.parse_raw_data(0, block.size()));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ParseRawData10000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_ManagerLoads10000", "BM_ParseRawData10000", RatioReporter::TIME, 10);
