/*
 * Fetches a shader file by one of two routes, picked once per call: when a registered loader
 * fails, the disk is not tried after it. `text` is emptied first, so a failing return leaves it
 * empty. The name test looks at text alone, and read_shader_file_text does not call it, so whoever
 * joins a name to a folder must.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_file_source.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/engine3d/renderizer/i_material_loader.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/platform/file_system.h"

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

ShaderFileOrigin read_shader_file_text(const std::string& path, std::string& text) {
  text.clear();
  if (IMaterialLoader* loader = current_material_loader()) {
    if (!loader->has_shader_file(path.c_str())) return ShaderFileOrigin::NOT_IN_LOADER;
    std::unique_ptr<DynamicBuffer> bytes = loader->read_shader_file(path.c_str());
    if (!bytes || !bytes->data || bytes->size > kMaxShaderFileBytes) {
      return ShaderFileOrigin::NOT_IN_LOADER;
    }
    uint64_t size = bytes->size;
    // The loader ends its copy with a zero byte that is not part of the file.
    if (size > 0 && bytes->data[size - 1] == 0) --size;
    text.assign(reinterpret_cast<const char*>(bytes->data), size);
    return ShaderFileOrigin::LOADER;
  }

  if (!file_exists(path)) return ShaderFileOrigin::NO_FILE;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return ShaderFileOrigin::NO_FILE;
  int64_t size = get_file_size(path);
  // The size is checked before the buffer grows, so an oversized file costs no memory.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxShaderFileBytes) {
    return ShaderFileOrigin::NO_FILE;
  }
  text.resize(static_cast<size_t>(size));
  size_t got = size > 0 ? std::fread(text.data(), 1, text.size(), file.get()) : 0;
  // fread can deliver fewer bytes than the size asked for; the tail of zero bytes is cut off.
  text.resize(got);
  return ShaderFileOrigin::DISK;
}

bool is_contained_shader_name(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  // Walks the segments between slashes. "a/../b" fails at its second segment, while "a..b/c"
  // passes because only a whole segment equal to ".." counts.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

std::optional<int64_t> shader_file_mtime(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<int64_t>(status.st_mtime);
}
