/*
 * Carries a trail's show or end signal from an event table to the trail, looked up through the
 * effect manager when the event runs instead of being held by pointer.
 */
#include "game_engine/fx_system/trail_fx/trail_event.h"

#include "game_engine/fx_system/interfaces/i_effect.h"
#include "game_engine/fx_system/interfaces/i_fx_manager.h"
#include "game_engine/fx_system/trail_fx/trail_fx.h"

namespace Effect {

TrailEvent::TrailEvent(Kind event_kind, const IEffect& trail)
    : EffectEvent(event_kind == SHOW ? kShowName : kEndName, true, false),
      kind(event_kind),
      effect_id(trail.get_id()),
      effect_serial(trail.get_serial()) {}

TrailEvent::~TrailEvent() = default;

void TrailEvent::run() {
  IFXManager* manager = IFXManager::get_instance();
  IEffect* effect = manager ? manager->get_effect(effect_id) : nullptr;
  // An id alone could name a later effect, so the serial must match too.
  if (!effect || effect->get_serial() != effect_serial) return;
  auto* trail = dynamic_cast<TrailFX*>(effect);
  if (!trail) return;
  if (kind == SHOW) {
    trail->show();
  } else {
    trail->end();
  }
}

}  // namespace Effect
