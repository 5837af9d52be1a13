#pragma once

#include <atomic>
#include <cstddef>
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
//
// The frame values (cycle, current_time, frame_number, last_delta) may be
// read from any thread while update runs. Each read is the newest value on
// its own; update publishes frame_number last, so a thread that reads
// frame_number first gets the others from that frame or a later one. No
// reader needs all four from exactly one frame, so there is no snapshot.
class CentralTimer {
 public:
  // A frame value: stored only by update, read as a T from any thread.
  template <typename T>
  class FrameValue {
   public:
    // Implicit like std::atomic's: that makes `flag ? value : 0` a compile
    // error instead of a silent narrowing of the value to int.
    constexpr FrameValue(T initial) noexcept : value_(initial) {}
    FrameValue(const FrameValue&) = delete;
    FrameValue& operator=(const FrameValue&) = delete;

    operator T() const { return load(); }
    // Acquire: what update stored before this value is seen too.
    T load() const { return value_.load(std::memory_order_acquire); }

   private:
    friend class CentralTimer;
    static_assert(std::atomic<T>::is_always_lock_free, "reads never wait for update");

    // The main thread reads its own stores; that needs no order.
    T own() const { return value_.load(std::memory_order_relaxed); }
    void publish(T value) { value_.store(value, std::memory_order_release); }

    std::atomic<T> value_;
  };

  // An empty name makes the default timer (when there is none yet); other
  // names are registered for get_instance.
  explicit CentralTimer(const char* name = "");
  ~CentralTimer();
  CentralTimer(const CentralTimer&) = delete;
  CentralTimer& operator=(const CentralTimer&) = delete;

  // Null or an unknown name: the default timer (or none). Safe from any
  // thread while no timer is made or destroyed.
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

  // Events made on this timer and not yet destroyed, queued or not.
  size_t count_linked_events();

  const char* get_name() const { return name_; }
  TimerEventBase* get_current_event() const { return current_event_; }
  void set_catch_up_missed(bool on) { catch_up_missed_ = on; }
  bool get_catch_up_missed() const { return catch_up_missed_; }
  // Puts add_event and remove_event under the timer's mutex.
  void set_thread_safe(bool on) { thread_safe_ = on; }

  // Read by every component, on any thread; written only by update.
  FrameValue<uint32_t> cycle{0};
  FrameValue<uint64_t> current_time{0};
  FrameValue<uint64_t> frame_number{0};
  FrameValue<uint64_t> last_delta{0};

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
  // Guards that list: events are made and destroyed on any thread (entities
  // that own timer events are created on the resource manager's thread).
  Mutex link_mutex_;
};
