/*
 * Moves or recolours a billboard each time it is drawn. create picks the kind from a type name,
 * load_for fills in that kind's parameters, and apply branches on the kind. Flying carries state
 * from call to call, as its speed changes with each step. The two colour kinds are worked out
 * afresh from the billboard's age and life, so their result does not depend on how often it is
 * drawn. Ages, fades and deltas are all in milliseconds.
 */
#include "game_engine/fx_system/info_billboard/info_billboard_modifier.h"

#include <algorithm>
#include <cmath>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/fx_system/info_billboard/c_info_billboard.h"

namespace Effect {

namespace {

int32_t read_ms(const DynamicDataStruct& d, const char* key) {
  // Bounded, so the integer conversion stays defined.
  return static_cast<int32_t>(
      std::clamp(InfoBillboardModifier::read_number(d, key, 0.0f), -2.0e9f, 2.0e9f));
}

// Builds keys such as init_color_r from the prefix. A colour left out entirely comes out as opaque
// black, unlike the billboard's own, which comes out white.
RGBA_Color read_color(const DynamicDataStruct& d, const char* prefix) {
  using M = InfoBillboardModifier;
  const std::string p(prefix);
  return RGBA_Color(M::read_byte(d, (p + "_r").c_str(), 0), M::read_byte(d, (p + "_g").c_str(), 0),
                    M::read_byte(d, (p + "_b").c_str(), 0),
                    M::read_byte(d, (p + "_a").c_str(), 255));
}

uint8_t mix(uint8_t a, uint8_t b, float share_of_b) {
  const float value =
      static_cast<float>(a) * (1.0f - share_of_b) + static_cast<float>(b) * share_of_b;
  return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

RGBA_Color mix(const RGBA_Color& a, const RGBA_Color& b, float share_of_b) {
  return RGBA_Color(mix(a.red, b.red, share_of_b), mix(a.green, b.green, share_of_b),
                    mix(a.blue, b.blue, share_of_b), mix(a.alpha, b.alpha, share_of_b));
}

}  // namespace

float InfoBillboardModifier::read_number(const DynamicDataStruct& d, const char* key,
                                         float fallback) {
  const DynamicDataStruct::Var* v = d.lookup(key);
  if (!v) return fallback;
  const float value = v->to_float();
  // Callers clamp and cast the result, and std::clamp lets a NaN through, so non-finite values
  // have to stop here.
  return std::isfinite(value) ? value : fallback;
}

uint8_t InfoBillboardModifier::read_byte(const DynamicDataStruct& d, const char* key,
                                         uint8_t fallback) {
  // Out-of-range values are held, not wrapped: 300 becomes 255 and -5 becomes 0.
  return static_cast<uint8_t>(std::clamp(read_number(d, key, fallback), 0.0f, 255.0f));
}

InfoBillboardModifier::InfoBillboardModifier(Kind made_kind)
    : EffectEvent("InfoBillboardModifier", made_kind == FLY, false), kind(made_kind) {
  initialise();
}

// The match is exact, so "Fly" yields an empty pointer, which the caller must test.
CountedPtr<InfoBillboardModifier> InfoBillboardModifier::create(const std::string& type) {
  Kind made;
  if (type == "fly") {
    made = FLY;
  } else if (type == "color") {
    made = COLOR;
  } else if (type == "lerp_colors") {
    made = LERP_COLORS;
  } else {
    return {};
  }
  return CountedPtr<InfoBillboardModifier>::adopt(new InfoBillboardModifier(made));
}

bool InfoBillboardModifier::load_for(CInfoBillboard&, const DynamicDataStruct& description) {
  return load(description);
}

bool InfoBillboardModifier::read_parameters(const DynamicDataStruct& d) {
  if (kind == FLY) {
    speed = read_number(d, "fly_speed", 0.0f);
    acceleration = read_number(d, "fly_accel", 0.0f);
    min_speed = read_number(d, "fly_min_speed", 0.0f);
    return true;
  }
  // Both colour kinds share these keys but use them differently: "color" fades the alpha,
  // "lerp_colors" blends whole colours.
  fade_in = read_ms(d, "fade_in_duration");
  fade_out = read_ms(d, "fade_out_duration");
  initial = read_color(d, "init_color");
  final_color = read_color(d, "end_color");
  return true;
}

bool InfoBillboardModifier::apply(float delta, CInfoBillboard& billboard) {
  switch (kind) {
    case FLY:
      apply_fly(delta, billboard);
      break;
    case COLOR:
      apply_color(billboard);
      break;
    case LERP_COLORS:
      apply_lerp(billboard);
      break;
  }
  return true;
}

void InfoBillboardModifier::apply_fly(float delta, CInfoBillboard& billboard) {
  const Vector3D direction(kFlyDirectionX, kFlyDirectionY, kFlyDirectionZ);
  // The step uses the speed from before this call's acceleration. With speed 2, acceleration 4 and
  // a delta of 500 ms the text rises 2 * 500 * 0.001 = 1, and the speed then becomes 2 + 500 * 4 /
  // 1000 = 4.
  const Vector3D step = direction * (speed * delta * kStepFactor);
  speed += delta * acceleration / kAccelerationDivisor;
  // With the default minimum of 0 a braking text comes to rest instead of sinking back.
  speed = std::max(speed, min_speed);
  billboard.set_position(billboard.get_position() + step);
}

void InfoBillboardModifier::apply_color(CInfoBillboard& billboard) const {
  const float life = billboard.get_total_time_live();
  const float age = billboard.get_age();
  // A life of zero or less goes straight to the end colour, which also avoids the division.
  const float t = life > 0.0f ? std::clamp(age / life, 0.0f, 1.0f) : 1.0f;
  RGBA_Color color = mix(initial, final_color, t);
  const float remaining = life - age;
  float factor = 1.0f;
  // Fade out is tested first, so it wins where the two fades overlap. With a fade out of 500 and
  // 250 ms remaining the factor is 0.5, and an alpha of 200 becomes 100.
  if (fade_out > 0 && remaining < static_cast<float>(fade_out)) {
    factor = remaining / static_cast<float>(fade_out);
  } else if (fade_in > 0 && age < static_cast<float>(fade_in)) {
    factor = age / static_cast<float>(fade_in);
  }
  // Past the end of life the factor is negative; the clamp turns that into alpha 0.
  color.alpha =
      static_cast<uint8_t>(std::clamp(static_cast<float>(color.alpha) * factor, 0.0f, 255.0f));
  billboard.set_render_color(color);
}

void InfoBillboardModifier::apply_lerp(CInfoBillboard& billboard) const {
  const float life = billboard.get_total_time_live();
  const float age = billboard.get_age();
  const float remaining = life - age;
  // Blends start from the billboard's fixed text colour, not from the colour last drawn, so they
  // do not pile up over the draws.
  const RGBA_Color& own = billboard.get_color();
  if (fade_out > 0 && remaining < static_cast<float>(fade_out)) {
    // f falls from 1 to 0 as the life ends: with a fade out of 1000 and 250 ms remaining, a
    // quarter is the own colour and three quarters the end colour.
    const float f = std::max(remaining, 0.0f) / static_cast<float>(fade_out);
    billboard.set_render_color(mix(final_color, own, f));
  } else if (fade_in > 0 && age < static_cast<float>(fade_in)) {
    const float f = std::max(age, 0.0f) / static_cast<float>(fade_in);
    billboard.set_render_color(mix(initial, own, f));
  } else {
    // Needed between the fades, or the last blend of the fade in would stay on.
    billboard.set_render_color(own);
  }
}

}  // namespace Effect
