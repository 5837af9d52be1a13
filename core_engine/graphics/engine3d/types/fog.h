#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/types/fog_defaults.h"
#include "core_engine/graphics/types/rgba_color.h"

namespace Engine3D {

// Distance fog: one of three fog laws with its parameters and a colour. Each
// field keeps its value when the law changes.
class Fog {
 public:
  enum Type : int32_t { FOG_LINEAR = 0, FOG_EXPONENTIAL = 1, FOG_EXPONENTIAL_SQUARED = 2 };

  Fog() = default;

  // Back to a new fog's values.
  void reset() { *this = Fog(); }

  void set_linear_fog(float start, float end);
  // The two density setters store what they are given and only warn (module
  // "Fog") about densities above 1 or below 0.
  void set_exponential_fog(float density);
  void set_exponential_squared_fog(float density);
  void set_color(const RGBA_Color& color) { color_ = color; }

  int32_t get_mode() const { return type_; }
  float get_density() const { return density_; }
  float get_param2() const { return squared_density_; }
  float get_start() const { return start_; }
  float get_end() const { return end_; }
  const RGBA_Color& get_color() const { return color_; }

 private:
  int32_t type_ = FOG_EXPONENTIAL;
  float density_ = FOG_DEFAULT_DENSITY;
  float squared_density_ = FOG_DEFAULT_SQUARED_DENSITY;
  float start_ = FOG_DEFAULT_START;
  float end_ = FOG_DEFAULT_END;
  RGBA_Color color_;
};

}  // namespace Engine3D
