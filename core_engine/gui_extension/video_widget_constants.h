#pragma once

#include <cstdint>

// Numbers the video widget shares with the sound side and the text drawing.
namespace video_widget_constants {

// A decoded sample of 1.0 becomes this 16-bit value.
inline constexpr float kSampleFullScale = 32767.0f;
// Theora answers picture times in seconds; the widget counts milliseconds.
inline constexpr double kMillisecondsPerSecond = 1000.0;
// Scale given to get_font_height for the subtitle band.
inline constexpr float kFontHeightScale = 1.0f;
// Pitch of the film's sound stream.
inline constexpr float kSoundPitch = 1.0f;
// Volume and loops of the film's sound stream.
inline constexpr int32_t kSoundVolume = 128;
inline constexpr int32_t kSoundLoops = 0;
// Stream buffer size when there is no sound manager (snd_buffer_size's
// default).
inline constexpr int32_t kDefaultBufferSize = 65536;
// Bytes handed to the page-sync layer per read.
inline constexpr int64_t kChunkBytes = 65536;
// Pictures wider or taller than this are refused.
inline constexpr uint32_t kMaxPictureSide = 8192;
// Longest subtitle line read, without its end.
inline constexpr int kMaxSubtitleLine = 4095;

}  // namespace video_widget_constants
