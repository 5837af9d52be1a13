/*
 * Turns a texture into cursor pixels in three steps: bring it to the cursor size, read the byte
 * layout from its format, then copy pixel by pixel. Each failing check comes before rgba is
 * written, so a false result leaves the caller's buffer as it was.
 */
#include "core_engine/graphics/api/opengl/cursor_from_texture.h"

#include "core_engine/graphics/types/texture.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/misc/logging/logger.h"

bool cursor_from_texture(const Texture& texture, bool monochrome, std::vector<uint8_t>& rgba) {
  // Owns the resampled copy; source points into it until the function returns.
  CSPTexture resized;
  const Texture* source = &texture;
  if (texture.get_width() != kCursorSide || texture.get_height() != kCursorSide) {
    resized = texture.resample(kCursorSide, kCursorSide, 2);
    if (!resized) return false;
    source = resized.get();
  }
  int bytes = 0;
  bool swap_red_blue = false;
  switch (source->get_format()) {
    case TF_RGBA:
      bytes = 4;
      break;
    case TF_RGB:
      bytes = 3;
      break;
    case TF_BGR:
      bytes = 3;
      swap_red_blue = true;
      break;
    case TF_BGRA:
      bytes = 4;
      swap_red_blue = true;
      break;
    default:
      log_message("Could not create cursor from texture: unsupported format\n", "CursorManager",
                  Logger::ERROR_MINOR, __FILE__, __LINE__);
      return false;
  }
  // The base level of the first frame.
  const uint8_t* pixels = source->get_mip_data(-1, 0);
  const size_t count = size_t{kCursorSide} * kCursorSide;
  // A four-byte format needs 32 × 32 × 4 = 4096 bytes, a three-byte one 3072; less would be read
  // past its end.
  if (pixels == nullptr || source->get_mip_size(-1, 0) < count * static_cast<size_t>(bytes)) {
    return false;
  }
  rgba.assign(count * 4, 0);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* in = pixels + i * static_cast<size_t>(bytes);
    // Skipped pixels keep the zeros from assign.
    if (bytes == 4 && in[3] == 0) continue;
    uint8_t* out = rgba.data() + i * 4;
    const uint8_t red = swap_red_blue ? in[2] : in[0];
    const uint8_t blue = swap_red_blue ? in[0] : in[2];
    out[0] = monochrome ? in[1] : red;
    out[1] = in[1];
    out[2] = monochrome ? in[1] : blue;
    out[3] = 255;
  }
  return true;
}
