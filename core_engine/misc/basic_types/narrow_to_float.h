#pragma once

#include <cfloat>
#include <cmath>
#include <limits>

// A double narrowed to float as IEEE round-to-nearest (ties to even) does it.
// The language leaves the conversion of finite values past FLT_MAX undefined:
// those less than half a step beyond it round back to FLT_MAX; from the
// halfway point 2^128 - 2^103 on (a tie goes to the even side, infinity) they
// become infinite.
inline float narrow_to_float(double v) {
  if (std::isfinite(v) && std::fabs(v) > static_cast<double>(FLT_MAX)) {
    constexpr double half_step = 0x1p103;
    const float limit = std::fabs(v) >= static_cast<double>(FLT_MAX) + half_step
                            ? std::numeric_limits<float>::infinity()
                            : FLT_MAX;
    return std::signbit(v) ? -limit : limit;
  }
  return static_cast<float>(v);
}
