/*
 * Runs one render pass: it resolves target names to ids, picks a technique, owns the framebuffers
 * and feeds textures to the shader. After init, the attach calls fill the framebuffers while the
 * pass is inactive; set_active then binds the textures and may start the occlusion query. In each
 * frame begin binds the framebuffer and marks a resolve as pending, end closes the query and
 * resolve performs the blit. The sample count read back belongs to an earlier run of the query, so
 * a frame need not wait for its own.
 */
#include "core_engine/graphics/api/opengl/render_pass_gl.h"

#include <GL/glext.h>

#include <cstdio>
#include <string>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr char kModule[] = "RenderPassGL";
constexpr char kFallbackTechnique[] = "PostProcess";
// Reported by get_visible_samples when nothing is counted, so that such a pass never looks fully
// hidden to its caller.
constexpr uint64_t kSamplesWithoutQuery = 1000;
constexpr int32_t kDirectAttachmentFlags = 4;

// Gives -1 for an empty name, for "none", when there is no renderer and for a name the renderer
// does not know; named_target_id warns only about the last of these.
int32_t target_id_of(const std::string& name) {
  if (name.empty() || name == "none") return -1;
  RenderizerGL* renderer = RenderizerGL::get_instance();
  return renderer ? renderer->get_texture_id(name) : -1;
}

// A named target the renderer does not know attaches nothing: the pass
// would draw into an incomplete framebuffer.
int32_t named_target_id(const std::string& name, const std::string& pass_name) {
  const int32_t id = target_id_of(name);
  if (id == -1 && !name.empty() && name != "none" && RenderizerGL::get_instance()) {
    log_message("Render target " + name + " of pass " + pass_name + " not found", kModule,
                Logger::WARNING, __FILE__, __LINE__);
  }
  return id;
}

}  // namespace

RenderPassGL::RenderPassGL(StateCacheGL* cache, const CapabilitiesGL* capabilities)
    : state_cache(cache),
      caps(capabilities),
      occlusion(*capabilities),
      second_query(*capabilities) {}

RenderPassGL::~RenderPassGL() {
  occlusion.release();
  second_query.release();
  // The names were generated only under this capability, so the delete entry points are used only
  // under it too.
  if (caps->framebuffer_object) {
    if (resolve_framebuffer != 0) gl::glDeleteFramebuffersEXT(1, &resolve_framebuffer);
    if (framebuffer != 0) gl::glDeleteFramebuffersEXT(1, &framebuffer);
  }
}

bool RenderPassGL::init(const RenderPassDescription& wanted, IShader* pass_shader,
                        int32_t technique_index) {
  description = wanted;
  shader = pass_shader;
  technique = technique_index;
  // Slot 0 is depth, so colour target i goes to slot i + 1: color_targets[2] ends up in
  // target_ids[3].
  target_ids[0] = named_target_id(description.depth_target, description.name);
  for (int i = 0; i < 4; ++i) {
    target_ids[i + 1] = named_target_id(description.color_targets[i], description.name);
  }
  // With a shader the technique name decides and the index passed in is overwritten; first the
  // described name is tried, then the fallback, and after that -1 remains with a warning. The
  // passed index survives only when there is no shader.
  if (shader) {
    technique = shader->find_technique(description.technique.c_str());
    if (technique == -1) technique = shader->find_technique(kFallbackTechnique);
    if (technique == -1) {
      log_message("Can't find valid technique <" + description.technique +
                      "> in render pass: " + description.name,
                  kModule, Logger::WARNING, __FILE__, __LINE__);
    }
  }
  if (description.usage == SCALE) {
    scale_source_id = target_id_of(description.scale_source);
    scale_destination_id = target_id_of(description.scale_destination);
  }
  if (caps->framebuffer_object) {
    // Testing for 0 lets init run again on the same pass without generating new names over the old
    // ones.
    if (framebuffer == 0) gl::glGenFramebuffersEXT(1, &framebuffer);
    if (caps->framebuffer_blit && caps->framebuffer_multisample && resolve_framebuffer == 0) {
      gl::glGenFramebuffersEXT(1, &resolve_framebuffer);
    }
  }
  // Clearing the low two bits makes reserved values 4, 5, 6 and 7 all compare equal to 4, while 3
  // gives 0 and 8 stays 8, so neither matches. Shadow-map passes qualify whatever the value.
  direct_attachment = description.usage == SHADOWMAP_GENERATION ||
                      (description.reserved_value & ~3) == kDirectAttachmentFlags;
  return true;
}

