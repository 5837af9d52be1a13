/*
 * Holds the single SDL window, its OpenGL context and the video subsystem flag in one file-level
 * record that the functions share. create_window starts video when needed, gets a window and
 * context through open_window and makes the context current; later calls act on that window and
 * many return early without one. destroy_window drops window and context but leaves video running,
 * while stop_video ends both and moves the session number on. The debug setting and the refused
 * entry point names outlive windows and sessions.
 */
#include "core_engine/platform/desktop/platform_window.h"

#include <SDL.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/misc/logging/logger.h"

namespace {

// window and context are set and cleared together: after open_window or destroy_window either both
// are null or both are set.
struct WindowState {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool video_started = false;
  bool fullscreen = false;
  bool debug_context = false;
  // Goes up only when stop_video ends a running subsystem: start, stop, start gives 2. Destroying
  // just the window leaves it alone.
  uint64_t session = 1;
  std::vector<std::string> failing_proc_names;
};

WindowState state;

void log_error(const std::string& text) {
  log_message(text, "Platform", Logger::ERROR_SEVERE, __FILE__, __LINE__);
}

// SDL reads these attributes when the window and context are made, so they must be set before
// SDL_CreateWindow. The reset clears values left by an earlier attempt.
void set_gl_attributes(int samples) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Both values go to 0 for samples of 0 or 1, so the retry without multisampling really asks for
  // a plain format.
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 1 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 1 ? samples : 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, state.debug_context ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
}

bool open_window(int width, int height, int samples) {
  set_gl_attributes(samples);
  state.window = SDL_CreateWindow("", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!state.window) return false;
  state.context = SDL_GL_CreateContext(state.window);
  if (!state.context) {
    // Leaves no window behind, so the retry in create_window, or a later call of it, starts from
    // nothing.
    SDL_DestroyWindow(state.window);
    state.window = nullptr;
    return false;
  }
  return true;
}

}  // namespace

bool start_video() {
  if (state.video_started) return true;
  // Closing the window is a request the game answers, never an exit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    log_error(std::string("Can't start the video subsystem: ") + SDL_GetError());
    return false;
  }
  state.video_started = true;
  return true;
}

uint64_t get_video_session() {
  return state.session;
}

bool create_window(int width, int height, int, int, int samples) {
  if (state.window) {
    log_error("The window exists already");
    return false;
  }
  if (width <= 0 || height <= 0) {
    log_error("Window size " + std::to_string(width) + "x" + std::to_string(height) +
              " is not valid");
    return false;
  }
  if (!start_video()) return false;
  // Clamped to the range 0 to 32: -3 becomes 0 and 64 becomes 32.
  if (samples < 0) samples = 0;
  if (samples > 32) samples = 32;
  if (!open_window(width, height, samples)) {
    // Copied before the second attempt, which can overwrite SDL's error text; the log then names
    // the first failure.
    std::string error = SDL_GetError();
    // A driver without multisampled formats still gets a window.
    if (samples <= 1 || !open_window(width, height, 0)) {
      log_error("Can't create the OpenGL window: " + error);
      return false;
    }
    log_message("No OpenGL format with " + std::to_string(samples) +
                    " samples; using one without multisampling",
                "Platform", Logger::WARNING, __FILE__, __LINE__);
  }
  state.fullscreen = false;
  SDL_GL_MakeCurrent(state.window, state.context);
  SDL_RaiseWindow(state.window);
  // Every key press is then followed by its text, whatever SDL's default.
  SDL_StartTextInput();
  return true;
}

// Only set_gl_attributes acts on this, so an open window keeps the kind of context it was made
// with.
void set_gl_debug_context(bool on) {
  state.debug_context = on;
}

bool get_gl_debug_context() {
  return state.debug_context;
}

void destroy_window() {
  if (state.context) SDL_GL_DeleteContext(state.context);
  if (state.window) SDL_DestroyWindow(state.window);
  state.context = nullptr;
  state.window = nullptr;
  state.fullscreen = false;
}

void stop_video() {
  destroy_window();
  if (state.video_started) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    state.video_started = false;
    ++state.session;
  }
}

SDL_Window* get_window() {
  return state.window;
}

void* get_gl_context() {
  return state.context;
}

bool make_context_current() {
  if (!state.window) return false;
  return SDL_GL_MakeCurrent(state.window, state.context) == 0;
}

