#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/platform/manual_clock.h"

namespace {

// The central timer reads "dbg_central_timer" through the registry's reader
// at every once-a-second tick of frame time, so a value set before the
// first update takes effect at the first tick, and a change at the next one.
TEST(CentralTimerTraceSetting, IsReadAtEveryOnceASecondTick) {
  ManualClock clock;
  GlobalVars vars;
  vars.set_int_var("dbg_central_timer", 1);
  CentralTimer timer("");
  // Fires every frame; its handler takes 1234 microseconds of clock time,
  // which the trace prints.
  FrameTimerEvent event(nullptr, 1u, 1u);
  event.event.connect([&] { clock.advance_microseconds(1234); });
  event.start();

  struct Step {
    const char* what;
    int64_t advance_ms;
    int set;  // -1: leave the setting
    const char* printed;
  };
  const Step steps[] = {
      {"the first frame, before any tick", 16, -1, ""},
      {"still under a second", 900, -1, ""},
      {"the first tick turns the trace on", 100, -1, "unnamed_timer: 1234\n"},
      {"on between ticks", 16, -1, "unnamed_timer: 1234\n"},
      {"0 waits for the next tick", 16, 0, "unnamed_timer: 1234\n"},
      {"the next tick turns it off", 1000, -1, ""},
      {"off between ticks", 16, -1, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.set >= 0) vars.set_int_var("dbg_central_timer", step.set);
    clock.advance_milliseconds(step.advance_ms);
    testing::internal::CaptureStdout();
    timer.update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), step.printed);
  }
}

}  // namespace
