#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/pop_up_base.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/utilities/application_loop.h"
#include "core_engine/platform/manual_clock.h"

// The application's frame for a pop-up's nested loop: input, timers, drawing,
// and whatever the test does on that frame. `quit_from` answers quit from
// that frame on (0: never).
class PopUpFrameLoop : public ApplicationLoop {
 public:
  explicit PopUpFrameLoop(std::function<void()> body) : body_(std::move(body)) {}
  bool run_frame() override {
    ++frames;
    if (on_frame) on_frame(frames);
    body_();
    return quit_from != 0 && frames >= quit_from;
  }
  int64_t frames = 0;
  int64_t quit_from = 0;
  std::function<void(int64_t)> on_frame;

 private:
  std::function<void()> body_;
};

// The loop of a pop-up test on a screen: the test's `input`, `frame_ms` on
// the clock, the timers, the drawing. From `frame_limit` frames on the test
// fails and every pop-up on the screen stops iterating, so a loop that runs
// on still ends.
inline std::unique_ptr<PopUpFrameLoop> make_screen_frame_loop(std::function<void()> input,
                                                              ManualClock& clock,
                                                              CentralTimer& timer, Screen& screen,
                                                              int64_t frame_ms,
                                                              int64_t frame_limit) {
  auto frames = std::make_shared<const int64_t*>(nullptr);
  auto loop = std::make_unique<PopUpFrameLoop>([=, &clock, &timer, &screen] {
    input();
    clock.advance_milliseconds(frame_ms);
    timer.update();
    screen.draw_tree();
    if (**frames >= frame_limit) {
      ADD_FAILURE() << "the pop-up loop did not end";
      for (int32_t i = 0; i < screen.get_child_count(); ++i) {
        if (auto* p = dynamic_cast<PopUpBase*>(screen.get_child(i))) p->cancel_iteration();
      }
    }
  });
  *frames = &loop->frames;
  return loop;
}
