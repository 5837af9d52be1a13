// Named integer variables of a record against std::unordered_map with the
// same keys: filling a fresh record, overwriting, and reading.
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

namespace {
std::vector<std::string> make_names(int count) {
  const char* stems[] = {"hp", "position_x", "target_entity", "anim_state", "last_update_time"};
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(std::string(stems[i % 5]) + std::to_string(i));
  return names;
}
}  // namespace

static void BM_RecordFill(benchmark::State& state) {
  const auto names = make_names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    DynamicDataStruct d;
    for (size_t i = 0; i < names.size(); ++i) d.set_int_var(names[i], static_cast<int32_t>(i));
    benchmark::DoNotOptimize(d.get_var_count());
  }
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_RecordFill)->Arg(20)->Arg(200);

static void BM_UnorderedMapFill(benchmark::State& state) {
  const auto names = make_names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, int> m;
    for (size_t i = 0; i < names.size(); ++i) m[names[i]] = static_cast<int>(i);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_UnorderedMapFill)->Arg(20)->Arg(200);

static void BM_RecordSetGet(benchmark::State& state) {
  const auto names = make_names(static_cast<int>(state.range(0)));
  DynamicDataStruct d;
  for (const auto& n : names) d.set_int_var(n, 0);
  int32_t v = 0;
  for (auto _ : state) {
    for (const auto& n : names) d.set_int_var(n, ++v);
    int64_t sum = 0;
    for (const auto& n : names) sum += d.get_int_var(n);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * names.size() * 2);
}
BENCHMARK(BM_RecordSetGet)->Arg(20)->Arg(200);

static void BM_UnorderedMapSetGet(benchmark::State& state) {
  const auto names = make_names(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, int> m;
  for (const auto& n : names) m[n] = 0;
  int v = 0;
  for (auto _ : state) {
    for (const auto& n : names) m[n] = ++v;
    int64_t sum = 0;
    for (const auto& n : names) sum += m.find(n)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * names.size() * 2);
}
BENCHMARK(BM_UnorderedMapSetGet)->Arg(20)->Arg(200);

ORV_BENCH_RATIO("BM_RecordFill", "BM_UnorderedMapFill", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_RecordSetGet", "BM_UnorderedMapSetGet", RatioReporter::TIME, 1.5);
