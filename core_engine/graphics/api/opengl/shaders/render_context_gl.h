#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class IMaterial;
class IShader;
class InstanceRenderState;
class RenderizerGL;
class StateCacheGL;

// The renderer's draw context: the global shader variables it writes while
// drawing, and the per-object parameter overrides applied to a material
// before the object is drawn. Rendering thread only.
class RenderContextGL {
 public:
  // Registers the global shader variables, in table order, and makes the
  // full-screen quad.
  RenderContextGL(RenderizerGL* renderer, StateCacheGL* cache);
  // Empties the global-variable registry.
  ~RenderContextGL();
  RenderContextGL(const RenderContextGL&) = delete;
  RenderContextGL& operator=(const RenderContextGL&) = delete;

  // A static four-vertex strip over the viewport (format 1), replacing the
  // previous one.
  void create_screen_quad();
  VertexBuffer* get_screen_quad() const { return screen_quad.get(); }

  // Applies and consumes the object's queued overrides, front first; an
  // override of another kind than its parameter is reported and dropped.
  // Nothing happens without shaders. The shader is not used.
  void set_material(IShader* shader, IMaterial* material, InstanceRenderState* parameters);

  // The instancing uniform buffer; 0 without bindable uniforms.
  GLuint get_uniform_buffer() const { return uniform_buffer; }

  // The global handles, in table order.
  const std::vector<MaterialParameter*>& get_globals() const { return globals; }

 private:
  RenderizerGL* renderer = nullptr;
  StateCacheGL* state_cache = nullptr;
  std::vector<MaterialParameter*> globals;
  CountedPtr<VertexBuffer> screen_quad;
  GLuint uniform_buffer = 0;
};
