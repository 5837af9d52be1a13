/*
 * Keeps an encoded picture and decodes it on request. Construction copies the bytes, settles the
 * format and reads the size; create_texture and create_bitmap then run a full decode on each call
 * and store no result. The format settled at construction picks the decoder. DDS is recognised but
 * has no decoder here, so it keeps the size 0 x 0 and yields neither texture nor bitmap.
 */
#include "core_engine/graphics/readers/image.h"

#include <png.h>

#include <cstring>
#include <utility>

#include "core_engine/graphics/readers/jpg_read.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "Image";
const char* const kSource = "core_engine/graphics/readers/image";

// Texture wrap mode that does not repeat at the edges.
constexpr uint32_t kClampWrap = 1;

}  // namespace

Image::Image() : LoadableObject(-1) {}

Image::Image(const uint8_t* bytes, size_t size, ImageFormat given) : LoadableObject(-1) {
  if (!bytes) size = 0;
  format = given;
  // A format given by the caller is taken as it is, without a look at the bytes.
  if (format == IMAGE_FORMAT_UNKNOWN) {
    format = detect_format(bytes, size);
    if (format == IMAGE_FORMAT_UNKNOWN) {
      log_message("Can't detect image format!", kModule, Logger::WARNING, kSource, __LINE__);
    }
  }
  if (size != 0) data.append_bytes(bytes, size);
  // Stays 0 x 0 for formats other than PNG and JPEG, and for a JPEG whose header cannot be read.
  std::pair<uint32_t, uint32_t> read{0, 0};
  if (format == IMAGE_FORMAT_PNG) {
    read = png_get_size(data.data, data.size);
  } else if (format == IMAGE_FORMAT_JPEG) {
    read = jpg_get_size(data.data, data.size);
  }
  size_width = read.first;
  size_height = read.second;
}

ImageFormat Image::detect_format(const uint8_t* bytes, size_t size) {
  if (!bytes) return IMAGE_FORMAT_UNKNOWN;
  // png_sig_cmp answers 0 for a match. The length tests come first so that no comparison reads
  // past the bytes.
  if (size >= 8 && png_sig_cmp(bytes, 0, 8) == 0) return IMAGE_FORMAT_PNG;
  if (size >= 4) {
    // The fourth byte counts too: a JPEG that starts FF D8 FF E1 stays unknown unless the caller
    // names its format.
    static constexpr uint8_t kJfif[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    if (std::memcmp(bytes, kJfif, 4) == 0) return IMAGE_FORMAT_JPEG;
    if (std::memcmp(bytes, "DDS ", 4) == 0) return IMAGE_FORMAT_DDS;
  }
  return IMAGE_FORMAT_UNKNOWN;
}

CSPTexture Image::create_texture(int scale_denominator, uint64_t pixel_cap) const {
  CSPTexture texture;
  if (format == IMAGE_FORMAT_PNG) {
    // The denominator is not passed on: a PNG keeps its full size.
    texture = png_read_memory(data.data, data.size, pixel_cap);
  } else if (format == IMAGE_FORMAT_JPEG) {
    texture = jpg_read_memory(data.data, data.size, scale_denominator, pixel_cap);
  }
  if (texture) {
    texture->set_wrap_s(kClampWrap);
    texture->set_wrap_t(kClampWrap);
  }
  return texture;
}

CSPBitMap Image::create_bitmap(int scale_denominator, uint64_t pixel_cap) const {
  if (format != IMAGE_FORMAT_JPEG) return {};
  return jpg_read_memory_bitmap(data.data, data.size, scale_denominator, pixel_cap);
}
