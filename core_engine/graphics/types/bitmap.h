#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

enum BitMapFormat : uint32_t {
  BITMAP_NONE = 0,
  BITMAP_GRAY8 = 1,
  // The colour comes from the bitmap's tint.
  BITMAP_ALPHA8 = 2,
  BITMAP_FORMAT_3 = 3,
  // A 16-bit word in host order: red 15-11, green 10-6, blue 5-1, bit 0 clear.
  BITMAP_RGB5 = 4,
  // As BITMAP_RGB5 with alpha in bit 0.
  BITMAP_RGB5_A1 = 5,
  // Three bytes in the producer's order: the JPEG reader stores blue first,
  // frame-buffer reads red first. Operations here call byte 0 "red".
  BITMAP_RGB8 = 6,
  BITMAP_RGBA8 = 7,
  BITMAP_FORMAT_8 = 8,
};

// Bytes per pixel; 0 for the formats no pixel operation handles.
int bitmap_bytes_per_pixel(uint32_t format);

// A tightly packed pixel buffer in main memory, rows top first. Pixel memory
// comes from std::malloc, so a texture can take it over.
//
// Threads: none; one thread at a time.
class BitMap : public IManagedObject {
 public:
  BitMap() = default;
  // Copies format, size and pixels; the tint stays the default.
  BitMap(const BitMap& other);
  // Copies format, size and pixels; this bitmap's tint stays.
  BitMap& operator=(const BitMap& other);
  ~BitMap() override = default;

  RGBA_Color tint;

  uint32_t get_format() const { return format; }
  int32_t get_width() const { return width; }
  int32_t get_height() const { return height; }
  uint8_t* get_pixels() const { return pixels.get(); }
  int get_data_size() const;

  // Only on a bitmap without pixels: sets format and size and allocates
  // zeroed pixels. A negative side or a block over 2 GiB changes nothing.
  void create(uint32_t format, int32_t width, int32_t height);
  void clear();
  // Hands the pixel memory (from std::malloc) to the caller and leaves the
  // bitmap empty, as clear() does.
  uint8_t* release_pixels();
  void fill_zero();
  void fill(uint8_t value);
  bool is_empty() const { return !pixels; }

  // Pastes src with its top-left pixel at (x, y), converting each pixel to
  // this format; pixels outside this bitmap are skipped.
  void copy_from(const BitMap& src, int32_t x, int32_t y);
  // The rectangle cut at this bitmap's edges, in a new bitmap of the same
  // format; null when it starts outside the bitmap or is empty.
  CountedPtr<BitMap> get_sub_bitmap(int32_t x, int32_t y, int32_t w, int32_t h) const;
  void flip_vertical();
  // Replaces this bitmap by src resampled to the new size; RGB8 averages
  // 2 × 2 source pixels, other formats take the nearest one.
  void create_scaled(int32_t new_width, int32_t new_height, const BitMap& src);

  // Coordinates outside the bitmap read transparent black and write nothing.
  RGBA_Color get_pixel(int32_t x, int32_t y) const;
  void set_pixel(int32_t x, int32_t y, const RGBA_Color& c);

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  void copy_pixels_of(const BitMap& other);
  uint8_t* pixel_at(int32_t x, int32_t y) const;

  uint32_t format = BITMAP_NONE;
  int32_t width = 0;
  int32_t height = 0;
  std::unique_ptr<uint8_t, FreeDeleter> pixels;
};

using CSPBitMap = CountedPtr<BitMap>;
