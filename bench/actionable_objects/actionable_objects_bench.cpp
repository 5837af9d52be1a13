// One constant-action pass over a thousand objects with five running
// actions each (every entry due, so each makes its message and record
// copy and goes through the sending operation), against the same number
// of plain Entity::new_msg + DynamicDataStruct::copy_from calls.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "game_engine/core/action_handler/action_handler.h"
#include "game_engine/core/action_handler/action_instance.h"
#include "game_engine/objects/actionable/actionable_object.h"
#include "game_engine/objects/definitions/object_definitions.h"

namespace {

constexpr int kObjects = 1000;
constexpr int kActions = 5;

class BenchObject : public ActionableObject {
 public:
  int32_t get_object_type() const override { return DYNAMIC_OBJECT_CLIENT; }
};

struct World {
  World() {
    for (int action = 0; action < kActions; ++action) {
      names.push_back("action_" + std::to_string(action));
      handler.add_action(names.back().c_str(), "<no_dofile>", 1, -1, -1, 0);
      // Fast: every pass walks them.
      handler.set_fast_action(names.back().c_str());
    }
    for (int i = 0; i < kObjects; ++i) {
      auto object = std::make_unique<BenchObject>();
      object->set_doid(i);
      object->set_action_handler(&handler);
      for (const std::string& name : names) {
        Message* start = object->new_msg();
        start->set_int_var("power", i);
        start->set_str_var("target", "somebody");
        object->do_constant_action(name.c_str(), start);
      }
      objects.push_back(std::move(object));
    }
  }

  ManualClock clock;
  CentralTimer timer;
  ActionHandler handler;
  std::vector<std::string> names;
  std::vector<std::unique_ptr<BenchObject>> objects;
};

void BM_ConstantActionPass(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    for (auto& object : world.objects) object->process_actions();
  }
}
BENCHMARK(BM_ConstantActionPass);

// The anchor: the messages alone, made and freed the same way.
void BM_NewMessageAndCopy(benchmark::State& state) {
  World world;
  std::vector<std::pair<BenchObject*, const DynamicDataStruct*>> records;
  for (auto& object : world.objects) {
    for (const std::string& name : world.names) {
      records.emplace_back(object.get(), &object->get_action_instance(name.c_str())->data);
    }
  }
  for (auto _ : state) {
    for (const auto& [object, data] : records) {
      Message* msg = object->new_msg();
      msg->copy_from(data);
      benchmark::DoNotOptimize(msg);
      object->delete_msg(msg);
    }
  }
}
BENCHMARK(BM_NewMessageAndCopy);

}  // namespace

ORV_BENCH_RATIO("BM_ConstantActionPass", "BM_NewMessageAndCopy", RatioReporter::TIME, 3.0);
