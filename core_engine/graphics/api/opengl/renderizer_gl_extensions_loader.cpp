/*
 * Asks the OpenGL driver what it supports and turns the answers into the flags and limits of
 * CapabilitiesGL. load_extensions calls the group loaders in an order that matters, because later
 * steps read flags set by earlier ones: buffer objects come before vertex array objects, and
 * shaders before framebuffers. has_extension adds found names to a set, fail takes them out again,
 * and the set is logged once detection is done. The GLSL version is checked last and can still
 * switch shaders off.
 */
#include "core_engine/graphics/api/opengl/renderizer_gl_extensions_loader.h"

#include <GL/glext.h>

#include <cstdio>
#include <string>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/desktop/platform_api.h"

namespace {

const char kModule[] = "RenderizerGL";

void log_info(const std::string& text) {
  log_message(text, kModule, Logger::INFO, __FILE__, __LINE__);
}

}  // namespace

void ExtensionLoaderGL::init() {}

const char* ExtensionLoaderGL::get_gl_string(GLenum name) const {
  // There are three cases: no entry asks the driver, an entry without text answers null, and an
  // entry with text answers that text. The injected text's pointer is valid only until that entry
  // is replaced or cleared.
  auto it = injected.find(name);
  if (it != injected.end()) return it->second ? it->second->c_str() : nullptr;
  return reinterpret_cast<const char*>(glGetString(name));
}

void ExtensionLoaderGL::inject_gl_string(GLenum name, const char* text) {
  injected[name] = text ? std::optional<std::string>(text) : std::nullopt;
}

bool ExtensionLoaderGL::has_extension(const char* name) {
  const char* list = get_gl_string(GL_EXTENSIONS);
  if (!list || !name) return false;
  // The spaces make a listed name match only as a whole name or a tail,
  // and let the last name of the list match too.
  std::string haystack = std::string(list) + " ";
  std::string needle = std::string(name) + " ";
  if (haystack.find(needle) == std::string::npos) return false;
  extensions.insert(name);
  return true;
}

void ExtensionLoaderGL::remove_extension(const char* name) {
  if (name) extensions.erase(name);
}

void* ExtensionLoaderGL::get_proc_address(const char* name) {
  void* address = platform_get_gl_proc_address(name);
  // What is thrown is the const char* itself, so a handler must catch that type; one for
  // std::exception would not see it.
  if (!address) throw name;
  return address;
}

