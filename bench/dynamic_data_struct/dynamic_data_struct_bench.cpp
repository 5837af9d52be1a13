// Named integer variables of a record against std::unordered_map with the
// same keys: filling a fresh record, overwriting, and reading; and the
// memory a record takes per variable.
//
// Two anchors for setting and getting:
// - std::unordered_map<std::string, int> stores and reads an int. It does
//   less than the record must: a record variable keeps its type, so every
//   set checks the stored type (refusing a change) and every get checks it
//   too, and the value slot holds any of the record's value types.
// - std::unordered_map<std::string, AnchorValue>, with a variant of the
//   record's value types, does that same work: sets replace the value only
//   when it already holds an int (a new key takes it), gets read it only
//   when it holds one. The record's required ratio is measured against it.
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <variant>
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

// The record's value types, in its type-code order (a nested record is a
// shared pointer here, as the record's is a counted handle).
using AnchorValue = std::variant<int32_t, float, std::string, void*, std::vector<uint8_t>,
                                 std::vector<int32_t>, std::vector<std::string>, std::vector<float>,
                                 std::shared_ptr<void>, std::vector<std::shared_ptr<void>>, int16_t,
                                 std::vector<int16_t>, std::vector<bool>, double,
                                 std::vector<double>, bool, std::vector<void*>, std::monostate>;
using AnchorMap = std::unordered_map<std::string, AnchorValue>;

// Typed set: a new key takes the value, an int is replaced, another type
// refuses (as a record variable does).
void anchor_set(AnchorMap& m, const std::string& name, int32_t value) {
  auto it = m.find(name);
  if (it == m.end()) {
    m.emplace(name, value);
  } else if (auto* v = std::get_if<int32_t>(&it->second)) {
    *v = value;
  }
}

int32_t anchor_get(const AnchorMap& m, const std::string& name) {
  auto it = m.find(name);
  if (it == m.end()) return 0;
  const auto* v = std::get_if<int32_t>(&it->second);
  return v ? *v : 0;
}

// Bytes held by live blocks, counted by the replaced operator new and delete
// at the end of this file while `counting` is set. Sizes are the allocator's
// usable sizes of the blocks, so rounding up counts too.
struct Allocations {
  bool counting = false;
  int64_t live_bytes = 0;
  int64_t blocks = 0;
};
Allocations allocations;

// Not inlined: the compiler would otherwise see operator new's blocks reach
// std::free and warn about a mismatch that is the point of the replacement.
[[gnu::noinline]] void* counted_malloc(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p && allocations.counting) {
    allocations.live_bytes += static_cast<int64_t>(malloc_usable_size(p));
    ++allocations.blocks;
  }
  return p;
}

[[gnu::noinline]] void counted_free(void* p) {
  if (p && allocations.counting) {
    allocations.live_bytes -= static_cast<int64_t>(malloc_usable_size(p));
    --allocations.blocks;
  }
  std::free(p);
}

// Runs `build` (which fills a structure of `count` variables and returns
// it) and reports the bytes and blocks it holds per variable.
template <typename Build>
void measure_memory(benchmark::State& state, int count, Build build) {
  int64_t bytes = 0, blocks = 0;
  for (auto _ : state) {
    allocations = Allocations{true, 0, 0};
    auto built = build();
    bytes = allocations.live_bytes;
    blocks = allocations.blocks;
    allocations.counting = false;
    benchmark::DoNotOptimize(built);
    // Freed without counting; the next round starts from zero again.
  }
  state.counters["bytes_per_var"] = static_cast<double>(bytes) / count;
  state.counters["blocks_per_var"] = static_cast<double>(blocks) / count;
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

static void BM_TypedMapFill(benchmark::State& state) {
  const auto names = make_names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    AnchorMap m;
    for (size_t i = 0; i < names.size(); ++i) anchor_set(m, names[i], static_cast<int32_t>(i));
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_TypedMapFill)->Arg(20)->Arg(200);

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

static void BM_TypedMapSetGet(benchmark::State& state) {
  const auto names = make_names(static_cast<int>(state.range(0)));
  AnchorMap m;
  for (const auto& n : names) anchor_set(m, n, 0);
  int32_t v = 0;
  for (auto _ : state) {
    for (const auto& n : names) anchor_set(m, n, ++v);
    int64_t sum = 0;
    for (const auto& n : names) sum += anchor_get(m, n);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * names.size() * 2);
}
BENCHMARK(BM_TypedMapSetGet)->Arg(20)->Arg(200);

// Memory per variable of a freshly filled record. The names were interned
// by an earlier record (interning happens once per name and thread, and
// the pool keeps them for the process), so only the record's own table and
// values count.
static void BM_RecordMemory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto names = make_names(count);
  auto fill = [&names] {
    DynamicDataStruct d;
    for (size_t i = 0; i < names.size(); ++i) d.set_int_var(names[i], static_cast<int32_t>(i));
    return d;
  };
  fill();
  measure_memory(state, count, fill);
}
BENCHMARK(BM_RecordMemory)->Arg(20)->Arg(200)->Iterations(20);

// The same content in a map from owned names to the variant of the record's
// value types.
static void BM_TypedMapMemory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto names = make_names(count);
  measure_memory(state, count, [&names] {
    AnchorMap m;
    for (size_t i = 0; i < names.size(); ++i) anchor_set(m, names[i], static_cast<int32_t>(i));
    return m;
  });
}
BENCHMARK(BM_TypedMapMemory)->Arg(20)->Arg(200)->Iterations(20);

ORV_BENCH_RATIO("BM_RecordFill", "BM_UnorderedMapFill", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_RecordFill", "BM_TypedMapFill", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_RecordSetGet", "BM_UnorderedMapSetGet", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_RecordSetGet", "BM_TypedMapSetGet", RatioReporter::TIME, 1.5);
ORV_BENCH_RATIO("BM_RecordMemory", "BM_TypedMapMemory", RatioReporter::COUNTER, 0, "bytes_per_var");

// The replaced allocator behind the memory figures: every form of the plain
// operator new and delete of this program (the aligned forms stay the
// library's, which nothing here uses).
void* operator new(std::size_t size) {
  if (void* p = counted_malloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted_malloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted_malloc(size);
}
void operator delete(void* p) noexcept {
  counted_free(p);
}
void operator delete[](void* p) noexcept {
  counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  counted_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  counted_free(p);
}
