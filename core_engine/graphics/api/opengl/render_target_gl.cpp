/*
 * Makes and owns the GL storage behind a render target: a texture to sample from and, where
 * needed, renderbuffers to draw into. create settles the size and calls allocate, then undoes
 * everything if GL reports an error. When drawing goes to a renderbuffer, resolve must blit it
 * into the texture before the texture shows the result; read_to_texture does this itself, while
 * copy_to_texture on its blit path reads the texture as it stands. The renderer supplies the spare
 * framebuffers for these blits and the table id under which the texture is known.
 */
#include "core_engine/graphics/api/opengl/render_target_gl.h"

#include <GL/glext.h>

#include <algorithm>
#include <string>
#include <utility>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/texture_gl.h"
#include "core_engine/misc/logging/logger.h"

namespace {

// Doubles as the ownership mark: the destructor leaves the GL objects of a target with this name
// alone.
constexpr char kDefaultName[] = "default";
// The descriptor's is_depth field is compared with these two values, so it acts as a usage code
// and not as a plain flag.
constexpr uint32_t kUsageColor = 0;
constexpr uint32_t kUsageDepth = 1;
constexpr char kModule[] = "RenderTargetGL";
// More error flags than any driver keeps.
constexpr int kMaxErrorFlags = 16;

// Without a renderer the answer is 1, which the callers treat as no multisampling.
int32_t renderer_samples() {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  return renderer ? renderer->get_settings().samples : 1;
}

// The colour storage of a format; 0 when the card cannot hold it.
GLenum color_internal_format(RenderTargetFormat format, bool float_textures) {
  // One- and two-channel float formats get four-channel storage of the same precision, so RTF_R16F
  // is held as GL_RGBA16F_ARB. Formats not listed here fall back to GL_RGBA.
  switch (format) {
    case RTF_R16F:
    case RTF_G16R16F:
    case RTF_A16B16G16R16F:
      return float_textures ? GL_RGBA16F_ARB : 0;
    case RTF_R32F:
    case RTF_G32R32F:
    case RTF_A32B32G32R32F:
      return float_textures ? GL_RGBA32F_ARB : 0;
    default:
      return GL_RGBA;
  }
}

void set_priority(GLuint name) {
  const GLclampf priority = 1.0f;
  glPrioritizeTextures(1, &name, &priority);
}

}  // namespace

RenderTargetGL::RenderTargetGL(StateCacheGL* cache, const CapabilitiesGL* capabilities,
                               int32_t target_id)
    : state_cache(cache), caps(capabilities), id(target_id) {
  // Placeholder values until create copies a real template in: this is_depth equals neither
  // kUsageColor nor kUsageDepth.
  descriptor.is_depth = 0xFFFFFFFFu;
  descriptor.format = static_cast<RenderTargetFormat>(-1);
  descriptor.width = 0xFFFFFFFFu;
  descriptor.height = 0xFFFFFFFFu;
  descriptor.is_texture = true;
  descriptor.is_shadowmap = true;
  // Without support for sizes that are not powers of two, a size such as 1280 x 720 needs a
  // rectangle texture, which shaders address in texels instead of 0 to 1.
  texture_target =
      caps && caps->texture_non_power_of_two ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
}

