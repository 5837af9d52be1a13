#include "core_engine/misc/logging/log_stream_buf.h"

#include <algorithm>
#include <cstring>

#include "core_engine/misc/logging/logger.h"

namespace {
const char kSource[] = "core_engine/misc/logger";
}

LogStreamBuf::LogStreamBuf(int capacity, int level)
    : capacity_(capacity > 0 ? static_cast<size_t>(capacity) : 0), level(level) {
  if (capacity_ > 0) {
    pending_ = std::make_unique<char[]>(capacity_);
    line = std::make_unique<char[]>(capacity_ + 1);
    line[0] = '\0';
  }
  setp(nullptr, nullptr);
}

LogStreamBuf::~LogStreamBuf() {
  Due due;
  {
    MutexLock hold(lock_);
    flush_locked(due);
    // The unfinished last line would be lost with the buffer: it goes out too.
    if (length > 0) {
      due.emplace_back(std::string(line.get(), static_cast<size_t>(length)), 72);
      length = 0;
    }
  }
  emit(due);
}

void LogStreamBuf::flush_to_logger() {
  Due due;
  {
    MutexLock hold(lock_);
    flush_locked(due);
  }
  emit(due);
}

int LogStreamBuf::overflow(int ch) {
  Due due;
  {
    MutexLock hold(lock_);
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
      flush_locked(due);
    } else {
      char c = traits_type::to_char_type(ch);
      put_locked(&c, 1, due);
    }
  }
  emit(due);
  return 0;
}

int LogStreamBuf::sync() {
  flush_to_logger();
  return 0;
}

std::streamsize LogStreamBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  Due due;
  {
    MutexLock hold(lock_);
    put_locked(s, static_cast<size_t>(n), due);
  }
  emit(due);
  return n;
}

void LogStreamBuf::put_locked(const char* s, size_t n, Due& due) {
  if (capacity_ == 0) return;  // no buffers: characters are dropped
  while (n > 0) {
    // A full buffer is handed over before the next character goes in, as a
    // put area would overflow.
    if (pending_length_ == capacity_) flush_locked(due);
    size_t take = std::min(n, capacity_ - pending_length_);
    std::memcpy(pending_.get() + pending_length_, s, take);
    pending_length_ += take;
    s += take;
    n -= take;
  }
}

void LogStreamBuf::flush_locked(Due& due) {
  size_t k = pending_length_;
  if (k == 0) return;
  size_t len = static_cast<size_t>(length);
  if (len + k > capacity_) {
    due.emplace_back(std::string(line.get(), len), 60);
    len = 0;
  }
  std::memcpy(line.get() + len, pending_.get(), k);
  len += k;
  line[len] = '\0';
  // The pending count is added once more on purpose: a line that could not
  // take another buffer of the same size goes out now.
  if (line[len - 1] == '\n' || len + k > capacity_) {
    due.emplace_back(std::string(line.get(), len), 72);
    len = 0;
    line[0] = '\0';
  }
  length = static_cast<int64_t>(len);
  pending_length_ = 0;
}

void LogStreamBuf::emit(Due& due) {
  for (const auto& [text, source_line] : due) {
    if (Logger* logger = Logger::instance) {
      logger->log(text.c_str(), "", "", level, kSource, source_line);
    }
  }
}
