/*
 * Keeps one packed pixel block with its format and size, and creates, copies, converts, cuts,
 * flips and resamples it. The methods rest on two facts: `pixels` is null when there is no image,
 * and `bitmap_bytes_per_pixel` gives the step between pixels, with 0 for formats it does not know.
 * `create` refuses a bitmap that still has pixels, so reusing one needs `clear` first. `get_pixel`
 * and `set_pixel` go through the bounds check of `pixel_at`, while the bulk operations clip for
 * themselves and then copy rows or pixels directly.
 */
#include "core_engine/graphics/types/bitmap.h"

#include <climits>
#include <cstring>
#include <utility>

#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "BitMap";
const char* const kSource = "core_engine/graphics/types/bitmap";

// The weight of each sample of the 2 × 2 average.
constexpr float kAverageWeight = 0.25f;

// Goes through memcpy because a pixel address is a plain byte pointer with no promise of 16-bit
// alignment.
uint16_t read_word(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void write_word(uint8_t* p, uint16_t v) {
  std::memcpy(p, &v, sizeof v);
}

// Drops the low three bits of each channel and leaves bit 0 clear for the caller's alpha. Red 255,
// green 128, blue 8 give 0xF800 | 0x0400 | 0x0002 = 0xFC02.
uint16_t rgb5_word(const RGBA_Color& c) {
  return static_cast<uint16_t>((c.red & 0xF8) << 8 | (c.green & 0xF8) << 3 |
                               ((c.blue >> 2) & 0x3E));
}

// Converts one pixel; false for a pair of formats with no conversion.
bool convert_pixel(uint32_t to_format, uint8_t* to, uint32_t from_format, const uint8_t* from,
                   const RGBA_Color& from_tint) {
  const int to_bpp = bitmap_bytes_per_pixel(to_format);
  // Formats of equal pixel size are copied byte for byte, whatever their channels mean, so a GRAY8
  // value enters ALPHA8 as alpha. The test for 0 keeps two unknown formats from counting as a
  // match.
  if (to_bpp != 0 && to_bpp == bitmap_bytes_per_pixel(from_format)) {
    std::memcpy(to, from, static_cast<size_t>(to_bpp));
    return true;
  }
  if (to_format == BITMAP_RGB5_A1) {
    if (from_format == BITMAP_GRAY8) {
      // The top five bits of the grey fill all three channels and bit 0 makes the pixel opaque:
      // 200 gives g = 25 and the word 0xCE73.
      const unsigned g = from[0] >> 3;
      write_word(to, static_cast<uint16_t>(g << 11 | g << 6 | g << 1 | 1));
      return true;
    }
    if (from_format == BITMAP_RGB8) {
      write_word(to, static_cast<uint16_t>((from[0] >> 3) << 11 | (from[1] >> 3) << 6 |
                                           (from[2] >> 3) << 1 | 1));
      return true;
    }
  } else if (to_format == BITMAP_RGBA8) {
    if (from_format == BITMAP_GRAY8) {
      to[0] = to[1] = to[2] = from[0];
      to[3] = 255;
      return true;
    }
    if (from_format == BITMAP_ALPHA8) {
      // An alpha-only pixel has no colour of its own, so the source bitmap's tint supplies it and
      // the stored byte becomes the alpha.
      to[0] = from_tint.red;
      to[1] = from_tint.green;
      to[2] = from_tint.blue;
      to[3] = from[0];
      return true;
    }
    if (from_format == BITMAP_RGB8) {
      std::memcpy(to, from, 3);
      to[3] = 255;
      return true;
    }
  }
  return false;
}

}  // namespace

int bitmap_bytes_per_pixel(uint32_t format) {
  switch (format) {
    case BITMAP_GRAY8:
    case BITMAP_ALPHA8:
      return 1;
    case BITMAP_RGB5:
    case BITMAP_RGB5_A1:
      return 2;
    case BITMAP_RGB8:
      return 3;
    case BITMAP_RGBA8:
      return 4;
    default:
      // `get_data_size` turns this 0 into a size of 0, so fills and copies of such a bitmap touch
      // no bytes.
      return 0;
  }
}

