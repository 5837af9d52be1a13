#pragma once

#include <cstdint>

#include <sigc++/sigc++.h>

// A value between two bounds with a visible page, shared by the widgets that
// show or edit a number.
class Range {
 public:
  Range() = default;
  Range(int32_t value, int32_t min, int32_t max, int32_t step, int32_t page);
  Range(const Range&) = delete;
  Range& operator=(const Range&) = delete;
  ~Range();

  void set_val(double v);
  void set_val_without_signal(double v);
  void set_int_val(int32_t v) { set_val(v); }
  double get_val() const { return value; }
  int32_t get_int_val() const { return static_cast<int32_t>(value); }

  void set_max(double v);
  void set_min(double v);
  void set_page_size(double p);
  double get_max() const { return max; }
  double get_min() const { return min; }
  double get_page_size() const { return page_size; }
  double get_step_size() const { return step_size; }
  void set_step_size(double s) { step_size = s; }
  void set_follow(bool f) { follow = f; }
  bool get_follow() const { return follow; }

  // Widgets that show a range hold it. An owner that lets go of a range
  // still held (a script's collector) leaves the freeing to its last holder.
  void hold() { ++holders; }
  void release();
  // Frees a range made with new now, or when its last holder releases it.
  void release_when_unheld();
  int32_t get_holders() const { return holders; }

  // The GUI links no Lua: the script layer installs one process-wide hook
  // (main thread) that a marked range's destructor calls first, so that
  // script values of it are emptied before it goes.
  using ScriptDestroyHook = void (*)(Range* range);
  static void set_script_destroy_hook(ScriptDestroyHook hook);
  void set_script_watched(bool on) { script_watched = on; }

 private:
  // Applies the value rule; answers whether the value moved.
  bool apply_value(double v);
  double clamp_value(double v) const;

  double value = 0;
  double max = 0;
  double min = 0;
  double step_size = 0;
  double page_size = 0;
  bool follow = false;
  int32_t holders = 0;
  bool orphaned = false;
  bool script_watched = false;

 public:
  sigc::signal<void()> changed;
  sigc::signal<void()> value_changed;
  // Emitted by the destructor: holders fall back to a range of their own.
  sigc::signal<void()> destroyed;
};
