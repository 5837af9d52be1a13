#pragma once

#include <cstdint>
#include <string>

#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/fx_system/interfaces/effect_event.h"

class DynamicDataStruct;

namespace Effect {

class ProjectileElement;

// A change a projectile's flight takes each step (step list) or each draw
// (draw list). A transforming modifier's matrix joins the element's
// modifier matrix, or replaces its orientation matrix when it is also
// replacing. Plain count starting at 1; main thread only.
class ProjectileModifier : public EffectEvent {
 public:
  static constexpr const char* kEventName = "projmodifier";

  // The modifier of a type string; null for a type that has none.
  static CountedPtr<ProjectileModifier> create(const std::string& type);

  ~ProjectileModifier() override;

  // Virtual operations after those of EffectEvent, in their slot order.

  // Binds the modifier to `element` and reads its keys; false drops it.
  virtual bool init(ProjectileElement* element, const DynamicDataStruct& description);
  // One evaluation with `elapsed` ms; the base does nothing.
  virtual void apply(float elapsed);

  const Matrix4D& get_transform() const { return transform; }
  ProjectileElement* get_projectile() const { return projectile; }
  bool is_transforming() const { return transforming; }
  bool is_replacing() const { return replacing; }
  // True puts the modifier in the element's step list.
  bool is_step() const { return get_flag(); }
  // From the process-wide modifier counter.
  int32_t get_serial() const { return serial; }

 protected:
  ProjectileModifier(bool enabled, bool step, bool is_transforming, bool is_replacing);

  Matrix4D transform = IDENTITY;
  ProjectileElement* projectile = nullptr;
  bool transforming;
  bool replacing;

 private:
  int32_t serial;
  static int32_t serial_counter;
};

using CSPProjectileModifier = CountedPtr<ProjectileModifier>;

}  // namespace Effect
