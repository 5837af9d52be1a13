/*
 * Runs a millisecond clock and two queues ordered by trigger, one in time and one in frames.
 * update publishes the new clock values, then walk visits the due buckets and hands each event to
 * a handler, which calls fire_event and reschedules or removes the event. Callbacks may remove
 * their own event, so current_event_ is the shared signal: remove_event clears it, and the code
 * compares it with the event after a callback before touching the event again. walk_ keeps the
 * position in the queue while callbacks change it.
 */
#include "core_engine/misc/timers/central_timer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/progress_event.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/misc/timers/timer_settings.h"
#include "core_engine/platform/clock_source.h"
#include "core_engine/platform/stopwatch.h"

namespace {

// A function-local static is built on first use, so timers constructed during static
// initialization can register in any order.
std::unordered_map<std::string, CentralTimer*>& registry() {
  static std::unordered_map<std::string, CentralTimer*> timers;
  return timers;
}

CentralTimer* default_timer = nullptr;

// The "dbg_central_timer" trace, process-wide.
bool trace_on = false;
Stopwatch& trace_stopwatch() {
  static Stopwatch watch;
  return watch;
}

}  // namespace

CentralTimer::CentralTimer(const char* name)
    : time_queue_(this), frame_queue_(this), mutex_(nullptr, true) {
  if (!name) name = "";
  // At most 127 characters are copied into the zeroed array, so the name stays terminated. The
  // registry key is this cut name.
  std::strncpy(name_, name, sizeof(name_) - 1);
  if (name_[0] != '\0') {
    registry()[name_] = this;
  } else if (!default_timer) {
    default_timer = this;
  }
  start_time_ = ClockSource::microseconds();
  int64_t now = read_real_time();
  current_time.publish(static_cast<uint64_t>(now > 0 ? now : 0));
  last_real_time_ = now;
}

CentralTimer::~CentralTimer() {
  if (name_[0] == '\0') {
    // No other unnamed timer takes over: the default stays null until the next unnamed one is
    // constructed.
    if (default_timer == this) default_timer = nullptr;
  } else {
    auto it = registry().find(name_);
    // A later timer of the same name may have taken the entry over.
    if (it != registry().end() && it->second == this) registry().erase(it);
  }

  // Owned progress events die with their listeners left untold.
  std::unordered_set<ProgressEvent*> owned;
  // The set is swapped out first, so a release_event call during a delete erases from the empty
  // member and not from the set being iterated.
  owned.swap(owned_events_);
  for (ProgressEvent* p : owned) {
    p->started.clear();
    p->event.clear();
    p->finished.clear();
    delete p;
  }

  // Every other event outlives the timer without a link to it.
  MutexLock hold(link_mutex_);
  // The loop ends only because unlink takes the event off the head of the list.
  while (linked_events_) {
    TimerEventBase* e = linked_events_;
    e->started = false;
    e->bucket = nullptr;
    e->unlink();
  }
}

size_t CentralTimer::count_linked_events() {
  MutexLock hold(link_mutex_);
  size_t count = 0;
  for (const TimerEventBase* e = linked_events_; e; e = e->link_next) ++count;
  return count;
}

CentralTimer* CentralTimer::get_instance(const char* name) {
  if (name) {
    auto it = registry().find(name);
    if (it != registry().end()) return it->second;
  }
  return default_timer;
}

// Whole milliseconds since construction, cut from the microsecond difference
// so that current_time never runs ahead of the real time that passed.
int64_t CentralTimer::read_real_time() const {
  // With a start at 1700 and a reading of 3600 microseconds this gives 1; cutting both to
  // milliseconds first would give 3 - 1 = 2.
  return (ClockSource::microseconds() - start_time_) / 1000;
}

int64_t CentralTimer::get_current_time() const {
  return read_real_time();
}

uint64_t CentralTimer::timeline_now() const {
  int64_t since = read_real_time() - last_real_time_;
  return current_time.own() + static_cast<uint64_t>(since > 0 ? since : 0);
}

TimerQueue& CentralTimer::queue_of(const TimerEventBase* event) {
  return event->kind == TimerEventBase::TIME_EVENT ? time_queue_ : frame_queue_;
}

