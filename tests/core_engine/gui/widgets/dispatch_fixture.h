/*
 * Turns pointer, button and key input given in window positions into events for a dispatcher, and
 * records as text what the widgets see of them. The helpers fill an event, take the origin of the
 * topmost modal widget off its local position and pass it to the dispatcher, whose signals and
 * virtual calls make the logging widgets append to one shared vector. The order of lines is
 * therefore the order of delivery. Clock, timer, dispatcher and screen are built in that order and
 * released in reverse.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/recording_cursor_manager.h"
#include "tests/support/recording_renderer_fixture.h"
#include "tests/support/test_event_import.h"

// A widget that writes what reaches it into a shared log as "name what".
class LoggingWidget : public Widget {
 public:
  // The log is held by reference and the handlers capture `this`, so the vector has to outlive the
  // widget and the widget has to stay at its address.
  LoggingWidget(std::string widget_name, std::vector<std::string>& out)
      : name(std::move(widget_name)), log(out) {
    // The flag is read at call time, so a test can switch it between two events. A true answer
    // ends the event before widgets further down see it.
    pre_input.connect([this](Event*) {
      log.push_back(name + " pre");
      return pre_answer;
    });
    // Both flags act through the event or the current dispatcher, because the handler itself
    // answers false either way.
    input.connect([this](Event* e) {
      log.push_back(name + " input");
      if (skip_in_input) e->set_skip_to_parent(true);
      if (stop_in_input) EventImportBase::get_instance()->stop_input_signal();
      return false;
    });
    // The position is local to the widget: a release at window (120, 110) on a widget placed at
    // (100, 100) logs 20,10.
    mouse_button.connect([this](Event::Mouse_Button* b) {
      log.push_back(name + " button " + std::to_string(b->x) + "," + std::to_string(b->y) +
                    (b->pressed ? " down" : " up") + (b->click ? " click" : "") +
                    (b->doubleclick ? " double" : ""));
      return false;
    });
    mouse_motion.connect([this](Event::Mouse_Motion* m) {
      log.push_back(name + " motion" + (m->dragging ? " dragging" : ""));
      return false;
    });
    key_press.connect([this](Event::Key* k) {
      log.push_back(name + " key " + std::to_string(k->code) + (k->echo ? " echo" : ""));
      return false;
    });
    mouse_enter.connect([this] { log.push_back(name + " enter"); });
    mouse_leave.connect([this] { log.push_back(name + " leave"); });
  }
  bool handle_event(Event*) override {
    log.push_back(name + " handler");
    return false;
  }
  bool handle_event_late(Event*) override {
    log.push_back(name + " late");
    return false;
  }
  void mouse_enter_hook() override { log.push_back(name + " enter hook"); }
  void mouse_enter_hook_second() override { log.push_back(name + " enter hook 2"); }
  void mouse_leave_hook() override { log.push_back(name + " leave hook"); }
  void mouse_leave_hook_second() override { log.push_back(name + " leave hook 2"); }

  std::string name;
  std::vector<std::string>& log;
  bool pre_answer = false;
  bool skip_in_input = false;
  bool stop_in_input = false;
};

// A Screen on the recording back end with the test dispatcher and cursor
// manager; time moves only through step_ms.
class DispatchTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    renderer->current_mode.width = 640;
    renderer->current_mode.height = 480;
    Screen::reset_previous_size_for_tests();
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    dispatcher = std::make_unique<TestEventImport>();
    auto manager = std::make_unique<RecordingCursorManager>();
    // The raw pointer is taken before ownership moves away. It must not be used once the
    // dispatcher has been replaced or reset.
    cursors = manager.get();
    dispatcher->install_cursor_manager(std::move(manager));
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(640, 480);
    dispatcher->set_toplevel_widget(screen.get());
    dispatcher->start_processing();
    logger.take();
  }
  // Member destructors would run only after the base TearDown, so the objects are released by hand
  // while the base fixture's renderer still exists.
  void TearDown() override {
    screen.reset();
    dispatcher.reset();
    timer.reset();
    clock.reset();
    Screen::reset_previous_size_for_tests();
    RecordingRendererFixture<>::TearDown();
  }
  RecordingRenderizer* rec() { return static_cast<RecordingRenderizer*>(renderer.get()); }

  void step_ms(int64_t ms) {
    // The clock moves first, so that the update already runs at the new time.
    clock->advance_milliseconds(ms);
    timer->update();
  }
  // Positions are window positions; the event carries them relative to the
  // input root as the platform layer does.
  int32_t root_x() const {
    // The last entry of the modal stack is the input root. With a dialog at x 400, window x 410
    // becomes 10 in the event; with an empty stack it stays 410.
    const auto& stack = dispatcher->get_modal_stack();
    return stack.empty() ? 0 : stack.back()->get_global_x();
  }
  int32_t root_y() const {
    const auto& stack = dispatcher->get_modal_stack();
    return stack.empty() ? 0 : stack.back()->get_global_y();
  }
  bool send(Event& e) { return dispatcher->process_event(&e); }
  bool move_to(int32_t px, int32_t py, uint8_t buttons = 0) {
    Event e;
    e.type = MOUSE_MOTION;
    e.mouse_motion.button_state = buttons;
    e.mouse_motion.x = px - root_x();
    e.mouse_motion.y = py - root_y();
    e.mouse_motion.x_global = px;
    e.mouse_motion.y_global = py;
    // Relative movement is measured from the last move_to, not from the last button event. After
    // move_to(115, 115) and a press at (120, 120), moving to (130, 120) reports 15, 5.
    e.mouse_motion.x_relative = px - pointer.x;
    e.mouse_motion.y_relative = py - pointer.y;
    pointer = Point(px, py);
    return send(e);
  }
  // Leaves `pointer` alone and does not fill in click or doubleclick, so those flags in a log line
  // come from the dispatcher.
  bool button(bool down, int32_t px, int32_t py, uint8_t index = 1) {
    Event e;
    e.type = MOUSE_BUTTON;
    e.mouse_button.button_index = index;
    e.mouse_button.pressed = down;
    e.mouse_button.x = px - root_x();
    e.mouse_button.y = py - root_y();
    e.mouse_button.x_global = px;
    e.mouse_button.y_global = py;
    return send(e);
  }
  bool key(uint16_t code, bool down, ModifierStatus mod = {}) {
    Event e;
    e.type = KEY;
    e.key.code = code;
    e.key.pressed = down;
    e.key.mod = mod;
    return send(e);
  }
  // Places a widget in `parent` and gives it a size.
  static void place(Widget& parent, Widget& child, int32_t px, int32_t py, int32_t w, int32_t h) {
    // A failed ASSERT returns from this helper only; the calling test goes on. add_child answers
    // false on success.
    ASSERT_FALSE(parent.add_child(&child));
    child.set_pos(px, py);
    child.set_size(w, h);
  }

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<TestEventImport> dispatcher;
  RecordingCursorManager* cursors = nullptr;
  std::unique_ptr<Screen> screen;
  Point pointer;
};
