/*
 * Defines the OpenGL function pointers that the renderer calls through, and finds out group by
 * group which extensions the driver offers. Each load method returns its answer and stores no flag
 * itself. The groups are tested apart, yet many features need the functions of another group, so
 * one true result may not be enough to use a feature. Some groups also call OpenGL once their
 * pointers are filled, so a context must be current before loading. Pointers are shared global
 * state: resetting them means loading again.
 */
#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"

#include <cstdio>
#include <string>

#include "core_engine/graphics/api/opengl/renderizer_gl_extensions_loader.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/backtrace.h"

namespace gl {

// Definition and reset expand the same list, so a new entry point is added there once. Each
// pointer starts as stand_in<type>, not as null.
#define ORV_GL_DEFINE_ENTRY_POINT(type, name) type name = stand_in<type>;
ORV_GL_ENTRY_POINTS(ORV_GL_DEFINE_ENTRY_POINT)
#undef ORV_GL_DEFINE_ENTRY_POINT

void glFakeProc() {
  // The backtrace goes to stderr only; the log gets the fixed text. The trace is what leads to the
  // call that was made without its pointer.
  std::string text = backtrace_to_string(get_backtrace()) + "\n";
  std::fputs(text.c_str(), stderr);
  log_message("glFakeProc called! Program will probably crash now", "ERROR", Logger::ERROR_SEVERE,
              __FILE__, __LINE__);
}

// Puts the listed pointers back to their starting value, so none obtained for an earlier context
// is left over. The load methods must run again before extension functions are called.
void reset_entry_points() {
#define ORV_GL_RESET_ENTRY_POINT(type, name) name = stand_in<type>;
  ORV_GL_ENTRY_POINTS(ORV_GL_RESET_ENTRY_POINT)
#undef ORV_GL_RESET_ENTRY_POINT
}

}  // namespace gl

// Each group: its extension test, then its entry points in order (a missing
// one stops the lookups there), then its extra step.
#define ORV_LOAD(name) load(gl::name, #name)

// Group 1.
bool ExtensionLoaderGL::load_multitexture() {
  // Kept in a variable so that the test and the failure report use the same name.
  const char* extension = "GL_ARB_multitexture";
  if (!has_extension(extension)) return false;
  // A failed lookup throws the name of the function as a const char*. Other exception types are
  // not caught here.
  try {
    ORV_LOAD(glActiveTextureARB);
    // If this lookup fails, glActiveTextureARB is already filled in. Callers must go by the
    // group's result, not by a single pointer.
    ORV_LOAD(glClientActiveTextureARB);
  } catch (const char* name) {
    return fail(name, "Error loading multitexture extension\n", extension);
  }
  return true;
}

// Group 2.
bool ExtensionLoaderGL::load_texture_compression() {
  // These functions upload compressed data of any format; which formats exist is a matter for
  // other extensions, such as those of groups 3 and 4.
  const char* extension = "GL_ARB_texture_compression";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glCompressedTexImage3DARB);
    ORV_LOAD(glCompressedTexImage2DARB);
    ORV_LOAD(glCompressedTexImage1DARB);
    ORV_LOAD(glCompressedTexSubImage3DARB);
    ORV_LOAD(glCompressedTexSubImage2DARB);
    ORV_LOAD(glCompressedTexSubImage1DARB);
    ORV_LOAD(glGetCompressedTexImageARB);
  } catch (const char* name) {
    return fail(name, "Error loading texture compression extension\n", extension);
  }
  return true;
}

// Group 3.
bool ExtensionLoaderGL::load_texture_compression_s3tc() {
  // Adds formats but no functions: the data goes through the entry points of group 2.
  return has_extension("GL_EXT_texture_compression_s3tc");
}

// Group 4.
bool ExtensionLoaderGL::load_s3_s3tc() {
  // This older extension has format constants of its own, so its answer is kept apart from group
  // 3.
  return has_extension("GL_S3_s3tc");
}

// Group 5.
bool ExtensionLoaderGL::load_texture_lod_levels() {
  // Either name will do. The feature is set through texture parameters, so there is nothing to
  // look up.
  return has_extension("GL_EXT_texture_lod") || has_extension("GL_SGIS_texture_lod");
}

// Group 6.
bool ExtensionLoaderGL::load_texture_edge_clamp() {
  // Both names define the same clamp constant, so callers need not know which one matched.
  return has_extension("GL_EXT_texture_edge_clamp") || has_extension("GL_SGIS_texture_edge_clamp");
}

// Group 7.
bool ExtensionLoaderGL::load_generate_mipmap() {
  // This is the texture parameter that rebuilds mipmaps when the base level changes. The explicit
  // call, glGenerateMipmapEXT, comes with group 59.
  return has_extension("GL_SGIS_generate_mipmap");
}

