#include "core_engine/resource_system/manager/data_resource_entity.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core_engine/resource_system/resource.h"

namespace {

struct Entry {
  const DynamicDataStruct::VarKey* key;
  const DynamicDataStruct::Var* value;
};

// The order of DynamicDataStruct::get_var_list: named keys first in byte
// order, then numbered ones ascending.
bool listed_before(const Entry& a, const Entry& b) {
  if (a.key->kind != b.key->kind) return a.key->kind == DynamicDataStruct::VarKey::NAMED;
  if (a.key->kind == DynamicDataStruct::VarKey::NAMED)
    return std::strcmp(a.key->name, b.key->name) < 0;
  return a.key->id < b.key->id;
}

}  // namespace

bool DataResourceEntity::initialize_resource(bool dependencies_failed) {
  Resource* resource = get_resource();
  if (resource && !resource->empty()) {
    // As copy_var_from for each key of get_var_list, in that order, with
    // one copy of each value; the variables are read from the table itself
    // instead of looked up key by key. The list is kept per thread for its
    // storage: entities are made by the thousand.
    thread_local std::vector<Entry> entries;
    entries.clear();
    for (auto it = resource->begin(); it != resource->end(); ++it)
      entries.push_back(Entry{&it.key(), &it.value()});
    std::sort(entries.begin(), entries.end(), listed_before);
    for (const Entry& entry : entries) record_.get_or_create_var(*entry.key) = *entry.value;
    entries.clear();
    if (resource->is_from_bytes()) record_.mark_from_bytes();
  }
  record_.delete_var("status");
  record_.set_str_var("status", dependencies_failed ? "ERROR" : "OK");
  return true;
}

bool DataResourceEntity::needs_reload() {
  return false;
}
