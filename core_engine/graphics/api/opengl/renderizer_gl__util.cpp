/*
 * Handles the renderizer's side jobs around drawing: it builds and caches mouse cursors from
 * textures, writes textures and render passes to JPEG files, passes window, event and pointer
 * calls on to the desktop platform layer, and drops shaders and materials by id. A cursor request
 * is answered from the cursors map when texture, monochrome flag and hot spot all match; otherwise
 * a new entry replaces the old one. A pass dump picks the target, resolves it and hands its
 * texture to save_texture_buffer, which reads the pixels back through GL and so needs a current
 * context.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/cursor_from_texture.h"
#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/readers/jpg_read.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/platform/desktop/platform_cursor.h"
#include "core_engine/platform/desktop/platform_event_queue.h"
#include "core_engine/platform/desktop/platform_window.h"

namespace {

constexpr int kSaveQuality = 75;
constexpr float kPointerScale = 1.0f;
// Style masks of the window: borderless, or titled, closable and
// miniaturizable.
constexpr int kBorderlessStyle = 0;
constexpr int kWindowedStyle = 7;

// Only characters that cannot leave the working folder or name a device.
std::string safe_file_part(const std::string& text) {
  // Other characters are dropped, not replaced: "Main Pass/1" becomes "MainPass1", and a text
  // without any plain character gives an empty string.
  std::string kept;
  for (char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (plain) kept.push_back(c);
  }
  return kept;
}

}  // namespace

// ---- Cursors.

void RenderizerGL::set_cursor_from_texture(uint32_t texture_id, CursorOptions options,
                                           int32_t hot_y) {
  // The texture id alone is the key, so a texture has at most one cached cursor; another hot spot
  // or flag falls through and rebuilds it.
  auto found = cursors.find(texture_id);
  if (found != cursors.end() && found->second->monochrome == options.monochrome &&
      found->second->hot_x == options.hot_x && found->second->hot_y == hot_y) {
    // The offscreen driver has no cursors: nothing to show then.
    ::set_cursor(found->second->cursor);
    return;
  }
  CSPTexture texture = get_texture(texture_id);
  if (!texture || texture->get_mip_data(-1, 0) == nullptr) {
    return;
  }
  auto record = std::make_unique<CursorCacheEntry>();
  if (!cursor_from_texture(*texture, options.monochrome, record->pixels)) return;
  record->monochrome = options.monochrome;
  record->hot_x = options.hot_x;
  record->hot_y = hot_y;
  record->cursor = create_cursor(record->pixels.data(), static_cast<int>(kCursorSide),
                                 static_cast<int>(kCursorSide), 4, options.hot_x, hot_y);
  cursors[texture_id] = std::move(record);
}

void RenderizerGL::set_cursor(uint32_t cursor, uint64_t pair, uint32_t extra) {
  // The option record as it lies in memory: the flag in byte 0, the hot
  // spot's x in bytes 4 to 7.
  CursorOptions options;
  // For example, pair 0x0000000500000001 gives monochrome true and hot_x 5; bits 8 to 31 are
  // ignored. An upper half of 0xFFFFFFFF becomes a hot_x of -1.
  options.monochrome = (pair & 0xFF) != 0;
  options.hot_x = static_cast<int32_t>(static_cast<uint32_t>(pair >> 32));
  set_cursor_from_texture(cursor, options, static_cast<int32_t>(extra));
}

bool RenderizerGL::has_cached_cursor(uint32_t texture_id) const {
  return cursors.count(texture_id) != 0;
}

// Gives null when the texture has no entry. The pointer leads into the cached record, so do not
// keep it across a set_cursor_from_texture call, which may replace that record.
const PlatformCursor* RenderizerGL::get_cached_cursor(uint32_t texture_id) const {
  auto found = cursors.find(texture_id);
  return found == cursors.end() ? nullptr : &found->second->cursor;
}

void RenderizerGL::set_cursor_visible(bool visible) {
  show_cursor(visible);
  cursor_visible = visible;
}

// ---- Saving textures and render passes.

bool RenderizerGL::save_texture_buffer(GLuint name, const std::string& file_name, GLenum target) {
  if (name == 0) return false;
  if (capabilities.framebuffer_object) state_cache->bind_framebuffer(0);
  state_cache->set_enabled_texture_units(1);
  state_cache->bind_texture(0, name, target);
  GLint width = 0;
  GLint height = 0;
  GLint internal_format = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
  // GL reports a size of 0 for a level that was never specified, so there is nothing to read.
  if (width <= 0 || height <= 0) return false;
  GLenum layout = 0;
  uint32_t bytes = 0;
  // The stored format decides the read-back layout: one byte per texel for depth, three for
  // colour, with alpha left out. Textures of other formats are not saved.
  switch (internal_format) {
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
      layout = GL_DEPTH_COMPONENT;
      bytes = 1;
      break;
    case GL_RGB:
    case GL_RGB8:
    case GL_RGBA:
    case GL_RGBA8:
    case GL_INTENSITY32F_ARB:
    case GL_RGBA16F_ARB:
      layout = GL_RGB;
      bytes = 3;
      break;
    default:
      return false;
  }
  const size_t row = static_cast<size_t>(width) * bytes;
  std::vector<uint8_t> pixels(row * static_cast<size_t>(height));
  // With a pixel pack buffer bound, glGetTexImage would take the pointer as an offset into that
  // buffer instead of writing to pixels.
  state_cache->bind_pixel_pack_buffer(0);
  // Rows must come without padding to match row: under GL's default alignment of 4, a 5 texel RGB
  // row takes 16 bytes instead of 15, and the read would run past the vector.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(target, 0, layout, GL_UNSIGNED_BYTE, pixels.data());
  // GL's first row is the bottom of the picture.
  std::vector<uint8_t> swap(row);
  // Swaps rows from both ends inward. With height 5, i is 0 and 1: rows 0 and 4 change places,
  // then 1 and 3, and the middle row stays.
  for (GLint i = 0; i < height / 2; ++i) {
    uint8_t* top = pixels.data() + row * static_cast<size_t>(i);
    uint8_t* bottom = pixels.data() + row * static_cast<size_t>(height - 1 - i);
    std::copy(top, top + row, swap.data());
    std::copy(bottom, bottom + row, top);
    std::copy(swap.data(), swap.data() + row, bottom);
  }
  std::unique_ptr<DynamicBuffer> encoded =
      jpg_write_raw(pixels.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                    bytes, kSaveQuality);
  if (!encoded) return false;
  std::cerr << "Saving texture buffer " << name << " to file " << file_name << "\n";
  // The unique_ptr closes the file on either return below and skips fclose when fopen gave null.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(file_name.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  return std::fwrite(encoded->data, 1, encoded->size, file.get()) == encoded->size;
}

std::string RenderizerGL::render_pass_dump_name(const std::string& pass_name) {
  return "render_" + safe_file_part(pass_name) + ".jpg";
}

std::string RenderizerGL::render_attachment_dump_name(uint32_t index, const std::string& pass_name,
                                                      const std::string& suffix) {
  char number[16];
  // Padding to two digits keeps names in index order up to 99: 7 gives "07", while 123 stays
  // "123". The ten digits of the largest uint32_t still fit the buffer.
  std::snprintf(number, sizeof(number), "%02u", index);
  return "render_" + std::string(number) + "_" + safe_file_part(pass_name) + "_" + suffix + ".jpg";
}

void RenderizerGL::dump_render_pass(RenderPassGL& pass) {
  // Paired with the pop at the end, because save_texture_buffer binds framebuffer 0 on its way.
  state_cache->push_framebuffer();
  const std::string file_name = render_pass_dump_name(pass.get_description().name);
  const int32_t single = pass.get_single_target_id();
  // The single target wins when there is one; otherwise target 1 is used. If that is -1 too, the
  // main colour texture is saved after the multisample resolve.
  const int32_t target_id = single != -1 ? single : pass.get_target_id(1);
  if (target_id == -1) {
    resolve_multisample();
    save_texture_buffer(main_color_texture, file_name, screen_texture_target);
  } else if (const CSPRenderTargetGL* entry = targets.get(target_id); entry && *entry) {
    CSPRenderTargetGL target = *entry;
    pass.resolve();
    save_texture_buffer(target->get_texture(), file_name, target->get_texture_target());
  }
  state_cache->pop_framebuffer();
}

// ---- Window and platform.

void RenderizerGL::set_window_style(bool fullscreen) {
  ::set_window_style(fullscreen ? kBorderlessStyle : kWindowedStyle);
  make_context_current();
}

void RenderizerGL::process_events() {
  pump_events();
  Renderizer::process_events();
}

void RenderizerGL::pointer_step() {
  if (display_mode.fullscreen) return;
  int pointer_x = 0;
  int pointer_y = 0;
  int window_x = 0;
  int window_y = 0;
  get_mouse_position(&pointer_x, &pointer_y);
  get_window_position(&window_x, &window_y);
  // Subtracting the window's corner makes the position relative to the window: pointer x 500 with
  // window x 200 gives 300, which a scale of 1 leaves unchanged.
  warp_mouse(static_cast<int>(static_cast<float>(pointer_x - window_x) * kPointerScale),
             static_cast<int>(static_cast<float>(pointer_y - window_y) * kPointerScale));
}

void RenderizerGL::platform_flag_step(bool on) {
  if (on) pump_events();
}

void RenderizerGL::reload_present_material() {
  if (final_composite_material) {
    if (CountedPtr<IShader> shader = final_composite_material->get_shader()) {
      shader->reload_if_changed();
    }
    // Runs after the shader's reload, so that the rebuild works with the reloaded shader.
    final_composite_material->rebuild(false);
  }
  released_objects.clear();
}

Engine3D::Fog RenderizerGL::get_default_fog() const {
  Engine3D::Fog fog;
  fog.reset();
  return fog;
}

void RenderizerGL::release_shader(int32_t shader_id) {
  // A negative id stands for no shader; cast to uint32_t, -1 would turn into 4294967295.
  if (shader_id < 0) return;
  shaders.remove(static_cast<uint32_t>(shader_id));
}

void RenderizerGL::release_handle(int32_t object_id) {
  if (object_id < 0) return;
  registered_materials.remove(static_cast<uint32_t>(object_id));
}
