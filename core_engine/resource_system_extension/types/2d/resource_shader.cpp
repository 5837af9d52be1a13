/*
 * Collects the shader source blobs of a packed record into a table keyed by API name, then drops
 * the record. initialize_resource fills the table, get_source lends out entries, and clear_sources
 * empties it again.
 */
#include "core_engine/resource_system_extension/types/2d/resource_shader.h"

#include <variant>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system/resource.h"

namespace {

const char* const kModule = "ResourceShader";
const char* const kSource = "core_engine/resource_system_extension/types/2d/resource_shader";
const char* const kApis[] = {"OpenGL", "Direct3D"};

}  // namespace

ResourceShader::ResourceShader() {
  sources.max_load_factor(1.0f);
}

ResourceShader::~ResourceShader() = default;

std::unique_ptr<Entity> ResourceShader::create() {
  return std::make_unique<ResourceShader>();
}

bool ResourceShader::initialize_resource(bool with_errors) {
  if (with_errors) {
    log_message("Initializing a shader with errors\n", kModule, Logger::ERROR_SEVERE, kSource,
                __LINE__);
  }
  if (const Resource* packed = get_resource()) {
    for (const char* api : kApis) {
      const DynamicDataStruct::Var* var = packed->lookup(api);
      // An absent API is skipped silently, a variable of another type with a warning; either way
      // the remaining API is still tried.
      if (!var) continue;
      if (var->type() != DynamicDataStruct::T_DATA) {
        log_message(std::string("Shader source \"") + api + "\" of resource " +
                        std::to_string(get_resource_id()) + " is no data block\n",
                    kModule, Logger::WARNING, kSource, __LINE__);
        continue;
      }
      const auto& blob = std::get<DynamicDataStruct::T_DATA>(var->value);
      // The lookup creates the entry even for an empty blob, so get_source then returns an empty
      // buffer, not null.
      DynamicBuffer& source = sources[api];
      if (source.owns_data && blob.size > 0) {
        source.append_bytes(blob.bytes.get(), static_cast<uint64_t>(blob.size));
      }
    }
  }
  // Must follow the loop, because each blob is a reference into the packed record.
  release_resource();
  return true;
}

void ResourceShader::initialize_dummy() {
  set_header("SHADER", 0, "error shader");
}

// The pointer is into the table and holds until clear_sources or the destruction of this object.
const DynamicBuffer* ResourceShader::get_source(const std::string& api) const {
  auto found = sources.find(api);
  return found == sources.end() ? nullptr : &found->second;
}

void ResourceShader::clear_sources() {
  sources.clear();
}
