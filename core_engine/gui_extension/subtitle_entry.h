#pragma once

#include <cstdint>
#include <string>

// One SubRip cue: shown while start < now < end (milliseconds).
struct SubtitleEntry {
  int32_t index = 0;
  double start = 0.0;
  double end = 0.0;
  // The cue's lines joined with "\n".
  std::string text;
};