// Wraps objects that already exist instead of making any. Without a renderer there is no cache or
// capability record, and the size stays unread.
RenderTargetGL::RenderTargetGL(GLuint color, GLuint texture_name, GLuint depth)
    : texture(texture_name),
      color_renderbuffer(color),
      depth_renderbuffer(depth),
      name(kDefaultName) {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  if (renderer) {
    state_cache = renderer->get_state_cache();
    caps = &renderer->get_capabilities();
  }
  texture_target =
      caps && caps->texture_non_power_of_two ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
  if (renderer) {
    engine_texture_id = renderer->wrap_texture(texture, texture_target);
    // The size is read from the texture itself, which has to be bound for the query.
    state_cache->bind_texture(texture, texture_target);
    GLint w = 0;
    GLint h = 0;
    glGetTexLevelParameteriv(texture_target, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(texture_target, 0, GL_TEXTURE_HEIGHT, &h);
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
  }
  descriptor.is_depth = kUsageColor;
  descriptor.format = RTF_A8R8G8B8;
  descriptor.width = width;
  descriptor.height = height;
  descriptor.mip_levels = 0;
  descriptor.is_texture = true;
  descriptor.is_shadowmap = false;
  descriptor.is_multisample = renderer_samples() > 1;
  descriptor.screen_relative = true;
}

RenderTargetGL::~RenderTargetGL() {
  // The main frame buffer's objects are the renderer's; only the table
  // entry that names them goes with the wrapper.
  if (name == kDefaultName) {
    forget_engine_texture();
  } else {
    release_gl_objects();
  }
}

void RenderTargetGL::forget_engine_texture() {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  if (renderer && engine_texture_id != 0) renderer->forget_texture(engine_texture_id);
  // Clearing the id makes a second call do nothing.
  engine_texture_id = 0;
}

void RenderTargetGL::release_gl_objects() {
  // Without framebuffer objects create makes nothing, so there is nothing to delete.
  if (!state_cache || !caps || !caps->framebuffer_object) return;
  state_cache->bind_texture(0, GL_TEXTURE_2D);
  state_cache->bind_framebuffer(0);
  gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  // The table entry goes too: its names are deleted here.
  forget_engine_texture();
  if (texture != 0) glDeleteTextures(1, &texture);
  // A shadow map's depth name is its texture.
  if (depth_renderbuffer != 0 && depth_renderbuffer != texture) {
    gl::glDeleteRenderbuffersEXT(1, &depth_renderbuffer);
  }
  if (color_renderbuffer != 0) gl::glDeleteRenderbuffersEXT(1, &color_renderbuffer);
  // Zeroed names let this run twice: create calls it after a GL error, and the destructor calls it
  // again later.
  texture = 0;
  depth_renderbuffer = 0;
  color_renderbuffer = 0;
}

// Works on the currently bound texture. GL's default minifying filter expects mipmaps, and with
// only level 0 present the texture would be incomplete; GL_NEAREST needs just that level.
void RenderTargetGL::finish_texture() {
  glTexParameteri(texture_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(texture_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(texture_target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(texture_target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}

bool RenderTargetGL::create(const RenderTargetTemplate& wanted, const char* target_name) {
  // Reports success with nothing made, leaving the descriptor and the name unset.
  if (!state_cache || !caps || !caps->framebuffer_object) return true;
  RenderizerGL* renderer = RenderizerGL::get_instance();
  descriptor = wanted;
  name = target_name ? target_name : "";
  const int32_t samples = renderer_samples();
  // For colour targets and all texture targets the renderer's sample setting replaces the
  // template's flag. Only a target that is neither keeps the flag it asked for.
  if (descriptor.is_depth == kUsageColor || descriptor.is_texture) {
    descriptor.is_multisample = samples > 1;
  }
  width = descriptor.width;
  height = descriptor.height;
  if (renderer) renderer->get_render_target_size(width, height);
  // Taken before clamping, so the warning below can show the wanted size beside the one used.
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) {
    log_message("Render target " + name + " of " + size + " has no pixels, not made", kModule,
                Logger::WARNING, __FILE__, __LINE__);
    return false;
  }
  // Past the card's limits the storage calls fail and leave nothing usable.
  const uint32_t limit = caps->render_size_limit(texture_target == GL_TEXTURE_RECTANGLE_ARB);
  // Each side is clamped on its own, so the proportions can change: with a limit of 2048, 4096 x
  // 1024 becomes 2048 x 1024. A limit of 0 switches the check off.
  if (limit != 0 && (width > limit || height > limit)) {
    width = std::min(width, limit);
    height = std::min(height, limit);
    log_message("Render target " + name + " of " + size + " clamped to " + std::to_string(width) +
                    " x " + std::to_string(height),
                kModule, Logger::WARNING, __FILE__, __LINE__);
  }
  // Errors left by earlier calls are reported here, not taken for ours. A
  // lost context may answer an error on every call: the loops are bounded.
  if (renderer) {
    for (int i = 0; i < kMaxErrorFlags; ++i) {
      if (renderer->check_gl_error(__FILE__, __LINE__) == GL_NO_ERROR) break;
    }
  }
  const bool made = allocate(samples);
  GLenum error = GL_NO_ERROR;
  // GL may hold several error flags, and each call returns and clears one; the last one read is
  // what gets reported.
  for (int i = 0; i < kMaxErrorFlags; ++i) {
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    error = e;
  }
  // An error from any step discards the whole target, including objects that were made without
  // trouble.
  if (error != GL_NO_ERROR) {
    log_message("Render target " + name + " of " + std::to_string(width) + " x " +
                    std::to_string(height) + " could not be made (GL error " +
                    std::to_string(error) + ")",
                kModule, Logger::WARNING, __FILE__, __LINE__);
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    release_gl_objects();
    return false;
  }
  // allocate can also fail without a GL error, for a format or depth texture the card lacks. Names
  // generated before that stay with the object until it is destroyed.
  return made;
}

// Picks the storage by kind, in this order: shadow map, null format, depth, colour. The order
// matters, because a shadow map with the null format falls through to the second case, and a null
// format is handled before its usage is looked at.
bool RenderTargetGL::allocate(int32_t samples) {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  const auto w = static_cast<GLsizei>(width);
  const auto h = static_cast<GLsizei>(height);
  // True when drawing cannot go straight into the sampled texture, either because the target is no
  // texture or because it has several samples per pixel.
  const bool separate_storage = !descriptor.is_texture || descriptor.is_multisample;
  const bool multisample_storage = caps->framebuffer_blit && caps->framebuffer_multisample;

  if (descriptor.is_shadowmap) {
    texture_target = GL_TEXTURE_2D;
    if (descriptor.format != RTF_NULL) {
      glGenTextures(1, &texture);
      set_priority(texture);
      state_cache->bind_texture(texture, GL_TEXTURE_2D);
      // The depth name and the texture name are the same object here, which release_gl_objects
      // checks so that it does not delete a texture as a renderbuffer.
      depth_renderbuffer = texture;
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, w, h, 0, GL_DEPTH_COMPONENT,
                   GL_UNSIGNED_BYTE, nullptr);
      // Limiting the texture to level 0 makes it complete without mipmaps, since finish_texture is
      // not called for it.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      // Sampling now returns the result of comparing the r coordinate with the stored depth,
      // passing when r is less or equal. The intensity mode copies that result into all four
      // channels.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
      glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
      return true;
    }
  }
  if (descriptor.format == RTF_NULL) {
    texture_target = GL_TEXTURE_2D;
    // Only a colour renderbuffer is made, with no texture to sample, and resolve skips this format
    // for the same reason.
    gl::glGenRenderbuffersEXT(1, &color_renderbuffer);
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, color_renderbuffer);
    gl::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA, w, h);
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    return true;
  }
  if (descriptor.is_depth == kUsageDepth) {
    gl::glGenRenderbuffersEXT(1, &depth_renderbuffer);
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth_renderbuffer);
    if (separate_storage) {
      // The multisampled storage has depth only, 32 bits for RTF_INTZ and 24 otherwise. The
      // single-sampled one adds 8 stencil bits when the card can pack them.
      if (multisample_storage) {
        const GLenum storage =
            descriptor.format == RTF_INTZ ? GL_DEPTH_COMPONENT32 : GL_DEPTH_COMPONENT24;
        gl::glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, samples, storage, w, h);
      } else {
        const GLenum storage =
            caps->packed_depth_stencil ? GL_DEPTH24_STENCIL8_EXT : GL_DEPTH_COMPONENT24;
        gl::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, storage, w, h);
      }
    }
    gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    if (!caps->depth_texture) return false;
    glGenTextures(1, &texture);
    set_priority(texture);
    state_cache->bind_texture(texture, texture_target);
    finish_texture();
    glTexImage2D(texture_target, 0, GL_DEPTH_COMPONENT, w, h, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    if (renderer) engine_texture_id = renderer->wrap_texture(texture, texture_target);
    return true;
  }
  if (descriptor.is_depth == kUsageColor) {
    const GLenum internal_format = color_internal_format(descriptor.format, caps->texture_float);
    // Returns before any name is generated, so an unsupported float format leaves nothing behind.
    if (internal_format == 0) return false;
    // The renderbuffer takes the drawing and the texture made below takes the resolved copy.
    // Without blit support there is no way to copy between them, so only the texture is made.
    if (caps->framebuffer_blit && separate_storage) {
      gl::glGenRenderbuffersEXT(1, &color_renderbuffer);
      gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, color_renderbuffer);
      if (caps->framebuffer_multisample && descriptor.is_multisample) {
        gl::glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, samples, internal_format, w,
                                                h);
      } else {
        gl::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internal_format, w, h);
      }
      gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    }
    glGenTextures(1, &texture);
    set_priority(texture);
    state_cache->bind_texture(texture, texture_target);
    finish_texture();
    // The null pointer reserves storage without filling it. The format and type arguments describe
    // the absent pixel data; the internal format decides the precision.
    glTexImage2D(texture_target, 0, static_cast<GLint>(internal_format), w, h, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    if (renderer) engine_texture_id = renderer->wrap_texture(texture, texture_target);
    return true;
  }
  return true;
}

