#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/disk/disk_retriever.h"
#include "tests/core_engine/resource_system/manager/list_resource.h"
#include "tests/core_engine/resource_system/manager/resource_test_world.h"

namespace texture_forms {

// One stored resource and its row in the store's resource list.
struct StoredRow {
  int32_t id;
  std::string type;
  std::string description;
  std::string filename;
  std::unique_ptr<Resource> resource;  // none: listed only
};

// SDB files in `folder` holding the rows (TEXTURE, MESH, MATERIAL and ANIMATION types) and
// their list, then a disk store reading them, as the client opens its
// local store. The store must outlive the resource manager's world.
inline std::unique_ptr<DiskRetriever> open_texture_store(const std::string& folder,
                                                         std::vector<StoredRow>& rows) {
  // The store's writing half is protected: the rows are written first.
  struct Writer : DiskRetriever {
    using DiskRetriever::DiskRetriever;
    using DiskRetriever::store;
  };
  auto add_types = [](DiskRetriever& store) {
    store.add_type("RESOURCE_LIST", 0);
    store.add_type("TEXTURE", 1);
    store.add_type("MESH", 2);
    store.add_type("MATERIAL", 3);
    store.add_type("ANIMATION", 4);
  };
  std::vector<resource_test::ListRow> listed;
  for (StoredRow& row : rows) {
    listed.emplace_back(row.id, row.description, row.type, row.filename, 1, 100);
    if (!row.resource) continue;
    row.resource->set_id(row.id);
    row.resource->set_version(1);
    row.resource->set_name(row.type);
    row.resource->set_description(row.description);
  }
  {
    Writer writer(folder, "", "");
    add_types(writer);
    writer.read_sdb_resources();
    if (!writer.store(resource_test::list_resource(listed))) return nullptr;
    for (const StoredRow& row : rows) {
      if (row.resource && !writer.store(*row.resource)) return nullptr;
    }
  }
  auto store = std::make_unique<DiskRetriever>(folder, "", "");
  add_types(*store);
  store->read_sdb_resources();
  return store;
}

}  // namespace texture_forms
