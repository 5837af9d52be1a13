#pragma once

#include <list>
#include <string>

#include "core_engine/gui/widgets/config_item.h"

// A widget class's configuration items, in the order the class publishes
// them. A list: items keep their place as others are added, and scripts copy
// a whole configuration's items by assignment.
class Config {
 public:
  Config() = default;

  // Appends a copy and answers it.
  ConfigItem* add(const ConfigItem& item) {
    list.push_back(item);
    return &list.back();
  }

  std::string type;
  std::list<ConfigItem> list;
};
