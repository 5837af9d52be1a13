#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

class CentralTimer;
class TimerEventBase;

// The events due at one key, in insertion order changed by removals (the
// tail fills a hole). Exists only while it holds an event.
struct TimerBucket {
  uint64_t key = 0;
  std::vector<TimerEventBase*> events;
};

// One ordered queue of a timer: key (milliseconds or frames) → bucket, with a
// hash index so that scheduling at an existing key skips the tree search.
// Insertions and removals keep the owning timer's walk cursor valid.
class TimerQueue {
 public:
  using BucketMap = std::map<uint64_t, TimerBucket>;

  explicit TimerQueue(CentralTimer* owner);
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  void insert(TimerEventBase* event);
  void remove(TimerEventBase* event);

  BucketMap& buckets() { return map_; }
  const BucketMap& buckets() const { return map_; }
  bool empty() const { return map_.empty(); }

 private:
  void place(TimerEventBase* event, TimerBucket* bucket, uint32_t position);

  CentralTimer* owner_;
  BucketMap map_;
  std::unordered_map<uint64_t, BucketMap::iterator> index_;
};