void* get_gl_proc_address(const char* name) {
  if (!name || !state.video_started) return nullptr;
  const auto& failing = state.failing_proc_names;
  if (std::find(failing.begin(), failing.end(), name) != failing.end()) return nullptr;
  return SDL_GL_GetProcAddress(name);
}

void set_failing_gl_proc_names(std::vector<std::string> names) {
  state.failing_proc_names = std::move(names);
}

bool set_video_mode(int width, int height, bool fullscreen) {
  if (!state.window || width <= 0 || height <= 0) return false;
  if (!fullscreen) {
    // SDL can't change the border of a full screen window, so full screen is left first.
    if (state.fullscreen) SDL_SetWindowFullscreen(state.window, 0);
    SDL_SetWindowBordered(state.window, SDL_TRUE);
    SDL_SetWindowSize(state.window, width, height);
  } else {
    SDL_DisplayMode wanted = {0, width, height, 0, nullptr};
    SDL_DisplayMode offered;
    int display = SDL_GetWindowDisplayIndex(state.window);
    // SDL may offer the nearest larger mode, so the size is compared: asking for 1000x700 and
    // being offered 1024x768 takes the borderless path below. The chain stops at the first step
    // that fails, so a display index of -1 is never used.
    bool switched = display >= 0 && SDL_GetClosestDisplayMode(display, &wanted, &offered) &&
                    offered.w == width && offered.h == height &&
                    SDL_SetWindowDisplayMode(state.window, &offered) == 0 &&
                    SDL_SetWindowFullscreen(state.window, SDL_WINDOW_FULLSCREEN) == 0;
    if (!switched) {
      // The display keeps its mode; the window still loses its border.
      SDL_SetWindowFullscreen(state.window, 0);
      SDL_SetWindowBordered(state.window, SDL_FALSE);
      SDL_SetWindowSize(state.window, width, height);
    }
  }
  // Records what was asked for: it is also true after the borderless fallback, and the call still
  // returns true.
  state.fullscreen = fullscreen;
  SDL_GL_MakeCurrent(state.window, state.context);
  SDL_RaiseWindow(state.window);
  return true;
}

bool is_fullscreen() {
  return state.fullscreen;
}

bool is_window_minimized_or_hidden() {
  if (!state.window) return false;
  return (SDL_GetWindowFlags(state.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
}

void set_window_style(int style_mask) {
  if (!state.window) return;
  // Only bit 0 counts: 3 gives a border, 2 gives none.
  SDL_SetWindowBordered(state.window, (style_mask & 1) ? SDL_TRUE : SDL_FALSE);
  SDL_GL_MakeCurrent(state.window, state.context);
}

void set_window_title(const char* title) {
  if (!state.window) return;
  std::string text = title ? title : "";
  for (char& c : text) {
    // Works byte by byte, so a two-byte UTF-8 letter becomes two question marks.
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  SDL_SetWindowTitle(state.window, text.c_str());
}

void present_frame() {
  if (state.window) SDL_GL_SwapWindow(state.window);
}

void set_window_shown(bool shown) {
  if (!state.window) return;
  if (shown) {
    SDL_ShowWindow(state.window);
  } else {
    SDL_HideWindow(state.window);
  }
}

void center_window() {
  if (!state.window) return;
  int display = SDL_GetWindowDisplayIndex(state.window);
  SDL_Rect bounds;
  if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return;
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(state.window, &width, &height);
  // Displays share one desktop coordinate space, so the display's own origin is added: on a 1920
  // wide display starting at x 1920, an 800 wide window goes to 1920 + 560 = 2480.
  SDL_SetWindowPosition(state.window, bounds.x + (bounds.w - width) / 2,
                        bounds.y + (bounds.h - height) / 2);
}

void get_window_position(int* x, int* y) {
  int wx = 0;
  int wy = 0;
  if (state.window) SDL_GetWindowPosition(state.window, &wx, &wy);
  if (x) *x = wx;
  if (y) *y = wy;
}

void warp_mouse(int x, int y) {
  if (state.window) SDL_WarpMouseInWindow(state.window, x, y);
}

bool associate_mouse(bool attach) {
  if (!state.video_started) return false;
  // Relative mode is the opposite of attached, hence the swapped values.
  return SDL_SetRelativeMouseMode(attach ? SDL_FALSE : SDL_TRUE) == 0;
}

void get_mouse_position(int* x, int* y) {
  int mx = 0;
  int my = 0;
  if (state.video_started) SDL_GetGlobalMouseState(&mx, &my);
  if (x) *x = mx;
  if (y) *y = my;
}
