#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core_engine/application_system/lua/application_info.h"

// A category of application descriptors: its name and the descriptors filed
// under it, in registration order, owned.
struct ApplicationCategory {
  std::string name;
  std::vector<std::unique_ptr<ApplicationInfo>> applications;
};