void CentralTimer::add_event(TimerEventBase* event) {
  // An event already queued keeps its trigger and count, and is not inserted twice.
  if (event->started) return;
  event->execute_count = 0;
  // Acquire reads: with set_thread_safe this may run on another thread.
  uint64_t base = event->kind == TimerEventBase::TIME_EVENT ? current_time : frame_number;
  // The wait counts from the last update, not from real time: at current_time 1000 a wait of 50
  // gives trigger 1050.
  event->trigger = base + event->wait;
  if (thread_safe_) mutex_.lock();
  event->started = true;
  queue_of(event).insert(event);
  if (thread_safe_) mutex_.unlock();
  if (event->kind == TimerEventBase::TIME_EVENT) static_cast<TimerEvent*>(event)->pending = 0;
}

void CentralTimer::remove_event(TimerEventBase* event) {
  if (!event->started) return;
  if (thread_safe_) mutex_.lock();
  event->started = false;
  queue_of(event).remove(event);
  // Tells the handler further up the stack that the event left its schedule during its own
  // callback.
  if (current_event_ == event) current_event_ = nullptr;
  if (thread_safe_) mutex_.unlock();
}

// Unlike remove_event followed by add_event, this keeps started, execute_count and current_event_,
// so a handler can go on using the event.
void CentralTimer::move_event(TimerEventBase* event) {
  TimerQueue& queue = queue_of(event);
  queue.remove(event);
  queue.insert(event);
}

void CentralTimer::adopt_event(ProgressEvent* event) {
  owned_events_.insert(event);
}

void CentralTimer::release_event(ProgressEvent* event) {
  owned_events_.erase(event);
}

bool CentralTimer::update() {
  int64_t now = read_real_time();
  // A clock that went back counts as no time passed.
  int64_t delta = now - last_real_time_;
  if (delta < 0) delta = 0;
  uint64_t passed = static_cast<uint64_t>(delta);
  // The lower reading is kept after a step back, so time goes on from there: 1000, 900, 920 gives
  // deltas of 0 and then 20.
  last_real_time_ = now;
  second_accumulator_ += passed;
  if (second_accumulator_ >= 1000) {
    // Only one second is taken off per update, so after a long stall the setting is read again on
    // the following updates until the rest is below 1000.
    second_accumulator_ -= 1000;
    trace_on = read_dbg_central_timer() == 1;
  }
  // frame_number goes last: its readers count on the others being as new.
  last_delta.publish(passed);
  current_time.publish(current_time.own() + passed);
  cycle.publish(cycle.own() + 1);
  frame_number.publish(frame_number.own() + 1);

  bool fired =
      walk(time_queue_, current_time.own(), false,
           [this](TimerEventBase* e, uint64_t next_key) { handle_time_event(e, next_key); });
  // The |= does not short-circuit, so frame events are walked even when a time event has fired.
  fired |= walk(frame_queue_, frame_number.own(), true,
                [this](TimerEventBase* e, uint64_t) { handle_frame_event(e); });
  walk_ = WalkCursor{};
  current_event_ = nullptr;
  return fired;
}

template <typename Handler>
bool CentralTimer::walk(TimerQueue& queue, uint64_t limit, bool frame_pass, Handler handle) {
  auto& buckets = queue.buckets();
  auto it = buckets.begin();
  if (it == buckets.end() || it->first > limit) return false;
  bool fired = false;
  walk_ = WalkCursor{};
  walk_.queue = &queue;
  for (;;) {
    // The next bucket is fixed before this one is walked; buckets created
    // in between wait for the next update.
    walk_.next = std::next(it);
    walk_.last_bucket = walk_.next == buckets.end();
    uint64_t next_key = walk_.last_bucket ? 0 : walk_.next->first;
    walk_.bucket = &it->second;
    walk_.index = 0;
    // The bucket is read live: removals keep the index right and clear
    // walk_.bucket when they delete it.
    while (walk_.bucket && walk_.index < walk_.bucket->events.size()) {
      // The index moves on before the handler runs, so a removal during the callback sees this
      // event as already looked at.
      TimerEventBase* e = walk_.bucket->events[walk_.index++];
      // The cycle stamp limits an event to one handling per update, even if its callback removes
      // it and adds it again with a trigger that is already due.
      if (!e->started || e->is_firing() || e->cycle_stamp == cycle.own()) continue;
      if (frame_pass && e->trigger > frame_number.own()) break;
      current_event_ = e;
      e->cycle_stamp = cycle.own();
      fired = true;
      handle(e, next_key);
      current_event_ = nullptr;
    }
    walk_.bucket = nullptr;
    if (walk_.last_bucket) break;
    it = walk_.next;
    if (it->first > limit) break;
  }
  walk_ = WalkCursor{};
  return fired;
}

