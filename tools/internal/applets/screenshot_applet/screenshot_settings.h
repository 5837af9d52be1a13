#pragma once

#include <cstdint>

// The screenshot applet's own values.
namespace screenshot_settings {

// Every shot lands in this folder of the working folder.
constexpr const char* kFolder = "screenshots";
// The progress value at which a save counts as complete; also the bar's top.
constexpr double kProgressFullScale = 100.0;
// How long "Screenshot saved!" stays over the captured widget.
constexpr uint32_t kNoticeMilliseconds = 1000;
constexpr const char* kNoticeText = "Screenshot saved!";
constexpr const char* kButtonText = "[<>]";
constexpr const char* kWindowTitle = "Screenshot";
// The name list's default minimum size.
constexpr int32_t kListMinWidth = 140;
constexpr int32_t kListMinHeight = 30;
// The notice label stands above the screen's ordinary children.
constexpr int32_t kNoticePriority = 3;
// The saver's pause after each job and before it ends.
constexpr int64_t kSaverPauseUs = 5;

}  // namespace screenshot_settings