void RenderTargetGL::resolve() {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  if (!renderer || !caps || descriptor.format == RTF_NULL || !caps->framebuffer_blit) return;
  // The opposite of separate_storage in allocate: such a target is drawn straight into its texture
  // and has nothing to copy.
  if (descriptor.is_texture && !descriptor.is_multisample) return;
  const bool color = color_renderbuffer != 0;
  state_cache->bind_read_framebuffer(renderer->get_spare_framebuffer(0));
  // Both renderbuffers are attached; for the kind this target lacks the name is 0, which leaves
  // that point empty.
  gl::glFramebufferRenderbufferEXT(GL_READ_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                   GL_RENDERBUFFER_EXT, color_renderbuffer);
  gl::glFramebufferRenderbufferEXT(GL_READ_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                   GL_RENDERBUFFER_EXT, depth_renderbuffer);
  state_cache->bind_framebuffer(renderer->get_spare_framebuffer(1));
  const GLenum attachment = color ? GL_COLOR_ATTACHMENT0_EXT : GL_DEPTH_ATTACHMENT_EXT;
  gl::glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER_EXT, attachment, texture_target, texture, 0);
  const auto w = static_cast<GLint>(width);
  const auto h = static_cast<GLint>(height);
  // Equal rectangles are required for a multisampled source, and a depth blit accepts only
  // GL_NEAREST.
  gl::glBlitFramebufferEXT(0, 0, w, h, 0, 0, w, h,
                           color ? GL_COLOR_BUFFER_BIT : GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  // Nothing stays attached to the shared framebuffers, so a later resolve
  // of another target finds them empty.
  gl::glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER_EXT, attachment, texture_target, 0, 0);
  gl::glFramebufferRenderbufferEXT(GL_READ_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                   GL_RENDERBUFFER_EXT, 0);
  gl::glFramebufferRenderbufferEXT(GL_READ_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                   GL_RENDERBUFFER_EXT, 0);
}

