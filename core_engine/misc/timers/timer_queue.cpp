#include "core_engine/misc/timers/timer_queue.h"

#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/timers/timer_event_base.h"

TimerQueue::TimerQueue(CentralTimer* owner) : owner_(owner) {
  index_.reserve(1024);
}

void TimerQueue::place(TimerEventBase* event, TimerBucket* bucket, uint32_t position) {
  bucket->events[position] = event;
  event->bucket = bucket;
  event->position = position;
}

void TimerQueue::insert(TimerEventBase* event) {
  TimerBucket* bucket;
  auto found = index_.find(event->trigger);
  if (found != index_.end()) {
    bucket = &found->second->second;
  } else {
    auto it = map_.emplace(event->trigger, TimerBucket{event->trigger, {}}).first;
    index_.emplace(event->trigger, it);
    bucket = &it->second;
    bucket->events.reserve(4);
  }
  // Appended behind the walk position, so a bucket being walked picks it up.
  bucket->events.push_back(event);
  event->bucket = bucket;
  event->position = static_cast<uint32_t>(bucket->events.size() - 1);
}

void TimerQueue::remove(TimerEventBase* event) {
  TimerBucket* bucket = event->bucket;
  if (!bucket) return;
  auto& events = bucket->events;
  uint32_t hole = event->position;
  CentralTimer::WalkCursor& walk = owner_->walk_;
  if (walk.bucket == bucket && hole < walk.index) {
    // Keep the looked-at events in front: the last looked-at one fills the
    // hole and its place becomes the hole, filled by the tail below, so no
    // event still to be looked at slips behind the walk.
    uint32_t last_seen = walk.index - 1;
    if (last_seen != hole) place(events[last_seen], bucket, hole);
    hole = last_seen;
    --walk.index;
  }
  uint32_t tail = static_cast<uint32_t>(events.size() - 1);
  if (hole != tail) place(events[tail], bucket, hole);
  events.pop_back();
  event->bucket = nullptr;
  event->position = 0;
  if (!events.empty()) return;

  if (walk.bucket == bucket) walk.bucket = nullptr;
  // The bucket's own key: the event's trigger may have been set by hand.
  auto indexed = index_.find(bucket->key);
  TimerQueue::BucketMap::iterator node = indexed->second;
  index_.erase(indexed);
  if (walk.queue == this && !walk.last_bucket && walk.next == node) {
    ++walk.next;
    walk.last_bucket = walk.next == map_.end();
  }
  map_.erase(node);
}
