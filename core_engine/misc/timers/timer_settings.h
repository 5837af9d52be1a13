#pragma once

// The developer switches of the timers, read from the configuration
// registry through readers that the registry installs. Without a reader a
// switch reads 0 (off).
using TimerSettingReader = int (*)();

// "dbg_central_timer": 1 turns the per-firing trace of the central timer on.
// The timer reads it at every once-a-second tick instead of watching it for
// changes, so a value present at start-up counts from the first tick.
void set_dbg_central_timer_reader(TimerSettingReader reader);
int read_dbg_central_timer();

// "dbg_enable_cycle_debuggers": non-zero enables the cycle-debugger probes.
void set_dbg_enable_cycle_debuggers_reader(TimerSettingReader reader);
int read_dbg_enable_cycle_debuggers();
