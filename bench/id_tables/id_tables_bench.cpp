// StringHashMap::find against std::unordered_map<std::string, ...>::find, and
// ConstantIDList::get against a plain vector index, over the same keys.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/basic_types/string_hash_map.h"
#include "core_engine/misc/utilities/constant_id_list.h"

namespace {

// The number of keys and of objects. Each timed iteration visits all of them once, which is why
// the item count multiplies by it.
constexpr int kCount = 2000;

const std::vector<std::string>& names() {
  // Built on first use and then shared, so both map benchmarks look up the very same strings.
  static const std::vector<std::string> n = [] {
    std::vector<std::string> out;
    const char* stems[] = {"Bip01 Spine", "shaders/bloom", "diffuse_map", "Bip01 L Hand", "fx"};
    // The appended number makes the keys unique while the stems vary their length and first
    // letters: i = 7 gives "diffuse_map7".
    for (int i = 0; i < kCount; ++i) out.push_back(std::string(stems[i % 5]) + std::to_string(i));
    return out;
  }();
  return n;
}

// Derives from IManagedObject so that CountedPtr can manage it; the value only gives it some
// content.
struct Object : IManagedObject {
  int value = 0;
};

void BM_StringHashMapFind(benchmark::State& state) {
  StringHashMap<int> map;
  // The first call to names() happens here, outside the timed loop, and insert returns an entry
  // whose value can be set directly.
  for (int i = 0; i < kCount; ++i) map.insert(names()[i]).value = i;
  for (auto _ : state) {
    // The keys are those inserted above, so this measures successful lookups only; a miss is not
    // covered.
    for (const auto& n : names()) benchmark::DoNotOptimize(map.find(n));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StringHashMapFind);

void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < kCount; ++i) map[names()[i]] = i;
  for (auto _ : state) {
    for (const auto& n : names()) benchmark::DoNotOptimize(map.find(n));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_UnorderedMapFind);

void BM_ConstantIDListGet(benchmark::State& state) {
  ConstantIDList<Object> list;
  std::vector<uint32_t> ids;
  for (int i = 0; i < kCount; ++i) {
    // The list chooses the ids, so they are collected as returned and not assumed to run from 0.
    ids.push_back(list.add(CountedPtr<Object>::adopt(new Object)));  // NOLINT: adopted
  }
  for (auto _ : state) {
    for (uint32_t id : ids) benchmark::DoNotOptimize(list.get(id));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ConstantIDListGet);

// The anchor: a vector of counted references read by index, also handing
// out a new reference.
void BM_VectorIndex(benchmark::State& state) {
  std::vector<CountedPtr<Object>> objects;
  std::vector<uint32_t> ids;
  for (int i = 0; i < kCount; ++i) {
    objects.push_back(CountedPtr<Object>::adopt(new Object));  // NOLINT: adopted
    ids.push_back(static_cast<uint32_t>(i));
  }
  for (auto _ : state) {
    // The copy is deliberate: the temporary raises the count and drops it again at the end of the
    // statement, so the anchor pays for reference counting as well as for the index.
    for (uint32_t id : ids) benchmark::DoNotOptimize(CountedPtr<Object>(objects[id]));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_VectorIndex);

}  // namespace

// The strings repeat the benchmark function names, so renaming a function means changing its
// string here too.
ORV_BENCH_RATIO("BM_StringHashMapFind", "BM_UnorderedMapFind", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ConstantIDListGet", "BM_VectorIndex", RatioReporter::TIME, 0);
