#pragma once

#include <string>

#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class RenderPass;

// Geometry drawn by a named object when a pass names it. The object
// registers itself with the renderer under its name; the registry holds
// the creator's reference.
class CustomRenderer : public IManagedObject {
 public:
  explicit CustomRenderer(const std::string& name);
  ~CustomRenderer() override;

  virtual const std::string& get_name() const { return name; }
  virtual void render(RenderPass* pass) = 0;
  virtual void shaders_reloaded() {}
  virtual void end_frame() {}

  std::string name;
};

using CSPCustomRenderer = CountedPtr<CustomRenderer>;
