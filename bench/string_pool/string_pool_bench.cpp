/*
 * Times a StringPool against std::unordered_set, and hash_string against std::hash, over one
 * shared list of 2,000 names built on first use. The pool and the set are filled before their
 * timed loops, so what is measured is looking up strings already present, not inserting them. Each
 * iteration walks the whole list and counts its size as items, which makes the rates per name. The
 * ratios at the end pair each function with its standard library counterpart.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/misc/basic_types/string_pool.h"

namespace {
// The number at the end makes every name distinct although the five stems repeat: entry 7 is
// vg_width_7.
std::vector<std::string> make_names() {
  std::vector<std::string> names;
  const char* stems[] = {"player", "resource_manager", "vg_width", "game_connection", "fx_timer"};
  for (int i = 0; i < 2000; ++i)
    names.push_back(std::string(stems[i % 5]) + "_" + std::to_string(i));
  return names;
}
const std::vector<std::string>& names() {
  static const std::vector<std::string> n = make_names();
  return n;
}
}  // namespace

static void BM_StringPoolIntern(benchmark::State& state) {
  StringPool pool;
  for (const auto& n : names()) pool.intern(n.c_str());
  for (auto _ : state) {
    for (const auto& n : names()) benchmark::DoNotOptimize(pool.intern(n.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * names().size());
}
BENCHMARK(BM_StringPoolIntern);

static void BM_UnorderedSetFind(benchmark::State& state) {
  std::unordered_set<std::string> set(names().begin(), names().end());
  for (auto _ : state) {
    for (const auto& n : names()) benchmark::DoNotOptimize(set.find(n));
  }
  state.SetItemsProcessed(state.iterations() * names().size());
}
BENCHMARK(BM_UnorderedSetFind);

static void BM_HashString(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& n : names()) benchmark::DoNotOptimize(hash_string(n.data(), n.size()));
  }
  state.SetItemsProcessed(state.iterations() * names().size());
}
BENCHMARK(BM_HashString);

static void BM_StdHash(benchmark::State& state) {
  std::hash<std::string> h;
  for (auto _ : state) {
    for (const auto& n : names()) benchmark::DoNotOptimize(h(n));
  }
  state.SetItemsProcessed(state.iterations() * names().size());
}
BENCHMARK(BM_StdHash);

ORV_BENCH_RATIO("BM_StringPoolIntern", "BM_UnorderedSetFind", RatioReporter::TIME, 1.0);
ORV_BENCH_RATIO("BM_HashString", "BM_StdHash", RatioReporter::TIME, 0);
