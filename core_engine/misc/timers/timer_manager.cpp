/*
 * Owns timer events by name: create() hands out borrowed pointers, which stay valid until
 * kill_timer(), clear() or the manager's end destroys the event.
 */
#include "core_engine/misc/timers/timer_manager.h"

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/misc/timers/timer_event.h"

TimerManager* TimerManager::instance = nullptr;

namespace {
TimerManager process_manager;
}

TimerManager::TimerManager() {
  // instance is constant-initialised to null before process_manager's constructor runs, so this
  // test does not depend on construction order.
  if (!instance) instance = this;
}

TimerManager::~TimerManager() {
  if (instance != this) return;
  clear();
  instance = nullptr;
}

TimerManager* TimerManager::get_instance() {
  return instance;
}

TimerEventBase* TimerManager::create(const std::string& name, int32_t type) {
  auto found = timers.find(name);
  if (found != timers.end()) return found->second.get();
  std::unique_ptr<TimerEventBase> timer;
  if (type == 0) {
    // The unsigned second argument selects the constructor without a timer name, hence the default
    // timer.
    timer = std::make_unique<FrameTimerEvent>(nullptr, 0u, 0u, 0u);
  } else if (type == 1) {
    timer = std::make_unique<TimerEvent>(nullptr, 0u, 0u, 0u);
  } else {
    log_message("Invalid type of timer!\n", "TimerManager", Logger::ERROR_MINOR, __FILE__,
                __LINE__);
    return nullptr;
  }
  timer->set_name(name.c_str());
  TimerEventBase* result = timer.get();
  timers.emplace(name, std::move(timer));
  return result;
}

void TimerManager::kill_timer(const std::string& name) {
  auto found = timers.find(name);
  if (found == timers.end()) return;
  // Taken out first: destroying the event must not leave a dead entry
  // behind if anything looks the name up meanwhile.
  std::unique_ptr<TimerEventBase> timer = std::move(found->second);
  timers.erase(found);
  timer->stop();
  timer.reset();
}

void TimerManager::clear() {
  // The member map is emptied first, so a destroy hook that calls back into the manager cannot
  // change the map being walked.
  auto all = std::move(timers);
  timers.clear();
  for (auto& [name, timer] : all) {
    timer->stop();
    timer.reset();
  }
}
