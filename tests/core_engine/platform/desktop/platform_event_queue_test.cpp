/*
 * Feeds made-up SDL events into SDL's own queue and checks the input records that come out.
 * pump_events turns waiting SDL events into records on the platform queue, and poll_event hands
 * them out one at a time until a NONE record says the queue is empty. Both queues are shared by
 * the whole process, so the fixture clears the platform queue around each test. The small builder
 * functions fill in only the event fields these tests need, and a separate test covers the key
 * code table without any events.
 */
#include <SDL.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "core_engine/platform/desktop/virtual_key_codes.h"

namespace {

class EventQueueTest : public ::testing::Test {
 protected:
  // Starting video can produce events of its own. They are pumped across first and then cleared,
  // because clearing alone would leave them in SDL's queue to turn up in the test. A failed start
  // skips the test body.
  void SetUp() override {
    ASSERT_TRUE(start_video()) << SDL_GetError();
    pump_events();
    platform_event_queue().clear();
  }
  void TearDown() override {
    platform_event_queue().clear();
    destroy_window();
  }

  // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative number on
  // error, so only 1 will do. SDL copies the event, so the address of the parameter is good
  // enough.
  static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
};

SDL_Event key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
  SDL_Event e{};
  e.type = type;
  // The pressed state follows from the event type, so the two cannot contradict each other.
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event button(Uint32 type, Uint8 which, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = which;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event wheel(int x, int y, Uint32 direction, int at_x, int at_y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = x;
  e.wheel.y = y;
  e.wheel.direction = direction;
  e.wheel.mouseX = at_x;
  e.wheel.mouseY = at_y;
  return e;
}

SDL_Event text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // Copies at most one byte less than the array holds; the zeroed event supplies the terminator.
  std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
  return e;
}

SDL_Event window_event(Uint8 what, int data1 = 0, int data2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

// Pumps once, then polls until NONE, which is not included in the result. Events that yield no
// record are simply absent, so the tests can count what was dropped.
std::vector<RawInputEvent> drain() {
  std::vector<RawInputEvent> out;
  pump_events();
  for (RawInputEvent e = poll_event(); e.type != RawInputEvent::NONE; e = poll_event())
    out.push_back(e);
  return out;
}

}  // namespace

TEST(VirtualKeyCodes, ScancodesMapToMacKeyCodes) {
  struct Case {
    SDL_Scancode scancode;
    int code;
  };
  // The letter A has code 0, so 0 is a valid answer and a key without a code must give -1 instead,
  // as F24 and the unknown scancode do.
  const Case cases[] = {
      {SDL_SCANCODE_A, 0},          {SDL_SCANCODE_C, 8},          {SDL_SCANCODE_V, 9},
      {SDL_SCANCODE_B, 11},         {SDL_SCANCODE_RETURN, 36},    {SDL_SCANCODE_SPACE, 49},
      {SDL_SCANCODE_BACKSPACE, 51}, {SDL_SCANCODE_ESCAPE, 53},    {SDL_SCANCODE_LGUI, 55},
      {SDL_SCANCODE_LSHIFT, 56},    {SDL_SCANCODE_CAPSLOCK, 57},  {SDL_SCANCODE_LALT, 58},
      {SDL_SCANCODE_LCTRL, 59},     {SDL_SCANCODE_RSHIFT, 60},    {SDL_SCANCODE_RALT, 52},
      {SDL_SCANCODE_RCTRL, 62},     {SDL_SCANCODE_KP_PERIOD, 65}, {SDL_SCANCODE_KP_MULTIPLY, 67},
      {SDL_SCANCODE_KP_PLUS, 69},   {SDL_SCANCODE_KP_DIVIDE, 75}, {SDL_SCANCODE_KP_ENTER, 76},
      {SDL_SCANCODE_KP_MINUS, 78},  {SDL_SCANCODE_KP_7, 89},      {SDL_SCANCODE_KP_8, 91},
      {SDL_SCANCODE_KP_9, 92},      {SDL_SCANCODE_F8, 100},       {SDL_SCANCODE_F9, 101},
      {SDL_SCANCODE_F11, 103},      {SDL_SCANCODE_F13, 105},      {SDL_SCANCODE_F14, 107},
      {SDL_SCANCODE_F10, 109},      {SDL_SCANCODE_F12, 111},      {SDL_SCANCODE_F15, 113},
      {SDL_SCANCODE_INSERT, 114},   {SDL_SCANCODE_F1, 122},       {SDL_SCANCODE_LEFT, 123},
      {SDL_SCANCODE_UP, 126},       {SDL_SCANCODE_F24, -1},       {SDL_SCANCODE_UNKNOWN, -1},
      {SDL_SCANCODE_RGUI, 61},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(virtual_key_from_scancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
  }
  // One value below the range, the first one past its end and one far beyond it: none may index
  // the table.
  for (int bad : {-1, static_cast<int>(SDL_NUM_SCANCODES), 100000})
    EXPECT_EQ(virtual_key_from_scancode(bad), -1);
  // Sweeps the whole scancode range, so an entry that is missing from the table above still has to
  // stay within -1 to 127.
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
    int code = virtual_key_from_scancode(s);
    EXPECT_TRUE(code >= -1 && code <= 127) << s;
  }
}

TEST_F(EventQueueTest, EmptyQueueGivesNoneEveryTime) {
  // Asking an empty queue must not block or change it, so repeated rounds give the same answer.
  for (int i = 0; i < 3; ++i) {
    pump_events();
    RawInputEvent e = poll_event();
    EXPECT_EQ(e.type, RawInputEvent::NONE);
  }
}

TEST_F(EventQueueTest, KeysCarryMappedCodeCharacterAndModifiers) {
  push(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_LSHIFT | KMOD_RCTRL));
  push(key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a, KMOD_CAPS | KMOD_LGUI));
  push(key(SDL_KEYDOWN, SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT));
  push(key(SDL_KEYDOWN, SDL_SCANCODE_F24, SDLK_F24, KMOD_NONE));  // no Mac key: dropped
  push(key(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE));

  std::vector<RawInputEvent> got = drain();
  ASSERT_EQ(got.size(), 4u);

  struct Want {
    int pressed, code, character, shift, alt, control, command;
  };
  // Five events give four records. Either side's modifier sets its flag: left shift and right
  // control give shift 1 and control 1. Caps Lock turns 'a' into 'A' without counting as shift.
  // The Alt and Up keys have no character, so theirs is 0.
  const Want want[] = {
      {1, 53, 27, 1, 0, 1, 0},
      {0, 0, 'A', 0, 0, 0, 1},
      {1, 58, 0, 0, 1, 0, 0},
      {1, 126, 0, 0, 0, 0, 0},
  };
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const RawInputEvent& e = got[i];
    EXPECT_EQ(e.type, RawInputEvent::KEY);
    EXPECT_EQ(e.key.pressed, want[i].pressed);
    EXPECT_EQ(e.key.code, want[i].code);
    EXPECT_EQ(e.key.character, want[i].character);
    EXPECT_EQ(e.key.shift, want[i].shift);
    EXPECT_EQ(e.key.alt, want[i].alt);
    EXPECT_EQ(e.key.control, want[i].control);
    EXPECT_EQ(e.key.command, want[i].command);
  }
}

