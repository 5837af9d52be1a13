/*
 * Holds one reader function per developer switch and calls it on every read, so nothing is cached
 * here. The pointers are plain globals without a lock; installing null turns a switch off again.
 */
#include "core_engine/misc/timers/timer_settings.h"

namespace {
TimerSettingReader dbg_central_timer_reader = nullptr;
TimerSettingReader dbg_enable_cycle_debuggers_reader = nullptr;
}  // namespace

void set_dbg_central_timer_reader(TimerSettingReader reader) {
  dbg_central_timer_reader = reader;
}

int read_dbg_central_timer() {
  return dbg_central_timer_reader ? dbg_central_timer_reader() : 0;
}

void set_dbg_enable_cycle_debuggers_reader(TimerSettingReader reader) {
  dbg_enable_cycle_debuggers_reader = reader;
}

int read_dbg_enable_cycle_debuggers() {
  return dbg_enable_cycle_debuggers_reader ? dbg_enable_cycle_debuggers_reader() : 0;
}