// Group 8.
bool ExtensionLoaderGL::load_vertex_buffer_object() {
  // Only the ARB names are tried. A driver that lists the core version of buffers without this
  // extension counts as having none.
  const char* extension = "GL_ARB_vertex_buffer_object";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glBindBufferARB);
    ORV_LOAD(glGenBuffersARB);
    ORV_LOAD(glBufferDataARB);
    ORV_LOAD(glDeleteBuffersARB);
    ORV_LOAD(glIsBufferARB);
    ORV_LOAD(glBufferSubDataARB);
    ORV_LOAD(glGetBufferSubDataARB);
    // A mapped buffer must be unmapped before it is drawn from, so mapping is of use only with the
    // next function.
    ORV_LOAD(glMapBufferARB);
    ORV_LOAD(glUnmapBufferARB);
    ORV_LOAD(glGetBufferParameterivARB);
    ORV_LOAD(glGetBufferPointervARB);
  } catch (const char* name) {
    return fail(name, "Error loading hardware buffers extension\n", extension);
  }
  return true;
}

// Group 9.
bool ExtensionLoaderGL::load_texture_env_add() {
  // One missing name fails the whole group: add and combine without dot3 give false.
  return has_extension("GL_ARB_texture_env_add") && has_extension("GL_ARB_texture_env_combine") &&
         has_extension("GL_ARB_texture_env_dot3");
}

// Group 10.
bool ExtensionLoaderGL::load_texture_env_crossbar() {
  // Lets a combiner stage read the texture of another unit. It extends the combine mode of group 9
  // but is tested without it.
  return has_extension("GL_ARB_texture_env_crossbar");
}

// Group 11.
bool ExtensionLoaderGL::load_texture_filter_anisotropic() {
  // Tells only that the filter exists; the highest degree is a separate OpenGL query.
  return has_extension("GL_EXT_texture_filter_anisotropic");
}

// Group 12.
bool ExtensionLoaderGL::load_multisample() {
  const char* extension = "GL_ARB_multisample";
  if (!has_extension(extension)) return false;
  try {
    // The only function the extension adds. The number of samples is fixed when the framebuffer is
    // made, not here.
    ORV_LOAD(glSampleCoverageARB);
  } catch (const char* name) {
    return fail(name, "Error loading multisample extension\n", extension);
  }
  return true;
}

// Group 13.
bool ExtensionLoaderGL::load_stencil_wrap() {
  // With wrapping, an 8-bit stencil value of 255 goes to 0 when incremented; the plain operation
  // stays at 255.
  return has_extension("GL_EXT_stencil_wrap");
}

// Group 14.
bool ExtensionLoaderGL::load_texture_cube_map() {
  // The six faces are extra targets of the ordinary 2D upload functions, so no lookup is needed.
  return has_extension("GL_ARB_texture_cube_map");
}

// Group 15.
bool ExtensionLoaderGL::load_texture_3d() {
  // Core entry points of OpenGL 1.2: no extension test.
  try {
    ORV_LOAD(glTexImage3D);
    ORV_LOAD(glTexSubImage3D);
  } catch (const char* name) {
    // This extension name was not tested; it is only handed to fail for the report.
    return fail(name, "Error loading texture 3D extension\n", "GL_EXT_texture3D");
  }
  return true;
}

// Group 16.
bool ExtensionLoaderGL::load_texture_non_power_of_two() {
  // Without this, a 640 × 480 image needs a 1024 × 512 texture.
  return has_extension("GL_ARB_texture_non_power_of_two");
}

// Group 17.
bool ExtensionLoaderGL::load_texture_rectangle() {
  // The three names share one target value, so any of them will do. Such textures are addressed in
  // texels, not from 0 to 1.
  return has_extension("GL_ARB_texture_rectangle") || has_extension("GL_EXT_texture_rectangle") ||
         has_extension("GL_NV_texture_rectangle");
}

// Group 18.
bool ExtensionLoaderGL::load_texture_lod_bias() {
  // Shifts the chosen mipmap level, whereas group 5 limits the range of levels; a driver may have
  // one without the other.
  return has_extension("GL_EXT_texture_lod_bias");
}

// Group 19.
bool ExtensionLoaderGL::load_texture_multisample() {
  const char* extension = "GL_ARB_texture_multisample";
  if (!has_extension(extension)) return false;
  try {
    // The names have no ARB suffix because the extension took them over from core OpenGL. Adding
    // the suffix would make the lookups fail.
    ORV_LOAD(glTexImage2DMultisample);
    ORV_LOAD(glTexImage3DMultisample);
    ORV_LOAD(glGetMultisamplefv);
    ORV_LOAD(glSampleMaski);
  } catch (const char* name) {
    return fail(name, "Error loading texture_multisample extension\n", extension);
  }
  return true;
}

