// 10,000 SDL events pushed, pumped into the window layer's queue, converted
// by the platform importer and dispatched to an empty Screen, against a
// plain SDL_PollEvent loop over the same pushed events.

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"

namespace {

// Sets the length of the event list and the item count reported by both benchmarks, so their rates
// are per pushed event.
constexpr int kEvents = 10000;

// Pointer motion over the window with a button press and release now and
// then.
std::vector<SDL_Event> make_events() {
  std::vector<SDL_Event> out;
  for (int i = 0; i < kEvents; ++i) {
    // Zeroes the whole union, so the fields not set below hold zero and not stack garbage.
    SDL_Event e{};
    // One event in ten is a button event, and i / 10 makes them alternate: i = 9 presses, i = 19
    // releases. The last one, i = 9999, is a release, so a full pass ends with the button up.
    if (i % 10 == 9) {
      e.type = (i / 10) % 2 == 0 ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = e.type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.x = i % 640;
      e.button.y = i % 480;
    } else {
      e.type = SDL_MOUSEMOTION;
      e.motion.x = i % 640;
      e.motion.y = i % 480;
      e.motion.xrel = 1;
      e.motion.yrel = 1;
    }
    out.push_back(e);
  }
  return out;
}

void push_all(std::vector<SDL_Event>& events) {
  // SDL copies the event into its queue, so the same vector can be pushed again in the next
  // iteration. The reference is not const because SDL_PushEvent takes a mutable pointer and stamps
  // the time on the event.
  for (SDL_Event& e : events) SDL_PushEvent(&e);
}

bool start() {
  // The last argument 0 keeps a driver that the environment already names. The variable has to be
  // set before video starts, or it would come too late to choose the driver.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  return start_video();
}

}  // namespace

static void BM_PumpConvertDispatch(benchmark::State& state) {
  if (!start()) {
    state.SkipWithError("no video driver");
    return;
  }
  std::vector<SDL_Event> events = make_events();
  PlatformEventImport dispatcher;
  Screen screen;
  screen.set_draw_area(new Drawable_GUIMesh());
  screen.set_size(640, 480);
  dispatcher.set_toplevel_widget(&screen);
  dispatcher.start_processing();
  for (auto _ : state) {
    // Filling the SDL queue is kept out of the measurement, so the time covers only the pump and
    // the dispatch.
    state.PauseTiming();
    push_all(events);
    state.ResumeTiming();
    // The pump has to come first: it fills the window layer's queue, from which process_events
    // then takes its input.
    pump_events();
    dispatcher.process_events();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_PumpConvertDispatch);

static void BM_SdlPollLoop(benchmark::State& state) {
  if (!start()) {
    state.SkipWithError("no video driver");
    return;
  }
  std::vector<SDL_Event> events = make_events();
  for (auto _ : state) {
    state.PauseTiming();
    push_all(events);
    state.ResumeTiming();
    SDL_Event e;
    // The loop runs until SDL_PollEvent returns 0, which leaves the queue empty for the next push.
    // SDL may add events of its own, so the count need not equal kEvents.
    int count = 0;
    while (SDL_PollEvent(&e)) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_SdlPollLoop);

ORV_BENCH_RATIO("BM_PumpConvertDispatch", "BM_SdlPollLoop", RatioReporter::TIME, 0);
