#pragma once

#include <cstdint>

// The client's own start-up values: those its start-up and frame leave to
// the game.
namespace game_client_settings {

// vg_fov at every start: a common perspective for a 4:3 window.
inline constexpr float kStartFov = 45.0f;
// Main-thread worker tasks a frame may run, unless the loading screen shows.
inline constexpr uint32_t kWorkerBudgetMs = 16;
// The idle sleep's own part; cl_cpu_idle_time is added to it.
inline constexpr int64_t kIdleSleepUs = 20;
// The log file beside the program (under log_path).
inline constexpr const char* kLogFileName = "log.txt";
inline constexpr const char* kWindowTitle = "Orvane Saga";
inline constexpr const char* kBenchmarkWindowTitle = "Orvane Saga Benchmark";
inline constexpr const char* kVoiceChatGameName = "Orvane Saga";
inline constexpr const char* kSplashScript = "./scripts/interface/splash_screen.lua";

// The renderer's two built-in pointer pictures (XPM): the arrow and the
// busy hourglass, 12 x 16 each.
// clang-format off
inline constexpr const char* kArrowCursor[] = {
    "12 16 3 1",
    "  c None",
    ". c #000000",
    "+ c #FFFFFF",
    ".           ",
    "..          ",
    ".+.         ",
    ".++.        ",
    ".+++.       ",
    ".++++.      ",
    ".+++++.     ",
    ".++++++.    ",
    ".+++++++.   ",
    ".++++++++.  ",
    ".+++++....  ",
    ".++.++.     ",
    ".+. .++.    ",
    "..  .++.    ",
    "     .++.   ",
    "     ...    ",
};
inline constexpr const char* kBusyCursor[] = {
    "12 16 3 1",
    "  c None",
    ". c #000000",
    "+ c #FFFFFF",
    "............",
    ".++++++++++.",
    " .++++++++. ",
    "  .++++++.  ",
    "   .++++.   ",
    "    .++.    ",
    "     ..     ",
    "     ..     ",
    "    .++.    ",
    "   .++++.   ",
    "  .++++++.  ",
    " .++++++++. ",
    ".++++++++++.",
    "............",
    "            ",
    "            ",
};
// clang-format on

}  // namespace game_client_settings