// Group 20.
bool ExtensionLoaderGL::load_draw_buffers() {
  const char* extension = "GL_ARB_draw_buffers";
  // The try block spans both variants, with extension naming the one in progress. If the ARB name
  // is listed but its function is missing, control goes to fail and the ATI variant is not tried.
  try {
    if (has_extension(extension)) {
      ORV_LOAD(glDrawBuffersARB);
      return true;
    }
    // Changed before the test, so that a failed lookup below reports the ATI name.
    extension = "GL_ATI_draw_buffers";
    if (has_extension(extension)) {
      // The ATI function takes the same arguments, so it goes into the ARB pointer and callers
      // need only one.
      load(gl::glDrawBuffersARB, "glDrawBuffersATI");
      return true;
    }
  } catch (const char* name) {
    return fail(name, "Error loading draw buffers\n", extension);
  }
  // Neither name is listed: an ordinary answer, with no call to fail.
  return false;
}

// Group 21.
bool ExtensionLoaderGL::load_vertex_array_bgra() {
  // Lets colour arrays be stored blue first. The existing array functions accept it as a special
  // size value, so no pointer is needed.
  return has_extension("GL_EXT_vertex_array_bgra");
}

// Group 22.
bool ExtensionLoaderGL::load_direct_state_access() {
  // Only part of this large extension is looked up. To call another of its functions, add it here
  // and to the entry point list.
  const char* extension = "GL_EXT_direct_state_access";
  if (!has_extension(extension)) return false;
  try {
    // The matrix functions take the matrix stack as an argument, so the current matrix mode is
    // neither needed nor changed.
    ORV_LOAD(glMatrixPushEXT);
    ORV_LOAD(glMatrixPopEXT);
    ORV_LOAD(glMatrixLoadfEXT);
    ORV_LOAD(glMatrixLoaddEXT);
    ORV_LOAD(glMatrixMultfEXT);
    ORV_LOAD(glMatrixMultdEXT);
    ORV_LOAD(glMatrixLoadIdentityEXT);
    ORV_LOAD(glMatrixScalefEXT);
    ORV_LOAD(glMatrixScaledEXT);
    ORV_LOAD(glMatrixTranslatefEXT);
    ORV_LOAD(glMatrixTranslatedEXT);
    // These work on a buffer by its number and leave the current buffer binding alone.
    ORV_LOAD(glNamedBufferDataEXT);
    ORV_LOAD(glNamedBufferSubDataEXT);
    ORV_LOAD(glMapNamedBufferEXT);
    ORV_LOAD(glUnmapNamedBufferEXT);
    ORV_LOAD(glGetNamedBufferParameterivEXT);
    ORV_LOAD(glGetNamedBufferPointervEXT);
    ORV_LOAD(glGetNamedBufferSubDataEXT);
    ORV_LOAD(glMapNamedBufferRangeEXT);
    ORV_LOAD(glFlushMappedNamedBufferRangeEXT);
    ORV_LOAD(glEnableIndexedEXT);
    ORV_LOAD(glDisableIndexedEXT);
    ORV_LOAD(glIsEnabledIndexedEXT);
    ORV_LOAD(glGetIntegerIndexedvEXT);
    ORV_LOAD(glGetBooleanIndexedvEXT);
    // Names the texture unit in the call, so the active unit stays as it was.
    ORV_LOAD(glBindMultiTextureEXT);
    ORV_LOAD(glMultiTexCoordPointerEXT);
  } catch (const char* name) {
    return fail(name, "Error loading GL_EXT_direct_state_access extension\n", extension);
  }
  return true;
}

// Group 23.
bool ExtensionLoaderGL::load_point_parameters() {
  // The answer rests on the name alone; this group fills in no pointer.
  return has_extension("GL_ARB_point_parameters");
}

// Group 24.
bool ExtensionLoaderGL::load_point_sprite() {
  // The ARB and NV versions use the same constants for switching sprites on, so either is enough.
  return has_extension("GL_ARB_point_sprite") || has_extension("GL_NV_point_sprite");
}

// Group 25.
bool ExtensionLoaderGL::load_shadow() {
  // Gives the depth comparison during texture lookup. Shadow maps also need the depth formats of
  // group 26.
  return has_extension("GL_ARB_shadow");
}

// Group 26.
bool ExtensionLoaderGL::load_depth_texture() {
  // Gives textures a depth format. Alone it only lets depth be stored and read; the comparison
  // belongs to group 9's neighbour test, group 25.
  return has_extension("GL_ARB_depth_texture");
}

// Group 27.
bool ExtensionLoaderGL::load_texture_float() {
  // Only the ARB name counts; float formats offered under a vendor's name are not recognised.
  return has_extension("GL_ARB_texture_float");
}

