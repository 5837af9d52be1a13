/*
 * Feeds SDL events through the per-frame path and checks which GUI events the importer makes of
 * them and what state it keeps: held buttons, key states, modifiers and the cursor lock. Most
 * tests call run(), which returns the events of one frame, and compare them with a table or with
 * counters on widgets. The importer's state carries over between frames of a test, so presses are
 * paired with releases. The click test moves a manual clock between frames, and the warp test
 * opens a window.
 */
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/key_names.h"
#include "tests/core_engine/gui/input/platform_input_fixture.h"

namespace {

// Rows that use this follow the key table by name, while rows with plain numbers pin the value
// itself.
int32_t code(const char* name) {
  return get_key_code(name);
}

TEST_F(PlatformInputTest, ButtonsTakeTheGuiNumberingAndCountWhileHeld) {
  struct Case {
    const char* name;
    Uint8 sdl_button;
    int index;  // 0: no event
    int32_t pressed_bit;
  };
  // pressed_bit is 1 << (index - 1), so right, with index 3, has bit 4. X1 has no GUI number and
  // makes no event, yet it still counts as held until its release.
  const std::vector<Case> cases = {
      {"right", SDL_BUTTON_RIGHT, 3, 4},
      {"middle", SDL_BUTTON_MIDDLE, 2, 2},
      {"left", SDL_BUTTON_LEFT, 1, 1},
      {"x1", SDL_BUTTON_X1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Event> got = run({button(true, c.sdl_button, 30, 40)});
    if (c.index == 0) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].type, MOUSE_BUTTON);
      EXPECT_EQ(got[0].mouse_button.button_index, c.index);
      EXPECT_TRUE(got[0].mouse_button.pressed);
      EXPECT_EQ(got[0].mouse_button.x_global, 30);
      EXPECT_EQ(got[0].mouse_button.y_global, 40);
      // Just the pressed button's bit may be set: after right, 4 is set while 1 and 2 are not.
      for (int32_t bit : {1, 2, 4})
        EXPECT_EQ(dispatcher->is_button_pressed(bit), bit == c.pressed_bit);
    }
    EXPECT_EQ(dispatcher->get_held_buttons(), 1);
    got = run({button(false, c.sdl_button, 30, 40)});
    EXPECT_EQ(got.size(), c.index == 0 ? 0u : 1u);
    EXPECT_EQ(dispatcher->get_held_buttons(), 0);
    for (int32_t bit : {1, 2, 4}) EXPECT_FALSE(dispatcher->is_button_pressed(bit));
  }
  // A release without its press leaves the count at 0.
  run({button(false, SDL_BUTTON_LEFT, 30, 40)});
  EXPECT_EQ(dispatcher->get_held_buttons(), 0);
}

TEST_F(PlatformInputTest, WheelAndMotionRelativeToTheRoot) {
  // Three records give two events: the first motion has a relative movement of 0, 0 and is
  // dropped.
  std::vector<Event> got = run({wheel(0, 1, 50, 60), motion(70, 80, 0, 0), motion(70, 80, 2, 3)});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, MOUSE_WHEEL);
  EXPECT_TRUE(got[0].mouse_wheel.up);
  EXPECT_FALSE(got[0].mouse_wheel.down);
  EXPECT_EQ(got[0].mouse_wheel.x_global, 50);
  EXPECT_EQ(got[1].type, MOUSE_MOTION);
  EXPECT_EQ(got[1].mouse_motion.x_relative, 2);
  EXPECT_EQ(got[1].mouse_motion.y_relative, 3);

  Widget dialog;
  ASSERT_FALSE(screen->add_child(&dialog));
  dialog.set_pos(100, 50);
  dialog.set_size(200, 200);
  dialog.get_modal();
  got = run({motion(130, 90, 1, 1), button(true, SDL_BUTTON_LEFT, 110, 60), wheel(0, -1, 120, 70)});
  ASSERT_EQ(got.size(), 3u);
  // The modal dialog is now the root that local positions are measured from: 130 - 100 = 30 and 90
  // - 50 = 40. The global position stays as SDL gave it.
  EXPECT_EQ(got[0].mouse_motion.x, 30);
  EXPECT_EQ(got[0].mouse_motion.y, 40);
  EXPECT_EQ(got[0].mouse_motion.x_global, 130);
  EXPECT_EQ(got[1].mouse_button.x, 10);
  EXPECT_EQ(got[1].mouse_button.y, 10);
  EXPECT_TRUE(got[2].mouse_wheel.down);
  EXPECT_EQ(got[2].mouse_wheel.x, 20);
  // The press is held: the next motion reports the left button.
  got = run({motion(131, 90, 1, 0)});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mouse_motion.button_state, 1);
  run({button(false, SDL_BUTTON_LEFT, 131, 90)});
  dialog.release_modal();
}

