/*
 * Keeps one shared map from type names to labels behind a pointer. Registering creates the map and
 * removing the last entry frees it, so the other functions treat a null pointer as an empty map.
 */
#include "core_engine/resource_system/resource_type_labels.h"

#include <map>
#include <memory>

namespace {
// Created by the first registration, destroyed when emptied.
std::unique_ptr<std::map<std::string, std::string>>& labels() {
  // Being local to the function, the pointer is initialised at the first call, even one made from
  // another file's static initialiser.
  static std::unique_ptr<std::map<std::string, std::string>> map;
  return map;
}
}  // namespace

void register_resource_type_label(const std::string& type, const std::string& label) {
  auto& map = labels();
  if (!map) map = std::make_unique<std::map<std::string, std::string>>();
  (*map)[type] = label;
}

void unregister_resource_type_label(const std::string& type) {
  auto& map = labels();
  if (!map) return;
  map->erase(type);
  if (map->empty()) map.reset();
}

std::string get_resource_type_label(const std::string& type) {
  const auto& map = labels();
  if (!map) return {};
  auto found = map->find(type);
  return found == map->end() ? std::string() : found->second;
}

std::vector<std::string> get_resource_type_names() {
  std::vector<std::string> names;
  if (const auto& map = labels()) {
    names.reserve(map->size());
    for (const auto& [type, label] : *map) names.push_back(type);
  }
  return names;
}
