/*
 * Keeps one process-wide list of display sizes, filled either from SDL's first display or from a
 * caller's list, both through the same filter. The getters index that list, which is empty until
 * one of the fill functions runs. Refilling replaces it, so earlier indexes may then mean other
 * sizes.
 */
#include "core_engine/platform/desktop/display_modes.h"

#include <SDL.h>

#include <algorithm>

#include "core_engine/platform/desktop/platform_window.h"

namespace {

std::vector<DisplayMode>& display_modes() {
  static std::vector<DisplayMode> modes;
  return modes;
}

}  // namespace

std::vector<DisplayMode> filter_display_modes(const std::vector<DisplayMode>& offered) {
  std::vector<DisplayMode> kept;
  for (const DisplayMode& mode : offered) {
    if (mode.width >= 800 && mode.height >= 600) kept.push_back(mode);
  }
  auto less = [](const DisplayMode& a, const DisplayMode& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  };
  auto same = [](const DisplayMode& a, const DisplayMode& b) {
    return a.width == b.width && a.height == b.height;
  };
  // std::unique drops only neighbouring duplicates, so the sort has to come first. A size offered
  // at several refresh rates ends up as one entry.
  std::sort(kept.begin(), kept.end(), less);
  kept.erase(std::unique(kept.begin(), kept.end(), same), kept.end());
  return kept;
}

void set_display_modes(const std::vector<DisplayMode>& offered) {
  display_modes() = filter_display_modes(offered);
}

void build_display_modes() {
  std::vector<DisplayMode> offered;
  if (start_video()) {
    int count = SDL_GetNumDisplayModes(0);
    // SDL reports failure as a negative count, which runs no iteration and leaves the list empty.
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(0, i, &mode) == 0) offered.push_back({mode.w, mode.h});
    }
  }
  set_display_modes(offered);
}

int get_display_mode_count() {
  return static_cast<int>(display_modes().size());
}

int get_display_mode_width(int index) {
  const auto& modes = display_modes();
  if (index < 0 || static_cast<size_t>(index) >= modes.size()) return 0;
  return modes[static_cast<size_t>(index)].width;
}

int get_display_mode_height(int index) {
  const auto& modes = display_modes();
  if (index < 0 || static_cast<size_t>(index) >= modes.size()) return 0;
  return modes[static_cast<size_t>(index)].height;
}
