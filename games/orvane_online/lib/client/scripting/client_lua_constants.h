#pragma once

#include <cstdint>

// Values of the client's Lua globals that the system leaves to us.
namespace client_lua_constants {

// The fades step the filter from 0 to kFadeSteps (or back), one step every
// kFadeIntervalMs; a step value v is the fraction v / kFadeSteps.
constexpr int32_t kFadeSteps = 20;
constexpr int32_t kFadeIntervalMs = 50;
// Maps a colour byte to the shader's 0..1 range.
constexpr float kColorDivisor = 255.0f;

// create_progress_event without end, step or interval.
constexpr int32_t kProgressDefaultEnd = 1;
constexpr int32_t kProgressDefaultStep = 1;
constexpr int32_t kProgressDefaultIntervalMs = 1000;

// A side outside the display's bounds makes change_resolution and
// change_game_resolution answer false, kInvalidSizeCode and kInvalidSizeText.
constexpr int32_t kInvalidSizeCode = -1;
constexpr const char* kInvalidSizeText = "invalid size";

}  // namespace client_lua_constants
