#pragma once

#include "core_engine/gui/widgets/window.h"

struct Event;

// A window that stops its caller until it is answered: iterate_until_okey
// makes it modal and runs whole frames of the application until it is done
// or cancelled. The caller reads the answer from the derived class after.
// Main thread only.
class PopUpBase : public Window {
 public:
  static constexpr int32_t kPriority = 3;

  PopUpBase();

  // Runs the pop-up modally until it is answered, closed or cancelled. A
  // pop-up destroyed meanwhile ends the loop at once.
  void iterate_until_okey();
  // The running loop ends after the current frame.
  void cancel_iteration() { cancelled = true; }
  // While set, a quit request of the application ends every running loop
  // too; off by default: a pop-up waits for its answer.
  static void set_end_on_quit(bool on) { end_on_quit = on; }
  static bool get_end_on_quit() { return end_on_quit; }
  bool is_done() const { return done; }
  bool is_cancelled() const { return cancelled; }

  virtual void before_loop_hook() {}
  virtual void after_loop_hook() {}
  // Escape, pressed or released, closes the pop-up and is consumed.
  virtual bool key_handler(Event* event);

 protected:
  void set_done() { done = true; }

 private:
  bool done = false;
  bool cancelled = false;
  static inline bool end_on_quit = false;
};
