#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"

// Keeps every log call instead of printing it.
class CaptureLogger : public Logger {
 public:
  struct Line {
    std::string message;
    std::string module;
    int level;
  };

  int log(const char* message, const char* context, const char* module, int level,
          const char* source, int line) override {
    lines.push_back({message ? message : "", module ? module : "", level});
    return 0;
  }

  int count(const std::string& message) const {
    int n = 0;
    for (const Line& l : lines) n += l.message == message;
    return n;
  }

  std::vector<Line> lines;
};

// A default timer on a manual clock, with a capturing logger.
class TimerTest {
 protected:
  // Moves the clock by `ms` and runs one update.
  bool step(int64_t ms) {
    clock.advance_milliseconds(ms);
    return timer.update();
  }

  ManualClock clock;
  CaptureLogger logger;
  CentralTimer timer{""};
};