TEST_F(PlatformInputTest, KeysMapThroughTheTableAndSetTheModifiers) {
  struct Case {
    const char* name;
    SDL_Scancode scancode;
    int32_t code;  // -1: no event
    // The modifier the press sets: 's', 'a', 'c', 'm' or 0.
    char modifier;
  };
  // Keys may share a code, as help and insert do with 315, and either super key sets the mode
  // modifier. F17 has no code and makes no event.
  const std::vector<Case> cases = {
      {"c", SDL_SCANCODE_C, code("KEY_c"), 0},
      {"left alt", SDL_SCANCODE_LALT, code("KEY_LALT"), 'a'},
      {"right alt", SDL_SCANCODE_RALT, 308, 'a'},
      {"right super", SDL_SCANCODE_RGUI, 313, 'm'},
      {"left super", SDL_SCANCODE_LGUI, code("KEY_LMETA"), 'm'},
      {"left shift", SDL_SCANCODE_LSHIFT, code("KEY_LSHIFT"), 's'},
      {"right control", SDL_SCANCODE_RCTRL, code("KEY_RCTRL"), 'c'},
      {"escape", SDL_SCANCODE_ESCAPE, 27, 0},
      {"keypad 7", SDL_SCANCODE_KP_7, 263, 0},
      {"f8", SDL_SCANCODE_F8, 289, 0},
      {"f1", SDL_SCANCODE_F1, code("KEY_F1"), 0},
      {"help", SDL_SCANCODE_HELP, 315, 0},
      {"insert", SDL_SCANCODE_INSERT, 315, 0},
      {"return", SDL_SCANCODE_RETURN, code("KEY_RETURN"), 0},
      {"up", SDL_SCANCODE_UP, code("KEY_UP"), 0},
      {"delete", SDL_SCANCODE_DELETE, code("KEY_DELETE"), 0},
      {"f17", SDL_SCANCODE_F17, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Event> got = run({key(true, c.scancode)});
    const ModifierStatus down = dispatcher->get_key_modifier_status();
    EXPECT_EQ(down.shift, c.modifier == 's');
    EXPECT_EQ(down.alt, c.modifier == 'a');
    EXPECT_EQ(down.control, c.modifier == 'c');
    EXPECT_EQ(down.mode, c.modifier == 'm');
    if (c.code < 0) {
      EXPECT_TRUE(got.empty());
      // There is no code to look up here, so the whole state table is scanned to show that the key
      // left no entry behind.
      for (int32_t k = 0; k < EventImportBase::kKeyStates; ++k) {
        ASSERT_FALSE(dispatcher->get_key_state(k)) << k;
      }
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].type, KEY);
      EXPECT_EQ(got[0].key.code, c.code);
      EXPECT_TRUE(got[0].key.pressed);
      EXPECT_TRUE(dispatcher->get_key_state(c.code));
    }
    // Each row lets its key go again; a modifier still down would spoil the checks of the next
    // row.
    got = run({key(false, c.scancode)});
    const ModifierStatus up = dispatcher->get_key_modifier_status();
    EXPECT_FALSE(up.shift || up.alt || up.control || up.mode);
    if (c.code >= 0) {
      EXPECT_FALSE(dispatcher->get_key_state(c.code));
    }
  }
  // The answer is -1 where there is no code, also for a negative argument, so a caller has to test
  // it before using it as an index.
  EXPECT_EQ(dispatcher->key_code_of(54), -1);
  EXPECT_EQ(dispatcher->key_code_of(128), -1);
  EXPECT_EQ(dispatcher->key_code_of(-1), -1);
}

