/*
 * Gives input tests a working chain from SDL to a Screen, together with builders for raw SDL
 * events. push() queues one event, frame() moves the queue on and lets the renderer process it,
 * and run() does both for a list and returns what the importer made of it. The filter installed
 * during set-up does the collecting. Clock, timer, importer and screen are created in that order
 * and released in reverse.
 */
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/input/platform_event_import.h"
#include "core_engine/gui/widgets/screen.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/support/recording_renderer_fixture.h"

// SDL events pushed into SDL's queue, pumped into the window layer's queue
// and handed to the platform importer through the renderer's per-frame
// call, on the recording back end with a Screen. Every event the importer
// converts (all but NONE) is kept in `events`.
class PlatformInputTest : public RecordingRendererFixture<> {
 protected:
  void SetUp() override {
    RecordingRendererFixture<>::SetUp();
    renderer->current_mode.width = 640;
    renderer->current_mode.height = 480;
    // The previous size is static and would carry over from another test, so it is reset both here
    // and in TearDown.
    Screen::reset_previous_size_for_tests();
    ASSERT_TRUE(start_video()) << SDL_GetError();
    // Whatever starting video has queued is moved on and dropped, so the first run() sees only its
    // own events.
    pump_events();
    platform_event_queue().clear();
    clock = std::make_unique<ManualClock>();
    timer = std::make_unique<CentralTimer>();
    dispatcher = std::make_unique<PlatformEventImport>();
    screen = std::make_unique<Screen>();
    screen->set_draw_area(new Drawable_GUIMesh());
    screen->set_size(640, 480);
    dispatcher->set_toplevel_widget(screen.get());
    dispatcher->start_processing();
    // The filter copies the event and returns false, which lets it go on to the widgets as usual.
    dispatcher->add_event_filter([this](Event* e) {
      events.push_back(*e);
      return false;
    });
    // Takes out what set-up logged, so a test starts with an empty log.
    logger.take();
  }
  void TearDown() override {
    screen.reset();
    dispatcher.reset();
    timer.reset();
    clock.reset();
    platform_event_queue().clear();
    destroy_window();
    Screen::reset_previous_size_for_tests();
    RecordingRendererFixture<>::TearDown();
  }
  RecordingRenderizer* rec() { return static_cast<RecordingRenderizer*>(renderer.get()); }

  // SDL_PushEvent returns 1 for a queued event, 0 for a filtered one and a negative number on
  // failure, so only 1 passes. SDL copies the event, which lets the parameter be a local.
  static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
  // One frame's input: SDL into the window layer's queue, then the renderer.
  void frame() {
    pump_events();
    renderer->process_events();
  }
  // The events converted by the pushed SDL events.
  std::vector<Event> run(const std::vector<SDL_Event>& pushed) {
    // Only the list of events starts afresh; buttons and keys held by an earlier call stay held.
    events.clear();
    for (const SDL_Event& e : pushed) push(e);
    frame();
    return events;
  }

  static SDL_Event key(bool down, SDL_Scancode scancode, SDL_Keycode sym = 0, Uint16 mod = 0) {
    // Zeroing comes first here and in the other builders, so fields that are not set have a
    // defined value.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
  }
  static SDL_Event text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // At most one byte less than the buffer is copied, so the zeroed struct supplies the closing
    // zero even when the text is cut.
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    return e;
  }
  static SDL_Event button(bool down, Uint8 which, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = which;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  static SDL_Event motion(int x, int y, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
  }
  static SDL_Event wheel(int dx, int dy, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = dx;
    e.wheel.y = dy;
    // In the normal direction a positive y is a turn up and a negative one a turn down.
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return e;
  }
  static SDL_Event window_event(Uint8 what, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
  }

  std::unique_ptr<ManualClock> clock;
  std::unique_ptr<CentralTimer> timer;
  std::unique_ptr<PlatformEventImport> dispatcher;
  std::unique_ptr<Screen> screen;
  std::vector<Event> events;
};
