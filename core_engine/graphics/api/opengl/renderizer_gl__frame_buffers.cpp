// The renderer's main frame buffers, its render-target, template and
// render-mode caches, and the attachment of render targets to passes.

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/mutex.h"

namespace {

// Both wrap_main_buffers, which registers the main target, and apply_display_size, which removes
// it before wrapping again, must use this same name.
constexpr char kDefaultTarget[] = "default";
constexpr char kModule[] = "RenderizerGL";

// Doubles 1 until it reaches the value: 800 gives 1024, 1024 stays 1024 and 0 gives 1. The loop
// also stops at 0x80000000, because one more shift would wrap to 0 and never end.
uint32_t next_power_of_two(uint32_t value) {
  uint32_t result = 1;
  while (result < value && result < 0x80000000u) result <<= 1;
  return result;
}

// Puts the 2D texture of the active unit back: building the main buffers
// binds their texture, which later fixed-function draws would sample.
class KeptTexture2D {
 public:
  explicit KeptTexture2D(StateCacheGL& cache) : state_cache(cache) {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
  }
  // Restoring through the cache rather than with a direct GL call keeps the cache's record in step
  // with what is bound.
  ~KeptTexture2D() { state_cache.bind_texture(static_cast<GLuint>(name), GL_TEXTURE_2D); }
  KeptTexture2D(const KeptTexture2D&) = delete;
  KeptTexture2D& operator=(const KeptTexture2D&) = delete;

 private:
  StateCacheGL& state_cache;
  GLint name = 0;
};

}  // namespace

// ---- Sizes and the main frame buffers.

void RenderizerGL::get_render_target_size(uint32_t& width, uint32_t& height) const {
  // Sizes pass unchanged if the card takes either kind of free-size texture. Otherwise both sides
  // round up in place, so 1280 x 720 becomes 2048 x 1024.
  if (capabilities.texture_non_power_of_two || capabilities.texture_rectangle) return;
  width = next_power_of_two(width);
  height = next_power_of_two(height);
}

// Gives storage to the renderbuffers and the texture, then attaches them to the first two frame
// buffers. It creates no names, so create_frame_buffers must have run; a resize calls it again on
// the same names.
void RenderizerGL::allocate_main_buffers(uint32_t width, uint32_t height) {
  get_render_target_size(width, height);
  // A minimised window has no pixels, a huge one more than the card holds:
  // storage of either size leaves the buffers unusable.
  const uint32_t limit =
      capabilities.render_size_limit(screen_texture_target == GL_TEXTURE_RECTANGLE_ARB);
  if (limit != 0 && (width > limit || height > limit)) {
    log_message("Main buffers of " + std::to_string(width) + " x " + std::to_string(height) +
                    " clamped to the card's " + std::to_string(limit),
                kModule, Logger::WARNING, __FILE__, __LINE__);
    width = std::min(width, limit);
    height = std::min(height, limit);
  }
  // Runs after the clamp and lifts a zero side to one pixel, so storage is requested with a usable
  // size even at 0 x 0.
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const auto w = static_cast<GLsizei>(width);
  const auto h = static_cast<GLsizei>(height);
  const bool multisample = capabilities.framebuffer_multisample;
  gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, main_color_renderbuffer);
  if (multisample) {
    gl::glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, settings.samples, GL_RGBA, w, h);
  } else {
    gl::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA, w, h);
  }
  state_cache->bind_texture(main_color_texture, screen_texture_target);
  // The null pointer reserves storage without filling it, so the contents are undefined until
  // something draws or resolves into the texture.
  glTexImage2D(screen_texture_target, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // Holds the size really allocated, after rounding and clamping. resolve_multisample blits this
  // area, which can differ from screen_width x screen_height.
  main_width = width;
  main_height = height;
  gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, main_depth_renderbuffer);
  if (multisample) {
    // Depth takes the same sample count and size as colour, because attachments with different
    // sample counts make a framebuffer incomplete.
    gl::glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, settings.samples,
                                            GL_DEPTH_COMPONENT24, w, h);
  } else {
    gl::glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, w, h);
  }

  // Frame buffer 0 is the one drawn into. With multisampling its colour goes to the renderbuffer;
  // without, it goes directly to the texture and no resolve is needed.
  state_cache->bind_framebuffer(frame_buffers[0]);
  if (multisample) {
    gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                     GL_RENDERBUFFER_EXT, main_color_renderbuffer);
  } else {
    gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                  screen_texture_target, main_color_texture, 0);
  }
  gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                   main_depth_renderbuffer);
  // Frame buffer 1 has just the texture as colour and no depth, which is enough as the destination
  // of the blit in resolve_multisample.
  state_cache->bind_framebuffer(frame_buffers[1]);
  gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, screen_texture_target,
                                main_color_texture, 0);
  gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}

