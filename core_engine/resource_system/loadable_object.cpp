#include "core_engine/resource_system/loadable_object.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "core_engine/misc/logging/logger.h"

namespace {

void drop(std::vector<LoadableObject*>& list, LoadableObject* object) {
  list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

}  // namespace

LoadableObject::LoadableObject(int32_t resource_id) : resource_id(resource_id) {}

LoadableObject::~LoadableObject() {
  // Waiters on this object are let go; this object's own waiting ends with
  // the tracker.
  loaded_signal.clear();
  for (LoadableObject* follower : followers) drop(follower->sources, this);
  for (LoadableObject* source : sources) drop(source->followers, this);
}

void LoadableObject::on_resource_loaded(LoadableObject* source) {
  loaded = true;
  if (source) resource_id = source->resource_id;
  load(source);
  // A waiter that is itself loadable announces in turn, so a chain of copies
  // completes in order.
  loaded_signal.emit(source);
  loaded_signal.clear();
  for (LoadableObject* follower : followers) drop(follower->sources, this);
  followers.clear();
}

bool LoadableObject::waits_on(const LoadableObject* target) const {
  std::vector<const LoadableObject*> pending{this};
  std::unordered_set<const LoadableObject*> seen{this};
  while (!pending.empty()) {
    const LoadableObject* object = pending.back();
    pending.pop_back();
    for (const LoadableObject* source : object->sources) {
      if (source == target) return true;
      if (seen.insert(source).second) pending.push_back(source);
    }
  }
  return false;
}

void LoadableObject::copy_load_state(LoadableObject* source) {
  if (!source || source == this) return;
  if (source->loaded) {
    loaded = true;
  } else {
    // Following an object that already waits on this one would make each
    // announcement call itself without end.
    if (source->waits_on(this)) {
      log_message("Refusing to follow the load state of resource " +
                      std::to_string(source->resource_id) + ": it waits on this object",
                  "LoadableObject", Logger::ERROR_MINOR, __FILE__, __LINE__);
      return;
    }
    source->loaded_signal.connect(sigc::mem_fun(*this, &LoadableObject::on_resource_loaded));
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
      sources.push_back(source);
      source->followers.push_back(this);
    }
  }
  resource_id = source->resource_id;
}

void LoadableObject::load(LoadableObject* source) {}
