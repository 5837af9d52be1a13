#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

#include "core_engine/misc/logging/log_stream_buf.h"

// An output stream over a LogStreamBuf at level INFO; optionally installs
// that buffer in another stream (standard error) until destruction.
class LogStream : public std::ostream {
 public:
  explicit LogStream(int capacity, std::ostream* captured = nullptr);
  ~LogStream() override;
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  LogStreamBuf* get_buffer() { return buffer.get(); }

 private:
  std::streambuf* previous = nullptr;
  std::ostream* captured = nullptr;
  std::unique_ptr<LogStreamBuf> buffer;
};
