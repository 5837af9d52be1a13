/*
 * Builds SDL colour cursors from raw pixels and stamps each with the video session it was made in.
 * Stopping video frees the cursors, so a record can outlive its cursor; the session is therefore
 * checked before a cursor is freed or set. Records move but do not copy, which leaves one owner
 * per cursor.
 */
#include "core_engine/platform/desktop/platform_cursor.h"

#include <SDL.h>

#include <algorithm>
#include <utility>

#include "core_engine/platform/desktop/platform_window.h"

namespace {

constexpr int max_cursor_size = 256;

// Running video is not enough, as it may have been restarted: a cursor stamped 1 is stale once the
// session is 2.
bool session_alive(uint64_t session) {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0 && session == get_video_session();
}

}  // namespace

PlatformCursor::PlatformCursor(SDL_Cursor* cursor, const void* pixels, uint64_t session)
    : cursor_(cursor), pixels_(pixels), session_(session) {}

PlatformCursor::~PlatformCursor() {
  release();
}

// The source is left empty, so its destructor frees nothing.
PlatformCursor::PlatformCursor(PlatformCursor&& other) noexcept
    : cursor_(std::exchange(other.cursor_, nullptr)),
      pixels_(std::exchange(other.pixels_, nullptr)),
      session_(other.session_) {}

PlatformCursor& PlatformCursor::operator=(PlatformCursor&& other) noexcept {
  // Without this test, self-assignment would free the cursor it is meant to keep.
  if (this != &other) {
    release();
    cursor_ = std::exchange(other.cursor_, nullptr);
    pixels_ = std::exchange(other.pixels_, nullptr);
    session_ = other.session_;
  }
  return *this;
}

// The pointers are cleared even when the session is over, so a second call does nothing.
void PlatformCursor::release() {
  if (cursor_ && session_alive(session_)) SDL_FreeCursor(cursor_);
  cursor_ = nullptr;
  pixels_ = nullptr;
}

PlatformCursor create_cursor(const void* pixels, int width, int height, int bytes_per_pixel,
                             int hot_x, int hot_y) {
  // start_video is tested last, so bad arguments do not start video.
  if (!pixels || width < 1 || height < 1 || width > max_cursor_size || height > max_cursor_size ||
      (bytes_per_pixel != 3 && bytes_per_pixel != 4) || !start_video()) {
    return PlatformCursor(nullptr, pixels, get_video_session());
  }
  Uint32 format = bytes_per_pixel == 4 ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24;
  // SDL copies the pixels into the cursor, so the surface only borrows them.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(pixels), width, height,
                                         bytes_per_pixel * 8, width * bytes_per_pixel, format);
  SDL_Cursor* cursor = nullptr;
  if (surface) {
    // In an image 32 wide, a hot spot at 40 becomes 31.
    cursor = SDL_CreateColorCursor(surface, std::clamp(hot_x, 0, width - 1),
                                   std::clamp(hot_y, 0, height - 1));
    SDL_FreeSurface(surface);
  }
  return PlatformCursor(cursor, pixels, get_video_session());
}

void destroy_cursor(PlatformCursor& cursor) {
  cursor.release();
}

bool set_cursor(const PlatformCursor& cursor) {
  if (!cursor.has_image() || !session_alive(cursor.get_session())) return false;
  SDL_SetCursor(cursor.get());
  return true;
}

void show_cursor(bool show) {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}
