/*
 * Keeps bound objects by name and destroys them on replacement, removal or clearing.
 */
#include "game_engine/objects/body/bindable_object_container.h"

#include <utility>

BindableObjectContainer::BindableObjectContainer() = default;

BindableObjectContainer::~BindableObjectContainer() {
  clear();
}

BindableObject* BindableObjectContainer::find(const std::string& name) const {
  auto found = entries.find(name);
  return found == entries.end() ? nullptr : found->second.get();
}

BindableObject& BindableObjectContainer::add(const std::string& name,
                                             std::unique_ptr<BindableObject> object) {
  // Finds the old entry or makes an empty one; the assignment then destroys any object it held.
  // The new object must not be null, as the slot is dereferenced.
  std::unique_ptr<BindableObject>& slot = entries[name];
  slot = std::move(object);
  return *slot;
}

bool BindableObjectContainer::remove(const std::string& name) {
  auto found = entries.find(name);
  if (found == entries.end()) return false;
  // Out of the map before it dies, so its destruction sees no stale entry.
  std::unique_ptr<BindableObject> gone = std::move(found->second);
  entries.erase(found);
  return true;
}

void BindableObjectContainer::clear() {
  // Swapped out first, so the map is already empty while the objects are destroyed.
  Entries gone;
  gone.swap(entries);
}