BitMap::BitMap(const BitMap& other) : IManagedObject(other) {
  copy_pixels_of(other);
}

BitMap& BitMap::operator=(const BitMap& other) {
  if (this != &other) {
    pixels.reset();
    copy_pixels_of(other);
  }
  return *this;
}

// Format and size are taken over even when `other` has no pixels or the allocation fails, so
// `is_empty`, not the size, tells whether there is an image.
void BitMap::copy_pixels_of(const BitMap& other) {
  format = other.format;
  width = other.width;
  height = other.height;
  pixels.reset();
  if (!other.pixels) return;
  const size_t size = static_cast<size_t>(get_data_size());
  // malloc(0) may return null, which would read as an empty bitmap, so a zero-sized image gets one
  // byte.
  pixels.reset(static_cast<uint8_t*>(std::malloc(size ? size : 1)));
  if (pixels) std::memcpy(pixels.get(), other.pixels.get(), size);
}

int BitMap::get_data_size() const {
  // create keeps the product within int; a zero side must not let the
  // other overflow on the way.
  return static_cast<int>(int64_t{width} * bitmap_bytes_per_pixel(format) * height);
}

void BitMap::create(uint32_t new_format, int32_t new_width, int32_t new_height) {
  if (pixels || new_width < 0 || new_height < 0) return;
  const int64_t size =
      int64_t{new_width} * int64_t{new_height} * bitmap_bytes_per_pixel(new_format);
  // `get_data_size` returns an int and could not describe a larger block.
  if (size > INT_MAX) return;
  uint8_t* block = static_cast<uint8_t*>(std::calloc(size ? static_cast<size_t>(size) : 1, 1));
  if (!block) return;
  // The fields change only after the allocation has succeeded, so a refused call leaves format and
  // size as they were.
  format = new_format;
  width = new_width;
  height = new_height;
  pixels.reset(block);
}

uint8_t* BitMap::release_pixels() {
  // The release comes before `clear`, which would otherwise free the memory being handed over.
  uint8_t* taken = pixels.release();
  clear();
  return taken;
}

void BitMap::clear() {
  pixels.reset();
  format = BITMAP_NONE;
  width = 0;
  height = 0;
}

void BitMap::fill_zero() {
  fill(0);
}

void BitMap::fill(uint8_t value) {
  if (pixels) std::memset(pixels.get(), value, static_cast<size_t>(get_data_size()));
}

void BitMap::copy_from(const BitMap& src, int32_t x, int32_t y) {
  if (!src.pixels || src.width == 0 || src.height == 0 || !pixels) return;
  const int to_bpp = bitmap_bytes_per_pixel(format);
  const int from_bpp = bitmap_bytes_per_pixel(src.format);
  for (int32_t sy = 0; sy < src.height; ++sy) {
    // The sum is made in 64 bits because y + sy could pass the int32 range. Pasting at y = -2
    // skips source rows 0 and 1 and starts with row 2.
    const int64_t ty = int64_t{y} + sy;
    if (ty < 0 || ty >= height) continue;
    for (int32_t sx = 0; sx < src.width; ++sx) {
      const int64_t tx = int64_t{x} + sx;
      if (tx < 0 || tx >= width) continue;
      uint8_t* to =
          pixels.get() + (static_cast<size_t>(ty) * width + static_cast<size_t>(tx)) * to_bpp;
      const uint8_t* from =
          src.pixels.get() +
          (static_cast<size_t>(sy) * src.width + static_cast<size_t>(sx)) * from_bpp;
      // The result is ignored: a pair of formats without a conversion leaves the target pixels
      // unchanged.
      convert_pixel(format, to, src.format, from, src.tint);
    }
  }
}

