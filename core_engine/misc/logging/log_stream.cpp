/*
 * Joins an ostream to a LogStreamBuf that logs at INFO, and lends that buffer to a second stream
 * until destruction.
 */
#include "core_engine/misc/logging/log_stream.h"

#include "core_engine/misc/logging/logger.h"

LogStream::LogStream(int capacity, std::ostream* stream)
    : std::ostream(nullptr),
      captured(stream),
      buffer(std::make_unique<LogStreamBuf>(capacity, Logger::INFO)) {
  rdbuf(buffer.get());
  if (captured) {
    previous = captured->rdbuf();
    captured->rdbuf(buffer.get());
  }
}

LogStream::~LogStream() {
  // The captured stream gets its own buffer back before ours is freed, so it must still exist
  // here.
  if (captured) captured->rdbuf(previous);
  rdbuf(nullptr);
  buffer.reset();
}
