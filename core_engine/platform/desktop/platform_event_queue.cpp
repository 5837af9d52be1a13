/*
 * Translates SDL events into RawInputEvent records and queues them in arrival order. pump_events
 * drains SDL into one shared queue, and poll_event takes out the oldest record. SDL reports a key
 * press and its text separately, so add writes the text's character into the key record still at
 * the back. The queue takes no lock, so pumping and polling must not overlap across threads.
 */
#include "core_engine/platform/desktop/platform_event_queue.h"

#include <SDL.h>

#include "core_engine/platform/desktop/virtual_key_codes.h"

namespace {

// The record keeps the first byte of the character, sign-extended, as the
// GUI expects from a signed char.
uint16_t latin1_character(uint32_t code_point) {
  if (code_point == 0 || code_point > 0xFF) return 0;
  // 0xE9 becomes 0xFFE9, while 0x41 stays 0x41.
  return static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(code_point)));
}

// Without text input the key's own symbol is the best guess of the
// character; letters follow Shift and Caps Lock.
uint16_t character_of_key(SDL_Keycode sym, uint16_t mod) {
  // SDL sets a high bit in the symbols of keys without a character, such as arrows, so the upper
  // bound rejects them.
  if (sym <= 0 || sym > 0xFF) return 0;
  uint32_t c = static_cast<uint32_t>(sym);
  // Shift and Caps Lock together cancel out and give lower case.
  bool upper = ((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0);
  if (upper && c >= 'a' && c <= 'z') c -= 'a' - 'A';
  return latin1_character(c);
}

bool is_modifier_key(int code) {
  switch (code) {
    case 52:
    case 55:
    case 56:
    case 57:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
      return true;
    default:
      return false;
  }
}

// Decodes the first UTF-8 sequence; 0 for malformed input.
uint32_t first_code_point(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  if (s[0] < 0x80) return s[0];
  int extra = 0;
  uint32_t cp = 0;
  // The lead byte's top bits tell how many bytes follow. For C3 A9, cp starts as 3 and becomes (3
  // << 6) | 0x29 = 0xE9.
  if ((s[0] & 0xE0) == 0xC0) {
    extra = 1;
    cp = s[0] & 0x1F;
  } else if ((s[0] & 0xF0) == 0xE0) {
    extra = 2;
    cp = s[0] & 0x0F;
  } else if ((s[0] & 0xF8) == 0xF0) {
    extra = 3;
    cp = s[0] & 0x07;
  } else {
    return 0;
  }
  for (int i = 1; i <= extra; ++i) {
    // The terminating zero fails this test too, so a sequence cut short never reads past the end
    // of the text.
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  return cp;
}

// Gives one bit per button. SDL numbers middle 2 and right 3, while the record puts right before
// middle, so these cannot be shifted by number; X1, number 4, gives 8.
uint8_t button_mask(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 1 << 2;
    default:
      // Further buttons count on from the middle one (X1 is platform
      // button 3); numbers past 7 have no bit in the byte.
      if (sdl_button >= SDL_BUTTON_X1 && sdl_button <= 8)
        return static_cast<uint8_t>(1 << (sdl_button - 1));
      return 0;
  }
}

}  // namespace