CSPBitMap BitMap::get_sub_bitmap(int32_t x, int32_t y, int32_t w, int32_t h) const {
  // A start before the bitmap or an empty rectangle would read before the
  // array or size the copy from a negative count.
  if (!pixels || x < 0 || y < 0 || w <= 0 || h <= 0 || x >= width || y >= height) return {};
  // Widened to 64 bits so that a huge w cannot overflow the sum. With width 10, x = 7 and w = 5
  // the end, 12, lies past the edge and cut_w becomes 3.
  const int32_t cut_w = int64_t{x} + w < width ? w : width - x;
  const int32_t cut_h = int64_t{y} + h < height ? h : height - y;
  // The new bitmap starts with the default tint; this bitmap's tint is not carried over.
  CSPBitMap sub = CSPBitMap::adopt(std::make_unique<BitMap>().release());
  sub->create(format, cut_w, cut_h);
  if (!sub->pixels) return {};
  const size_t bpp = static_cast<size_t>(bitmap_bytes_per_pixel(format));
  const size_t row_bytes = static_cast<size_t>(cut_w) * bpp;
  // Rows are copied one at a time because they lie `width` pixels apart here but only `cut_w`
  // apart in the new bitmap.
  for (int32_t row = 0; row < cut_h; ++row) {
    std::memcpy(
        sub->pixels.get() + static_cast<size_t>(row) * row_bytes,
        pixels.get() + (static_cast<size_t>(y + row) * width + static_cast<size_t>(x)) * bpp,
        row_bytes);
  }
  return sub;
}

void BitMap::flip_vertical() {
  if (!pixels) return;
  const size_t size = static_cast<size_t>(get_data_size());
  // Rows go into a second block, so none is overwritten before it is read; row 0 lands at height -
  // 1. If memory runs out, the bitmap stays unflipped.
  std::unique_ptr<uint8_t, FreeDeleter> flipped(
      static_cast<uint8_t*>(std::malloc(size ? size : 1)));
  if (!flipped) return;
  const size_t row_bytes = static_cast<size_t>(width) * bitmap_bytes_per_pixel(format);
  for (int32_t row = 0; row < height; ++row) {
    std::memcpy(flipped.get() + static_cast<size_t>(height - 1 - row) * row_bytes,
                pixels.get() + static_cast<size_t>(row) * row_bytes, row_bytes);
  }
  pixels = std::move(flipped);
}

void BitMap::create_scaled(int32_t new_width, int32_t new_height, const BitMap& src) {
  if (new_width < 0 || new_height < 0 || src.format == BITMAP_NONE || !src.pixels) return;
  // `clear` below would free the source, so scaling a bitmap onto itself works from a copy. If
  // that copy gets no memory, it has no pixels and the nested call returns with this bitmap
  // unchanged.
  if (&src == this) {
    const BitMap copy(src);
    create_scaled(new_width, new_height, copy);
    return;
  }
  const uint32_t src_format = src.format;
  clear();
  create(src_format, new_width, new_height);
  // By now the old image is gone, so a refused `create` leaves this bitmap empty.
  if (!pixels) return;
  const size_t bpp = static_cast<size_t>(bitmap_bytes_per_pixel(format));
  auto src_at = [&](uint64_t sx, uint64_t sy) {
    return src.pixels.get() + (sy * static_cast<uint64_t>(src.width) + sx) * bpp;
  };
  for (int32_t ty = 0; ty < new_height; ++ty) {
    // Rounds down to the source row at the same relative place: ten rows scaled to four pick rows
    // 0, 2, 5 and 7. A target side of 0 never reaches the division, because its loop does not run.
    const uint64_t sy = uint64_t(src.height) * uint64_t(ty) / uint64_t(new_height);
    for (int32_t tx = 0; tx < new_width; ++tx) {
      const uint64_t sx = uint64_t(src.width) * uint64_t(tx) / uint64_t(new_width);
      uint8_t* to = pixels.get() + (static_cast<size_t>(ty) * new_width + tx) * bpp;
      // Averaging needs a right and a lower neighbour in the source; the last target row and
      // column are plain copies as well. The four samples are adjacent whatever the scale, so a
      // strong reduction still skips the pixels between them.
      const bool average = format == BITMAP_RGB8 && sx + 1 < uint64_t(src.width) &&
                           sy + 1 < uint64_t(src.height) && tx + 1 < new_width &&
                           ty + 1 < new_height;
      if (!average) {
        std::memcpy(to, src_at(sx, sy), bpp);
        continue;
      }
      auto colour = [&](uint64_t px, uint64_t py) {
        const uint8_t* p = src_at(px, py);
        // Each sample is cut to a quarter before the adding, so four of them stay within a byte.
        return RGBA_Color(p[0], p[1], p[2], 255).scale(kAverageWeight);
      };
      RGBA_Color sum = colour(sx, sy);
      sum = RGBA_Color::add_saturate(sum, colour(sx, sy + 1));
      sum = RGBA_Color::add_saturate(sum, colour(sx + 1, sy + 1));
      sum = RGBA_Color::add_saturate(sum, colour(sx + 1, sy));
      to[0] = sum.red;
      to[1] = sum.green;
      to[2] = sum.blue;
    }
  }
}

