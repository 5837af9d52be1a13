/*
 * Maps one set of names onto the display mode, window, cursor and event queue functions. The
 * wrappers hold no state and add no checks, so limits and failure values are those of the
 * functions behind them. The mode getters read the list that platform_enumerate_display_modes
 * fills, so that call comes first.
 */
#pragma once

// The names under which the renderer and the GUI importer reach the window
// layer; each forwards to the one implementation.

#include "core_engine/platform/desktop/display_modes.h"
#include "core_engine/platform/desktop/platform_cursor.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"

inline void platform_enumerate_display_modes() {
  build_display_modes();
}
// Counts the sizes left after filtering, which can be fewer than the display offers.
inline int platform_display_mode_count() {
  return get_display_mode_count();
}
inline int platform_display_mode_width(int index) {
  return get_display_mode_width(index);
}
inline int platform_display_mode_height(int index) {
  return get_display_mode_height(index);
}

inline bool platform_create_gl_window(int width, int height, int bits_per_pixel, int fullscreen,
                                      int samples) {
  return create_window(width, height, bits_per_pixel, fullscreen, samples);
}
inline void* platform_get_gl_proc_address(const char* name) {
  return get_gl_proc_address(name);
}
inline SDL_Window* platform_get_window() {
  return get_window();
}
inline void* platform_get_gl_context() {
  return get_gl_context();
}
inline void platform_swap_buffers() {
  present_frame();
}
// The context lives as long as the window.
inline void platform_destroy_gl_context() {}
inline bool platform_resize_window(int width, int height, bool fullscreen) {
  return set_video_mode(width, height, fullscreen);
}
inline void platform_set_window_title(const char* title) {
  set_window_title(title);
}
inline void platform_set_window_style(int style_mask) {
  set_window_style(style_mask);
}

// Failure shows as a record without image, so test has_image. The result frees its cursor when
// destroyed; keep it for as long as the cursor is in use.
inline PlatformCursor platform_create_cursor(const void* pixels, int width, int height,
                                             int bytes_per_pixel, int hot_x, int hot_y) {
  return create_cursor(pixels, width, height, bytes_per_pixel, hot_x, hot_y);
}
// Also false for a cursor made in an earlier video session.
inline bool platform_set_cursor(const PlatformCursor& cursor) {
  return set_cursor(cursor);
}
inline void platform_show_cursor(bool show) {
  show_cursor(show);
}

// The per-frame step: takes pending window-system events into the queue.
inline void platform_pump_events() {
  // Does nothing until SDL's event subsystem is running.
  pump_events();
}
inline void platform_get_mouse_position(int* x, int* y) {
  get_mouse_position(x, y);
}
inline void platform_get_window_position(int* x, int* y) {
  get_window_position(x, y);
}
