/*
 * Encodes pictures to PNG in memory and decodes PNG back to RGBA using libpng alone. Encoding is
 * split in two: an outer function owns the vectors and libpng's structs, and a static step
 * function sets the jump target and makes the calls that can fail. Output reaches the result
 * vector through a write callback. A failed encode comes back as an empty vector and a failed
 * decode as a 0x0 picture, so callers check for those.
 */
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

// PNG files made and read with libpng itself, to check the codec against.
struct PngTestFile {
  // libpng refuses a zero width or height, so a file whose size was not set encodes to an empty
  // vector.
  uint32_t width = 0;
  uint32_t height = 0;
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlaced = false;
  // Packed rows as libpng takes them, top row first.
  std::vector<uint8_t> rows;
  // Left empty, no palette chunk is written; a palette colour type needs entries here.
  std::vector<png_color> palette;
  // One alpha per palette entry, by index. No transparent colour is passed along with it, so it
  // serves palette pictures.
  std::vector<uint8_t> transparency;

  // Derived from the data: 45 bytes in 3 rows give 15. The rows must divide evenly by the height,
  // and a height of 0 divides by 1 instead.
  size_t row_bytes() const { return rows.size() / (height ? height : 1); }

  // Frames that libpng may jump out of hold nothing with a destructor.
  static void append(png_structp png, png_bytep bytes, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), bytes, bytes + length);
  }
  // The bytes are already in memory. Passing null instead would select libpng's own flush, which
  // takes the I/O pointer for a FILE*.
  static void flush(png_structp) {}

  static bool write_steps(const PngTestFile* f, png_structp png, png_infop info,
                          std::vector<uint8_t>* out, png_bytep* row_list) {
    // An error in the calls below returns here a second time with a non-zero value, so this must
    // come before them.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, append, flush);
    png_set_IHDR(png, info, f->width, f->height, f->bit_depth, f->colour_type,
                 f->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info(), which writes their chunks.
    if (!f->palette.empty()) {
      png_set_PLTE(png, info, f->palette.data(), static_cast<int>(f->palette.size()));
    }
    if (!f->transparency.empty()) {
      png_set_tRNS(png, info, f->transparency.data(), static_cast<int>(f->transparency.size()),
                   nullptr);
    }
    png_write_info(png, info);
    // Takes full rows even for an interlaced file; libpng makes the passes itself.
    png_write_image(png, row_list);
    png_write_end(png, info);
    return true;
  }

  // The signature, the header chunk and the start of a data chunk: the
  // file ends where the compressed pixels would start.
  static bool header_steps(png_structp png, png_infop info, std::vector<uint8_t>* out,
                           uint32_t width, uint32_t height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, append, flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
  }

  static std::vector<uint8_t> header_only(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!header_steps(png, info, &out, width, height)) out.clear();
    png_destroy_write_struct(&png, &info);
    // Big-endian length 256 and the chunk type, with no data after them. A failed header stays
    // empty.
    if (!out.empty()) out.insert(out.end(), {0, 0, 1, 0, 'I', 'D', 'A', 'T'});
    return out;
  }

  std::vector<uint8_t> encode() const {
    std::vector<uint8_t> out;
    std::vector<png_bytep> row_list(height);
    // libpng takes non-const row pointers and this method is const, so they point into a copy,
    // which must not be resized before writing ends.
    std::vector<uint8_t> copy = rows;
    for (uint32_t r = 0; r < height; ++r) row_list[r] = copy.data() + r * row_bytes();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = write_steps(this, png, info, &out, row_list.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) out.clear();
    return out;
  }
};

// A PNG decoded by libpng's simplified reader into 8-bit RGBA.
struct PngTestPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  static PngTestPicture decode(const uint8_t* data, size_t size) {
    PngTestPicture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return p;
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
      png_image_free(&image);
      return p;
    }
    // The size is filled in on success alone, so a failed decode keeps 0x0.
    p.width = image.width;
    p.height = image.height;
    p.rgba = std::move(pixels);
    return p;
  }
};