TEST_F(PlatformInputTest, ThePressCarriesItsTypedCharacterAndTheModifierBytes) {
  std::vector<Event> got =
      run({key(true, SDL_SCANCODE_E, SDLK_e, KMOD_LSHIFT | KMOD_LCTRL), text("é")});
  ASSERT_EQ(got.size(), 1u);
  // The character é is 0xE9, and 0xFFE9 is that byte widened to 16 bits with its sign.
  EXPECT_EQ(got[0].key.ascii, 0xFFE9);
  // Shift and control come from the modifier field of the key record; neither modifier key was
  // itself pressed.
  EXPECT_TRUE(got[0].key.mod.shift);
  EXPECT_TRUE(got[0].key.mod.control);
  EXPECT_FALSE(got[0].key.mod.alt);
  run({key(false, SDL_SCANCODE_E, SDLK_e)});
}

TEST_F(PlatformInputTest, WindowRecordsReachTheScreenAlsoWhileDisabled) {
  int quits = 0;
  std::vector<std::pair<bool, bool>> focus;
  screen->quit.connect([&] { ++quits; });
  screen->window_focus_changed.connect(
      [&](Event::FocusChange* f) { focus.emplace_back(f->focus_in, f->focus_out); });
  // Disabling holds back keyboard and mouse events, while resize, focus loss and close still
  // arrive, in the order they were pushed.
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    dispatcher->set_enabled(enabled);
    rec()->clear_calls();
    quits = 0;
    focus.clear();
    std::vector<Event> got =
        run({key(true, SDL_SCANCODE_C), button(true, SDL_BUTTON_LEFT, 5, 5), motion(9, 9, 4, 4),
             wheel(0, 1, 9, 9), window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600),
             window_event(SDL_WINDOWEVENT_FOCUS_LOST), window_event(SDL_WINDOWEVENT_CLOSE),
             key(false, SDL_SCANCODE_C), button(false, SDL_BUTTON_LEFT, 5, 5)});
    std::vector<int32_t> types;
    for (const Event& e : got) types.push_back(e.type);
    if (enabled) {
      EXPECT_EQ(types,
                (std::vector<int32_t>{KEY, MOUSE_BUTTON, MOUSE_MOTION, MOUSE_WHEEL, WINDOW_RESIZE,
                                      FOCUS_CHANGE, QUIT_PROGRAM, KEY, MOUSE_BUTTON}));
    } else {
      EXPECT_EQ(types, (std::vector<int32_t>{WINDOW_RESIZE, FOCUS_CHANGE, QUIT_PROGRAM}));
    }
    std::vector<RecordingRenderizer::Call> resized;
    for (const auto& call : rec()->calls()) {
      if (call.name == "window_resized") resized.push_back(call);
    }
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0].args, (std::vector<int64_t>{800, 600}));
    EXPECT_EQ(screen->get_width(), 800);
    EXPECT_EQ(focus, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_EQ(quits, 1);
    // The button went up either way: warps are allowed again.
    EXPECT_EQ(dispatcher->get_held_buttons(), 0);
    // Back to the starting size, so that the width check in the second round again proves a change
    // to 800.
    screen->set_size(640, 480);
  }
}

class ClickWidget : public Widget {
 public:
  ClickWidget() {
    click.connect([this](Event::Mouse_Button*) {
      ++clicks;
      return true;
    });
  }
  int clicks = 0;
};