// Group 28.
bool ExtensionLoaderGL::load_debug_output() {
  const char* extension = "GL_ARB_debug_output";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glDebugMessageControlARB);
    ORV_LOAD(glDebugMessageInsertARB);
    // Loading installs no callback; whoever wants driver messages must register one through this
    // pointer.
    ORV_LOAD(glDebugMessageCallbackARB);
    ORV_LOAD(glGetDebugMessageLogARB);
    ORV_LOAD(glGetPointerv);
  } catch (const char* name) {
    return fail(name, "Error loading debug output extension\n", extension);
  }
  return true;
}

// Group 29.
bool ExtensionLoaderGL::load_separate_specular_color() {
  // Has the specular colour added after texturing, so that highlights are not darkened by the
  // texture. It is a light model setting and needs no function.
  return has_extension("GL_EXT_separate_specular_color");
}

// Group 30.
bool ExtensionLoaderGL::load_texture_array() {
  const char* extension = "GL_EXT_texture_array";
  if (!has_extension(extension)) return false;
  try {
    // Attaches a single layer of an array as a render target. The layers themselves are uploaded
    // with the 3D functions of group 15.
    ORV_LOAD(glFramebufferTextureLayerEXT);
  } catch (const char* name) {
    return fail(name, "Error loading EXT_texture_array \n", extension);
  }
  return true;
}

// Group 31.
bool ExtensionLoaderGL::load_map_buffer_range() {
  const char* extension = "GL_ARB_map_buffer_range";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glMapBufferRange);
    // Of use only for ranges mapped with the explicit flush flag; other mappings are flushed when
    // they are unmapped.
    ORV_LOAD(glFlushMappedBufferRange);
  } catch (const char* name) {
    return fail(name, "Error loading ARB_map_buffer_range \n", extension);
  }
  return true;
}

// Group 32.
bool ExtensionLoaderGL::load_secondary_color() {
  const char* extension = "GL_EXT_secondary_color";
  if (!has_extension(extension)) return false;
  try {
    // One variant for each argument type, with a v form that takes a pointer. If any of them is
    // missing the whole group fails, even if nobody calls that variant.
    ORV_LOAD(glSecondaryColor3bEXT);
    ORV_LOAD(glSecondaryColor3bvEXT);
    ORV_LOAD(glSecondaryColor3dEXT);
    ORV_LOAD(glSecondaryColor3dvEXT);
    ORV_LOAD(glSecondaryColor3fEXT);
    ORV_LOAD(glSecondaryColor3fvEXT);
    ORV_LOAD(glSecondaryColor3iEXT);
    ORV_LOAD(glSecondaryColor3ivEXT);
    ORV_LOAD(glSecondaryColor3sEXT);
    ORV_LOAD(glSecondaryColor3svEXT);
    ORV_LOAD(glSecondaryColor3ubEXT);
    ORV_LOAD(glSecondaryColor3ubvEXT);
    ORV_LOAD(glSecondaryColor3uiEXT);
    ORV_LOAD(glSecondaryColor3uivEXT);
    ORV_LOAD(glSecondaryColor3usEXT);
    ORV_LOAD(glSecondaryColor3usvEXT);
    ORV_LOAD(glSecondaryColorPointerEXT);
  } catch (const char* name) {
    return fail(name, "Error loading secondary color extension\n", extension);
  }
  return true;
}

// Group 33.
bool ExtensionLoaderGL::load_blend_func_separate() {
  const char* extension = "GL_EXT_blend_func_separate";
  if (!has_extension(extension)) return false;
  try {
    // Takes separate factors for colour and alpha, which the core blend function cannot do.
    ORV_LOAD(glBlendFuncSeparateEXT);
  } catch (const char* name) {
    return fail(name, "Error loading blend func separate\n", extension);
  }
  return true;
}

// Group 34.
bool ExtensionLoaderGL::load_half_float_pixel() {
  // Adds a pixel type of 2 bytes per component, so an RGBA pixel takes 8 bytes instead of 16 as
  // full floats.
  return has_extension("GL_ARB_half_float_pixel");
}

// Group 35.
bool ExtensionLoaderGL::load_packed_depth_stencil() {
  // One 32-bit value holds 24 bits of depth and 8 of stencil, so one buffer can serve both
  // attachments.
  return has_extension("GL_EXT_packed_depth_stencil");
}

// Group 36.
bool ExtensionLoaderGL::load_draw_range_elements() {
  const char* extension = "GL_EXT_draw_range_elements";
  if (!has_extension(extension)) return false;
  try {
    // The caller promises that the indices lie between the given start and end; the results are
    // undefined if they do not.
    ORV_LOAD(glDrawRangeElementsEXT);
  } catch (const char* name) {
    return fail(name, "Error loading draw_range_elements extension\n", extension);
  }
  return true;
}

