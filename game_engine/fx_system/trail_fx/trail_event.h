#pragma once

#include <cstdint>

#include "game_engine/fx_system/interfaces/effect_event.h"

namespace Effect {

class IEffect;

// A trail's show or end event, queued in its reference point's event table
// under "trail_show" or "trail_end". It names the trail by manager id and
// serial, so one that runs after the trail was destroyed, or after the id
// went to another effect, changes nothing.
class TrailEvent : public EffectEvent {
 public:
  enum Kind : int32_t { SHOW = 0, END = 1 };
  static constexpr const char* kShowName = "trail_show";
  static constexpr const char* kEndName = "trail_end";

  TrailEvent(Kind event_kind, const IEffect& trail);
  ~TrailEvent() override;

  // Shows or ends the trail when the manager still holds it.
  void run() override;

  Kind get_kind() const { return kind; }
  int32_t get_effect_id() const { return effect_id; }
  int32_t get_effect_serial() const { return effect_serial; }
  const uint8_t* get_parameters() const { return parameters; }

 private:
  uint8_t parameters[4] = {255, 255, 255, 255};
  Kind kind;
  int32_t effect_id;
  int32_t effect_serial;
};

using CSPTrailEvent = CountedPtr<TrailEvent>;

}  // namespace Effect
