/*
 * Collects the directive lines that go in front of GLSL sources and joins them with a program
 * body. A parse calls build_preamble first, then handle_directive for each top-level "#" line, and
 * assemble_shader_source whenever it meets a vertex or fragment program. The lines live in the
 * parse record's "defines", while the include depth and count are kept here. An include is read by
 * calling the section loop again, so its directives and sections join those of the including file.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_gl_preamble.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_file_source.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"
#include "core_engine/graphics/api/opengl/shaders/shader_text_conversions.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char kModule[] = "ShaderGL";

// Nesting of the include being read (0: the shader file itself).
int g_include_depth = 0;
// Includes read by the current parse: a file that includes another twice at
// every level would otherwise read it 2^16 times.
int g_includes_read = 0;

std::vector<std::string>& defines_list() {
  DynamicDataStruct::Var& var = shader_parse_record().get_or_create_var("defines");
  if (var.type() != DynamicDataStruct::T_STRING_ARRAY) var.clear();
  return var.string_array();
}

// Words of a directive line, cut at "#" and spaces (a tab is no separator).
std::vector<std::string> directive_words(const std::string& line) {
  // "# define A 1" gives "define", "A" and "1". With a tab, "#define\tA" is one word that matches
  // no known directive and is dropped with a warning. Quotes stay part of a word, so an include
  // has to name its file without them.
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == '#' || c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

void log_include_not_found(const std::string& path) {
  log_message(
      std::string(log_color_codes[Logger::LIGHT_RED]) + "#include " + path + ": file not found",
      kModule, Logger::INFO, __FILE__, __LINE__);
}

void include_file(const std::string& name) {
  std::string path = shader_directory() + "/" + name;
  // Names come from shader files, which users can edit: stay in the folder.
  if (!is_contained_shader_name(name)) {
    // A name that leaves the folder gets the same message as a missing file and is never opened.
    log_include_not_found(path);
    return;
  }
  // The shader file is depth 0, so 16 nested includes are read and the next is skipped. This also
  // ends a file that includes itself.
  if (g_include_depth >= kMaxShaderIncludeDepth) {
    log_message("#include " + path + ": includes nest deeper than " +
                    std::to_string(kMaxShaderIncludeDepth) + " levels, skipped",
                kModule, Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  if (g_includes_read >= kMaxShaderIncludes) {
    log_message("#include " + path + ": more than " + std::to_string(kMaxShaderIncludes) +
                    " includes in one shader, skipped",
                kModule, Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  // Counted before reading, so a file that turns out to be missing uses up one of the allowed
  // includes too.
  ++g_includes_read;
  std::string text;
  ShaderFileOrigin origin = read_shader_file_text(path, text);
  // Only files read from the disk get a time in "includes"; a copy from the loader is not entered.
  if (origin == ShaderFileOrigin::DISK) {
    if (std::optional<int64_t> mtime = shader_file_mtime(path)) {
      DynamicDataStruct::Var& includes = shader_parse_record().get_or_create_var("includes");
      if (includes.type() != DynamicDataStruct::T_DDS) includes.clear();
      includes.dds().set_int_var(path, static_cast<int32_t>(*mtime));
    }
  }
  // An empty file is reported as not found as well, though its time may already be in "includes".
  if (text.empty()) {
    log_include_not_found(path);
    return;
  }
  uint32_t saved_counter = get_shader_line_counter();
  // Has to be a copy: the getter returns a reference to the very string that is overwritten below.
  const std::string saved_file = get_shader_file_being_read();
  set_shader_line_counter(0);
  set_shader_file_being_read(path);
  ++g_include_depth;
  uint32_t position = skip_byte_order_mark(text);
  parse_sections(text, position);
  --g_include_depth;
  set_shader_file_being_read(saved_file);
  set_shader_line_counter(saved_counter);
}

}  // namespace

void build_preamble() {
  // Every parse starts here.
  g_includes_read = 0;
  std::vector<std::string>& defines = defines_list();
  defines.clear();
  const CapabilitiesGL& caps = shader_capabilities();
  // Must stay the first entry: GLSL wants the version before other directives, and
  // handle_directive looks for it at index 0.
  defines.push_back("#version 120");
  // The cases fall through so that a higher model defines the lower ones too: model 3 gives
  // SHADER_MODEL_3 and SHADER_MODEL_2. A model outside 2 to 4 defines none.
  switch (current_shader_model()) {
    case 4:
      defines.push_back("#define SHADER_MODEL_4");
      [[fallthrough]];
    case 3:
      defines.push_back("#define SHADER_MODEL_3");
      [[fallthrough]];
    case 2:
      defines.push_back("#define SHADER_MODEL_2");
      break;
    default:
      break;
  }
  // The test is left to the GLSL compiler: the half types become float types where it does not
  // define the extension's name.
  for (const char* line :
       {"#ifndef GL_ARB_half_float_pixel", "#define half float", "#define half2 vec2",
        "#define half3 vec3", "#define half4 vec4", "#endif"}) {
    defines.push_back(line);
  }
  // Shader files test this name; it stays whatever system runs them.
  defines.push_back("#define ENG3D_PLATFORM_APPLE");
  std::pair<int32_t, int32_t> os = preamble_os_version();
  // True for 10.6 and earlier 10.x; 10.7 and 11.0 do not match.
  if (os.first == 10 && os.second <= 6) defines.push_back("#define APPLE_BUGGY_GLSL");
  if (caps.bindable_uniform) {
    defines.push_back("#define ENG3D_EXT_bindable_uniform");
    defines.push_back("#extension GL_EXT_bindable_uniform : enable");
  }
  if (caps.nv_shader_buffer_load) defines.push_back("#define ENG3D_NV_shader_buffer_load");
  if (caps.texture_multisample) {
    defines.push_back("#define ENG3D_ARB_texture_multisample");
    defines.push_back("#extension GL_ARB_texture_multisample : enable");
  }
  // samplerRT and textureRT let a shader be written once for both kinds of texture. The
  // coordinates still differ: sampler2DRect takes them in texels, sampler2D from 0 to 1.
  if (caps.texture_non_power_of_two) {
    defines.push_back("#define ENG3D_ARB_texture_non_power_of_two");
    defines.push_back("#define samplerRT sampler2D");
    defines.push_back("#define textureRT texture2D");
  } else {
    // Strict compilers refuse sampler2DRect unless the extension is enabled.
    if (caps.texture_rectangle) defines.push_back("#extension GL_ARB_texture_rectangle : enable");
    defines.push_back("#define samplerRT sampler2DRect");
    defines.push_back("#define textureRT texture2DRect");
  }
  defines.push_back("#define ENG3D_MAX_HW_BONES 48");
  std::optional<std::string> vendor = preamble_vendor();
  // The whole vendor name has to be "intel", in upper or lower case; without a vendor nothing is
  // added.
  if (vendor && shader_text_to_lower(*vendor) == "intel") {
    defines.push_back("#define _COMPATIBILITY 1");
  }
}

void handle_directive(const std::string& line) {
  std::vector<std::string> words = directive_words(line);
  // A line of only "#" and spaces has no words and is dropped without a message.
  if (words.empty()) return;
  const std::string& kind = words[0];
  if (kind == "version") {
    std::vector<std::string>& defines = defines_list();
    if (defines.empty()) {
      defines.push_back(line);
    } else if (defines[0].rfind("#version", 0) == 0) {
      // The file's version takes the place of the preamble's, so the source has a single
      // "#version" and it stays in front.
      defines[0] = line;
    } else {
      defines.insert(defines.begin(), line);
    }
  } else if (kind == "define" || kind == "ifdef" || kind == "ifndef" || kind == "endif") {
    // Conditions are kept as text and not evaluated here. An "#include" between "#ifdef" and
    // "#endif" is therefore always read, and only its directives fall under the condition.
    defines_list().push_back(line);
  } else if (kind == "include" && words.size() > 1) {
    include_file(words[1]);
  } else {
    // The compiler never sees this line: a file relying on it fails there
    // with no hint of why.
    log_message(get_shader_file_being_read() + ":" + std::to_string(get_shader_line_counter()) +
                    ": directive dropped, only #version, #define, #ifdef, #ifndef, #endif and "
                    "#include are kept: " +
                    line,
                kModule, Logger::WARNING, __FILE__, __LINE__);
  }
}

int line_directive_before(uint32_t first_line) {
  // Up to GLSL 3.20 "#line N" numbers the line after it N + 1; from 3.30 on
  // it numbers it N.
  int version = 120;
  const DynamicDataStruct::Var* defines = shader_parse_record().lookup("defines");
  if (defines && defines->type() == DynamicDataStruct::T_STRING_ARRAY) {
    const auto& lines = std::get<std::vector<std::string>>(defines->value);
    if (!lines.empty() && lines[0].rfind("#version", 0) == 0) {
      // atoi skips the space and stops at the first non-digit, so "#version 330 core" gives 330.
      version = std::atoi(lines[0].c_str() + std::strlen("#version"));
    }
  }
  // Held to the int range before the cast. For first_line 13 the result is 12 under version 120
  // and 13 under version 330.
  const int line = static_cast<int>(std::min<uint32_t>(first_line, INT32_MAX));
  return version >= 330 ? line : line - 1;
}

std::string assemble_shader_source(std::string_view body, std::optional<int> line_number) {
  const DynamicDataStruct::Var* defines = shader_parse_record().lookup("defines");
  if (!defines || defines->type() != DynamicDataStruct::T_STRING_ARRAY) return std::string(body);
  std::string source;
  for (const std::string& line : std::get<std::vector<std::string>>(defines->value)) {
    source += line;
    source += '\n';
  }
  // Comes after the defines, so that the compiler's messages give line numbers of the shader file
  // and not of the joined text.
  if (line_number) source += "#line " + std::to_string(*line_number) + "\n";
  source += body;
  return source;
}
