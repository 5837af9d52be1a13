/*
 * Interface for something that is drawn into: it is created from a template and a name, and hands
 * both back as references that last only while the target lives.
 */
#pragma once

#include <string>

#include "core_engine/graphics/engine3d/renderer/render_target_template.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// A named render target; the back end implements it.
class RenderTarget : public IManagedObject {
 public:
  virtual bool create(const RenderTargetTemplate& descriptor, const char* name) = 0;
  virtual const std::string& get_name() const = 0;
  virtual const RenderTargetTemplate& get_descriptor() const = 0;
};

using CSPRenderTarget = CountedPtr<RenderTarget>;
