#pragma once

#include <cstdint>
#include <vector>

struct DisplayMode {
  int32_t width;
  int32_t height;
};

// Keeps the modes of at least 800 x 600, ordered by width then height,
// each size once.
std::vector<DisplayMode> filter_display_modes(const std::vector<DisplayMode>& offered);

// Fills the mode list from the main display, starting video when needed
// (without a video driver the list is empty).
void build_display_modes();
// Replaces the mode list by the filtered `offered` modes.
void set_display_modes(const std::vector<DisplayMode>& offered);
int get_display_mode_count();
// 0 for an index outside the list.
int get_display_mode_width(int index);
int get_display_mode_height(int index);
