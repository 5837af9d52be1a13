#pragma once

#include <memory>
#include <string>

#include "core_engine/misc/basic_types/managed_object.h"

// A named extra part of a render list (callbacks, painting data); owners
// look components up by name.
class RenderListComponent : public IManagedObject {
 public:
  virtual const std::string& get_component_name() const = 0;
  std::unique_ptr<IManagedObject> clone() const override = 0;
  // Runs before each draw of an object of the owning list, once its
  // material is set: per-object shader values go here.
  virtual void before_object_draw() {}
};
