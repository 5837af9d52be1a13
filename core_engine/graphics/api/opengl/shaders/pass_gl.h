#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/shaders/pass_parameter_binding.h"
#include "core_engine/graphics/api/opengl/shaders/texture_stage_gl.h"

class StateCacheGL;

// The render states of one pass of a technique, as read from the pass's key
// lines. The stencil defaults are OpenGL's own, so a pass that enables the
// stencil test without configuring it passes everything and writes nothing.
struct PassGL {
  // Not a GL enum: the shader object sets up GL_COMBINE environments from
  // `stages` when it sees this mode.
  static constexpr uint32_t kCombinerMarker = 0xC0CA114A;

  std::string name;
  bool use_vertex_color = false;
  bool blending = false;
  bool alpha_test = false;
  bool alpha_write = true;
  bool depth_test = true;
  bool depth_write = true;
  bool affected_by_light = true;
  bool fog = true;
  bool two_sided = false;
  bool transparent = false;
  bool texture_scroll = false;
  bool discard = false;
  bool stencil = false;
  uint32_t stencil_mask = 0xFFFFFFFFu;
  uint32_t stencil_func = GL_ALWAYS;
  uint32_t stencil_ref = 0;
  uint32_t stencil_func_mask = 0xFFFFFFFFu;
  uint32_t stencil_op_fail = GL_KEEP;
  uint32_t stencil_op_zfail = GL_KEEP;
  uint32_t stencil_op_zpass = GL_KEEP;
  float alpha_ref = 0.5f;
  uint32_t blending_mode = GL_MODULATE;
  uint32_t source_blend = GL_SRC_ALPHA;
  uint32_t dest_blend = GL_ONE_MINUS_SRC_ALPHA;
  float polygon_offset = 0.0f;
  bool all_params_active = false;
  bool ambient_light_set = false;
  // Red, green, blue, alpha.
  std::array<uint8_t, 4> ambient_light = {0, 0, 0, 255};
  float tessellation = 1.0f;
  int32_t min_shader_model = 2;
  float tex_scroll_x = 0.0f;
  float tex_scroll_y = 0.0f;
  std::array<TextureStageGL, 4> stages;
  // Filled by the shader builder.
  GLhandleARB program = 0;
  // A program was asked for (its shader model reached, sources named) and
  // none came: a source missing or not compiling, or the link failing.
  bool program_failed = false;
  // Position of the pass among its technique record's entries: the key of
  // its program in cache entries.
  int32_t record_position = 0;
  PassGL* next = nullptr;
  std::vector<PassParameterBinding> bindings;
  bool texture_count_set = false;
  int32_t texture_count = 0;
  // The state cache's serial right after this pass last set its render
  // states with a program, and the blending they had: while the serial
  // reads the same, every one of them is still set.
  const StateCacheGL* applied_cache = nullptr;
  uint64_t applied_serial = 0;
  bool applied_blending = false;
  GLenum applied_source = 0;
  GLenum applied_dest = 0;
};
