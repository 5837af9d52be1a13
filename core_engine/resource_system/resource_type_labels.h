#pragma once

#include <string>
#include <vector>

// The process-wide display labels of resource type names ("MATERIAL" ->
// "Material"). Filled and emptied on the main thread at start-up and exit;
// not locked.

// Inserts or replaces the label of a type.
void register_resource_type_label(const std::string& type, const std::string& label);
// Forgets a type; the map goes away with its last entry.
void unregister_resource_type_label(const std::string& type);
// The label, or an empty text for a type that is not registered.
std::string get_resource_type_label(const std::string& type);
// The registered type names in ascending text order.
std::vector<std::string> get_resource_type_names();
