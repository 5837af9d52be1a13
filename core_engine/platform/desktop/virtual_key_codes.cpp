/*
 * Turns SDL scancodes into macOS virtual key codes through a table filled at compile time. The
 * list of pairs is the source to edit; build_table spreads it into an array with one slot per
 * scancode, and virtual_key_from_scancode checks the range and reads one slot. Nothing changes at
 * run time, so a lookup needs no set-up call and shares no mutable state.
 */
#include "core_engine/platform/desktop/virtual_key_codes.h"

#include <SDL_scancode.h>

#include <array>

namespace {

// One row of the list. code must stay within 0 to 127, as it is narrowed to a signed char in the
// table; the highest in use is 126.
struct KeyPair {
  SDL_Scancode scancode;
  int code;
};

// Positions of the keys on an ANSI Apple keyboard; keys a PC keyboard has
// instead (Insert, Scroll Lock, Pause) take the code of the key in their
// place. Print Screen takes the free position 108, so that it keeps a key
// code of its own (the print key, 316) instead of reading as F13. The
// right-hand modifiers take the codes the GUI's importer reads them by: it
// sets alt for 52 and 58 and the mode (command) state for 55 and 61, so
// right Alt is 52 and right Super 61.
constexpr KeyPair key_pairs[] = {
    {SDL_SCANCODE_A, 0},
    {SDL_SCANCODE_S, 1},
    {SDL_SCANCODE_D, 2},
    {SDL_SCANCODE_F, 3},
    {SDL_SCANCODE_H, 4},
    {SDL_SCANCODE_G, 5},
    {SDL_SCANCODE_Z, 6},
    {SDL_SCANCODE_X, 7},
    {SDL_SCANCODE_C, 8},
    {SDL_SCANCODE_V, 9},
    {SDL_SCANCODE_NONUSBACKSLASH, 10},
    {SDL_SCANCODE_B, 11},
    {SDL_SCANCODE_Q, 12},
    {SDL_SCANCODE_W, 13},
    {SDL_SCANCODE_E, 14},
    {SDL_SCANCODE_R, 15},
    {SDL_SCANCODE_Y, 16},
    {SDL_SCANCODE_T, 17},
    {SDL_SCANCODE_1, 18},
    {SDL_SCANCODE_2, 19},
    {SDL_SCANCODE_3, 20},
    {SDL_SCANCODE_4, 21},
    {SDL_SCANCODE_6, 22},
    {SDL_SCANCODE_5, 23},
    {SDL_SCANCODE_EQUALS, 24},
    {SDL_SCANCODE_9, 25},
    {SDL_SCANCODE_7, 26},
    {SDL_SCANCODE_MINUS, 27},
    {SDL_SCANCODE_8, 28},
    {SDL_SCANCODE_0, 29},
    {SDL_SCANCODE_RIGHTBRACKET, 30},
    {SDL_SCANCODE_O, 31},
    {SDL_SCANCODE_U, 32},
    {SDL_SCANCODE_LEFTBRACKET, 33},
    {SDL_SCANCODE_I, 34},
    {SDL_SCANCODE_P, 35},
    {SDL_SCANCODE_RETURN, 36},
    {SDL_SCANCODE_L, 37},
    {SDL_SCANCODE_J, 38},
    {SDL_SCANCODE_APOSTROPHE, 39},
    {SDL_SCANCODE_K, 40},
    {SDL_SCANCODE_SEMICOLON, 41},
    {SDL_SCANCODE_BACKSLASH, 42},
    {SDL_SCANCODE_NONUSHASH, 42},
    {SDL_SCANCODE_COMMA, 43},
    {SDL_SCANCODE_SLASH, 44},
    {SDL_SCANCODE_N, 45},
    {SDL_SCANCODE_M, 46},
    {SDL_SCANCODE_PERIOD, 47},
    {SDL_SCANCODE_TAB, 48},
    {SDL_SCANCODE_SPACE, 49},
    {SDL_SCANCODE_GRAVE, 50},
    {SDL_SCANCODE_BACKSPACE, 51},
    {SDL_SCANCODE_RALT, 52},
    {SDL_SCANCODE_ESCAPE, 53},
    {SDL_SCANCODE_LGUI, 55},
    {SDL_SCANCODE_LSHIFT, 56},
    {SDL_SCANCODE_CAPSLOCK, 57},
    {SDL_SCANCODE_LALT, 58},
    {SDL_SCANCODE_LCTRL, 59},
    {SDL_SCANCODE_RSHIFT, 60},
    {SDL_SCANCODE_RGUI, 61},
    {SDL_SCANCODE_RCTRL, 62},
    {SDL_SCANCODE_F17, 64},
    {SDL_SCANCODE_KP_PERIOD, 65},
    {SDL_SCANCODE_KP_MULTIPLY, 67},
    {SDL_SCANCODE_KP_PLUS, 69},
    {SDL_SCANCODE_NUMLOCKCLEAR, 71},
    {SDL_SCANCODE_KP_CLEAR, 71},
    {SDL_SCANCODE_VOLUMEUP, 72},
    {SDL_SCANCODE_VOLUMEDOWN, 73},
    {SDL_SCANCODE_MUTE, 74},
    {SDL_SCANCODE_KP_DIVIDE, 75},
    {SDL_SCANCODE_KP_ENTER, 76},
    {SDL_SCANCODE_KP_MINUS, 78},
    {SDL_SCANCODE_F18, 79},
    {SDL_SCANCODE_F19, 80},
    {SDL_SCANCODE_KP_EQUALS, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_1, 83},
    {SDL_SCANCODE_KP_2, 84},
    {SDL_SCANCODE_KP_3, 85},
    {SDL_SCANCODE_KP_4, 86},
    {SDL_SCANCODE_KP_5, 87},
    {SDL_SCANCODE_KP_6, 88},
    {SDL_SCANCODE_KP_7, 89},
    {SDL_SCANCODE_F20, 90},
    {SDL_SCANCODE_KP_8, 91},
    {SDL_SCANCODE_KP_9, 92},
    {SDL_SCANCODE_INTERNATIONAL3, 93},
    {SDL_SCANCODE_INTERNATIONAL1, 94},
    {SDL_SCANCODE_KP_COMMA, 95},
    {SDL_SCANCODE_F5, 96},
    {SDL_SCANCODE_F6, 97},
    {SDL_SCANCODE_F7, 98},
    {SDL_SCANCODE_F3, 99},
    {SDL_SCANCODE_F8, 100},
    {SDL_SCANCODE_F9, 101},
    {SDL_SCANCODE_LANG2, 102},
    {SDL_SCANCODE_F11, 103},
    {SDL_SCANCODE_LANG1, 104},
    {SDL_SCANCODE_F13, 105},
    {SDL_SCANCODE_PRINTSCREEN, 108},
    {SDL_SCANCODE_F16, 106},
    {SDL_SCANCODE_F14, 107},
    {SDL_SCANCODE_SCROLLLOCK, 107},
    {SDL_SCANCODE_F10, 109},
    {SDL_SCANCODE_APPLICATION, 110},
    {SDL_SCANCODE_F12, 111},
    {SDL_SCANCODE_F15, 113},
    {SDL_SCANCODE_PAUSE, 113},
    {SDL_SCANCODE_HELP, 114},
    {SDL_SCANCODE_INSERT, 114},
    {SDL_SCANCODE_HOME, 115},
    {SDL_SCANCODE_PAGEUP, 116},
    {SDL_SCANCODE_DELETE, 117},
    {SDL_SCANCODE_F4, 118},
    {SDL_SCANCODE_END, 119},
    {SDL_SCANCODE_F2, 120},
    {SDL_SCANCODE_PAGEDOWN, 121},
    {SDL_SCANCODE_F1, 122},
    {SDL_SCANCODE_LEFT, 123},
    {SDL_SCANCODE_RIGHT, 124},
    {SDL_SCANCODE_DOWN, 125},
    {SDL_SCANCODE_UP, 126},
};

// The rows may stand in any order, because each is stored at the index of its scancode. Two
// scancodes may share a code, as the backslash and the non-US hash key both give 42, so a code
// can't always be turned back into one scancode. If a scancode were listed twice, the later row
// would win.
constexpr std::array<signed char, SDL_NUM_SCANCODES> build_table() {
  // signed char rather than char, whose sign depends on the platform: -1 has to stay negative.
  std::array<signed char, SDL_NUM_SCANCODES> table{};
  // Unlisted keys need -1 and not the 0 left by the empty braces, since 0 is a real code, that of
  // the A key.
  for (auto& entry : table) entry = -1;
  // For example SDL_SCANCODE_A is 4, so table[4] becomes 0, and SDL_SCANCODE_UP is 82, so
  // table[82] becomes 126.
  for (const KeyPair& pair : key_pairs) table[pair.scancode] = static_cast<signed char>(pair.code);
  return table;
}

// constexpr makes the compiler build it, so a row with an index outside the array would stop the
// build.
constexpr std::array<signed char, SDL_NUM_SCANCODES> scancode_table = build_table();

}  // namespace

int virtual_key_from_scancode(int scancode) {
  // Keeps the index inside the array; negative and too large input get the same -1 as a key
  // without a code.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return -1;
  return scancode_table[static_cast<size_t>(scancode)];
}
