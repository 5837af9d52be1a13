#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <string>

// GL objects of the shader being built, named by the shader file: five
// process-wide registries (programs, vertex and fragment shader objects, ARB
// vertex and fragment programs), and the compile, load and link steps over
// them. Every parse forgets the names without deleting the objects: those
// belong to the shader built with them. Capabilities come from the record
// set with set_shader_capabilities; without one the operations answer 0 or
// false and make no GL call. Main thread only.

// Name of the shader being built, used in the info-log lines.
void set_shader_build_name(const std::string& name);
const std::string& get_shader_build_name();

// Empties the five registries; the GL objects are left alone.
void forget_shader_object_names();

// Get-or-create by name; 0 when the capability is missing.
GLhandleARB get_program_object(const std::string& name);
GLhandleARB get_vertex_shader_object(const std::string& name);
GLhandleARB get_fragment_shader_object(const std::string& name);
GLuint get_arb_vertex_program(const std::string& name);
GLuint get_arb_fragment_program(const std::string& name);
// Attaches `object` to the program of `name`, created when missing.
void attach_to_program(const std::string& name, GLhandleARB object);
bool has_program(const std::string& name);
bool has_vertex_shader(const std::string& name);
bool has_fragment_shader(const std::string& name);
// Deletes the GL object and forgets the name.
void delete_program(const std::string& name);
void delete_vertex_shader(const std::string& name);
void delete_fragment_shader(const std::string& name);

// Compiles `source` into the shader object; with `log`, a failed compile's
// info log goes to the log at INFO.
void compile_shader_object(GLhandleARB object, const char* source, const std::string& name,
                           bool log);
// vg_gl_shader_dir + "/" + name + ".vert" or ".frag" by the object's kind;
// empty for object 0, a non-shader or a missing capability.
std::string shader_source_path(GLhandleARB object, const std::string& name);
// Modification time in seconds of that file; 0 when unknown.
int64_t shader_source_mtime(GLhandleARB object, const std::string& name);
// Compiles the source file of `name` behind the shader's defines. True when
// the file was found, whether or not it compiled.
bool load_shader_source(GLhandleARB object, const std::string& name, bool log);
// Loads an ARB vertex or fragment program text into `program`.
void load_assembly_program(GLenum target, GLuint program, const char* text, const std::string& name,
                           bool log);
bool link_program(const std::string& name);
bool validate_program(const std::string& name, bool log);

// The object's info log up to its first NUL; empty for object 0.
std::string get_info_log(GLhandleARB object);
// Hook for an outside GLSL checker run when vg_gl_validate_shaders is set.
// Nothing is ever loaded into it (no library named by data or configuration
// is loaded), so it does nothing. Stage 0 is vertex, 1 fragment.
void validate_glsl(const std::string& name, const char* source, int stage);