// Returns false in every case, so that a group loader can log, drop its extension and report
// failure in a single return statement.
bool ExtensionLoaderGL::fail(const char* entry_point, const char* message, const char* extension) {
  log_message(std::string(entry_point) + " function not found", kModule, Logger::ERROR_MINOR,
              __FILE__, __LINE__);
  log_message(message, kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
  remove_extension(extension);
  return false;
}

bool ExtensionLoaderGL::load_extensions(CapabilitiesGL& caps, bool safe_mode, int antialiasing) {
  caps = CapabilitiesGL{};

  caps.multitexture = load_multitexture();
  caps.texture_compression = load_texture_compression();
  caps.texture_compression_s3tc = load_texture_compression_s3tc();
  // The older S3 form is tried only as a fallback, when the group above is not usable.
  if (!caps.texture_compression_s3tc) caps.s3_s3tc = load_s3_s3tc();
  caps.texture_lod_levels = load_texture_lod_levels();
  caps.texture_edge_clamp = load_texture_edge_clamp();
  caps.generate_mipmap = load_generate_mipmap();
  caps.vertex_buffer_object = load_vertex_buffer_object();
  caps.texture_env_add = load_texture_env_add();
  // One loader's answer decides all three of these texture environment flags.
  caps.texture_env_combine = caps.texture_env_add;
  caps.texture_env_dot3 = caps.texture_env_add;
  caps.texture_env_crossbar = load_texture_env_crossbar();
  caps.texture_filter_anisotropic = load_texture_filter_anisotropic();
  caps.multisample = load_multisample();

  if (!safe_mode) {
    caps.stencil_wrap = load_stencil_wrap();
    caps.texture_cube_map = load_texture_cube_map();
    caps.texture_3d = load_texture_3d();
    caps.texture_non_power_of_two = load_texture_non_power_of_two();
    caps.texture_rectangle = load_texture_rectangle();
    caps.texture_lod_bias = load_texture_lod_bias();
    caps.texture_multisample = load_texture_multisample();
    caps.draw_buffers = load_draw_buffers();
    caps.vertex_array_bgra = load_vertex_array_bgra();
    caps.direct_state_access = load_direct_state_access();
    caps.point_parameters = load_point_parameters();
    caps.point_sprite = load_point_sprite();
    caps.shadow = load_shadow();
    caps.depth_texture = load_depth_texture();
    caps.texture_float = load_texture_float();
    caps.debug_output = load_debug_output();
    caps.separate_specular_color = load_separate_specular_color();
    caps.texture_array = load_texture_array();
    caps.map_buffer_range = load_map_buffer_range();
    caps.secondary_color = load_secondary_color();
    caps.blend_func_separate = load_blend_func_separate();
    caps.half_float_pixel = load_half_float_pixel();
    caps.packed_depth_stencil = load_packed_depth_stencil();
    caps.draw_range_elements = load_draw_range_elements();
    caps.timer_query = load_timer_query();
    caps.nv_multisample_filter_hint = load_nv_multisample_filter_hint();
    caps.nv_register_combiners = load_nv_register_combiners();
    caps.nv_register_combiners2 = load_nv_register_combiners2();
    caps.nv_conditional_render = load_nv_conditional_render();
    caps.nvx_gpu_memory_info = load_nvx_gpu_memory_info();
    // Vertex array objects, like pixel buffer objects below, are looked for only when buffer
    // objects work; otherwise the flag keeps its value from the reset at the top.
    if (caps.vertex_buffer_object) caps.vertex_array_object = load_vertex_array_object();
    caps.occlusion_query = load_occlusion_query();
    if (caps.vertex_buffer_object) caps.pixel_buffer_object = load_pixel_buffer_object();
    caps.fog_coord = load_fog_coord();

    int disable_shaders = 0;
    GlobalVars::read_locked_int("dbg_disable_shaders", disable_shaders);
    // Only the value 1 turns shader detection off. The variable starts at 0, so shaders stay on if
    // the read leaves it alone.
    if (disable_shaders != 1) {
      caps.vertex_shader = load_vertex_shader();
      caps.vertex_program = load_vertex_program();
      caps.fragment_shader = load_fragment_shader();
      caps.fragment_program = load_fragment_program();
      if (caps.vertex_shader && caps.fragment_shader) {
        caps.shading_language_100 = load_shading_language_100();
        caps.cg_shader = load_cg_shader();
      }
      if (caps.vertex_shader && caps.fragment_shader && caps.shading_language_100) {
        caps.gpu_shader4 = has_extension("GL_EXT_gpu_shader4");
        caps.nv_gpu_program4 = has_extension("GL_NV_gpu_program4");
        caps.nv_vertex_program3 = has_extension("GL_NV_vertex_program3");
        caps.nv_fragment_program2 = has_extension("GL_NV_fragment_program2");
        caps.ati_shader_texture_lod = has_extension("GL_ATI_shader_texture_lod");
        caps.amd_vertex_shader_tessellator = load_amd_vertex_shader_tessellator();
        // A model 4 name outranks the model 3 names: a card with GL_NV_fragment_program2 but
        // neither GL_NV_gpu_program4 nor GL_EXT_gpu_shader4 gets 3, and one with none of the five
        // names tested gets 2.
        if (caps.nv_gpu_program4 || caps.gpu_shader4) {
          caps.shader_model = 4;
        } else if (caps.nv_vertex_program3 || caps.nv_fragment_program2 ||
                   caps.ati_shader_texture_lod) {
          caps.shader_model = 3;
        } else {
          caps.shader_model = 2;
        }
        if (caps.vertex_buffer_object) {
          caps.bindable_uniform = load_bindable_uniform();
          if (caps.bindable_uniform) caps.draw_instanced = load_draw_instanced();
        }
      }
      if (caps.shading_language_100) {
        caps.shaders = load_shaders();
        if (caps.shaders) caps.get_program_binary = load_get_program_binary();
      }
      // The model is below 2 only if the block that sets it to 2, 3 or 4 did not run; shaders and
      // model are then both put to their off values.
      if (caps.shader_model < 2) {
        caps.shaders = false;
        caps.shader_model = 0;
      }
      caps.ati_meminfo = load_ati_meminfo();
    }

    if (caps.shaders) {
      caps.framebuffer_object = load_framebuffer_object();
      if (caps.framebuffer_object) {
        caps.framebuffer_blit = load_framebuffer_blit();
        // The loader stands first, so it runs even without antialiasing. The flag also needs more
        // than one sample: 4 can give true, 0 and 1 cannot.
        caps.framebuffer_multisample = load_framebuffer_multisample() && antialiasing > 1;
      }
    }
  }

  caps.fbo_texture_rectangle = caps.framebuffer_object && caps.texture_rectangle;
  // Plain 2D targets are preferred, since they use normalized coordinates; rectangle textures are
  // the second choice. In safe mode neither flag is set, and the target keeps its reset value.
  if (caps.texture_non_power_of_two) {
    caps.render_texture_target = GL_TEXTURE_2D;
  } else if (caps.texture_rectangle) {
    caps.render_texture_target = GL_TEXTURE_RECTANGLE_ARB;
  }

  // A limit that belongs to an extension is queried only when its group is usable, because
  // glGetIntegerv raises GL_INVALID_ENUM for a name the driver does not know.
  if (caps.draw_range_elements) {
    glGetIntegerv(GL_MAX_ELEMENTS_VERTICES, &caps.max_elements_vertices);
    glGetIntegerv(GL_MAX_ELEMENTS_INDICES, &caps.max_elements_indices);
  }
  if (caps.framebuffer_multisample) glGetIntegerv(GL_MAX_SAMPLES_EXT, &caps.max_samples);
  if (caps.bindable_uniform) {
    glGetIntegerv(GL_MAX_BINDABLE_UNIFORM_SIZE_EXT, &caps.max_bindable_uniform_size);
  }
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &caps.max_texture_size);
  if (caps.framebuffer_object)
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &caps.max_renderbuffer_size);
  if (caps.texture_rectangle) {
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB, &caps.max_rectangle_texture_size);
  }

  std::string names;
  // The set is ordered, so the names are logged alphabetically.
  for (const std::string& name : extensions) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  log_info("Detected " + std::to_string(extensions.size()) + " OpenGL extensions: " + names);

  const char* glsl = caps.shaders ? get_gl_string(GL_SHADING_LANGUAGE_VERSION) : nullptr;
  if (glsl) {
    // A text that does not match leaves them 0.
    int major = 0;
    int minor = 0;
    std::sscanf(glsl, "%d.%d", &major, &minor);
    // "1.10" reads as 1 and 10 and falls back to the fixed pipeline; "1.20" passes by its minor
    // number and "4.60" by its major one. A text that could not be parsed counts as 0.0 and falls
    // back too.
    if (major < 2 && minor < 20) {
      log_info(std::string(log_color_codes[Logger::LIGHT_RED]) +
               "OpenGL Shading Language version 1.20 not supported. Switching to fixed "
               "pipeline.");
      caps.shaders = false;
      caps.framebuffer_object = false;
      caps.shader_model = 0;
    } else {
      log_info(std::string("OpenGL Shading Language version: ") + glsl);
    }
  }
  if (caps.shader_model >= 2) {
    log_info("Shader model " + std::to_string(caps.shader_model) + " capable card detected");
  }
  return true;
}