void CentralTimer::handle_time_event(TimerEventBase* e, uint64_t next_key) {
  if (e->interval == 0) {
    fire_event(e);
    if (current_event_ == e) remove_event(e);
    return;
  }
  if (e->forced) {
    // Every elapsed interval fires, all in this update.
    e->trigger += e->interval;
    fire_event(e);
    while (current_event_ == e) {
      ++e->execute_count;
      if (e->trigger > current_time.own()) {
        move_event(e);
        return;
      }
      if (!e->started) return;
      e->trigger += e->interval;
      fire_event(e);
    }
    return;
  }

  auto* te = static_cast<TimerEvent*>(e);
  // A trigger set ahead by hand counts as on time.
  uint64_t now = current_time.own();
  uint64_t late = now > e->trigger ? now - e->trigger : 0;
  uint64_t missed = late / e->interval;
  if (missed > 0 && catch_up_missed_) {
    uint64_t owed = te->pending + missed;
    // The debt stops at the 32-bit maximum and does not wrap.
    te->pending =
        static_cast<uint32_t>(std::min<uint64_t>(owed, std::numeric_limits<uint32_t>::max()));
  }
  // Keeps the phase: the first multiple of the interval after current_time.
  e->trigger = now + e->interval - late % e->interval;
  fire_event(e);
  if (current_event_ != e) return;
  ++e->execute_count;
  // Owed firings continue in this update only until real time passes the next bucket's key; the
  // rest stay in pending. For the last bucket next_key is 0, so the loop stops after one owed
  // firing once the timeline is above zero.
  while (te->pending > 0) {
    --te->pending;
    fire_event(e);
    if (current_event_ != e || timeline_now() > next_key || te->pending == 0) break;
    ++e->execute_count;
  }
  if (current_event_ == e && e->started) move_event(e);
}

void CentralTimer::handle_frame_event(TimerEventBase* e) {
  if (e->interval == 0) {
    fire_event(e);
    if (current_event_ == e) remove_event(e);
    return;
  }
  // Counted from the current frame, so skipped frames are not made up: interval 3 in frame 40
  // gives 43.
  e->trigger = frame_number.own() + e->interval;
  fire_event(e);
  if (current_event_ == e && e->started) move_event(e);
}

void CentralTimer::fire_event(TimerEventBase* e) {
  // Copied so that start and stop stay paired if the callback changes trace_on.
  bool trace = trace_on;
  if (trace) trace_stopwatch().start();
  bool last = false;
  // A count of 0 means no limit. The count drops before the callback, and `last` is settled there
  // too, so raising the count during the final firing does not keep the event queued.
  if (e->kind == TimerEventBase::TIME_EVENT && e->retrigger_count != 0) {
    --e->retrigger_count;
    last = e->retrigger_count == 0;
  }
  e->time_reach_event();
  // The event may have left its schedule, or died, while firing.
  if (current_event_ != e) return;
  if (trace) {
    trace_stopwatch().stop();
    std::printf("%s: %" PRId64 "\n", e->get_name(), trace_stopwatch().elapsed);
  }
  // This also clears current_event_, which ends the catch-up loops in the handlers.
  if (last) remove_event(e);
}

void CentralTimer::report_current_events() {
  std::vector<CentralTimer*> timers;
  for (auto& [name, timer] : registry()) timers.push_back(timer);
  // The default timer has no name and so is not in the registry; adding it here reports it once.
  if (default_timer) timers.push_back(default_timer);
  for (CentralTimer* t : timers) {
    MutexLock lock(t->mutex_);
    if (!t->current_event_) continue;
    std::string line = std::string("Central timer: ") + (t->name_[0] ? t->name_ : "default") +
                       " : current event: " + t->current_event_->get_name();
    log_message(line, "CentralTimer", Logger::INFO, __FILE__, __LINE__);
  }
}

void CentralTimer::print_event_names() const {
  std::set<std::string> names;
  for (const TimerQueue* q : {&time_queue_, &frame_queue_}) {
    for (const auto& [key, bucket] : q->buckets()) {
      for (const TimerEventBase* e : bucket.events) names.insert(e->get_name());
    }
  }
  for (const std::string& n : names) std::printf("%s\n", n.c_str());
}