void RenderizerGL::wrap_main_buffers() {
  // Without multisampling the main colour goes straight into the texture:
  // passes drawing into "default" must not pick up the idle renderbuffer.
  const GLuint color = capabilities.framebuffer_multisample ? main_color_renderbuffer : 0;
  CSPRenderTargetGL wrapped = CSPRenderTargetGL::adopt(
      new RenderTargetGL(color, main_color_texture, main_depth_renderbuffer));
  main_render_target = wrapped;
  // The same object is reachable in two ways: by name through the target cache, and through
  // main_render_target, which answers when no cached target is current.
  add_render_target(kDefaultTarget, CSPRenderTarget(wrapped.get()));
  bind_present_texture();
}

void RenderizerGL::create_frame_buffers() {
  KeptTexture2D kept(*state_cache);
  screen_texture_target =
      capabilities.texture_non_power_of_two ? GL_TEXTURE_2D : GL_TEXTURE_RECTANGLE_ARB;
  // Generates names for the whole array at once, including entries 2 and 3, which
  // get_spare_framebuffer hands out.
  gl::glGenFramebuffersEXT(static_cast<GLsizei>(frame_buffers.size()), frame_buffers.data());
  state_cache->bind_framebuffer(frame_buffers[0]);
  gl::glGenRenderbuffersEXT(1, &main_color_renderbuffer);
  glGenTextures(1, &main_color_texture);
  const GLclampf priority = 1.0f;
  glPrioritizeTextures(1, &main_color_texture, &priority);
  state_cache->bind_texture(main_color_texture, screen_texture_target);
  glTexParameterf(screen_texture_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(screen_texture_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameterf(screen_texture_target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // The texture has a single level. The default minifying filter of a 2D texture expects mipmaps,
  // and without this line the texture would be incomplete and could not be sampled.
  glTexParameterf(screen_texture_target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl::glGenRenderbuffersEXT(1, &main_depth_renderbuffer);
  screen_width = current_mode.width;
  screen_height = current_mode.height;
  // The size is passed by value: rounding and clamping change main_width and main_height, while
  // screen_width and screen_height keep the size of the display mode.
  allocate_main_buffers(screen_width, screen_height);
  state_cache->bind_framebuffer(0);
  wrap_main_buffers();
}

// Frees the GL names and zeroes each one, so a repeated call finds nothing left and returns early,
// and create_frame_buffers can start afresh.
void RenderizerGL::delete_frame_buffers() {
  main_render_target.reset();
  if (frame_buffers == std::array<GLuint, 4>{} && main_color_texture == 0) return;
  // Unbinding through the cache comes before deleting. Otherwise the cache could still take a
  // deleted name for the bound one and skip a later bind when GL reuses that number.
  state_cache->bind_framebuffer(0);
  state_cache->bind_read_framebuffer(0);
  gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
  for (GLuint& name : frame_buffers) {
    if (name != 0) gl::glDeleteFramebuffersEXT(1, &name);
    name = 0;
  }
  GLuint* renderbuffers[2] = {&main_color_renderbuffer, &main_depth_renderbuffer};
  for (GLuint* name : renderbuffers) {
    if (*name != 0) gl::glDeleteRenderbuffersEXT(1, name);
    *name = 0;
  }
  if (main_color_texture != 0) {
    state_cache->bind_texture(0, screen_texture_target);
    glDeleteTextures(1, &main_color_texture);
  }
  main_color_texture = 0;
  main_width = main_height = 0;
}

// Index 0 maps to entry 2 and any other index to entry 3. A missing name is generated on demand;
// without framebuffer object support a missing name stays 0.
GLuint RenderizerGL::get_spare_framebuffer(int index) {
  GLuint& name = frame_buffers[index == 0 ? 2 : 3];
  if (name == 0 && capabilities.framebuffer_object) gl::glGenFramebuffersEXT(1, &name);
  return name;
}

// Resizes in a fixed order: cached targets first, then the main buffers and their wrapper, then
// the passes are marked for a new set-up, and last their texture inputs are looked up again.
void RenderizerGL::apply_display_size(uint32_t width, uint32_t height) {
  if (!initialised || !capabilities.fbo_texture_rectangle || frame_buffers[0] == 0) return;
  // A minimised window has no pixels: the buffers keep their size, and the
  // screen-relative targets the size they scale from.
  if (width == 0 || height == 0) return;
  KeptTexture2D kept(*state_cache);
  const uint32_t old_width = screen_width;
  const uint32_t old_height = screen_height;
  // Walks a copy of the slot list, so a change to the cache during the loop cannot disturb the
  // iteration.
  for (int32_t slot : std::vector<int32_t>(targets.used_slots())) {
    const CSPRenderTargetGL* entry = targets.get(slot);
    if (entry == nullptr || !*entry) continue;
    RenderTargetGL& target = **entry;
    // The target wrapping the main texture is skipped here, because allocate_main_buffers below
    // gives its names new storage without deleting them.
    if (target.get_texture() == main_color_texture) continue;
    RenderTargetTemplate descriptor = target.get_descriptor();
    if (descriptor.screen_relative && old_width != 0 && old_height != 0) {
      // Scales in proportion to the display: a width of 1024 on a 1280 wide screen becomes 1536 at
      // 1920. The product is taken in 64 bits, as it could overflow 32, and the division rounds
      // down.
      descriptor.width =
          static_cast<uint32_t>(static_cast<uint64_t>(descriptor.width) * width / old_width);
      descriptor.height =
          static_cast<uint32_t>(static_cast<uint64_t>(descriptor.height) * height / old_height);
    }
    // Copying the name first means that the pointer passed to create does not lead into the object
    // being torn down. Targets of fixed size are rebuilt as well, with their descriptor unchanged.
    const std::string name = target.get_name();
    target.release_gl_objects();
    target.create(descriptor, name.c_str());
  }
  // Stores the requested size rather than the allocated one, so the next resize scales from the
  // true display size.
  screen_width = width;
  screen_height = height;
  allocate_main_buffers(width, height);
  state_cache->bind_read_framebuffer(0);
  state_cache->bind_framebuffer(0);
  // The old entry goes before a new wrapper is registered under the same name. Its slot may
  // differ, and the rebind at the end finds it by looking names up again.
  remove_render_target(kDefaultTarget);
  wrap_main_buffers();
  // The passes' framebuffers still hold the old names and sizes.
  for (int32_t slot : std::vector<int32_t>(modes.used_slots())) {
    const CSPRenderPathGL* entry = modes.get(slot);
    if (entry == nullptr || !*entry) continue;
    for (uint32_t i = 0; i < (*entry)->pass_count(); ++i) {
      CSPRenderPass base = (*entry)->get_pass(i);
      if (auto* pass = dynamic_cast<RenderPassGL*>(base.get())) pass->mark_for_set_up();
    }
  }
  rebind_render_path_textures();
}

// Copies the multisampled colour of frame buffer 0 into the main texture through frame buffer 1.
// Without multisampling the picture is already in the texture, so returning early loses nothing.
void RenderizerGL::resolve_multisample() {
  if (!capabilities.framebuffer_blit || !capabilities.framebuffer_multisample) return;
  state_cache->bind_read_framebuffer(frame_buffers[0]);
  gl::glFramebufferRenderbufferEXT(GL_READ_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                   GL_RENDERBUFFER_EXT, main_color_renderbuffer);
  state_cache->bind_framebuffer(frame_buffers[1]);
  gl::glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                screen_texture_target, main_color_texture, 0);
  const auto w = static_cast<GLint>(main_width);
  const auto h = static_cast<GLint>(main_height);
  // Source and destination rectangles are equal because a blit from a multisampled buffer may not
  // scale. The mask names colour alone, so depth is not resolved.
  gl::glBlitFramebufferEXT(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// An id of -1 stands for the main target. prepare_render_pass sets the id, so the answer concerns
// the pass prepared last.
bool RenderizerGL::is_current_render_target_multisampled() {
  if (current_render_target == -1) {
    return main_render_target && main_render_target->is_multisampled();
  }
  const CSPRenderTargetGL* entry = targets.get(current_render_target);
  return entry != nullptr && *entry && (*entry)->is_multisampled();
}

// ---- Passes.

bool RenderizerGL::attach_render_target(RenderPassGL& pass, int attachment, int32_t target_id) {
  // Attachment 0 is depth and 1 to 4 are colour, stored from index 0, so attachment 3 goes to
  // index 2. True means that the target was found, not that something was attached: a
  // direct-attachment pass gets nothing for attachment 0.
  if (target_id == -1) return false;
  const CSPRenderTargetGL* entry = targets.get(target_id);
  if (entry == nullptr || !*entry) return false;
  // This counted copy keeps the target alive for the rest of the call, whatever happens to the
  // cache entry.
  CSPRenderTargetGL target = *entry;
  const bool depth_only = pass.is_direct_attachment();
  if (attachment >= 1 && attachment <= 4) {
    const int index = attachment - 1;
    const GLuint renderbuffer = target->get_color_renderbuffer();
    if (renderbuffer != 0) pass.attach_color_renderbuffer(renderbuffer, index);
    if (!depth_only) {
      pass.attach_color_texture(target->get_texture(), target->get_texture_target(), index,
                                renderbuffer != 0);
    }
  } else if (attachment == 0 && !depth_only) {
    const RenderTargetTemplate& descriptor = target->get_descriptor();
    // Only a depth target held in a single-sampled texture is attached as a texture, which lets a
    // later pass sample it. In the other cases the depth renderbuffer is used.
    if (descriptor.is_depth == 1 && descriptor.is_texture && !descriptor.is_multisample) {
      pass.attach_depth(target->get_texture(), true);
    } else {
      pass.attach_depth(target->get_depth_renderbuffer(), false);
    }
  }
  return true;
}

void RenderizerGL::prepare_render_pass(RenderPassGL& pass) {
  const int32_t single = pass.get_single_target_id();
  // A single target takes precedence; otherwise the first colour attachment counts as current. If
  // that is -1 too, the main target is meant.
  current_render_target = single != -1 ? single : pass.get_target_id(1);
  if (!pass.is_set_up()) {
    // Targets attach only to an inactive pass; one made active early would
    // otherwise keep an empty framebuffer.
    pass.set_active(false);
    if (single != -1) {
      // A single target fills just the first colour attachment; the pass's own list, with its
      // depth entry 0, is not consulted.
      attach_render_target(pass, 1, single);
    } else {
      for (int i = 0; i < RenderPassGL::kAttachments; ++i) {
        attach_render_target(pass, i, pass.get_target_id(i));
      }
    }
    // Set whatever attach_render_target returned, so later calls go straight to activation until
    // mark_for_set_up asks for the attachments again.
    pass.mark_set_up();
  }
  // Activation binds the pass's texture inputs: on its first use (a path
  // added after the display opened) and after a re-bind deactivated it.
  pass.set_active(true);
  pass.begin();
}

// Connects the texture inputs of each pass's shader to their current sources. Needed whenever
// target slots or the binding tag change, since parameters store ids, not names.
void RenderizerGL::rebind_render_path_textures() {
  for (int32_t slot : std::vector<int32_t>(modes.used_slots())) {
    const CSPRenderPathGL* entry = modes.get(slot);
    if (entry == nullptr || !*entry) continue;
    CSPRenderPathGL path = *entry;
    for (uint32_t i = 0; i < path->pass_count(); ++i) {
      CSPRenderPass base = path->get_pass(i);
      auto* pass = dynamic_cast<RenderPassGL*>(base.get());
      if (pass == nullptr) continue;
      // Done before the shader test, so passes without a shader are deactivated too.
      // prepare_render_pass activates them again, which binds the new inputs.
      pass->set_active(false);
      CountedPtr<IShader> shader = pass->get_shader();
      const RenderPassDescription description = pass->get_description();
      if (!shader) continue;
      shader->begin_texture_inputs();
      for (const TextureBinding& binding : description.texture_bindings) {
        const int32_t target_id = get_texture_id(binding.source);
        TextureMaterialParameter* parameter =
            find_binding_parameter(*shader, binding, description.name);
        if (parameter == nullptr) continue;
        // An explicit texture id wins, even when a target bears the source's name. Next comes a
        // render target of that name, and last an id parsed from the source text.
        if (binding.texture_id != -1) {
          parameter->set_texture_by_id(binding.texture_id);
        } else if (target_id == -1) {
          parameter->set_texture_by_id(parse_texture_binding_id(binding.source));
        } else {
          parameter->set_render_target_by_id(target_id);
        }
      }
      shader->end_texture_inputs();
    }
  }
}

void RenderizerGL::set_texture_binding_tag(const std::string& tag) {
  // An unchanged tag returns at once, because a rebind deactivates the passes of every cached
  // path.
  if (tag == texture_binding_tag) return;
  texture_binding_tag = tag;
  rebind_render_path_textures();
}

// ---- The caches.

void RenderizerGL::add_render_target_template(const std::string& name,
                                              const RenderTargetTemplate& descriptor) {
  templates.add(name, descriptor);
}

int32_t RenderizerGL::find_render_target_template(const std::string& name) {
  return templates.find(name);
}

// Returns a copy, so changing it leaves the cache untouched. An unknown index gives a
// default-built template, which a caller cannot tell apart from a stored one with the same values.
RenderTargetTemplate RenderizerGL::get_render_target_template(int32_t index) {
  const RenderTargetTemplate* found = templates.get(index);
  return found ? *found : RenderTargetTemplate();
}

void RenderizerGL::remove_render_target_template(const std::string& name) {
  templates.remove(name);
}

void RenderizerGL::add_render_target(const std::string& name, const CSPRenderTarget& target) {
  // The cast yields null for an empty pointer or a target of another class, and that null is still
  // stored under the name. Loops over the cache therefore test both the entry and the pointer in
  // it.
  CSPRenderTargetGL gl_target(dynamic_cast<RenderTargetGL*>(target.get()));
  const int32_t slot = targets.add(name, gl_target);
  if (gl_target) gl_target->set_id(slot);
}

int32_t RenderizerGL::get_texture_id(const std::string& name) {
  return targets.find(name);
}

// Gives an empty pointer for an unknown id; otherwise the result shares the cached target and is
// not a copy.
CSPRenderTarget RenderizerGL::get_texture_record(uint32_t texture_id) {
  const CSPRenderTargetGL* found = targets.get(texture_id);
  return found ? CSPRenderTarget(found->get()) : CSPRenderTarget();
}

void RenderizerGL::remove_render_target(const std::string& name) {
  targets.remove(name);
}

// The result is empty when the card lacks the needed support, so callers must test it. The target
// is not in the cache until add_render_target is called.
CSPRenderTarget RenderizerGL::new_render_target() {
  if (!capabilities.fbo_texture_rectangle) return {};
  return CSPRenderTarget::adopt(
      new RenderTargetGL(state_cache.get(), &capabilities, static_cast<int32_t>(frame_buffers[0])));
}

CSPRenderPass RenderizerGL::new_render_pass() {
  return CSPRenderPass::adopt(new RenderPassGL(state_cache.get(), &capabilities));
}

CSPRenderMode RenderizerGL::new_render_pass_list() {
  return CSPRenderMode::adopt(new RenderPathGL());
}

CSPRenderMode RenderizerGL::get_render_mode(const std::string& name) {
  // A failed find passes its result straight to get, whose null turns into an empty pointer.
  const CSPRenderPathGL* found = modes.get(modes.find(name));
  return found ? CSPRenderMode(found->get()) : CSPRenderMode();
}

// Stores the path and then runs begin and end once on each pass, so attachments and texture inputs
// are set up now rather than in the first frame that draws it.
void RenderizerGL::add_render_path_object(const std::string& name, const CSPRenderMode& mode) {
  CSPRenderPathGL path(dynamic_cast<RenderPathGL*>(mode.get()));
  modes.add(name, path);
  if (!path) return;
  // Saves the viewport, which preparing passes for targets of other sizes may change; the matching
  // pop restores it after the loop.
  glPushAttrib(GL_VIEWPORT_BIT);
  for (uint32_t i = 0; i < path->pass_count(); ++i) {
    CSPRenderPass base = path->get_pass(i);
    auto* pass = dynamic_cast<RenderPassGL*>(base.get());
    if (pass == nullptr) continue;
    prepare_render_pass(*pass);
    pass->end();
  }
  glPopAttrib();
  state_cache->bind_read_framebuffer(0);
  state_cache->bind_framebuffer(0);
}

void RenderizerGL::remove_render_mode(const std::string& name) {
  modes.remove(name);
}

// Holds job_mutex throughout, so the record cannot be removed between the lookup and its use by
// other code taking the same lock. An unknown id is ignored.
void RenderizerGL::forget_texture(uint32_t texture_id) {
  MutexLock hold(job_mutex);
  TextureGL* record = textures.find(texture_id);
  if (record == nullptr) return;
  // Must precede the removal, after which the record pointer may no longer be valid.
  record->resize_names(0);
  textures.remove(texture_id);
}