std::unique_ptr<IManagedObject> RenderPassGL::clone() const {
  auto copy = std::make_unique<RenderPassGL>(state_cache, caps);
  // The copy generates its own framebuffers and looks its targets up again by name. Attachments,
  // the active and set-up flags, the single target id and the query results are not carried over.
  copy->init(description, shader.get(), technique);
  return copy;
}

CountedPtr<RenderPassGL> RenderPassGL::clone_pass() const {
  std::unique_ptr<IManagedObject> copy = clone();
  // release gives up the unique pointer's ownership, so the counted pointer becomes the owner. The
  // static cast holds because clone makes a RenderPassGL.
  return CountedPtr<RenderPassGL>::adopt(static_cast<RenderPassGL*>(copy.release()));
}

int32_t RenderPassGL::get_target_id(int attachment) const {
  return attachment >= 0 && attachment < kAttachments ? target_ids[attachment] : -1;
}

// Shared guard of the attach methods: an active pass keeps its attachments, so the caller must
// switch it off before changing them.
bool RenderPassGL::can_attach() const {
  return caps->framebuffer_object && !active && framebuffer != 0;
}

void RenderPassGL::attach_color_texture(GLuint texture, GLenum target, int index, bool to_resolve) {
  if (!can_attach()) return;
  // The resolve framebuffer has a single colour output, so index is ignored here and the recorded
  // size stays untouched. The pass framebuffer is bound again afterwards. If no resolve
  // framebuffer exists, the texture goes onto the pass framebuffer instead.
  if (to_resolve && resolve_framebuffer != 0) {
    state_cache->bind_framebuffer(resolve_framebuffer);
    gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, target, texture, 0);
    state_cache->bind_framebuffer(framebuffer);
    return;
  }
  state_cache->bind_framebuffer(framebuffer);
  gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + index, target,
                                texture, 0);
  // The size query works on the bound texture, hence the bind. The result is the rectangle that
  // resolve blits, so the last colour attachment decides it.
  state_cache->bind_texture(texture, target);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &height);
}

void RenderPassGL::attach_color_renderbuffer(GLuint renderbuffer, int index) {
  if (!can_attach()) return;
  state_cache->bind_framebuffer(framebuffer);
  gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + index,
                                   GL_RENDERBUFFER_EXT, renderbuffer);
  // As with textures, the renderbuffer must be bound before its size can be asked for; attaching
  // it does not bind it.
  gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
  gl::glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
  gl::glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_HEIGHT_EXT, &height);
  gl::glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
}

void RenderPassGL::attach_depth(GLuint name, bool is_texture) {
  if (!can_attach()) return;
  state_cache->bind_framebuffer(framebuffer);
  if (is_texture) {
    gl::glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_TEXTURE_2D, name,
                                  0);
  } else {
    gl::glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT,
                                     GL_RENDERBUFFER_EXT, name);
  }
}

void RenderPassGL::set_active(bool on) {
  // Repeating the current state does nothing. Switching on binds the textures and may start the
  // query; switching off only clears the flag, which allows attaching again and leaves a running
  // query to end.
  if (on == active) return;
  active = on;
  if (!active) return;
  bind_pass_textures();
  if (description.occlusion_query) start_occlusion_query();
}

void RenderPassGL::begin() {
  if (caps->framebuffer_object) {
    state_cache->bind_framebuffer(framebuffer);
    resolve_pending = true;
  }
  if (shader && active) {
    const int64_t stamp = shader->get_modification_time();
    // A shader modified since the last begin gets its textures again: a stamp going from 5 to 7
    // rebinds once, and the next begin sees 7 against 7 and skips it.
    if (stamp > binding_stamp) bind_pass_textures();
    binding_stamp = stamp;
  }
  // Restarts the query that end closed in the previous frame; one already started by set_active is
  // left running.
  if (active && description.occlusion_query && !occlusion.is_active()) start_occlusion_query();
}