// The GUI's importer keeps its modifier states from the key codes of key
// events: 52 and 58 set alt, 55 and 61 the mode (command) state, 56 and 60
// shift, 59 and 62 control, each to the key's pressed flag. Every modifier
// key of a PC keyboard must land on one of its state's codes.
TEST_F(EventQueueTest, ModifierKeysSetTheImportersModifierStates) {
  struct States {
    bool shift = false, alt = false, control = false, mode = false;
  };
  // Stands in for the importer: it looks only at the key code and the pressed flag, and ignores
  // the modifier flags that the record also carries.
  auto follow = [](States& s, const RawInputEvent& e) {
    const bool pressed = e.key.pressed != 0;
    switch (e.key.code) {
      case 52:
      case 58:
        s.alt = pressed;
        break;
      case 55:
      case 61:
        s.mode = pressed;
        break;
      case 56:
      case 60:
        s.shift = pressed;
        break;
      case 59:
      case 62:
        s.control = pressed;
        break;
      default:
        break;
    }
  };
  struct Case {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    Uint16 mod;
    // A pointer to member lets each row name the state it should switch, so one loop can check
    // them all.
    bool States::*state;
  };
  const Case cases[] = {
      {SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT, &States::alt},
      {SDL_SCANCODE_RGUI, SDLK_RGUI, KMOD_RGUI, &States::mode},
      {SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, &States::alt},
      {SDL_SCANCODE_LGUI, SDLK_LGUI, KMOD_LGUI, &States::mode},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, &States::shift},
      {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_RSHIFT, &States::shift},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, &States::control},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, &States::control},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
    States states;
    push(key(SDL_KEYDOWN, c.scancode, c.sym, c.mod));
    std::vector<RawInputEvent> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].key.character, 0);
    follow(states, got[0]);
    EXPECT_TRUE(states.*c.state);
    // The booleans add up as integers, so a sum of 1 proves that no second state was switched on.
    EXPECT_EQ(states.alt + states.mode + states.shift + states.control, 1) << "only its own state";
    // The release carries no modifier bits, so the state must be cleared by the key code and its
    // pressed flag alone.
    push(key(SDL_KEYUP, c.scancode, c.sym, KMOD_NONE));
    got = drain();
    ASSERT_EQ(got.size(), 1u);
    follow(states, got[0]);
    EXPECT_FALSE(states.*c.state);
  }
}

