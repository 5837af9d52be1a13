/*
 * Holds the settings of a countdown picture beside the timer and chronometer that drive it. The
 * inline setters store their value without asking for a redraw, whereas the two clock setters
 * queue one when a draw area exists. Explicit starts and stops, clicks and expiry all go through
 * the private begin and end, which emit the public signals.
 */
#pragma once

#include <cstdint>
#include <memory>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/pix_map.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/frame_timer_event.h"

// A picture running a countdown, shown as a clock overlay that sweeps
// away (mode 0) or a bar along its bottom (mode 1).
class TimerIcon : public PixMap {
 public:
  static constexpr int32_t MODE_CLOCK = 0;
  static constexpr int32_t MODE_BAR = 1;

  TimerIcon();
  ~TimerIcon() override;

  // A running countdown ends first.
  void start_timer(bool block = false);
  // Emits end_timer even when no countdown is running.
  void stop_timer();
  bool is_timer_started() const { return timer->is_started(); }
  // Chronometer time plus the offset, in milliseconds.
  int32_t get_time() const;
  void set_wait_time(uint32_t ms) { wait_time = ms; }
  uint32_t get_wait_time() const { return wait_time; }
  // Shifts the elapsed time: an offset of 500 with a wait of 2000 leaves 1500 ms to run. The end
  // of a countdown sets it back to 0.
  void set_current_time(int32_t ms) { time_offset = ms; }
  int32_t get_time_offset() const { return time_offset; }
  void set_clock_visible(bool on);
  void set_clock_color(const RGBA_Color& color);
  void set_process_click(bool on) { process_click = on; }
  void set_mode(int32_t value) { mode = value; }
  int32_t get_mode() const { return mode; }
  void set_bar_size(int32_t value) { bar_size = value; }
  void set_bar_pos(int32_t value) { bar_pos = value; }
  void set_bar_color(const RGBA_Color& color) { bar_color = color; }
  // The flag as last set: it stays true after the countdown ends, though handle_event blocks only
  // during one.
  bool is_blocking_input() const { return block_input; }

  bool handle_event(Event* event) override;
  void draw() override;

  sigc::signal<void()> begin_timer;
  sigc::signal<void()> end_timer;

 private:
  bool begin();
  // Stops the timer and announces the end.
  bool end();
  void tick();
  void draw_picture(Drawable& area, int32_t w, int32_t h, const RGBA_Color& tint);
  void draw_clock(Drawable& area, int32_t w, int32_t h, float r);

  std::unique_ptr<FrameTimerEvent> timer;
  std::unique_ptr<Chronometer> chronometer;
  uint32_t wait_time = 2000;
  int32_t time_offset = 0;
  bool process_click = true;
  bool clock_visible = true;
  RGBA_Color clock_color{255, 255, 0, 127};
  RGBA_Color bar_color{0, 255, 0, 255};
  int32_t mode = MODE_CLOCK;
  int32_t bar_size;
  int32_t bar_pos = 3;
  bool block_input = false;
};
