// One manager tick over 5,000 effects with 500 kills and 500 adds, against
// the same walk, erase and insert on a std::unordered_map with a release
// vector.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "game_engine/fx_system/common/fx_manager.h"
#include "game_engine/fx_system/interfaces/effect_base.h"

namespace {

// Keeps a constant population of effects while replacing a tenth of it each round, once through
// FXManager and once through a plain map. In both, ids serves as a ring: the oldest effect's slot
// is emptied and refilled with its replacement's id. After the turnover comes one walk over all
// effects, made by tick in the first case and written out in the second.
constexpr int32_t kEffects = 5000;
constexpr int32_t kTurnover = 500;

// process and draw do no work of their own, so the time goes to the bookkeeping around the
// effects.
class TrivialEffect : public Effect::EffectBase {
 public:
  TrivialEffect() : EffectBase(nullptr, -1) {}
  bool process(float) override { return true; }
  void draw(float, CustomRenderList&, const Matrix4D*, const Matrix4D&) override {}
};

Effect::CSPEffect make_effect() {
  return Effect::CSPEffect::adopt(new TrivialEffect());
}

void BM_ManagerTick(benchmark::State& state) {
  ManualClock clock;
  CentralTimer timer;
  Effect::FXManager manager;
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < kEffects; ++i) ids.push_back(manager.add_effect(make_effect()));
  size_t oldest = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kTurnover; ++i) {
      manager.kill_effect(ids[oldest]);
      ids[oldest] = manager.add_effect(make_effect());
      // With 5000 slots and 500 replacements a round, the index is back at 0 after ten rounds.
      oldest = (oldest + 1) % ids.size();
    }
    // The clock moves first and the timer is updated from it, so the tick runs after 33 ms of
    // simulated time.
    clock.advance_milliseconds(33);
    timer.update();
    manager.tick();
  }
}
BENCHMARK(BM_ManagerTick);

// The anchor: a standard map with the same walk (next taken first), erase
// and insert, and removed effects released at the next tick.
void BM_UnorderedMapTick(benchmark::State& state) {
  ManualClock clock;
  CentralTimer timer;
  Effect::FXManager manager;  // publishes the tick counter effects read
  std::unordered_map<int32_t, CountedPtr<Effect::IEffect>> effects;
  std::vector<CountedPtr<Effect::IEffect>> released;
  std::vector<int32_t> ids;
  int32_t next_id = 0;
  for (int32_t i = 0; i < kEffects; ++i) {
    effects.emplace(next_id, make_effect());
    ids.push_back(next_id++);
  }
  size_t oldest = 0;
  for (auto _ : state) {
    // Drops the references parked during the previous round, which delays the release of removed
    // effects by one round.
    released.clear();
    for (int32_t i = 0; i < kTurnover; ++i) {
      auto found = effects.find(ids[oldest]);
      found->second->stop_emitting_and_die();
      // Moved out before the erase; otherwise erasing the entry would drop the map's reference at
      // once.
      released.push_back(std::move(found->second));
      effects.erase(found);
      effects.emplace(next_id, make_effect());
      ids[oldest] = next_id++;
      oldest = (oldest + 1) % ids.size();
    }
    for (auto it = effects.begin(); it != effects.end();) {
      // Erasing invalidates only the erased element's iterator, so a successor taken beforehand
      // stays usable.
      auto next = std::next(it);
      if (it->second) {
        it->second->update(33.0f);
        if (it->second->is_finished()) {
          released.push_back(std::move(it->second));
          effects.erase(it);
        }
      }
      it = next;
    }
  }
}
BENCHMARK(BM_UnorderedMapTick);

}  // namespace

ORV_BENCH_RATIO("BM_ManagerTick", "BM_UnorderedMapTick", RatioReporter::TIME, 0);
