#pragma once

#include <string>
#include <utility>

#include "game_engine/environment/description_registry.h"

// A description registry with a name: the base of the world's environment
// components (the atmosphere among them).
class IComponent : public DescriptionRegistry {
 public:
  IComponent() = default;
  explicit IComponent(std::string component_name) : name(std::move(component_name)) {}
  ~IComponent() override = default;

  const std::string& get_name() const { return name; }
  void set_name(const std::string& new_name) { name = new_name; }

  std::string name;
};