uint8_t* BitMap::pixel_at(int32_t x, int32_t y) const {
  // Null stands for a missing image as well as for a position outside it, so callers need a single
  // test.
  if (!pixels || x < 0 || y < 0 || x >= width || y >= height) return nullptr;
  return pixels.get() + (static_cast<size_t>(y) * width + static_cast<size_t>(x)) *
                            static_cast<size_t>(bitmap_bytes_per_pixel(format));
}

RGBA_Color BitMap::get_pixel(int32_t x, int32_t y) const {
  const uint8_t* p = pixel_at(x, y);
  if (!p) return RGBA_Color(0, 0, 0, 0);
  switch (format) {
    case BITMAP_GRAY8:
      return RGBA_Color(p[0], p[0], p[0], 255);
    case BITMAP_ALPHA8:
      // The colour reads as white here, not as the tint that `convert_pixel` uses.
      return RGBA_Color(255, 255, 255, p[0]);
    case BITMAP_RGB5:
    case BITMAP_RGB5_A1: {
      const unsigned v = read_word(p);
      // Five bits move back up without filling the low three, so a full channel of 31 reads as
      // 248.
      return RGBA_Color((v >> 11) << 3, ((v >> 6) & 31) << 3, ((v >> 1) & 31) << 3,
                        format == BITMAP_RGB5 ? 255 : static_cast<int>(v & 1));
    }
    case BITMAP_RGB8:
      return RGBA_Color(p[0], p[1], p[2], 255);
    case BITMAP_RGBA8:
      return RGBA_Color(p[0], p[1], p[2], p[3]);
    default:
      log_message("Operation not supported\n", kModule, Logger::WARNING, kSource, __LINE__);
      return RGBA_Color(0, 0, 0, 0);
  }
}

void BitMap::set_pixel(int32_t x, int32_t y, const RGBA_Color& c) {
  uint8_t* p = pixel_at(x, y);
  if (!p) return;
  switch (format) {
    case BITMAP_GRAY8:
      // Green alone becomes the grey; red and blue are dropped, not weighted in.
      p[0] = c.green;
      break;
    case BITMAP_ALPHA8:
      p[0] = c.alpha;
      break;
    case BITMAP_RGB5:
      write_word(p, rgb5_word(c));
      break;
    case BITMAP_RGB5_A1:
      write_word(p, static_cast<uint16_t>(rgb5_word(c) | (c.alpha != 0 ? 1 : 0)));
      break;
    case BITMAP_RGB8:
      p[0] = c.red;
      p[1] = c.green;
      p[2] = c.blue;
      break;
    case BITMAP_RGBA8:
      p[0] = c.red;
      p[1] = c.green;
      p[2] = c.blue;
      p[3] = c.alpha;
      break;
    default:
      log_message("Operation not supported\n", kModule, Logger::WARNING, kSource, __LINE__);
      break;
  }
}
