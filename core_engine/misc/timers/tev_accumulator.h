#pragma once

// Thrown by TimerEventBase::clear_event_slots when called from inside the
// event's own signal; only the emission (tev_accumulator) catches it.
struct TimerEventSlotsCleared {};

// Emission of a timer event's signal: calls the slots in connection order
// (the iterator skips empty and blocked ones) and ends the firing when a
// slot clears the event's slots from inside the signal.
struct tev_accumulator {
  typedef void result_type;

  template <typename Iterator>
  result_type operator()(Iterator first, Iterator last) const {
    for (; first != last; ++first) {
      try {
        *first;
      } catch (const TimerEventSlotsCleared&) {
        report_cleared_from_callback();
        return;
      }
    }
  }

  static void report_cleared_from_callback();
};
