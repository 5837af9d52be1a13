// Adding and sorting a render list of 10,000 and 100,000 instances (half the
// keys repeated; shuffled, then already sorted) against std::sort of the
// same 64-bit keys alone (a floor), and against the same work: the same
// instances keyed and put in a std::vector, sorted by key with std::sort.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"

namespace {

struct Fixture {
  std::vector<CountedPtr<InstanceRenderState>> states;
  std::vector<CountedPtr<CustomRenderInstance>> instances;
  std::vector<uint64_t> keys;
};

// Instances with priorities 0 .. n/2 - 1 for the first half and one repeated
// priority for the second; `sorted` puts them in draw order.
Fixture make(size_t n, bool sorted) {
  Fixture f;
  std::vector<uint32_t> priorities(n);
  for (size_t i = 0; i < n; ++i) priorities[i] = i < n / 2 ? static_cast<uint32_t>(i) : 7;
  if (sorted) {
    std::sort(priorities.begin(), priorities.end());
  } else {
    std::shuffle(priorities.begin(), priorities.end(), std::mt19937(42));
  }
  for (uint32_t p : priorities) {
    auto state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
    state->priority = p;
    auto instance = CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0));
    instance->state = state;
    f.states.push_back(state);
    f.instances.push_back(instance);
    f.keys.push_back(CustomRenderList::make_key(*instance));
  }
  return f;
}

void BM_AddAndSort(benchmark::State& state) {
  const Fixture f = make(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  CustomRenderList list;
  for (auto _ : state) {
    list.clear();
    for (const auto& instance : f.instances) list.add_instance(instance.get());
    list.sort();
    benchmark::DoNotOptimize(list.instances.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddAndSort)->Args({10000, 0})->Args({100000, 0})->Args({10000, 1})->Args({100000, 1});

// Anchor: std::sort of the keys alone.
void BM_SortKeys(benchmark::State& state) {
  const Fixture f = make(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  std::vector<uint64_t> keys;
  for (auto _ : state) {
    keys = f.keys;
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortKeys)->Args({10000, 0})->Args({100000, 0})->Args({10000, 1})->Args({100000, 1});

// Anchor: the same instances keyed into a vector and sorted by key.
void BM_VectorSortByKey(benchmark::State& state) {
  const Fixture f = make(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  std::vector<CustomRenderInstance*> list;
  for (auto _ : state) {
    list.clear();
    for (const auto& instance : f.instances) {
      instance->key = CustomRenderList::make_key(*instance);
      list.push_back(instance.get());
    }
    std::sort(list.begin(), list.end(),
              [](const CustomRenderInstance* a, const CustomRenderInstance* b) {
                return a->key < b->key;
              });
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VectorSortByKey)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1});

}  // namespace

ORV_BENCH_RATIO("BM_AddAndSort", "BM_SortKeys", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_AddAndSort", "BM_VectorSortByKey", RatioReporter::TIME, 1.5);
