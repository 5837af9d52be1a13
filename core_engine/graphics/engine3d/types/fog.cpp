/*
 * Switches a fog between its three laws. Each setter writes the law and that law's own parameters,
 * and the two density setters share one range check, which runs after the value is stored.
 */
#include "core_engine/graphics/engine3d/types/fog.h"

#include <string>

#include "core_engine/misc/logging/logger.h"

namespace Engine3D {

namespace {

void check_density(float density, const char* setter, int line) {
  const std::string head = std::string("in ") + setter + ", p_density is ";
  if (density > 1.0f) log_message(head + "> 1\n", "Fog", Logger::WARNING, __FILE__, line);
  if (density < 0.0f) log_message(head + "< 0\n", "Fog", Logger::WARNING, __FILE__, line);
}

}  // namespace

void Fog::set_linear_fog(float start, float end) {
  type_ = FOG_LINEAR;
  start_ = start;
  end_ = end;
}

void Fog::set_exponential_fog(float density) {
  type_ = FOG_EXPONENTIAL;
  density_ = density;
  check_density(density, "set_exponential_fog", __LINE__);
}

void Fog::set_exponential_squared_fog(float density) {
  type_ = FOG_EXPONENTIAL_SQUARED;
  // Kept apart from density_, so switching between the two exponential laws loses neither value.
  squared_density_ = density;
  check_density(density, "set_exponential_squared_fog", __LINE__);
}

}  // namespace Engine3D
