#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/config/global_vars.h"

namespace {

// One renderer with an offscreen display for the whole run.
RenderizerGL* renderer() {
  static RenderizerGL* made = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    static GlobalVars vars;
    vars.set_int_var("vg_reset_options", 0);
    vars.set_int_var("vg_max_current_shader_model", 4);
    // Every path: the read-back of compressed textures too.
    vars.set_int_var("vg_gl_uncompress_textures", 1);
    register_opengl_back_end();
    auto* r = dynamic_cast<RenderizerGL*>(Renderizer::create_renderer("opengl", 0, nullptr));
    if (r == nullptr) return r;
    try {
      if (!r->open_display(16, 16, 32, false, false)) return static_cast<RenderizerGL*>(nullptr);
    } catch (...) {
      return static_cast<RenderizerGL*>(nullptr);
    }
    return r;
  }();
  return made;
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
  // A block of exactly the bytes that are there, up to `length`, in its own
  // allocation so that reads past it are caught.
  uint8_t* block(uint32_t length, uint32_t& got) {
    got = static_cast<uint32_t>(std::min<size_t>(length, size - std::min(at, size)));
    auto* memory = static_cast<uint8_t*>(std::malloc(got == 0 ? 1 : got));
    if (got != 0) std::memcpy(memory, data + at, got);
    at += got;
    return memory;
  }
};

CSPTexture build(Reader& in) {
  CSPTexture texture = CSPTexture::adopt(std::make_unique<Texture>().release());
  const uint32_t width = 1 + in.byte() % 64;
  const uint32_t height = 1 + in.byte() % 64;
  const uint32_t depth = 1 + in.byte() % 4;
  const uint32_t format = in.byte() % 17;
  const uint8_t flags = in.byte();
  const uint32_t frames = 1 + in.byte() % 3;
  const uint32_t levels = in.byte() % 7;
  const uint32_t component_size = (flags & 1) ? 0 : 1;
  for (uint32_t f = 0; f < frames; ++f) {
    uint32_t got = 0;
    uint8_t* pixels = in.block(in.word(), got);
    texture->set_frame_data(format, component_size, pixels, got, true, f);
    for (uint32_t level = 0; level < levels; ++level) {
      uint8_t* level_pixels = in.block(in.word(), got);
      texture->set_mip_data(level, level_pixels, got, true, f);
    }
  }
  texture->set_size(width, height, depth);
  texture->set_mipmaps_mode((flags >> 1) % 3);
  texture->set_wrap_s((flags >> 3) & 1);
  texture->set_wrap_t((flags >> 4) & 1);
  texture->set_filter_mode((flags >> 5) & 1);
  texture->set_persistent((flags >> 6) & 1);
  texture->set_compression_mode(in.byte() % 5);
  return texture;
}

}  // namespace

// Input: two texture descriptions with their frames and levels (sizes and
// lengths from the bytes, data possibly short); the first is added, the
// second replaces it, and the result is read back and released.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RenderizerGL* r = renderer();
  if (r == nullptr || size > (1u << 20)) return 0;
  Reader in{data, size};
  const uint32_t id = r->add_texture(build(in));
  r->set_texture(id, build(in));
  CSPTexture back = r->download_texture(id);
  if (back && back->get_mip_data(-1) != nullptr) {
    volatile uint8_t first = back->get_mip_data(-1)[0];
    (void)first;
  }
  if (id != r->get_error_texture_id()) r->delete_texture(id);
  // Errors stay with this input.
  while (glGetError() != GL_NO_ERROR) {
  }
  return 0;
}
