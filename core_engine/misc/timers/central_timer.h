#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "core_engine/misc/timers/timer_queue.h"
#include "core_engine/platform/mutex.h"

class ProgressEvent;
class TimerEventBase;
class TimerEvent;

// The frame clock and scheduler. `update`, once per frame on the main
// thread, advances current_time by the time that passed and fires every due
// event: time events first, then frame events. Events may be added, removed
// or destroyed from inside any handler while the queues are walked.
class CentralTimer {
 public:
  // An empty name makes the default timer (when there is none yet); other
  // names are registered for get_instance.
  explicit CentralTimer(const char* name = "");
  ~CentralTimer();
  CentralTimer(const CentralTimer&) = delete;
  CentralTimer& operator=(const CentralTimer&) = delete;

  // Null or an unknown name: the default timer (or none).
  static CentralTimer* get_instance(const char* name = nullptr);

  // One frame step; true when at least one event fired.
  bool update();
  // Milliseconds since construction, read afresh (moves between updates).
  int64_t get_current_time() const;

  void add_event(TimerEventBase* event);
  void remove_event(TimerEventBase* event);
  // Progress events that die with this timer if they outlive it.
  void adopt_event(ProgressEvent* event);
  void release_event(ProgressEvent* event);

  // Logs the event each timer is firing.
  static void report_current_events();
  // Writes the distinct names of all queued events to standard output.
  void print_event_names() const;

  const char* get_name() const { return name_; }
  TimerEventBase* get_current_event() const { return current_event_; }
  void set_catch_up_missed(bool on) { catch_up_missed_ = on; }
  bool get_catch_up_missed() const { return catch_up_missed_; }
  // Puts add_event and remove_event under the timer's mutex.
  void set_thread_safe(bool on) { thread_safe_ = on; }

  // Read by every component; written only by update.
  uint32_t cycle = 0;
  uint64_t current_time = 0;
  uint64_t frame_number = 0;
  uint64_t last_delta = 0;

 private:
  friend class TimerQueue;
  friend class TimerEventBase;

  struct WalkCursor {
    TimerQueue* queue = nullptr;
    TimerQueue::BucketMap::iterator next;
    bool last_bucket = false;
    TimerBucket* bucket = nullptr;
    // Events before `index` in `bucket` have been looked at.
    uint32_t index = 0;
  };

  int64_t read_real_time() const;
  // current_time plus the real time since the last update.
  uint64_t timeline_now() const;
  TimerQueue& queue_of(const TimerEventBase* event);
  // Reschedules a queued event under its (changed) trigger.
  void move_event(TimerEventBase* event);
  template <typename Handler>
  bool walk(TimerQueue& queue, uint64_t limit, bool frame_pass, Handler handle);
  void handle_time_event(TimerEventBase* event, uint64_t next_key);
  void handle_frame_event(TimerEventBase* event);
  void fire_event(TimerEventBase* event);

  char name_[128] = {};
  int64_t last_real_time_ = 0;
  // Clock reading at construction, in microseconds.
  // Clock reading at construction, in microseconds.
  int64_t start_time_ = 0;
  uint64_t second_accumulator_ = 0;
  TimerQueue time_queue_;
  TimerQueue frame_queue_;
  TimerEventBase* current_event_ = nullptr;
  WalkCursor walk_;
  bool thread_safe_ = false;
  Mutex mutex_;
  bool catch_up_missed_ = true;
  std::unordered_set<ProgressEvent*> owned_events_;
  // Head of the list of every event linked to this timer.
  TimerEventBase* linked_events_ = nullptr;
};
