#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <string>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/engine3d/renderer/render_target_template.h"
#include "core_engine/graphics/engine3d/renderizer/render_target.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// One render target on OpenGL: a colour or depth surface made of a texture
// and, where multisampling or a target that is no texture needs one, a
// renderbuffer. The texture is registered in the renderer's texture table,
// so shaders can read it by engine id. Main thread only, with the context
// current.
class RenderTargetGL : public RenderTarget {
 public:
  // The renderer's state cache and capability record must outlive the target.
  RenderTargetGL(StateCacheGL* state_cache, const CapabilitiesGL* caps, int32_t id);
  // Wraps buffers the renderer owns (its main frame buffer), under the name
  // "default": the target never deletes them.
  RenderTargetGL(GLuint color_renderbuffer, GLuint texture, GLuint depth_renderbuffer);
  ~RenderTargetGL() override;
  RenderTargetGL(const RenderTargetGL&) = delete;
  RenderTargetGL& operator=(const RenderTargetGL&) = delete;

  // Makes the GL objects the descriptor asks for. False for a float format
  // without float textures and for a depth target without depth textures.
  bool create(const RenderTargetTemplate& descriptor, const char* name) override;
  virtual void release_gl_objects();
  // Blits the renderbuffers into the texture of a target that has them.
  void resolve();
  // Copies the rectangle into the texture registered under texture_id,
  // flipped vertically. False when there is no such texture.
  bool copy_to_texture(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,
                       uint32_t texture_id);
  // The pixels, top row first; null when they cannot be read.
  virtual CSPTexture read_to_texture();

  const std::string& get_name() const override { return name; }
  const RenderTargetTemplate& get_descriptor() const override { return descriptor; }

  int32_t get_id() const { return id; }
  void set_id(int32_t value) { id = value; }
  uint32_t get_width() const { return width; }
  uint32_t get_height() const { return height; }
  GLuint get_texture() const { return texture; }
  GLuint get_color_renderbuffer() const { return color_renderbuffer; }
  GLuint get_depth_renderbuffer() const { return depth_renderbuffer; }
  GLenum get_texture_target() const { return texture_target; }
  uint32_t get_engine_texture_id() const { return engine_texture_id; }
  bool is_multisampled() const { return descriptor.is_multisample; }
  // x, y, width, height of the last pass begun into this target.
  const std::array<int32_t, 4>& get_viewport() const { return viewport; }
  void set_viewport(const std::array<int32_t, 4>& rect) { viewport = rect; }

 private:
  // Wrap and filters of a new target texture, and its table registration.
  void finish_texture();
  // The GL objects of the descriptor at the chosen size.
  bool allocate(int32_t samples);
  void forget_engine_texture();

  StateCacheGL* state_cache = nullptr;
  const CapabilitiesGL* caps = nullptr;
  int32_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  GLuint texture = 0;
  GLuint color_renderbuffer = 0;
  GLuint depth_renderbuffer = 0;
  uint32_t engine_texture_id = 0;
  GLenum texture_target = GL_TEXTURE_2D;
  RenderTargetTemplate descriptor;
  std::string name;
  std::array<int32_t, 4> viewport{};
};

using CSPRenderTargetGL = CountedPtr<RenderTargetGL>;
