#pragma once

#include "core_engine/resource_system/loadable_object.h"

// A live material: a shader with its own parameter values. The renderer
// hands materials out counted; the operations come with the shader system.
class IMaterial : public LoadableObject {
 public:
  IMaterial() : LoadableObject(-1) {}
  ~IMaterial() override = default;
};
