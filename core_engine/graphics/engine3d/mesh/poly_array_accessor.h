#pragma once

#include <cstdint>
#include <utility>

#include "core_engine/misc/basic_types/counted_ptr.h"

class PolyArray;

// A counted hold on one stream of a polyarray, also the form of every slot
// of a data block (whose slots have no polyarray). The stream stays alive
// while the accessor does, even when the block drops it. The lock hook runs
// when the accessor takes a stream and the unlock hook before it lets one
// go; both are empty, a place for buffers that need mapping.
template <typename S>
class PolyArrayAccessor {
 public:
  PolyArrayAccessor() = default;
  PolyArrayAccessor(PolyArray* from, uint32_t stream_flag, S* s)
      : source(from), flag(stream_flag), stream(s) {
    lock();
  }
  PolyArrayAccessor(PolyArray* from, uint32_t stream_flag, CountedPtr<S> s)
      : source(from), flag(stream_flag), stream(std::move(s)) {
    lock();
  }
  PolyArrayAccessor(const PolyArrayAccessor& o) : source(o.source), flag(o.flag), stream(o.stream) {
    lock();
  }
  PolyArrayAccessor(PolyArrayAccessor&& o) noexcept
      : source(o.source), flag(o.flag), stream(std::move(o.stream)) {}
  PolyArrayAccessor& operator=(const PolyArrayAccessor& o) {
    if (this != &o) {
      source = o.source;
      flag = o.flag;
      set_stream(o.stream);
    }
    return *this;
  }
  PolyArrayAccessor& operator=(PolyArrayAccessor&& o) noexcept {
    if (this != &o) {
      unlock();
      source = o.source;
      flag = o.flag;
      stream = std::move(o.stream);
    }
    return *this;
  }
  ~PolyArrayAccessor() { unlock(); }

  void set_stream(CountedPtr<S> s) {
    unlock();
    stream = std::move(s);
    lock();
  }

  void lock() {}
  void unlock() {}

  PolyArray* get_source() const { return source; }
  uint32_t get_flag() const { return flag; }
  S* get() const { return stream.get(); }
  const CountedPtr<S>& get_counted() const { return stream; }
  S* operator->() const { return stream.get(); }
  S& operator*() const { return *stream; }
  explicit operator bool() const { return static_cast<bool>(stream); }

 private:
  PolyArray* source = nullptr;
  uint32_t flag = 0;
  CountedPtr<S> stream;
};
