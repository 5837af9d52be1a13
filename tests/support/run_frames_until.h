#pragma once

#include <chrono>
#include <functional>

// Calls `frame` until `done` answers true. False when that has not happened
// within `limit` of real time, so that a hang fails the test instead of
// stalling it.
inline bool run_frames_until(const std::function<bool()>& done, const std::function<void()>& frame,
                             std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    frame();
  }
  return true;
}
