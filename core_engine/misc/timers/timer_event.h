#pragma once

#include <cstdint>

#include "core_engine/misc/timers/timer_event_base.h"

// A timer event counted in milliseconds of its timer's current_time.
class TimerEvent : public TimerEventBase {
 public:
  explicit TimerEvent(const char* name = nullptr, uint32_t wait_time = 0,
                      uint32_t retrigger_interval = 0, uint32_t count = 0);
  // Script form: runs on the named timer (the default one when unknown).
  TimerEvent(const char* timer_name, const char* name, uint32_t wait_time = 0,
             uint32_t retrigger_interval = 0, uint32_t count = 0);

  // Fires through a member function of `owner` when the signal has no slots.
  // The call is the last thing the firing does with the hook, so the owner
  // may destroy itself (and this event) from it.
  template <typename Owner, void (Owner::*Fn)()>
  void set_hook(Owner* owner) {
    hook_owner_ = owner;
    hook_ = [](void* o) { (static_cast<Owner*>(o)->*Fn)(); };
  }

  uint32_t get_pending() const { return pending; }

 protected:
  void on_time_reached() override;

 private:
  friend class CentralTimer;

  // Owed catch-up firings.
  uint32_t pending = 0;
  void (*hook_)(void*) = nullptr;
  void* hook_owner_ = nullptr;
};