TEST_F(PlatformInputTest, APressAndReleaseInTwoFramesClick) {
  ClickWidget target;
  ASSERT_FALSE(screen->add_child(&target));
  target.set_pos(100, 100);
  target.set_size(50, 50);
  struct Case {
    int64_t wait_ms;
    int clicks;
  };
  // A release 100 ms after the press makes a click and one after 500 ms does not, so the limit
  // lies between the two.
  for (const Case& c : {Case{100, 1}, Case{500, 0}}) {
    SCOPED_TRACE(c.wait_ms);
    clock->advance_milliseconds(1000);
    timer->update();
    target.clicks = 0;
    push(button(true, SDL_BUTTON_LEFT, 120, 120));
    frame();
    // The wait is made by moving the manual clock and updating the timer before the release is
    // handled; no real time passes.
    clock->advance_milliseconds(c.wait_ms);
    timer->update();
    push(button(false, SDL_BUTTON_LEFT, 120, 120));
    frame();
    EXPECT_EQ(target.clicks, c.clicks);
  }

  // Before processing starts nothing is delivered, and the records are
  // taken all the same.
  screen.reset();
  dispatcher.reset();
  // This importer has neither been started nor been given the fixture's filter, so `events` stays
  // untouched and the widget's own count is the record to look at.
  dispatcher = std::make_unique<PlatformEventImport>();
  Screen fresh;
  fresh.set_draw_area(new Drawable_GUIMesh());
  fresh.set_size(640, 480);
  ASSERT_FALSE(fresh.add_child(&target));
  dispatcher->set_toplevel_widget(&fresh);
  target.clicks = 0;
  push(button(true, SDL_BUTTON_LEFT, 120, 120));
  push(button(false, SDL_BUTTON_LEFT, 120, 120));
  frame();
  EXPECT_EQ(target.clicks, 0);
  EXPECT_EQ(platform_event_queue().size(), 0u);
  dispatcher->start_processing();
  // Press and release in a single frame also make a click, with no time between them.
  push(button(true, SDL_BUTTON_LEFT, 120, 120));
  push(button(false, SDL_BUTTON_LEFT, 120, 120));
  frame();
  EXPECT_EQ(target.clicks, 1);
  // Target is declared before fresh and so outlives it; it leaves the screen while both still
  // exist.
  target.unparent();
}

TEST_F(PlatformInputTest, TheFactoryMakesThePlatformImporter) {
  // With the fixture's importer gone first, the renderer's input_manager at the end can only be
  // the new one.
  dispatcher.reset();
  PlatformEventImport::register_platform_factory();
  std::unique_ptr<EventImportBase> made = EventImportBase::create_platform_instance();
  // The factory is shared by the whole program, so it is taken out again at once and later tests
  // do not find it set.
  EventImportBase::set_platform_factory(nullptr);
  ASSERT_NE(dynamic_cast<PlatformEventImport*>(made.get()), nullptr);
  EXPECT_NE(made->get_cursor_manager(), nullptr);
  EXPECT_EQ(renderer->input_manager, made.get());
}

// Offscreen no system pointer moves; the refusal and the visibility are
// what can be seen.
TEST_F(PlatformInputTest, WarpsAreRefusedWhileAButtonIsHeld) {
  ASSERT_TRUE(create_window(64, 48, 32, 0, 0));
  pump_events();
  // Events that come from opening the window are dropped here, so they do not turn up in a later
  // frame.
  platform_event_queue().clear();
  // The offscreen driver turns a warp into pointer motion.
  events.clear();
  dispatcher->set_mouse_pos(Point(10, 20));
  int mx = 0;
  int my = 0;
  SDL_GetMouseState(&mx, &my);
  EXPECT_EQ(mx, 10);
  EXPECT_EQ(my, 20);
  run({button(true, SDL_BUTTON_LEFT, 1, 1)});
  EXPECT_EQ(dispatcher->get_held_buttons(), 1);
  // With the button held, the importer's own position still moves to 30, 40, while SDL's pointer
  // stays at 10, 20.
  dispatcher->set_mouse_pos(Point(30, 40));
  EXPECT_EQ(dispatcher->get_mouse_pos().x, 30);
  SDL_GetMouseState(&mx, &my);
  EXPECT_EQ(mx, 10);
  EXPECT_EQ(my, 20);
  // A held button refuses warps but not the lock, which hides the cursor until the unlock.
  dispatcher->lock_cursor();
  EXPECT_TRUE(dispatcher->is_locked());
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  dispatcher->unlock_cursor();
  EXPECT_FALSE(dispatcher->is_locked());
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  run({button(false, SDL_BUTTON_LEFT, 1, 1)});
}

}  // namespace
