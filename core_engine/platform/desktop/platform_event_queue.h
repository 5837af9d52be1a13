#pragma once

#include <cstddef>
#include <deque>

#include "core_engine/platform/desktop/raw_input_event.h"

union SDL_Event;

// Turns one SDL event into a raw input record; false when the event has no
// record (window events other than close, size and focus changes, keys
// without a virtual code...).
bool translate_sdl_event(const SDL_Event& event, RawInputEvent& out);

// First-in first-out list of raw input records. Main thread only: SDL
// delivers events there and the GUI importer polls there, so no lock.
class PlatformEventQueue {
 public:
  // Queues the record of an SDL event. Text input right after a key press
  // gives that press its typed character (shifted letters, dead keys).
  void add(const SDL_Event& event);
  void push(const RawInputEvent& event);
  // The oldest record, or a NONE record when the queue is empty.
  RawInputEvent poll();
  size_t size() const { return events_.size(); }
  void clear();

 private:
  std::deque<RawInputEvent> events_;
  bool last_was_key_press_ = false;
};

// The process-wide queue that pump_events fills.
PlatformEventQueue& platform_event_queue();

// Takes every pending SDL event into the process-wide queue.
void pump_events();
// Takes the oldest record of the process-wide queue (NONE when empty).
RawInputEvent poll_event();
