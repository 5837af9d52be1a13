/*
 * Copies pixels of the drawn frame into a bitmap, a plain buffer or a texture. The bitmap form of
 * read_pixels does the GL work: the bitmap's own size and format steer the read, which goes to a
 * temporary buffer and is then turned over row by row. The other two entry points create an RGBA8
 * bitmap, send it through that form and pass the pixels on, to the caller's memory or to
 * set_texture.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <vector>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/types/texture.h"

namespace {

struct PixelLayout {
  GLenum format;
  GLenum type;
};

// False for the formats without a pixel size, which no read can fill.
bool read_layout(uint32_t bitmap_format, PixelLayout& layout) {
  switch (bitmap_format) {
    case BITMAP_GRAY8:
      layout = {GL_LUMINANCE, GL_UNSIGNED_BYTE};
      return true;
    case BITMAP_ALPHA8:
      layout = {GL_ALPHA, GL_UNSIGNED_BYTE};
      return true;
    case BITMAP_RGB5:
    case BITMAP_RGB5_A1:
      // GL packs 5-5-5-1 only with four components.
      layout = {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1};
      return true;
    case BITMAP_RGB8:
      layout = {GL_RGB, GL_UNSIGNED_BYTE};
      return true;
    case BITMAP_RGBA8:
      layout = {GL_RGBA, GL_UNSIGNED_BYTE};
      return true;
    default:
      return false;
  }
}

}  // namespace

void RenderizerGL::read_pixels(int32_t x, int32_t y, BitMap& out) {
  const int32_t width = out.get_width();
  const int32_t height = out.get_height();
  if (width <= 0 || height <= 0) return;
  PixelLayout layout{};
  if (!read_layout(out.get_format(), layout)) return;
  if (out.get_pixels() == nullptr) return;
  const size_t row_bytes =
      static_cast<size_t>(bitmap_bytes_per_pixel(out.get_format())) * static_cast<size_t>(width);
  std::vector<uint8_t> rows(row_bytes * static_cast<size_t>(height));
  // With a pack buffer bound, GL would take the pointer below as an offset into that buffer.
  state_cache->bind_pixel_pack_buffer(0);
  // GL's default alignment of 4 would pad rows: three RGB8 pixels take 9 bytes, but GL would step
  // 12 and overrun the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Callers count y from the top, GL from the bottom: display height 600, y 10 and height 100
  // start at GL row 490.
  glReadPixels(x, static_cast<GLint>(display_mode.height) - y - height, width, height,
               layout.format, layout.type, rows.data());
  // GL's rows run bottom up; the bitmap's top down.
  uint8_t* target = out.get_pixels();
  for (int32_t row = 0; row < height; ++row) {
    std::memcpy(target + row_bytes * static_cast<size_t>(row),
                rows.data() + row_bytes * static_cast<size_t>(height - 1 - row), row_bytes);
  }
  // The lowest bit holds GL's alpha, which RGB5 lacks: 0xFFFF becomes 0xFFFE.
  if (out.get_format() == BITMAP_RGB5) {
    auto* words = reinterpret_cast<uint16_t*>(target);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(words[i] & ~1u);
  }
}

void RenderizerGL::read_pixels(uint32_t width, uint32_t height, void* buffer) {
  if (buffer == nullptr || width == 0 || height == 0) return;
  BitMap bitmap;
  bitmap.create(BITMAP_RGBA8, static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (bitmap.is_empty()) return;
  read_pixels(0, 0, bitmap);
  std::memcpy(buffer, bitmap.get_pixels(), static_cast<size_t>(bitmap.get_data_size()));
}

void RenderizerGL::capture_to_texture(int32_t x, int32_t y, int32_t width, int32_t height,
                                      uint32_t texture_id) {
  BitMap bitmap;
  bitmap.create(BITMAP_RGBA8, width, height);
  if (bitmap.is_empty()) return;
  read_pixels(x, y, bitmap);
  CSPTexture texture = CSPTexture::adopt(new Texture(bitmap));
  set_texture(texture_id, texture);
}
