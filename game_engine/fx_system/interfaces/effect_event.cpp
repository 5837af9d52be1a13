/*
 * Holds the shared state of an event and its loading step; load fills the common fields first,
 * then hands the same description to the subclass's read_parameters.
 */
#include "game_engine/fx_system/interfaces/effect_event.h"

#include <utility>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

namespace Effect {

EffectEvent::EffectEvent(std::string event_name, bool enabled_now, bool flag_now)
    : name(std::move(event_name)), enabled(enabled_now), flag(flag_now) {}

EffectEvent::~EffectEvent() = default;

void EffectEvent::run() {}

void EffectEvent::initialise() {}

bool EffectEvent::load(const DynamicDataStruct& description) {
  const DynamicDataStruct::Var* value = description.lookup("id");
  // The cast drops the fraction, so 7.9 gives 7.
  id = value ? static_cast<int32_t>(value->to_float()) : 0;
  if (const DynamicDataStruct::Var* on = description.lookup("enabled")) {
    enabled = on->to_float() != 0.0f;
  }
  // Comes last, so an override can already use id and enabled, and its answer alone decides the
  // result of load.
  return read_parameters(description);
}

bool EffectEvent::read_parameters(const DynamicDataStruct&) {
  return true;
}

}  // namespace Effect