// Group 37.
bool ExtensionLoaderGL::load_timer_query() {
  // Only the 64-bit result readers are loaded. Timers are begun and ended with the query functions
  // of group 44, so both groups are needed.
  const char* extension = "GL_EXT_timer_query";
  if (!has_extension(extension)) return false;
  try {
    // Times are in nanoseconds: 32 bits would overflow after about 4.3 seconds.
    ORV_LOAD(glGetQueryObjecti64vEXT);
    ORV_LOAD(glGetQueryObjectui64vEXT);
  } catch (const char* name) {
    return fail(name, "Error loading EXT_timer_query \n", extension);
  }
  return true;
}

// Group 38.
bool ExtensionLoaderGL::load_nv_multisample_filter_hint() {
  // The extension adds only a value for glHint.
  return has_extension("GL_NV_multisample_filter_hint");
}

// Group 39.
bool ExtensionLoaderGL::load_nv_register_combiners() {
  // The query functions count too: a driver without one of them fails the group, even if combiners
  // are only ever set.
  const char* extension = "GL_NV_register_combiners";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glCombinerParameterfvNV);
    ORV_LOAD(glCombinerParameterivNV);
    ORV_LOAD(glCombinerParameterfNV);
    ORV_LOAD(glCombinerParameteriNV);
    ORV_LOAD(glCombinerInputNV);
    ORV_LOAD(glCombinerOutputNV);
    ORV_LOAD(glFinalCombinerInputNV);
    ORV_LOAD(glGetCombinerInputParameterfvNV);
    ORV_LOAD(glGetCombinerInputParameterivNV);
    ORV_LOAD(glGetCombinerOutputParameterfvNV);
    ORV_LOAD(glGetCombinerOutputParameterivNV);
    ORV_LOAD(glGetFinalCombinerInputParameterfvNV);
    ORV_LOAD(glGetFinalCombinerInputParameterivNV);
  } catch (const char* name) {
    return fail(name, "Error loading NV_register_combiners \n", extension);
  }
  return true;
}

// Group 40.
bool ExtensionLoaderGL::load_nv_register_combiners2() {
  // Adds constants for each combiner stage to group 39. That group is not checked here, so callers
  // need both answers.
  const char* extension = "GL_NV_register_combiners2";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glCombinerStageParameterfvNV);
    ORV_LOAD(glGetCombinerStageParameterfvNV);
  } catch (const char* name) {
    return fail(name, "Error loading NV_register_combiners2 \n", extension);
  }
  return true;
}

// Group 41.
bool ExtensionLoaderGL::load_nv_conditional_render() {
  const char* extension = "GL_NV_conditional_render";
  if (!has_extension(extension)) return false;
  try {
    // Looked up only to prove they exist.
    get_proc_address("glBeginConditionalRenderNV");
    // The addresses are dropped, so a true result leaves no pointer in gl to call these functions
    // through.
    get_proc_address("glEndConditionalRenderNV");
  } catch (const char* name) {
    return fail(name, "Error loading NV_conditional_render \n", extension);
  }
  return true;
}

// Group 42.
bool ExtensionLoaderGL::load_nvx_gpu_memory_info() {
  // Memory figures are read with glGetIntegerv, so the name is all there is to test.
  return has_extension("GL_NVX_gpu_memory_info");
}

// Group 43.
bool ExtensionLoaderGL::load_vertex_array_object() {
  const char* extension = "GL_ARB_vertex_array_object";
  if (!has_extension(extension)) return false;
  try {
    // These names also come without a suffix. Binding 0 goes back to the default vertex array
    // state.
    ORV_LOAD(glBindVertexArray);
    ORV_LOAD(glDeleteVertexArrays);
    ORV_LOAD(glGenVertexArrays);
    ORV_LOAD(glIsVertexArray);
  } catch (const char* name) {
    return fail(name, "Error loading ARB_vertex_array_object\n", extension);
  }
  return true;
}

// Group 44.
bool ExtensionLoaderGL::load_occlusion_query() {
  // Existence of the extension is not enough here: the standard lets a driver offer the functions
  // with a counter of no bits.
  const char* extension = "GL_ARB_occlusion_query";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glGenQueriesARB);
    ORV_LOAD(glDeleteQueriesARB);
    ORV_LOAD(glIsQueryARB);
    ORV_LOAD(glBeginQueryARB);
    ORV_LOAD(glEndQueryARB);
    ORV_LOAD(glGetQueryivARB);
    ORV_LOAD(glGetQueryObjectivARB);
    ORV_LOAD(glGetQueryObjectuivARB);
  } catch (const char* name) {
    return fail(name, "Error loading occlusion query extension\n", extension);
  }
  // Starts at 0, so a query that fails and writes nothing reads as no support.
  GLint bits = 0;
  // Must come after the lookups, since it calls a pointer that they filled in. A width of 32 bits
  // gives true, 0 gives false.
  gl::glGetQueryivARB(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
  return bits != 0;
}

// Group 45.
bool ExtensionLoaderGL::load_pixel_buffer_object() {
  // Adds binding targets for pixel transfers. The buffers are made and filled with the functions
  // of group 8, so both are needed.
  return has_extension("GL_ARB_pixel_buffer_object");
}

