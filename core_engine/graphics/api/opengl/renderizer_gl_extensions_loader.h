#pragma once

#include <GL/gl.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"

// Finds the card's extensions, loads the entry points of each extension
// group into the pointers of namespace gl (gl_ext_loader_arb.h) and fills the
// capability record. Runs once on the main thread with the context current.
class ExtensionLoaderGL {
 public:
  ExtensionLoaderGL() = default;
  ExtensionLoaderGL(const ExtensionLoaderGL&) = delete;
  ExtensionLoaderGL& operator=(const ExtensionLoaderGL&) = delete;

  // Nothing to prepare on this platform.
  void init();
  // Whether the driver's extension string lists `name` (a full "GL_" name:
  // the match is a plain substring search of the name plus one space).
  // A found name joins the set.
  bool has_extension(const char* name);
  void remove_extension(const char* name);
  // The entry point's address; throws the name (a const char*) when the
  // driver has none.
  void* get_proc_address(const char* name);
  // Names found by has_extension whose group did not fail afterwards.
  const std::set<std::string>& get_extensions() const { return extensions; }

  // Zeroes `caps` and fills it. `safe_mode` limits detection to the basic
  // groups; `antialiasing` is the renderer's sample count, which decides
  // framebuffer_multisample. Always true.
  bool load_extensions(CapabilitiesGL& caps, bool safe_mode, int antialiasing);

  // Test seam: detection reads `text` instead of glGetString(name) (for
  // GL_EXTENSIONS and GL_SHADING_LANGUAGE_VERSION); a null text stands for
  // a null answer.
  void inject_gl_string(GLenum name, const char* text);
  void clear_injected_gl_strings() { injected.clear(); }

  // The group loaders, in detection order: whether the group may be used.
  bool load_multitexture();
  bool load_texture_compression();
  bool load_texture_compression_s3tc();
  bool load_s3_s3tc();
  bool load_texture_lod_levels();
  bool load_texture_edge_clamp();
  bool load_generate_mipmap();
  bool load_vertex_buffer_object();
  bool load_texture_env_add();
  bool load_texture_env_crossbar();
  bool load_texture_filter_anisotropic();
  bool load_multisample();
  bool load_stencil_wrap();
  bool load_texture_cube_map();
  bool load_texture_3d();
  bool load_texture_non_power_of_two();
  bool load_texture_rectangle();
  bool load_texture_lod_bias();
  bool load_texture_multisample();
  bool load_draw_buffers();
  bool load_vertex_array_bgra();
  bool load_direct_state_access();
  bool load_point_parameters();
  bool load_point_sprite();
  bool load_shadow();
  bool load_depth_texture();
  bool load_texture_float();
  bool load_debug_output();
  bool load_separate_specular_color();
  bool load_texture_array();
  bool load_map_buffer_range();
  bool load_secondary_color();
  bool load_blend_func_separate();
  bool load_half_float_pixel();
  bool load_packed_depth_stencil();
  bool load_draw_range_elements();
  bool load_timer_query();
  bool load_nv_multisample_filter_hint();
  bool load_nv_register_combiners();
  bool load_nv_register_combiners2();
  bool load_nv_conditional_render();
  bool load_nvx_gpu_memory_info();
  bool load_vertex_array_object();
  bool load_occlusion_query();
  bool load_pixel_buffer_object();
  bool load_fog_coord();
  bool load_vertex_shader();
  bool load_vertex_program();
  bool load_fragment_shader();
  bool load_fragment_program();
  bool load_shading_language_100();
  bool load_cg_shader();
  bool load_amd_vertex_shader_tessellator();
  bool load_bindable_uniform();
  bool load_draw_instanced();
  bool load_shaders();
  bool load_get_program_binary();
  bool load_ati_meminfo();
  bool load_framebuffer_object();
  bool load_framebuffer_blit();
  bool load_framebuffer_multisample();

 private:
  // Looks `name` up into `pointer`; throws the name when it is missing.
  template <typename F>
  void load(F& pointer, const char* name) {
    pointer = reinterpret_cast<F>(get_proc_address(name));
  }
  // The failure of a group: logs both lines, drops `extension` from the set.
  bool fail(const char* entry_point, const char* message, const char* extension);
  const char* get_gl_string(GLenum name) const;

  std::set<std::string> extensions;
  std::map<GLenum, std::optional<std::string>> injected;
};
