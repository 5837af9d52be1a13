#pragma once

#include <memory>

#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/resource_system/resource.h"

// Owns a packed resource while a message carries it to another thread's
// queue: when the message is dropped on the way (its recipient went away),
// the resource goes with it instead of leaking. The recipient takes it out.
class PackedResourceAttachment : public IManagedObject {
 public:
  explicit PackedResourceAttachment(std::unique_ptr<Resource> resource);

  Resource* get() const { return resource_.get(); }
  std::unique_ptr<Resource> take() { return std::move(resource_); }

 private:
  std::unique_ptr<Resource> resource_;
};
