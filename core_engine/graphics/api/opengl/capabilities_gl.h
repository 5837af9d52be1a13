#pragma once

#include <cstdint>

// What the card offers, filled once by ExtensionLoaderGL::load_extensions.
// The back end uses a feature beyond the core only when its flag is set.
// Limits are 0 unless detection read them.
struct CapabilitiesGL {
  bool multitexture = false;
  bool texture_compression = false;
  bool texture_compression_s3tc = false;
  bool s3_s3tc = false;
  bool draw_buffers = false;
  bool generate_mipmap = false;
  bool stencil_wrap = false;
  bool texture_cube_map = false;
  bool texture_3d = false;
  bool texture_env_add = false;
  // Both copies of texture_env_add: the three come as one group.
  bool texture_env_combine = false;
  bool texture_env_dot3 = false;
  bool texture_env_crossbar = false;
  bool texture_non_power_of_two = false;
  bool texture_rectangle = false;
  bool texture_edge_clamp = false;
  bool texture_lod_levels = false;
  bool texture_lod_bias = false;
  bool texture_multisample = false;
  bool occlusion_query = false;
  bool vertex_buffer_object = false;
  bool fog_coord = false;
  bool point_parameters = false;
  bool point_sprite = false;
  bool texture_filter_anisotropic = false;
  bool multisample = false;
  bool separate_specular_color = false;
  bool draw_range_elements = false;
  // No group sets this one.
  bool draw_elements_base_vertex = false;
  bool pixel_buffer_object = false;
  bool framebuffer_object = false;
  bool framebuffer_blit = false;
  // The extension, and an antialiasing count above 1.
  bool framebuffer_multisample = false;
  int32_t max_samples = 0;
  bool secondary_color = false;
  bool blend_func_separate = false;
  bool half_float_pixel = false;
  bool packed_depth_stencil = false;
  bool texture_array = false;
  bool map_buffer_range = false;
  bool get_program_binary = false;
  // The GLSL pipeline is used; otherwise the fixed-function one.
  bool shaders = false;
  bool shading_language_100 = false;
  bool cg_shader = false;
  bool vertex_shader = false;
  bool vertex_program = false;
  bool fragment_shader = false;
  bool fragment_program = false;
  bool bindable_uniform = false;
  // No group sets this one on this platform.
  bool vsync_control = false;
  bool fbo_texture_rectangle = false;
  bool draw_instanced = false;
  bool timer_query = false;
  bool nv_multisample_filter_hint = false;
  bool nv_register_combiners = false;
  bool nv_register_combiners2 = false;
  bool nv_gpu_program4 = false;
  bool nv_vertex_program3 = false;
  bool nv_fragment_program2 = false;
  // No group sets these three.
  bool nv_framebuffer_multisample_coverage = false;
  bool nv_shader_buffer_load = false;
  bool nv_vertex_buffer_unified_memory = false;
  bool nv_conditional_render = false;
  bool nvx_gpu_memory_info = false;
  bool ati_shader_texture_lod = false;
  bool amd_vertex_shader_tessellator = false;
  bool ati_meminfo = false;
  bool vertex_array_object = false;
  bool shadow = false;
  bool depth_texture = false;
  // No group sets this one.
  bool depth_clamp = false;
  bool debug_output = false;
  bool texture_float = false;
  bool gpu_shader4 = false;
  bool vertex_array_bgra = false;
  bool direct_state_access = false;
  // 0 (fixed function), 2, 3 or 4.
  int32_t shader_model = 0;
  int32_t max_texture_size = 0;
  int32_t max_renderbuffer_size = 0;
  int32_t max_rectangle_texture_size = 0;
  int32_t max_bindable_uniform_size = 0;
  // The target of render-target textures: GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE_ARB or 0.
  uint32_t render_texture_target = 0;
  int32_t max_elements_vertices = 0;
  int32_t max_elements_indices = 0;

  // The longest side a render target or main buffer may have: the smallest
  // limit that detection read (0 when it read none).
  uint32_t render_size_limit(bool rectangle_texture) const {
    uint32_t limit = 0;
    auto take = [&limit](int32_t value) {
      if (value > 0 && (limit == 0 || static_cast<uint32_t>(value) < limit)) {
        limit = static_cast<uint32_t>(value);
      }
    };
    take(max_texture_size);
    take(max_renderbuffer_size);
    if (rectangle_texture) take(max_rectangle_texture_size);
    return limit;
  }
};
