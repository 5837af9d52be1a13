/*
 * Abstract list of passes addressed by index, filled either from a whole description or pass by
 * pass; it stores nothing itself, so storage and the handling of bad indices belong to the
 * implementing class.
 */
#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/renderer/render_pass_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_pass.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// A named list of passes; the back end implements it.
class RenderMode : public IManagedObject {
 public:
  virtual void set_description(const RenderPassList& list) = 0;
  virtual void set_pass(uint32_t index, const CSPRenderPass& pass) = 0;
  virtual CSPRenderPass get_pass(uint32_t index) const = 0;
  virtual uint32_t pass_count() const = 0;
  virtual void clear_passes() = 0;
};

using CSPRenderMode = CountedPtr<RenderMode>;
