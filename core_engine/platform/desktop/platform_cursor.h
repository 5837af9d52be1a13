#pragma once

#include <cstdint>

struct SDL_Cursor;

// A system cursor made from pixels; it keeps the caller's pixel pointer.
// Releases its cursor when destroyed (only while the video session that
// made it lasts: stop_video frees every cursor).
class PlatformCursor {
 public:
  PlatformCursor() = default;
  PlatformCursor(SDL_Cursor* cursor, const void* pixels, uint64_t session);
  ~PlatformCursor();
  PlatformCursor(PlatformCursor&& other) noexcept;
  PlatformCursor& operator=(PlatformCursor&& other) noexcept;
  PlatformCursor(const PlatformCursor&) = delete;
  PlatformCursor& operator=(const PlatformCursor&) = delete;

  bool has_image() const { return cursor_ != nullptr; }
  SDL_Cursor* get() const { return cursor_; }
  const void* get_pixels() const { return pixels_; }
  uint64_t get_session() const { return session_; }
  // Frees the cursor now; the record is empty afterwards.
  void release();

 private:
  SDL_Cursor* cursor_ = nullptr;
  const void* pixels_ = nullptr;
  uint64_t session_ = 0;
};

// Rows of width x bytes_per_pixel bytes: 3 is red, green, blue (opaque), 4
// adds alpha. Other pixel sizes, sizes outside 1..256, no pixels or no
// cursor support give a record without image. The hot spot is clamped into
// the image.
PlatformCursor create_cursor(const void* pixels, int width, int height, int bytes_per_pixel,
                             int hot_x, int hot_y);
void destroy_cursor(PlatformCursor& cursor);
// Makes the cursor current; false for a record without image.
bool set_cursor(const PlatformCursor& cursor);
void show_cursor(bool show);
