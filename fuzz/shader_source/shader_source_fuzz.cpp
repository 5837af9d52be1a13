#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"

// Input: the bytes of a shader source archive. Every preloadable name is
// listed, looked up and read as the shader back end would ask for it, and
// every entry of the archive too: each read ends in the added 0 and holds
// at most the archive's read limit plus that byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint64_t cap = 1 << 20;
  ShaderManager manager;
  auto source = ZipArchive::from_memory(data, size);
  source->set_max_read_size(cap);
  std::vector<std::string> entries;
  source->list_files(entries);
  manager.set_shader_source(std::move(source));

  std::deque<std::string> names;
  manager.build_preload_list(names);
  for (const std::string& name : names) {
    if (name.empty() || name.find(".gl") != std::string::npos) std::abort();
    entries.push_back(ShaderManager::kPreloadPrefix + name + ".gl");
  }
  for (const std::string& path : entries) {
    manager.has_shader_file(path.c_str());
    std::unique_ptr<DynamicBuffer> bytes = manager.read_shader_file(path.c_str());
    if (!bytes) continue;
    if (bytes->size == 0 || bytes->size > cap + 1 || bytes->data[bytes->size - 1] != 0 ||
        !bytes->owns_data) {
      std::abort();
    }
  }
  return 0;
}
