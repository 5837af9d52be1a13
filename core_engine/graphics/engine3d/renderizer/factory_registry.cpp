/*
 * Keeps one shared list of factories, finds them by a pair of keys and has them create objects.
 * The list holds counted references, which are given up when an entry is replaced, unregistered or
 * cleared. A new pair goes to the end, while a taken one keeps its position.
 */
#include "core_engine/graphics/engine3d/renderizer/factory_registry.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// Built on first use, so a registration during static initialisation finds a constructed list.
std::vector<CSPFactoryEntry>& entries() {
  static std::vector<CSPFactoryEntry> list;
  return list;
}

bool same_pair(const FactoryEntry& e, const std::string& first, const std::string& second) {
  return e.first_key == first && e.second_key == second;
}

}  // namespace

void FactoryRegistry::register_entry(FactoryEntry* entry) {
  if (!entry) return;
  auto& list = entries();
  for (auto& held : list) {
    if (same_pair(*held, entry->first_key, entry->second_key)) {
      held = CSPFactoryEntry(entry);
      return;
    }
  }
  list.emplace_back(entry);
}

void FactoryRegistry::unregister(const std::string& first_key, const std::string& second_key) {
  auto& list = entries();
  // Moved out first: a released entry's destructor may come back here.
  std::vector<CSPFactoryEntry> removed;
  // The stable form keeps the remaining entries in registration order, which entry_at() exposes.
  auto keep = std::stable_partition(list.begin(), list.end(), [&](const CSPFactoryEntry& e) {
    return !same_pair(*e, first_key, second_key);
  });
  std::move(keep, list.end(), std::back_inserter(removed));
  list.erase(keep, list.end());
}

void* FactoryRegistry::create(const std::string& first_key, const std::string& second_key,
                              void* argument) {
  auto& list = entries();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (same_pair(**it, first_key, second_key)) return (*it)->create(argument);
  }
  return nullptr;
}

void FactoryRegistry::clear() {
  // Swapped out first, so a destructor that calls back finds an empty list and not one halfway
  // through clearing.
  std::vector<CSPFactoryEntry> removed;
  removed.swap(entries());
}

size_t FactoryRegistry::size() {
  return entries().size();
}

FactoryEntry* FactoryRegistry::entry_at(size_t index) {
  auto& list = entries();
  return index < list.size() ? list[index].get() : nullptr;
}
