#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Entity;

// One application descriptor, as the application manager files and
// launches it. A new one is empty with the category "debug"; the
// application's descriptor function fills it.
struct ApplicationInfo {
  // Makes the application object, not yet registered as an entity.
  std::function<std::unique_ptr<Entity>()> factory;
  // The registry key, matched against "app_name" of "launch_application".
  std::string name;
  std::string description;
  // Empty: "application" with a running instance number.
  std::string entity_name;
  std::string category = "debug";
  // Built-in image lines (XPM); not read by the manager.
  const char* const* icon = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};
