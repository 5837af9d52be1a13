#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/misc/logging/logger.h"

// A logger that keeps every call, and every channel change, and prints
// nothing.
class RecordingLogger : public Logger {
 public:
  struct Call {
    std::string message, module;
    int level;
    std::string source;
    int line;
    std::string context;
    // The channel set when the call came.
    std::string channel;
  };

  RecordingLogger() { set_output_to_screen(false); }

  void set_channel(const char* name) override {
    std::lock_guard<std::mutex> hold(calls_mutex);
    channel = name ? name : "";
    channel_calls.push_back(channel);
  }

  int log(const char* message, const char* context, const char* module, int level,
          const char* source, int line) override {
    std::lock_guard<std::mutex> hold(calls_mutex);
    calls.push_back({message ? message : "", module ? module : "", level, source ? source : "",
                     line, context ? context : "", channel});
    return 0;
  }

  std::vector<Call> take() {
    std::lock_guard<std::mutex> hold(calls_mutex);
    return std::exchange(calls, {});
  }

  // The messages logged under `module` at `level`; every call is taken.
  std::vector<std::string> take_messages(const std::string& module, int level) {
    std::vector<std::string> out;
    for (const auto& call : take()) {
      if (call.module == module && call.level == level) out.push_back(call.message);
    }
    return out;
  }

  std::mutex calls_mutex;
  std::vector<Call> calls;
  std::string channel = "default";
  std::vector<std::string> channel_calls;
};
