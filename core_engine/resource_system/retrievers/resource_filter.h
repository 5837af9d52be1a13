#pragma once

#include <memory>

#include "core_engine/resource_system/resource.h"

// A step a retriever runs on a resource before storing it or when it is
// taken: it may hand back another resource to use instead.
class ResourceFilter {
 public:
  virtual ~ResourceFilter() = default;
  // The resource to use instead of `resource`, or none to keep it.
  virtual std::unique_ptr<Resource> filter(const Resource& resource) = 0;
};
