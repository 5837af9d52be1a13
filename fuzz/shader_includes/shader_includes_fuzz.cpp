#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_file_source.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"
#include "core_engine/misc/config/global_vars.h"
#include "fuzz/support/memory_folder.h"
#include "fuzz/support/quiet_stdout.h"

// Input: a shader description and the files it includes, separated by zero
// bytes. The description comes first; the other parts become, in order, the
// files that the "#include" lines name (the description's first, then those
// of the files written so far), each written into the shader folder when
// its name stays inside it. Parsing the description stays in bounds
// whatever the files hold, however they include each other.
namespace {

// No GL: the capability record has shaders off; vendor and system version
// are given.
struct Setup {
  Setup() {
    std::filesystem::create_directory(shaders());
    vars.set_str_var("vg_gl_shader_dir", shaders().c_str());
    set_shader_capabilities(&caps);
    set_preamble_vendor("Fuzz");
    set_preamble_os_version(std::make_pair(10, 6));
  }
  ~Setup() { set_shader_capabilities(nullptr); }
  std::string shaders() const { return folder.path() + "/shaders"; }

  MemoryFolder folder;
  GlobalVars vars;
  CapabilitiesGL caps;
};

// The names of the "#include" lines of a text, in order.
std::vector<std::string> included_names(const std::string& text) {
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = text.find("#include", at)) != std::string::npos) {
    at += 8;
    size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (!name.empty()) names.push_back(name);
    at = end;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size > UINT32_MAX) return 0;
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }

  // Every file written for this input, removed at the end.
  std::vector<std::filesystem::path> written;
  std::set<std::string> named;
  std::vector<std::string> queue = included_names(parts[0]);
  size_t next_part = 1;
  for (size_t q = 0; q < queue.size() && next_part < parts.size(); ++q) {
    const std::string& name = queue[q];
    if (!is_contained_shader_name(name) || !named.insert(name).second) continue;
    const std::filesystem::path path = std::filesystem::path(setup.shaders()) / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) continue;
    const std::string& text = parts[next_part++];
    out << text;
    written.push_back(path);
    for (std::string& more : included_names(text)) queue.push_back(std::move(more));
  }

  {
    QuietStdout quiet;
    ShaderGL shader("fuzz");
    parse_shader_buffer("fuzz.gl", reinterpret_cast<const uint8_t*>(parts[0].data()),
                        static_cast<uint32_t>(parts[0].size()), &shader);
  }
  std::error_code ignored;
  for (const auto& path : written) std::filesystem::remove(path, ignored);
  // Folders the names made go too.
  for (const auto& entry : std::filesystem::directory_iterator(setup.shaders(), ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  return 0;
}
