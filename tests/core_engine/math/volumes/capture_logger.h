/*
 * Lets tests read back logged messages in call order; the second argument of log is dropped.
 */
#pragma once

#include <string>
#include <vector>

#include "core_engine/misc/logging/logger.h"

struct LogEntry {
  std::string message, module, source;
  int level, line;
};

// Records every log call instead of printing it.
class CaptureLogger : public Logger {
 public:
  std::vector<LogEntry> entries;
  int log(const char* message, const char*, const char* module, int level, const char* source,
          int line) override {
    // Values follow the member order of LogEntry, not the parameter order.
    entries.push_back({message, module, source, level, line});
    return 0;
  }
};
