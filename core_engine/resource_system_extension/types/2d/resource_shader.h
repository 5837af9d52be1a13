#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "core_engine/entity_system/entity.h"
#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/manager/resource_entity.h"

// A SHADER resource ("resource_SHADER"): one source blob per graphics API
// ("OpenGL", "Direct3D"), kept by API name once the packed record has
// arrived; the packed resource is then let go. The blobs are kept as bytes
// only: nothing here reads them.
class ResourceShader : public ResourceEntity {
 public:
  ResourceShader();
  ~ResourceShader() override;

  // The entity factory of "resource_SHADER".
  static std::unique_ptr<Entity> create();

  // Appends each API's blob to that API's source and releases the packed
  // resource. Always true.
  bool initialize_resource(bool with_errors) override;
  // "error shader", without sources.
  void initialize_dummy() override;

  // The source of an API, names compared exactly; null when there is none.
  const DynamicBuffer* get_source(const std::string& api) const;
  // Frees every source and empties the table.
  void clear_sources();

 private:
  struct NameHash {
    size_t operator()(const std::string& name) const {
      return hash_string(name.data(), name.size());
    }
  };

  std::unordered_map<std::string, DynamicBuffer, NameHash> sources;
};
