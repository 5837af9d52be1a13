#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core_engine/misc/basic_types/narrow_to_float.h"

// Script numbers are doubles. Float targets round to nearest, as
// narrow_to_float does. Integer targets take the value truncated toward
// zero and keep the low bits of their width (70000 → 4464 for a short, -1 →
// 4294967295 for an unsigned int), with no undefined conversion on the way.
template <typename T>
T script_number_cast(double v) {
  if constexpr (std::is_same_v<T, float>) {
    return narrow_to_float(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return v != 0.0;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(script_number_cast<std::underlying_type_t<T>>(v));
  } else {
    static_assert(std::is_integral_v<T>, "script numbers convert to arithmetic types only");
    if (!std::isfinite(v)) return T(0);
    double t = std::trunc(v);
    constexpr double two64 = 18446744073709551616.0;
    constexpr double two63 = 9223372036854775808.0;
    double m = std::fmod(t, two64);  // exact; in (-2^64, 2^64)
    // Fold into [-2^63, 2^63); exact, since values this large are multiples
    // of 2048.
    if (m >= two63) {
      m -= two64;
    } else if (m < -two63) {
      m += two64;
    }
    auto bits = static_cast<uint64_t>(static_cast<int64_t>(m));
    // Modular conversion to the target width (well defined since C++20).
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
  }
}

// What the generated bindings get from tolua_tonumber: converts to whatever
// type the generated cast asks for, through script_number_cast.
struct ScriptNumber {
  double value;
  template <typename T>
  operator T() const {  // NOLINT(google-explicit-constructor)
    return script_number_cast<T>(value);
  }
};
