#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/fx_system/interfaces/effect_event.h"

class DynamicDataStruct;

namespace Effect {

class CInfoBillboard;

// What changes an info billboard while it lives, applied at every draw with
// the age gained since the last one: "fly" moves it up at a speed that its
// acceleration changes, never below its minimum; "color" blends from its
// initial to its end colour over the life and fades the alpha in and out;
// "lerp_colors" blends from the initial colour to the billboard's during the
// fade in and to the end colour during the fade out.
class InfoBillboardModifier : public EffectEvent {
 public:
  enum Kind : int32_t { FLY = 0, COLOR = 1, LERP_COLORS = 2 };
  // The direction of "fly".
  static constexpr float kFlyDirectionX = 0.0f;
  static constexpr float kFlyDirectionY = 1.0f;
  static constexpr float kFlyDirectionZ = 0.0f;
  // Speeds are per second, accelerations per second squared.
  static constexpr float kStepFactor = 0.001f;
  static constexpr float kAccelerationDivisor = 1000.0f;

  explicit InfoBillboardModifier(Kind kind);
  // Null for a type name that is none of the three.
  static CountedPtr<InfoBillboardModifier> create(const std::string& type);

  // The kind's keys; "id" and "enabled" through the shared loading step.
  bool load_for(CInfoBillboard& billboard, const DynamicDataStruct& description);
  // A number key of a description; `fallback` when absent or not finite.
  static float read_number(const DynamicDataStruct& d, const char* key, float fallback);
  // The same held to 0..255 (colour channels).
  static uint8_t read_byte(const DynamicDataStruct& d, const char* key, uint8_t fallback);

  // `delta` ms since the last application. True.
  bool apply(float delta, CInfoBillboard& billboard);

  Kind get_kind() const { return kind; }
  float get_speed() const { return speed; }
  float get_min_speed() const { return min_speed; }
  float get_acceleration() const { return acceleration; }
  const RGBA_Color& get_initial_color() const { return initial; }
  const RGBA_Color& get_end_color() const { return final_color; }
  int32_t get_fade_in() const { return fade_in; }
  int32_t get_fade_out() const { return fade_out; }

 protected:
  bool read_parameters(const DynamicDataStruct& description) override;

 private:
  void apply_fly(float delta, CInfoBillboard& billboard);
  void apply_color(CInfoBillboard& billboard) const;
  void apply_lerp(CInfoBillboard& billboard) const;

  Kind kind;
  float speed = 0.0f;
  float min_speed = 0.0f;
  float acceleration = 0.0f;
  RGBA_Color initial{0, 0, 0, 255};
  RGBA_Color final_color{0, 0, 0, 255};
  int32_t fade_in = 0;
  int32_t fade_out = 0;
};

using CSPInfoBillboardModifier = CountedPtr<InfoBillboardModifier>;

}  // namespace Effect
