#pragma once

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/platform/mutex.h"

// Turns the characters written through it into Logger::log calls, one per
// completed line (or per filled buffer). Safe to write from several threads:
// the pending characters are kept under a lock, so the streambuf's own put
// area stays unused and every write goes through xsputn/overflow.
class LogStreamBuf : public std::streambuf {
 public:
  LogStreamBuf(int capacity, int level);
  ~LogStreamBuf() override;
  LogStreamBuf(const LogStreamBuf&) = delete;
  LogStreamBuf& operator=(const LogStreamBuf&) = delete;

  // Moves the pending characters into the line and logs what is due.
  void flush_to_logger();

 protected:
  int overflow(int ch) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  // Lines to log with the source line that reports them.
  using Due = std::vector<std::pair<std::string, int>>;

  // Both run under lock_ and collect the lines to log into `due`, which the
  // caller logs after releasing the lock.
  void put_locked(const char* s, size_t n, Due& due);
  void flush_locked(Due& due);
  void emit(Due& due);

  size_t capacity_;
  std::unique_ptr<char[]> pending_;  // stands for the put area
  size_t pending_length_ = 0;
  std::unique_ptr<char[]> line;
  int64_t length = 0;
  int32_t level;
  Mutex lock_;
};