// Group 46.
bool ExtensionLoaderGL::load_fog_coord() {
  // Tests the name only; no pointer is filled in for setting fog coordinates.
  return has_extension("GL_EXT_fog_coord");
}

// Group 47.
bool ExtensionLoaderGL::load_vertex_shader() {
  // Covers only the naming of attributes. Compiling and linking belong to group 56, and attribute
  // arrays are set with glVertexAttribPointerARB from group 48.
  const char* extension = "GL_ARB_vertex_shader";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glBindAttribLocationARB);
    ORV_LOAD(glGetActiveAttribARB);
    ORV_LOAD(glGetAttribLocationARB);
  } catch (const char* name) {
    return fail(name, "Error loading vertex shader extension\n", extension);
  }
  return true;
}

// Group 48.
bool ExtensionLoaderGL::load_vertex_program() {
  // Serves assembly programs, but its attribute functions are used with GLSL shaders as well, so
  // this group matters even where no assembly program is used.
  const char* extension = "GL_ARB_vertex_program";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glVertexAttrib1dARB);
    ORV_LOAD(glVertexAttrib1dvARB);
    ORV_LOAD(glVertexAttrib1fARB);
    ORV_LOAD(glVertexAttrib1fvARB);
    ORV_LOAD(glVertexAttrib1sARB);
    ORV_LOAD(glVertexAttrib1svARB);
    ORV_LOAD(glVertexAttrib2dARB);
    ORV_LOAD(glVertexAttrib2dvARB);
    ORV_LOAD(glVertexAttrib2fARB);
    ORV_LOAD(glVertexAttrib2fvARB);
    ORV_LOAD(glVertexAttrib2sARB);
    ORV_LOAD(glVertexAttrib2svARB);
    ORV_LOAD(glVertexAttrib3dARB);
    ORV_LOAD(glVertexAttrib3dvARB);
    ORV_LOAD(glVertexAttrib3fARB);
    ORV_LOAD(glVertexAttrib3fvARB);
    ORV_LOAD(glVertexAttrib3sARB);
    ORV_LOAD(glVertexAttrib3svARB);
    // The N in the name marks normalised integers: an unsigned byte of 255 arrives as 1.0, where
    // the plain form gives 255.0.
    ORV_LOAD(glVertexAttrib4NbvARB);
    ORV_LOAD(glVertexAttrib4NivARB);
    ORV_LOAD(glVertexAttrib4NsvARB);
    ORV_LOAD(glVertexAttrib4NubARB);
    ORV_LOAD(glVertexAttrib4NubvARB);
    ORV_LOAD(glVertexAttrib4NuivARB);
    ORV_LOAD(glVertexAttrib4NusvARB);
    ORV_LOAD(glVertexAttrib4bvARB);
    ORV_LOAD(glVertexAttrib4dARB);
    ORV_LOAD(glVertexAttrib4dvARB);
    ORV_LOAD(glVertexAttrib4fARB);
    ORV_LOAD(glVertexAttrib4fvARB);
    ORV_LOAD(glVertexAttrib4ivARB);
    ORV_LOAD(glVertexAttrib4sARB);
    ORV_LOAD(glVertexAttrib4svARB);
    ORV_LOAD(glVertexAttrib4ubvARB);
    ORV_LOAD(glVertexAttrib4uivARB);
    ORV_LOAD(glVertexAttrib4usvARB);
    ORV_LOAD(glVertexAttribPointerARB);
    ORV_LOAD(glEnableVertexAttribArrayARB);
    ORV_LOAD(glDisableVertexAttribArrayARB);
    // Loads the program text into whichever program is bound, so glBindProgramARB must be called
    // before it.
    ORV_LOAD(glProgramStringARB);
    ORV_LOAD(glBindProgramARB);
    ORV_LOAD(glDeleteProgramsARB);
    ORV_LOAD(glGenProgramsARB);
    // Environment parameters are shared by the programs of one target; the local ones below belong
    // to the bound program alone.
    ORV_LOAD(glProgramEnvParameter4dARB);
    ORV_LOAD(glProgramEnvParameter4dvARB);
    ORV_LOAD(glProgramEnvParameter4fARB);
    ORV_LOAD(glProgramEnvParameter4fvARB);
    ORV_LOAD(glProgramLocalParameter4dARB);
    ORV_LOAD(glProgramLocalParameter4dvARB);
    ORV_LOAD(glProgramLocalParameter4fARB);
    ORV_LOAD(glProgramLocalParameter4fvARB);
    ORV_LOAD(glGetProgramEnvParameterdvARB);
    ORV_LOAD(glGetProgramEnvParameterfvARB);
    ORV_LOAD(glGetProgramLocalParameterdvARB);
    ORV_LOAD(glGetProgramLocalParameterfvARB);
    load(gl::glGetProgramiv, "glGetProgramivARB");
    ORV_LOAD(glGetProgramStringARB);
    ORV_LOAD(glGetVertexAttribdvARB);
    ORV_LOAD(glGetVertexAttribfvARB);
    ORV_LOAD(glGetVertexAttribivARB);
    ORV_LOAD(glGetVertexAttribPointervARB);
    ORV_LOAD(glIsProgramARB);
  } catch (const char* name) {
    return fail(name, "Error loading vertex program extension\n", extension);
  }
  return true;
}