// Copies a region of the target into the texture registered under texture_id, either on the card
// with a blit or, without that support, through client memory. The flags matter only on the second
// path, where they go to copy_region.
bool RenderTargetGL::copy_to_texture(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t flags,
                                     uint32_t texture_id) {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  if (!renderer || !caps) return false;
  if (!caps->framebuffer_blit) {
    CSPTexture pixels = read_to_texture();
    if (!pixels) return false;
    CSPTexture region =
        pixels->copy_region(static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                            static_cast<uint32_t>(w), static_cast<uint32_t>(h), flags);
    if (region) renderer->set_texture(texture_id, region);
    return true;
  }
  TextureGL* destination = renderer->get_texture_gl(texture_id);
  if (destination == nullptr) return false;
  const GLuint destination_name = destination->get_name();
  const GLenum destination_target = destination->target;
  // The region is stretched to the whole of the destination's level 0, so its real size is asked
  // from GL: a 64 x 64 region fills a 256 x 128 texture, smoothed by the linear filter.
  state_cache->bind_texture(destination_name, destination_target);
  GLint dw = 0;
  GLint dh = 0;
  glGetTexLevelParameteriv(destination_target, 0, GL_TEXTURE_WIDTH, &dw);
  glGetTexLevelParameteriv(destination_target, 0, GL_TEXTURE_HEIGHT, &dh);
  state_cache->bind_read_framebuffer(renderer->get_spare_framebuffer(0));
  state_cache->bind_framebuffer(renderer->get_spare_framebuffer(1));
  // The source is the texture and not the renderbuffers, so a multisampled target must be resolved
  // first for its latest drawing to be copied.
  gl::glFramebufferTexture2DEXT(GL_READ_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, texture_target,
                                texture, 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
  gl::glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                destination_target, destination_name, 0);
  // Blit rectangles end one past their last pixel; the destination's y
  // runs downwards, which flips the copy.
  gl::glBlitFramebufferEXT(x, y, x + w, y + h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  // Detaching both textures leaves the shared spare framebuffers empty for their next user.
  gl::glFramebufferTexture2DEXT(GL_READ_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, texture_target,
                                0, 0);
  gl::glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                destination_target, 0, 0);
  state_cache->bind_texture(destination_name, destination_target);
  // The blit writes level 0 only; the smaller levels are rebuilt from it here.
  gl::glGenerateMipmapEXT(destination_target);
  return true;
}

CSPTexture RenderTargetGL::read_to_texture() {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  if (!renderer) return {};
  // Has to come before the download, which reads the texture and would otherwise miss what is
  // still only in the renderbuffer.
  resolve();
  CSPTexture pixels = renderer->download_texture(engine_texture_id);
  // A height of 0 leaves here because the row size below divides by it.
  if (!pixels || pixels->get_height() == 0) return pixels;
  uint8_t* data = pixels->get_mip_data(-1);
  const uint32_t size = pixels->get_mip_size(-1);
  if (data == nullptr || size == 0) return pixels;
  const uint32_t rows = pixels->get_height();
  // Bytes per row come from the total: 64 bytes in 4 rows give 16.
  const uint32_t row_size = size / rows;
  // GL delivers the bottom row first, so rows are swapped end for end in place. With 5 rows, 0
  // swaps with 4 and 1 with 3, and the middle row stays.
  for (uint32_t i = 0; i < rows / 2; ++i) {
    std::swap_ranges(data + i * row_size, data + (i + 1) * row_size,
                     data + (rows - 1 - i) * row_size);
  }
  return pixels;
}
