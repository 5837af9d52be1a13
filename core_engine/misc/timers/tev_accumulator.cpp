/*
 * Logs slots being cleared inside their own signal as a severe error, then has CentralTimer report
 * its current events.
 */
#include "core_engine/misc/timers/tev_accumulator.h"

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"

void tev_accumulator::report_cleared_from_callback() {
  log_message("Timer event cleared from callback! This is a BUG", "TimerEvent",
              Logger::ERROR_SEVERE, __FILE__, __LINE__);
  CentralTimer::report_current_events();
}
