#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/platform/manual_clock.h"

namespace {
constexpr int kEvents = 10000;
constexpr int kPeriod = 1000;  // ms; with 1 ms per update, 10 events are due each time
}  // namespace

// One update of a timer holding 10 000 repeating events, 10 of them due.
static void BM_CentralTimerUpdate(benchmark::State& state) {
  ManualClock clock;
  CentralTimer timer("");
  std::vector<std::unique_ptr<TimerEvent>> events;
  events.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    events.push_back(std::make_unique<TimerEvent>(nullptr, 1u + i % kPeriod, kPeriod));
    events.back()->start();
  }
  for (auto _ : state) {
    clock.advance_milliseconds(1);
    benchmark::DoNotOptimize(timer.update());
  }
  state.SetItemsProcessed(state.iterations() * (kEvents / kPeriod));
}
BENCHMARK(BM_CentralTimerUpdate);

// The same keys in a std::multimap: the 10 due entries are erased and
// re-inserted one period later.
static void BM_MultimapEraseInsert(benchmark::State& state) {
  std::multimap<uint64_t, int> queue;
  for (int i = 0; i < kEvents; ++i) queue.emplace(1 + i % kPeriod, i);
  uint64_t now = 0;
  int due[kEvents / kPeriod];
  for (auto _ : state) {
    ++now;
    int n = 0;
    auto it = queue.begin();
    while (it != queue.end() && it->first <= now) {
      due[n++] = it->second;
      it = queue.erase(it);
    }
    for (int i = 0; i < n; ++i) queue.emplace(now + kPeriod, due[i]);
    benchmark::DoNotOptimize(queue.size());
  }
  state.SetItemsProcessed(state.iterations() * (kEvents / kPeriod));
}
BENCHMARK(BM_MultimapEraseInsert);

ORV_BENCH_RATIO("BM_CentralTimerUpdate", "BM_MultimapEraseInsert", RatioReporter::TIME, 0);