TEST_F(EventQueueTest, TextInputGivesThePressItsTypedCharacter) {
  // The key's own symbol is '1'; the text event that follows replaces it with what was really
  // typed.
  push(key(SDL_KEYDOWN, SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT));
  push(text("!"));
  push(key(SDL_KEYDOWN, SDL_SCANCODE_E, SDLK_e, KMOD_NONE));
  push(text("\xC3\xA9"));  // U+00E9, kept as its Latin-1 byte sign-extended
  push(key(SDL_KEYDOWN, SDL_SCANCODE_R, SDLK_r, KMOD_NONE));
  push(text("\xE2\x82\xAC"));  // the euro sign has no Latin-1 byte
  push(key(SDL_KEYUP, SDL_SCANCODE_R, SDLK_r, KMOD_NONE));
  push(text("x"));  // text without a press before it: no record, no change

  std::vector<RawInputEvent> got = drain();
  // Eight events give four records, because text changes the press before it and never makes a
  // record of its own.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].key.character, '!');
  // The two UTF-8 bytes decode to 0xE9. As a signed byte that is -23, which widened to 16 bits
  // becomes 0xFFE9.
  EXPECT_EQ(got[1].key.character, 0xFFE9);
  // The euro sign does not fit, so the press keeps the character of its key.
  EXPECT_EQ(got[2].key.character, 'r');
  // The release was queued before the stray "x", which must not overwrite its character.
  EXPECT_EQ(got[3].key.character, 'r');
  EXPECT_EQ(got[3].key.pressed, 0);
}

TEST_F(EventQueueTest, EachMouseButtonBecomesItsBit) {
  struct Case {
    Uint8 sdl_button;
    int bit;
  };
  // The bits do not follow SDL's numbering, where the middle button is 2 and the right one 3: here
  // right takes bit value 2 and middle takes 4.
  const Case cases[] = {{SDL_BUTTON_LEFT, 1},
                        {SDL_BUTTON_RIGHT, 2},
                        {SDL_BUTTON_MIDDLE, 4},
                        {SDL_BUTTON_X1, 8},
                        {SDL_BUTTON_X2, 16}};
  for (const Case& c : cases) {
    push(button(SDL_MOUSEBUTTONDOWN, c.sdl_button, 10, 20));
    push(button(SDL_MOUSEBUTTONUP, c.sdl_button, 11, 21));
  }
  push(button(SDL_MOUSEBUTTONDOWN, 9, 1, 1));  // no bit left in the byte: dropped

  std::vector<RawInputEvent> got = drain();
  ASSERT_EQ(got.size(), 2 * std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const RawInputEvent& e = got[i];
    // Each button was pushed as a press and then a release, so even records are presses and i / 2
    // finds the row. Record 5, for example, is the release of row 2, the middle button.
    bool down = i % 2 == 0;
    EXPECT_EQ(e.type, RawInputEvent::MOUSE_BUTTON);
    EXPECT_EQ(e.button.button, cases[i / 2].bit);
    EXPECT_EQ(e.button.pressed, down ? 1 : 0);
    EXPECT_EQ(e.button.x, down ? 10 : 11);
    EXPECT_EQ(e.button.y, down ? 20 : 21);
  }
}