// Group 49.
bool ExtensionLoaderGL::load_fragment_shader() {
  // Adds a shader type and no functions; the objects are handled through group 56.
  return has_extension("GL_ARB_fragment_shader");
}

// Group 50.
bool ExtensionLoaderGL::load_fragment_program() {
  // Fragment programs use the program functions loaded in group 48, with a target of their own.
  return has_extension("GL_ARB_fragment_program");
}

// Group 51.
bool ExtensionLoaderGL::load_shading_language_100() {
  // Says that the language is there, not which later version of it the driver accepts.
  return has_extension("GL_ARB_shading_language_100");
}

// Group 52.
bool ExtensionLoaderGL::load_cg_shader() {
  // Decided by the name alone, with no lookup.
  return has_extension("GL_EXT_Cg_shader");
}

// Group 53.
bool ExtensionLoaderGL::load_amd_vertex_shader_tessellator() {
  const char* extension = "GL_AMD_vertex_shader_tessellator";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glTessellationFactorAMD);
    ORV_LOAD(glTessellationModeAMD);
  } catch (const char* name) {
    return fail(name, "Error loading AMD_vertex_shader_tessellator\n", extension);
  }
  // Changes OpenGL state while loading, and only once both pointers are there. In discrete mode,
  // edges are divided into whole numbers of parts.
  gl::glTessellationModeAMD(GL_DISCRETE_AMD);
  return true;
}

// Group 54.
bool ExtensionLoaderGL::load_bindable_uniform() {
  // Feeds a uniform from a buffer object, so the buffer functions of group 8 are needed too.
  const char* extension = "GL_EXT_bindable_uniform";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glUniformBufferEXT);
    // The driver chooses the layout, so the size has to be asked for before the buffer is
    // allocated.
    ORV_LOAD(glGetUniformBufferSizeEXT);
    ORV_LOAD(glGetUniformOffsetEXT);
  } catch (const char* name) {
    return fail(name, "Error loading EXT_bindable_uniform\n", extension);
  }
  return true;
}

// Group 55.
bool ExtensionLoaderGL::load_draw_instanced() {
  const char* extension = "GL_ARB_draw_instanced";
  if (!has_extension(extension)) return false;
  try {
    // One call draws the same geometry many times. The shader tells the copies apart by the
    // instance number, so this is of little use without shaders.
    ORV_LOAD(glDrawArraysInstancedARB);
    ORV_LOAD(glDrawElementsInstancedARB);
  } catch (const char* name) {
    return fail(name, "Error loading ARB_draw_instanced \n", extension);
  }
  return true;
}

// Group 56.
bool ExtensionLoaderGL::load_shaders() {
  // The base of the GLSL path: groups 47 and 49 add the vertex and fragment stages, but their
  // objects are made and used through these functions.
  const char* extension = "GL_ARB_shader_objects";
  if (!has_extension(extension)) return false;
  try {
    // Shaders and programs share one handle type in this extension, so this one function deletes
    // both.
    ORV_LOAD(glDeleteObjectARB);
    ORV_LOAD(glGetHandleARB);
    ORV_LOAD(glDetachObjectARB);
    ORV_LOAD(glCreateShaderObjectARB);
    ORV_LOAD(glShaderSourceARB);
    ORV_LOAD(glCompileShaderARB);
    ORV_LOAD(glCreateProgramObjectARB);
    ORV_LOAD(glAttachObjectARB);
    // Linking comes after the shaders are compiled and attached.
    ORV_LOAD(glLinkProgramARB);
    ORV_LOAD(glUseProgramObjectARB);
    ORV_LOAD(glValidateProgramARB);
    // Uniform values go to the program in use, so glUseProgramObjectARB must come before these.
    ORV_LOAD(glUniform1fARB);
    ORV_LOAD(glUniform2fARB);
    ORV_LOAD(glUniform3fARB);
    ORV_LOAD(glUniform4fARB);
    ORV_LOAD(glUniform1iARB);
    ORV_LOAD(glUniform2iARB);
    ORV_LOAD(glUniform3iARB);
    ORV_LOAD(glUniform4iARB);
    ORV_LOAD(glUniform1fvARB);
    ORV_LOAD(glUniform2fvARB);
    ORV_LOAD(glUniform3fvARB);
    ORV_LOAD(glUniform4fvARB);
    ORV_LOAD(glUniform1ivARB);
    ORV_LOAD(glUniform2ivARB);
    ORV_LOAD(glUniform3ivARB);
    ORV_LOAD(glUniform4ivARB);
    ORV_LOAD(glUniformMatrix2fvARB);
    ORV_LOAD(glUniformMatrix3fvARB);
    ORV_LOAD(glUniformMatrix4fvARB);
    ORV_LOAD(glGetObjectParameterfvARB);
    ORV_LOAD(glGetObjectParameterivARB);
    // Holds the messages of the last compile or link, the place to look when either fails.
    ORV_LOAD(glGetInfoLogARB);
    ORV_LOAD(glGetAttachedObjectsARB);
    // Locations exist only after a successful link, and linking again may change them.
    ORV_LOAD(glGetUniformLocationARB);
    ORV_LOAD(glGetActiveUniformARB);
    ORV_LOAD(glGetUniformfvARB);
    ORV_LOAD(glGetUniformivARB);
    ORV_LOAD(glGetShaderSourceARB);
  } catch (const char* name) {
    return fail(name, "Error loading shader objects extension\n", extension);
  }
  return true;
}

