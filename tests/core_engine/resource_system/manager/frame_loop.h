#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core_engine/misc/utilities/application_loop.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"
#include "tests/support/run_frames_until.h"

namespace resource_test {

// The test's application loop; the first one alive is the holder that
// get_main_loop_holder returns. A frame counts itself, moves the world's
// manual clock, runs the central timer and the entity system, and gives the
// manager's thread a moment. From frame `quit_at` on it answers that the
// application quits.
class FrameLoop : public ApplicationLoop {
 public:
  FrameLoop(World& world, int64_t step_ms) : world_(world), step_ms_(step_ms) {}

  bool run_frame() override {
    const int64_t frame = ++frames;
    world_.frame(step_ms_);
    if (on_frame) on_frame(frame);
    const int64_t quit = quit_at.load();
    return quit >= 0 && frame >= quit;
  }

  // Frames until `done`; false when it has not happened within a generous
  // real-time deadline.
  bool run_until(const std::function<bool()>& done) {
    return run_frames_until(done, [this] { run_frame(); });
  }
  void run(int count) {
    for (int i = 0; i < count; ++i) run_frame();
  }

  std::atomic<int64_t> frames{0};
  // -1: never quits.
  std::atomic<int64_t> quit_at{-1};
  // Runs at the end of each frame with its number; main thread only.
  std::function<void(int64_t)> on_frame;

 private:
  World& world_;
  int64_t step_ms_;
};

}  // namespace resource_test
