#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/misc/logging/logger.h"

// A logger that keeps every call and prints nothing.
class RecordingLogger : public Logger {
 public:
  struct Call {
    std::string message, module;
    int level;
    std::string source;
    int line;
  };

  RecordingLogger() { set_output_to_screen(false); }

  int log(const char* message, const char* context, const char* module, int level,
          const char* source, int line) override {
    std::lock_guard<std::mutex> hold(calls_mutex);
    calls.push_back(
        {message ? message : "", module ? module : "", level, source ? source : "", line});
    return 0;
  }

  std::vector<Call> take() {
    std::lock_guard<std::mutex> hold(calls_mutex);
    return std::exchange(calls, {});
  }

  std::mutex calls_mutex;
  std::vector<Call> calls;
};