// Group 57.
bool ExtensionLoaderGL::load_get_program_binary() {
  const char* extension = "GL_ARB_get_program_binary";
  if (!has_extension(extension)) return false;
  try {
    // The binary fits only the driver and card that made it. A stored one may be refused later, so
    // the shader source must stay at hand.
    ORV_LOAD(glGetProgramBinary);
    ORV_LOAD(glProgramBinary);
    // The hint that a binary will be fetched has to be set before the program is linked.
    ORV_LOAD(glProgramParameteri);
    ORV_LOAD(glGetProgramiv);
  } catch (const char* name) {
    return fail(name, "Error loading get_program_binary extension\n", extension);
  }
  return true;
}

// Group 58.
bool ExtensionLoaderGL::load_ati_meminfo() {
  // Each query of this extension writes four integers, so the receiving array must have room for
  // four.
  return has_extension("GL_ATI_meminfo");
}

// Group 59.
bool ExtensionLoaderGL::load_framebuffer_object() {
  const char* extension = "GL_EXT_framebuffer_object";
  if (!has_extension(extension)) return false;
  try {
    ORV_LOAD(glIsRenderbufferEXT);
    ORV_LOAD(glBindRenderbufferEXT);
    ORV_LOAD(glDeleteRenderbuffersEXT);
    ORV_LOAD(glGenRenderbuffersEXT);
    ORV_LOAD(glRenderbufferStorageEXT);
    ORV_LOAD(glGetRenderbufferParameterivEXT);
    ORV_LOAD(glIsFramebufferEXT);
    ORV_LOAD(glBindFramebufferEXT);
    ORV_LOAD(glDeleteFramebuffersEXT);
    ORV_LOAD(glGenFramebuffersEXT);
    // To be asked after the attachments are set: drawing to an incomplete framebuffer is an error.
    ORV_LOAD(glCheckFramebufferStatusEXT);
    ORV_LOAD(glFramebufferTexture1DEXT);
    ORV_LOAD(glFramebufferTexture2DEXT);
    ORV_LOAD(glFramebufferTexture3DEXT);
    ORV_LOAD(glFramebufferRenderbufferEXT);
    ORV_LOAD(glGetFramebufferAttachmentParameterivEXT);
    // Belongs to this extension, so building mipmaps on request depends on this group and not on
    // group 7.
    ORV_LOAD(glGenerateMipmapEXT);
  } catch (const char* name) {
    return fail(name, "Error loading framebuffer object extension\n", extension);
  }
  return true;
}

// Group 60.
bool ExtensionLoaderGL::load_framebuffer_blit() {
  const char* extension = "GL_EXT_framebuffer_blit";
  if (!has_extension(extension)) return false;
  try {
    // Copies between separate read and draw framebuffers. It is also how a multisampled buffer
    // from group 61 is resolved into a plain one.
    ORV_LOAD(glBlitFramebufferEXT);
  } catch (const char* name) {
    return fail(name, "Error loading framebuffer blit extension\n", extension);
  }
  return true;
}

// Group 61.
bool ExtensionLoaderGL::load_framebuffer_multisample() {
  // Decides only whether the driver can do it; the antialiasing count is not looked at here.
  const char* extension = "GL_EXT_framebuffer_multisample";
  if (!has_extension(extension)) return false;
  try {
    // Such a renderbuffer cannot be read as a texture. Its contents reach one through the blit of
    // group 60.
    ORV_LOAD(glRenderbufferStorageMultisampleEXT);
  } catch (const char* name) {
    return fail(name, "Error loading framebuffer multisample extension\n", extension);
  }
  return true;
}

#undef ORV_LOAD
