#pragma once

#include <cstdint>
#include <memory>

#include "core_engine/entity_system/entity.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/lua/lua_script.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/resource.h"

// A SCRIPT resource ("resource_SCRIPT"): the Lua chunk of the record's
// "script" bytes, or of its "script_compressed" bytes inflated (zlib). The
// chunk is never marked trusted: it comes from servers and caches, so
// bytecode in it does not run. The packed resource is let go once read.
class ResourceScript : public ResourceEntity {
 public:
  // `max_script_size` caps the inflated chunk: a few bytes of zlib can
  // claim gigabytes.
  explicit ResourceScript(uint64_t max_script_size = Decompressor::DEFAULT_MAX_OUTPUT);
  ~ResourceScript() override;

  // The factory of its entity type.
  static std::unique_ptr<Entity> create();

  // Always succeeds; a resource without script data has no script.
  bool initialize_resource(bool dependencies_failed) override;
  void initialize_dummy() override;

  // The reading proper, from the packed resource.
  void load_script(const Resource& packed);

  // The chunk, or null when the resource held none.
  const LuaScript* get_script() const { return script_.get(); }

 private:
  std::unique_ptr<LuaScript> script_;
  uint64_t max_script_size_;
};
