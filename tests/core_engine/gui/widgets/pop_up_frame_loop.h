#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "core_engine/misc/utilities/application_loop.h"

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
