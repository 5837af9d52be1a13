/*
 * Keeps OpenGL shader and program objects under names and carries them from source text to a
 * linked program. The get functions create an object on first request and return the same one
 * afterwards; loading finds the file, assembles its text and compiles it into such an object, and
 * attaching and linking then work on the program of a given name. Nearly every step first checks
 * the capability record and does nothing, or returns zero, false or empty text, when the feature
 * is missing. The name maps and the build name are shared by all callers without locking.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_gl_objects.h"

#include <vector>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/shaders/shader_file_source.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_preamble.h"
#include "core_engine/graphics/api/opengl/shaders/uniform_shadow.h"
#include "core_engine/misc/basic_types/string_hash_map.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char kModule[] = "ShaderGL";

// One map per kind of object, so a vertex shader, a fragment shader and a program may share a name
// without clashing.
struct Registries {
  StringHashMap<uint32_t> programs;
  StringHashMap<uint32_t> vertex_shaders;
  StringHashMap<uint32_t> fragment_shaders;
  StringHashMap<uint32_t> vertex_programs;
  StringHashMap<uint32_t> fragment_programs;
};

Registries& registries() {
  static Registries r;
  return r;
}

// Text added to every info log message, so that a log can be matched to the build that was
// running. It stays set until the next set_shader_build_name.
std::string& build_name() {
  static std::string name;
  return name;
}

// Runs create only when the name is not in the map; a second request for the name returns the
// stored object without calling OpenGL.
template <typename Create>
uint32_t get_or_create(StringHashMap<uint32_t>& registry, const std::string& name, Create create) {
  if (auto* entry = registry.find(name)) return entry->value;
  uint32_t object = create();
  registry.insert(name).value = object;
  return object;
}

GLint object_parameter(GLhandleARB object, GLenum name) {
  // OpenGL leaves the output alone when the query fails, so the zero start makes a bad handle read
  // as no type, no status and no log.
  GLint value = 0;
  gl::glGetObjectParameterivARB(object, name, &value);
  return value;
}

// The object is a shader object; otherwise logs so.
bool check_shader_object(GLhandleARB object) {
  if (object_parameter(object, GL_OBJECT_TYPE_ARB) == GL_SHADER_OBJECT_ARB) return true;
  log_message("Object " + std::to_string(object) + " is not a shader object\n", kModule,
              Logger::ERROR_SEVERE, __FILE__, __LINE__);
  return false;
}

// Whether the capability of the shader object's kind is present.
bool kind_supported(GLint subtype) {
  const CapabilitiesGL& caps = shader_capabilities();
  if (subtype == GL_VERTEX_SHADER_ARB) return caps.vertex_shader;
  if (subtype == GL_FRAGMENT_SHADER_ARB) return caps.fragment_shader;
  return false;
}

void log_info(const char* kind, const std::string& name, const std::string& text) {
  log_message(std::string(kind) + " <" + name + "> (" + build_name() + ") info log: \n" + text,
              kModule, Logger::INFO, __FILE__, __LINE__);
}

// Does nothing for an unknown name. The handle is read from the entry before erase, which ends the
// entry's life. The uniform shadow must forget the handle too, because OpenGL may give the same
// number to a later program, which would then seem to hold the old values.
void delete_from(StringHashMap<uint32_t>& registry, const std::string& name) {
  if (!shader_capabilities().shaders) return;
  auto* entry = registry.find(name);
  if (!entry) return;
  gl::glDeleteObjectARB(entry->value);
  program_uniform_shadow().forget(entry->value);
  registry.erase(name);
}

}  // namespace

void set_shader_build_name(const std::string& name) {
  build_name() = name;
}

const std::string& get_shader_build_name() {
  return build_name();
}

// Empties the maps without deleting any OpenGL object. The next get for a name therefore creates a
// new object, and handles obtained earlier are no longer reachable by name.
void forget_shader_object_names() {
  Registries& r = registries();
  r.programs.clear();
  r.vertex_shaders.clear();
  r.fragment_shaders.clear();
  r.vertex_programs.clear();
  r.fragment_programs.clear();
}

GLhandleARB get_program_object(const std::string& name) {
  if (!shader_capabilities().shaders) return 0;
  return get_or_create(registries().programs, name, [] { return gl::glCreateProgramObjectARB(); });
}

GLhandleARB get_vertex_shader_object(const std::string& name) {
  const CapabilitiesGL& caps = shader_capabilities();
  if (!caps.shaders || !caps.vertex_shader) return 0;
  return get_or_create(registries().vertex_shaders, name,
                       [] { return gl::glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB); });
}

GLhandleARB get_fragment_shader_object(const std::string& name) {
  const CapabilitiesGL& caps = shader_capabilities();
  if (!caps.shaders || !caps.fragment_shader) return 0;
  return get_or_create(registries().fragment_shaders, name,
                       [] { return gl::glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB); });
}

GLuint get_arb_vertex_program(const std::string& name) {
  if (!shader_capabilities().vertex_program) return 0;
  return get_or_create(registries().vertex_programs, name, [] {
    GLuint program = 0;
    gl::glGenProgramsARB(1, &program);
    return program;
  });
}

GLuint get_arb_fragment_program(const std::string& name) {
  if (!shader_capabilities().fragment_program) return 0;
  return get_or_create(registries().fragment_programs, name, [] {
    GLuint program = 0;
    gl::glGenProgramsARB(1, &program);
    return program;
  });
}

// The program is created here if the name is new, so shaders can be attached without asking for
// the program first.
void attach_to_program(const std::string& name, GLhandleARB object) {
  GLhandleARB program = get_program_object(name);
  if (program) gl::glAttachObjectARB(program, object);
}

// Looks the name up without creating anything, unlike get_program_object.
bool has_program(const std::string& name) {
  return registries().programs.find(name) != nullptr;
}

bool has_vertex_shader(const std::string& name) {
  return registries().vertex_shaders.find(name) != nullptr;
}

bool has_fragment_shader(const std::string& name) {
  return registries().fragment_shaders.find(name) != nullptr;
}

void delete_program(const std::string& name) {
  delete_from(registries().programs, name);
}

void delete_vertex_shader(const std::string& name) {
  delete_from(registries().vertex_shaders, name);
}

void delete_fragment_shader(const std::string& name) {
  delete_from(registries().fragment_shaders, name);
}

// Compiles the text into an existing shader object. The caller gets no result: a failed compile
// shows only in the log, and only when log is true and the driver supplied text.
void compile_shader_object(GLhandleARB object, const char* source, const std::string& name,
                           bool log) {
  if (!shader_capabilities().shaders) return;
  if (!check_shader_object(object)) return;
  GLint subtype = object_parameter(object, GL_OBJECT_SUBTYPE_ARB);
  if (!kind_supported(subtype)) return;
  int validate = 0;
  if (GlobalVars::read_locked_int("vg_gl_validate_shaders", validate) && validate != 0) {
    // kind_supported has let through only the two known kinds, so anything but a vertex shader is
    // a fragment shader here: stage 0 or 1.
    validate_glsl(name, source, subtype == GL_VERTEX_SHADER_ARB ? 0 : 1);
  }
  // The null length array tells OpenGL that the source ends at its zero byte. OpenGL copies the
  // text, so the caller may free it afterwards.
  gl::glShaderSourceARB(object, 1, &source, nullptr);
  gl::glCompileShaderARB(object);
  if (object_parameter(object, GL_OBJECT_COMPILE_STATUS_ARB) != 0 || !log) return;
  std::string text = get_info_log(object);
  if (!text.empty()) log_info("Shader", name, text);
}

// The extension comes from the object's own kind, not from the caller. With the folder
// "shaders/glsl" and the name "water", a fragment object gives "shaders/glsl/water.frag" and a
// vertex object "shaders/glsl/water.vert". An empty result means that the object cannot take a
// source.
std::string shader_source_path(GLhandleARB object, const std::string& name) {
  if (object == 0 || !shader_capabilities().shaders) return {};
  if (!check_shader_object(object)) return {};
  GLint subtype = object_parameter(object, GL_OBJECT_SUBTYPE_ARB);
  if (!kind_supported(subtype)) return {};
  return shader_directory() + "/" + name + (subtype == GL_FRAGMENT_SHADER_ARB ? ".frag" : ".vert");
}

// Zero stands for both an unusable object and a file whose time cannot be read.
int64_t shader_source_mtime(GLhandleARB object, const std::string& name) {
  std::string path = shader_source_path(object, name);
  if (path.empty()) return 0;
  return shader_file_mtime(path).value_or(0);
}

// True means that the text was read and handed to the compiler, not that it compiled. The name
// check must stay ahead of the read, since the path is built from the name unchanged.
bool load_shader_source(GLhandleARB object, const std::string& name, bool log) {
  std::string path = shader_source_path(object, name);
  if (path.empty()) return false;
  // Source names come from shader files: stay in the shader folder.
  if (!is_contained_shader_name(name)) {
    log_message("Can't open file " + path + "\n", kModule, Logger::ERROR_SEVERE, __FILE__,
                __LINE__);
    return false;
  }
  std::string bytes;
  switch (read_shader_file_text(path, bytes)) {
    case ShaderFileOrigin::NOT_IN_LOADER:
      return false;
    case ShaderFileOrigin::NO_FILE:
      log_message("Can't open file " + path + "\n", kModule, Logger::ERROR_SEVERE, __FILE__,
                  __LINE__);
      return false;
    case ShaderFileOrigin::LOADER:
    case ShaderFileOrigin::DISK:
      break;
  }
  std::string source = assemble_shader_source(bytes, 0);
  compile_shader_object(object, source.c_str(), path, log);
  return true;
}

// Leaves the program bound to the target on return.
void load_assembly_program(GLenum target, GLuint program, const char* text, const std::string& name,
                           bool log) {
  const CapabilitiesGL& caps = shader_capabilities();
  bool supported = (target == GL_FRAGMENT_PROGRAM_ARB && caps.fragment_program) ||
                   (target == GL_VERTEX_PROGRAM_ARB && caps.vertex_program);
  if (!supported) return;
  gl::glBindProgramARB(target, program);
  // Null text becomes an empty view, so size and data are valid below; the length is passed, so no
  // ending zero is needed.
  std::string_view source(text ? text : "");
  gl::glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, static_cast<GLsizei>(source.size()),
                         source.data());
  // OpenGL reports -1 when the program text was accepted, otherwise the offset of the error.
  GLint error_position = -1;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &error_position);
  if (error_position == -1 || !log) return;
  const GLubyte* error = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  log_info("Shader", name, error ? reinterpret_cast<const char*>(error) : "");
}

// Links whatever is attached to the named program, creating the program if needed. False covers
// both missing shader support and a failed link.
bool link_program(const std::string& name) {
  const CapabilitiesGL& caps = shader_capabilities();
  if (!caps.shaders) return false;
  GLhandleARB program = get_program_object(name);
  // The hint takes effect at the next link, so it has to be set before glLinkProgramARB for the
  // binary to be fetched later.
  if (caps.get_program_binary) {
    gl::glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1);
  }
  gl::glLinkProgramARB(program);
  // Linking sets every uniform to its initial value.
  program_uniform_shadow().forget(program);
  if (object_parameter(program, GL_OBJECT_LINK_STATUS_ARB) != 0) return true;
  std::string text = get_info_log(program);
  if (!text.empty()) log_info("Program", name, text);
  return false;
}

// Tests whether the program can run in the current OpenGL state, so the answer may change as that
// state does. Unlike link_program, it never creates a program for an unknown name.
bool validate_program(const std::string& name, bool log) {
  if (!shader_capabilities().shaders) return false;
  auto* entry = registries().programs.find(name);
  if (!entry) return false;
  gl::glValidateProgramARB(entry->value);
  if (object_parameter(entry->value, GL_OBJECT_VALIDATE_STATUS_ARB) == 1) return true;
  if (log) {
    std::string text = get_info_log(entry->value);
    if (!text.empty()) log_info("Program", name, text);
  }
  return false;
}

// The reported length counts the ending zero, so a length of 1 gives empty text, which callers do
// not log. The extra byte keeps the buffer terminated whatever the driver writes within length.
std::string get_info_log(GLhandleARB object) {
  if (object == 0 || !shader_capabilities().shaders) return {};
  GLint length = object_parameter(object, GL_OBJECT_INFO_LOG_LENGTH_ARB);
  if (length <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  gl::glGetInfoLogARB(object, length, nullptr, buffer.data());
  return std::string(buffer.data());
}

void validate_glsl(const std::string& name, const char* source, int stage) {}