bool RenderPassGL::check_framebuffer() {
  if (!caps->framebuffer_object || framebuffer == 0) return true;
  RenderizerGL* renderer = RenderizerGL::get_instance();
  // Until the first failure the check goes through the renderer, where 0 means complete. After
  // that failure only the plain GL status is asked, so the warning is not repeated, and the pass
  // can draw again once its framebuffer becomes complete.
  if (renderer && !incomplete_reported) {
    if (renderer->check_framebuffer_status(__FILE__, __LINE__) == 0) return true;
    incomplete_reported = true;
    log_message("Pass " + description.name + " has an incomplete framebuffer and is not drawn",
                kModule, Logger::WARNING, __FILE__, __LINE__);
    return false;
  }
  return gl::glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

void RenderPassGL::end() {
  occlusion.end();
}

void RenderPassGL::start_occlusion_query() {
  // The old result has to be fetched before begin reuses the same query object. If it is not
  // ready, last_samples keeps its earlier value and nothing waits.
  if (occlusion.is_result_available()) last_samples = occlusion.get_result();
  if (caps->occlusion_query) occlusion.begin(GL_SAMPLES_PASSED_ARB);
}

void RenderPassGL::resolve() {
  if (!caps->framebuffer_object || !caps->framebuffer_blit || !resolve_pending) return;
  if (target_ids[1] == -1) {
    std::fprintf(stderr, "resolve depth?\n");
  } else {
    RenderizerGL* renderer = RenderizerGL::get_instance();
    // Only a multisampled target needs the blit. In the other cases the pending flag is still
    // cleared below, so the work is considered once per begin.
    if (renderer && renderer->is_current_render_target_multisampled() && resolve_framebuffer != 0) {
      state_cache->bind_read_framebuffer(framebuffer);
      state_cache->bind_framebuffer(resolve_framebuffer);
      // Source and destination rectangles are equal because a multisampled source cannot be scaled
      // by a blit.
      gl::glBlitFramebufferEXT(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                               GL_NEAREST);
    }
  }
  resolve_pending = false;
}

uint64_t RenderPassGL::get_visible_samples() const {
  return description.occlusion_query && caps->occlusion_query ? last_samples : kSamplesWithoutQuery;
}

bool RenderPassGL::poll_query(uint64_t& out) {
  // out is written only on success; on false the caller's value stands.
  if (occlusion.is_active()) return false;
  if (!occlusion.is_result_available()) return false;
  last_samples = occlusion.get_result();
  out = last_samples;
  return true;
}

TextureMaterialParameter* find_binding_parameter(IShader& shader, const TextureBinding& binding,
                                                 const std::string& pass_name) {
  const int32_t parameter_id = shader.find_parameter(binding.parameter.c_str());
  TextureMaterialParameter* parameter = MaterialParameter::as_resource(
      parameter_id == -1 ? nullptr : shader.get_parameter(parameter_id));
  if (parameter == nullptr) {
    log_message("Can't find texture <" + binding.parameter + "> in render pass " + pass_name,
                "RenderizerGL", Logger::WARNING, __FILE__, __LINE__);
  }
  return parameter;
}

void RenderPassGL::bind_pass_textures() {
  if (!shader) return;
  RenderizerGL* renderer = RenderizerGL::get_instance();
  // An explicit texture id wins. Otherwise the source is looked up as a render target, and only if
  // that fails is it parsed as a texture id. A binding whose parameter is missing is skipped and
  // the others still go through.
  for (const TextureBinding& binding : description.texture_bindings) {
    TextureMaterialParameter* parameter =
        find_binding_parameter(*shader, binding, description.name);
    if (parameter == nullptr) continue;
    if (binding.texture_id != -1) {
      parameter->set_texture_by_id(binding.texture_id);
      continue;
    }
    // Three outcomes: a known id binds the render target, an unknown name is parsed as a texture
    // id, and a name that has a target but no id leaves the parameter as it is.
    const int32_t target_id = renderer ? renderer->get_texture_id(binding.source) : -1;
    if (target_id != -1) {
      parameter->set_render_target_by_id(target_id);
    } else if (!renderer || !renderer->get_render_target(binding.source)) {
      parameter->set_texture_by_id(parse_texture_binding_id(binding.source));
    }
  }
}
