#include "core_engine/resource_system_extension/types/base/resource_script.h"

#include <cstdint>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "ResourceScript";
const char* const kSource = "core_engine/resource_system_extension/types/base/resource_script";

// The block of a byte-block variable, or null when the record has none of
// that name and type.
const void* data_block(const Resource& packed, const char* key, int32_t& size) {
  const DynamicDataStruct::Var* var = packed.lookup(key);
  size = 0;
  if (!var || var->type() != DynamicDataStruct::T_DATA) return nullptr;
  const void* bytes = packed.get_data_var(key, size);
  if (size < 0) size = 0;
  // A stored empty block has no bytes but is still there.
  static const char kEmpty = 0;
  return bytes ? bytes : &kEmpty;
}

}  // namespace

ResourceScript::ResourceScript(uint64_t max_script_size) : max_script_size_(max_script_size) {}

ResourceScript::~ResourceScript() = default;

std::unique_ptr<Entity> ResourceScript::create() {
  return std::make_unique<ResourceScript>();
}

bool ResourceScript::initialize_resource(bool) {
  if (const Resource* packed = get_resource()) load_script(*packed);
  release_resource();
  return true;
}

void ResourceScript::initialize_dummy() {
  set_header("SCRIPT", 0, "error script");
  script_.reset();
}

void ResourceScript::load_script(const Resource& packed) {
  script_.reset();
  int32_t size = 0;
  if (const void* bytes = data_block(packed, "script", size)) {
    script_ = std::make_unique<LuaScript>(bytes, size);
    return;
  }
  if (const void* bytes = data_block(packed, "script_compressed", size)) {
    Decompressor inflater(bytes, static_cast<size_t>(size), 0, max_script_size_);
    if (inflater.has_failed()) {
      // The decompressor has emptied its output: the script is empty.
      log_message("Script data could not be decompressed\n", kModule, Logger::ERROR_SEVERE, kSource,
                  __LINE__);
    }
    script_ = std::make_unique<LuaScript>(inflater.output, packed.get_filename().c_str());
    return;
  }
  log_message("Script data not found!\n", kModule, Logger::ERROR_SEVERE, kSource, __LINE__);
}