TEST_F(EventQueueTest, WheelAndMotionCarryAmountsAndPositions) {
  push(wheel(0, 1, SDL_MOUSEWHEEL_NORMAL, 5, 6));
  push(wheel(-2, -1, SDL_MOUSEWHEEL_NORMAL, 7, 8));
  push(wheel(0, 1, SDL_MOUSEWHEEL_FLIPPED, 9, 10));
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 100;
  motion.motion.y = 50;
  motion.motion.xrel = -3;
  motion.motion.yrel = 4;
  push(motion);

  std::vector<RawInputEvent> got = drain();
  ASSERT_EQ(got.size(), 4u);
  struct Want {
    int horizontal, vertical, x, y;
  };
  // One wheel step becomes 16 units. The vertical sign is reversed, so 1 gives -16 and -1 gives
  // 16, while the horizontal sign is kept, so -2 gives -32. A flipped wheel reverses the vertical
  // amount once more, turning 1 into 16.
  const Want want[] = {{0, -16, 5, 6}, {-32, 16, 7, 8}, {0, 16, 9, 10}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, RawInputEvent::MOUSE_WHEEL);
    EXPECT_EQ(got[i].wheel.horizontal, want[i].horizontal);
    EXPECT_EQ(got[i].wheel.vertical, want[i].vertical);
    EXPECT_EQ(got[i].wheel.x, want[i].x);
    EXPECT_EQ(got[i].wheel.y, want[i].y);
  }
  EXPECT_EQ(got[3].type, RawInputEvent::MOUSE_MOTION);
  EXPECT_EQ(got[3].motion.x, 100);
  EXPECT_EQ(got[3].motion.y, 50);
  EXPECT_EQ(got[3].motion.x_relative, -3);
  EXPECT_EQ(got[3].motion.y_relative, 4);
}

TEST_F(EventQueueTest, WindowCloseBecomesQuitAndLeavesTheWindowOpen) {
  ASSERT_TRUE(create_window(64, 48, 32, 0, 0));
  // Creating the window can queue size and focus events, which would otherwise be counted among
  // the records below.
  pump_events();
  platform_event_queue().clear();

  push(window_event(SDL_WINDOWEVENT_RESIZED));  // not an input record
  push(window_event(SDL_WINDOWEVENT_CLOSE));
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);

  std::vector<RawInputEvent> got = drain();
  // The window's close event and SDL's own quit event each give a record, two in all, while the
  // resize gives none.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, RawInputEvent::QUIT_PROGRAM);
  EXPECT_EQ(got[1].type, RawInputEvent::QUIT_PROGRAM);
  // Closing only asks the program to quit; the window must still exist and be shown until someone
  // destroys it.
  EXPECT_NE(get_window(), nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(get_window()) & SDL_WINDOW_SHOWN);
}

TEST_F(EventQueueTest, SizeAndFocusChangesBecomeWindowRecords) {
  struct Case {
    const char* name;
    Uint8 what;
    int data1, data2;
    int32_t type;
    // Width and height, or focus in and out.
    int32_t first, second;
  };
  // The last two columns depend on the record type: width and height for a resize, the focus-in
  // and focus-out flags for a focus change. Rows of type NONE expect no record at all.
  const Case cases[] = {
      {"size changed", SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600, RawInputEvent::WINDOW_RESIZE, 800,
       600},
      {"focus gained", SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, RawInputEvent::FOCUS_CHANGE, 1, 0},
      {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, RawInputEvent::FOCUS_CHANGE, 0, 1},
      // SDL sends SIZE_CHANGED beside it.
      {"resized", SDL_WINDOWEVENT_RESIZED, 800, 600, RawInputEvent::NONE, 0, 0},
      {"moved", SDL_WINDOWEVENT_MOVED, 10, 10, RawInputEvent::NONE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    push(window_event(c.what, c.data1, c.data2));
    std::vector<RawInputEvent> got = drain();
    // drain leaves NONE out of its result, so an ignored event shows up as an empty list and there
    // is no record to inspect.
    if (c.type == RawInputEvent::NONE) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, c.type);
    if (c.type == RawInputEvent::WINDOW_RESIZE) {
      EXPECT_EQ(got[0].resize.width, c.first);
      EXPECT_EQ(got[0].resize.height, c.second);
    } else {
      EXPECT_EQ(got[0].focus.focus_in, c.first);
      EXPECT_EQ(got[0].focus.focus_out, c.second);
    }
  }
}

TEST_F(EventQueueTest, TheWindowTurnsTextInputOn) {
  // Text input may already be on once video has started, so it is switched off first; only
  // creating the window can then account for it being on.
  SDL_StopTextInput();
  ASSERT_FALSE(SDL_IsTextInputActive());
  ASSERT_TRUE(create_window(64, 48, 32, 0, 0));
  EXPECT_TRUE(SDL_IsTextInputActive());
}

TEST_F(EventQueueTest, UnpolledRecordsStayQueuedInOrder) {
  // The x position serves as a serial number, which makes a lost, repeated or reordered record
  // visible.
  for (int i = 0; i < 5; ++i) push(button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, i, 0));
  pump_events();
  // A second pump with nothing new must neither drop nor duplicate the five records already
  // waiting.
  pump_events();
  EXPECT_EQ(platform_event_queue().size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(poll_event().button.x, i);
  EXPECT_EQ(poll_event().type, RawInputEvent::NONE);
}