bool translate_sdl_event(const SDL_Event& event, RawInputEvent& out) {
  out = RawInputEvent();
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int code = virtual_key_from_scancode(event.key.keysym.scancode);
      // A negative code means the key has no platform code, and the event is dropped.
      if (code < 0) return false;
      uint16_t mod = event.key.keysym.mod;
      out.type = RawInputEvent::KEY;
      out.key.pressed = event.key.state == SDL_PRESSED ? 1 : 0;
      out.key.code = static_cast<uint16_t>(code);
      // A first guess; add replaces it when a text event follows the press.
      out.key.character = is_modifier_key(code) ? 0 : character_of_key(event.key.keysym.sym, mod);
      out.key.shift = (mod & KMOD_SHIFT) ? 1 : 0;
      out.key.alt = (mod & KMOD_ALT) ? 1 : 0;
      out.key.control = (mod & KMOD_CTRL) ? 1 : 0;
      out.key.command = (mod & KMOD_GUI) ? 1 : 0;
      return true;
    }
    case SDL_MOUSEMOTION:
      out.type = RawInputEvent::MOUSE_MOTION;
      out.motion.x = event.motion.x;
      out.motion.y = event.motion.y;
      out.motion.x_relative = event.motion.xrel;
      out.motion.y_relative = event.motion.yrel;
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      uint8_t mask = button_mask(event.button.button);
      if (mask == 0) return false;
      out.type = RawInputEvent::MOUSE_BUTTON;
      out.button.button = mask;
      out.button.x = event.button.x;
      out.button.y = event.button.y;
      out.button.pressed = event.button.state == SDL_PRESSED ? 1 : 0;
      return true;
    }
    case SDL_MOUSEWHEEL: {
      // SDL reverses the amounts when the direction is flipped, so the sign turns them back.
      int sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      // Scrolling up gives a negative vertical amount, as the GUI reads it.
      out.type = RawInputEvent::MOUSE_WHEEL;
      out.wheel.horizontal = sign * event.wheel.x * 16;
      // One wheel step counts 16: two steps up give -32.
      out.wheel.vertical = sign * event.wheel.y * -16;
      out.wheel.x = event.wheel.mouseX;
      out.wheel.y = event.wheel.mouseY;
      return true;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          out.type = RawInputEvent::QUIT_PROGRAM;
          return true;
        // SDL sends this one after every size change, RESIZED only after
        // those the user made.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          out.type = RawInputEvent::WINDOW_RESIZE;
          out.resize.width = event.window.data1;
          out.resize.height = event.window.data2;
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST: {
          const bool gained = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
          out.type = RawInputEvent::FOCUS_CHANGE;
          out.focus.focus_in = gained ? 1 : 0;
          out.focus.focus_out = gained ? 0 : 1;
          return true;
        }
        default:
          return false;
      }
    case SDL_QUIT:
      // SDL can send this after the close event of the last window, so one closing may queue two
      // quit records.
      out.type = RawInputEvent::QUIT_PROGRAM;
      return true;
    default:
      return false;
  }
}

void PlatformEventQueue::add(const SDL_Event& event) {
  if (event.type == SDL_TEXTINPUT) {
    // The key record may already have been polled, in which case the text is dropped. When the
    // flag is set and the queue is not empty, the back record is that key press.
    if (last_was_key_press_ && !events_.empty()) {
      uint16_t c = latin1_character(first_code_point(event.text.text));
      if (c != 0) events_.back().key.character = c;
    }
    // Only the first text event after a press counts, and only its first character.
    last_was_key_press_ = false;
    return;
  }
  RawInputEvent record;
  // Returning before the flag is touched lets an ignored event fall between a key press and its
  // text without breaking the pair.
  if (!translate_sdl_event(event, record)) return;
  events_.push_back(record);
  last_was_key_press_ = record.type == RawInputEvent::KEY && record.key.pressed;
}

void PlatformEventQueue::push(const RawInputEvent& event) {
  events_.push_back(event);
  // The pushed record is now at the back, and later text must not overwrite its character.
  last_was_key_press_ = false;
}

RawInputEvent PlatformEventQueue::poll() {
  // An empty queue gives a default record at once instead of waiting.
  if (events_.empty()) return RawInputEvent();
  RawInputEvent front = events_.front();
  events_.pop_front();
  return front;
}

void PlatformEventQueue::clear() {
  events_.clear();
  last_was_key_press_ = false;
}

PlatformEventQueue& platform_event_queue() {
  static PlatformEventQueue queue;
  return queue;
}

void pump_events() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
  PlatformEventQueue& queue = platform_event_queue();
  SDL_Event event;
  while (SDL_PollEvent(&event)) queue.add(event);
}

RawInputEvent poll_event() {
  return platform_event_queue().poll();
}
