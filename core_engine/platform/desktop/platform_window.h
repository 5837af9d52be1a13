#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

// The one window with its OpenGL context. Main thread only.

// Starts SDL's video subsystem once (window close never quits SDL on its
// own: it becomes a quit record). False when no video driver works.
bool start_video();
// Number of the current video session; it changes when video stops, so
// objects made in an older session know their SDL handles are gone.
uint64_t get_video_session();

// A titled, closable window of width x height with a compatibility-profile
// OpenGL context (24-bit depth, `samples` samples when above 1), made
// current and shown. The two middle values are not used. False when there
// is already a window or SDL cannot make one.
bool create_window(int width, int height, int bits_per_pixel, int fullscreen, int samples);
// Whether the next create_window asks for a debug context (the driver calls
// a debug callback only in one). Kept until changed.
void set_gl_debug_context(bool on);
bool get_gl_debug_context();
// Destroys the window and its context (shutdown and tests).
void destroy_window();
// Destroys the window and stops SDL's video subsystem; SDL frees every
// cursor then.
void stop_video();
SDL_Window* get_window();
void* get_gl_context();
bool make_context_current();
// Address of an OpenGL entry point of the current driver, or null.
void* get_gl_proc_address(const char* name);
// Test seam: the names get_gl_proc_address answers null for, since the
// driver's dispatcher answers every name, even of absent extensions.
void set_failing_gl_proc_names(std::vector<std::string> names);

// Windowed or full screen at width x height. Without a display mode of that
// size the window becomes borderless at that size instead.
bool set_video_mode(int width, int height, bool fullscreen);
bool is_fullscreen();
// True while the window is minimised or hidden; false without a window.
bool is_window_minimized_or_hidden();
// Style mask: 0 borderless, otherwise titled (bit 0) with a border.
void set_window_style(int style_mask);
// Non-ASCII bytes show as '?'.
void set_window_title(const char* title);
void present_frame();
// Hides or shows the window; nothing without one.
void set_window_shown(bool shown);
// Centres the window on its display.
void center_window();
void get_window_position(int* x, int* y);

// Moves the pointer to window coordinates (y down, as in input records).
void warp_mouse(int x, int y);
// false: pointer movement no longer moves the cursor (relative mode, for
// mouse lock); true: attached again. False when the driver can't.
bool associate_mouse(bool attach);
// Pointer position on the desktop.
void get_mouse_position(int* x, int* y);
