#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"
#include "core_engine/misc/config/global_vars.h"
#include "tests/support/recording_logger.h"
#include "tests/support/recording_renderizer.h"
#include "tests/support/temp_dir.h"

// What a shader parse reads, set up without GL: a shader folder in a
// temporary folder (vg_gl_shader_dir), a renderer without graphics for the
// shader model and the material loader, an injected capability record,
// vendor and system version, and a logger that keeps the lines. Everything
// is put back on destruction.
class ShaderTestEnvironment {
 public:
  ShaderTestEnvironment() {
    std::filesystem::create_directory(dir());
    vars.set_str_var("vg_gl_shader_dir", dir().c_str());
    set_shader_capabilities(&caps);
    set_preamble_vendor("Test Vendor");
    set_preamble_os_version(std::make_pair(13, 0));
  }
  ~ShaderTestEnvironment() {
    renderer->material_loader = nullptr;
    set_shader_capabilities(nullptr);
    set_preamble_vendor(std::nullopt);
    set_preamble_os_version(std::nullopt);
  }
  ShaderTestEnvironment(const ShaderTestEnvironment&) = delete;
  ShaderTestEnvironment& operator=(const ShaderTestEnvironment&) = delete;

  // The shader folder: a subfolder, so tests can put files just outside it.
  std::string dir() const { return temp.file("shaders"); }
  std::string path(const std::string& name) const { return dir() + "/" + name; }

  // Parses `text` under the name "test.gl".
  const DynamicDataStruct& parse(const std::string& text) {
    parse_shader_text("test.gl", text, nullptr);
    return shader_parse_record();
  }
  std::vector<std::string> defines() const {
    const DynamicDataStruct::Var* var = shader_parse_record().lookup("defines");
    if (!var || var->type() != DynamicDataStruct::T_STRING_ARRAY) return {};
    return std::get<std::vector<std::string>>(var->value);
  }
  // Messages logged since the last call.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const RecordingLogger::Call& call : logger.take()) out.push_back(call.message);
    return out;
  }

  RecordingLogger logger;
  GlobalVars vars;
  TempDir temp;
  CapabilitiesGL caps;
  std::unique_ptr<RecordingRenderizer> renderer = std::make_unique<RecordingRenderizer>();
};
