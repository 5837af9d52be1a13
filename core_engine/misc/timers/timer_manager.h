#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class TimerEventBase;

// Timer events kept by name, for scripts and managers that share one. The
// process-wide instance is a static object; the first manager constructed
// becomes it.
class TimerManager {
 public:
  TimerManager();
  ~TimerManager();
  TimerManager(const TimerManager&) = delete;
  TimerManager& operator=(const TimerManager&) = delete;

  static TimerManager* get_instance();

  // The named timer, created when missing: type 0 a FrameTimerEvent, 1 a
  // TimerEvent (stopped, wait 0). An existing entry is returned whatever its
  // kind. Other types: none.
  TimerEventBase* create(const std::string& name, int32_t type);
  TimerEventBase* get_timer(const std::string& name) { return create(name, 1); }
  // Stops and destroys the named timer; safe from inside its own signal.
  void kill_timer(const std::string& name);
  void clear();

 private:
  static TimerManager* instance;
  std::unordered_map<std::string, std::unique_ptr<TimerEventBase>> timers;
};
