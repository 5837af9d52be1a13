#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

// A shader folder with a few files that inputs can include, removed at exit.
// No GL: the capability record has shaders off, and the vendor and system
// version are given.
struct ShaderFolder {
  ShaderFolder() {
    char pattern[] = "/tmp/orv_shader_fuzz_XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root = pattern;
    std::filesystem::create_directory(root / "shaders");
    std::filesystem::create_directory(root / "shaders" / "sub");
    write("shaders/common.glsl", "#define COMMON 1\nproperty float shared\n{\nvalue = 1\n}\n");
    write("shaders/self.gl", "#include self.gl\n#define SELF\n");
    write("shaders/sub/nested.glsl", "#include common.glsl\n#ifdef COMMON\n#endif\n");
    write("shaders/twice.glsl", "#include twice.glsl\n#include twice.glsl\n");
    write("outside.glsl", "#define OUTSIDE\n");
    write("shaders/bom.glsl", "\xEF\xBB\xBF#define BOM 1\r\n");
    vars.set_str_var("vg_gl_shader_dir", (root / "shaders").c_str());
    set_shader_capabilities(&caps);
    set_preamble_vendor("Fuzz");
    set_preamble_os_version(std::make_pair(10, 6));
  }
  ~ShaderFolder() {
    set_shader_capabilities(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  void write(const char* name, const char* text) { std::ofstream(root / name) << text; }

  std::filesystem::path root;
  GlobalVars vars;
  CapabilitiesGL caps;
};

}  // namespace

// Input: a shader description file from outside. The parse must stay in
// bounds and within the shader folder whatever it holds, and the shader
// builder must make a consistent description of it: storage of the stated
// size for every property, bindings that point into the property table.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ShaderFolder folder;
  if (size > UINT32_MAX) return 0;
  QuietStdout quiet;
  ShaderGL shader("fuzz");
  parse_shader_buffer("fuzz.gl", data, static_cast<uint32_t>(size), &shader);
  if (!shader.data) return 0;
  const std::vector<ShaderPropertyGL>& properties = shader.data->properties;
  for (const ShaderPropertyGL& property : properties) {
    size_t held = property.float_values.size() + property.int_values.size() +
                  (property.type == ShaderPropertyGL::kMatrix ? property.vector_values.size() / 4
                                                              : property.vector_values.size());
    if (property.type != ShaderPropertyGL::kTexture && held != property.count) std::abort();
  }
  for (const TechniqueGL& technique : shader.data->techniques) {
    for (const PassGL& pass : technique.passes) {
      for (const PassParameterBinding& binding : pass.bindings) {
        if (binding.property < properties.data() ||
            binding.property >= properties.data() + properties.size()) {
          std::abort();
        }
      }
    }
  }
  return 0;
}
