#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core_engine/gui/widgets/config_item.h"

// A widget class's configuration items, in the order the class publishes them.
class Config {
 public:
  Config() = default;
  // Appends a copy and answers it.
  ConfigItem* add(const ConfigItem& item) {
    list.push_back(std::make_unique<ConfigItem>(item));
    return list.back().get();
  }

  std::string type;
  std::vector<std::unique_ptr<ConfigItem>> list;
};
