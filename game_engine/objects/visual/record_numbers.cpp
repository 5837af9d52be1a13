/*
 * Turns a loosely typed record value into one C++ number or switch. to_int32 and to_float share
 * to_double, which sorts out the accepted types, and each checks its own range before narrowing;
 * to_flag looks at the type itself. On false the caller's out keeps its old value.
 */
#include "game_engine/objects/visual/record_numbers.h"

#include <cmath>
#include <limits>

namespace record_numbers {

namespace {

bool to_double(const DynamicDataStruct::Var& value, double& out) {
  switch (value.type()) {
    case DynamicDataStruct::T_INT:
    case DynamicDataStruct::T_SHORT_INT:
      out = value.to_int();
      return true;
    case DynamicDataStruct::T_FLOAT:
    case DynamicDataStruct::T_DOUBLE:
      out = value.to_double();
      return std::isfinite(out);
    default:
      return false;
  }
}

}  // namespace

bool to_int32(const DynamicDataStruct::Var& value, int32_t& out) {
  double number = 0;
  if (!to_double(value, number)) return false;
  // Truncated before the range test, so 2147483647.9 passes as 2147483647 while 2147483648.0 is
  // refused. The cast below would be undefined for a value out of range.
  number = std::trunc(number);
  if (number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  out = static_cast<int32_t>(number);
  return true;
}

bool to_float(const DynamicDataStruct::Var& value, float& out) {
  double number = 0;
  if (!to_double(value, number) || std::fabs(number) > std::numeric_limits<float>::max()) {
    return false;
  }
  out = static_cast<float>(number);
  return true;
}

bool to_flag(const DynamicDataStruct::Var& value, bool& out) {
  if (value.type() == DynamicDataStruct::T_BOOL) {
    out = value.to_bool();
    return true;
  }
  if (value.type() == DynamicDataStruct::T_INT || value.type() == DynamicDataStruct::T_SHORT_INT) {
    out = value.to_int() != 0;
    return true;
  }
  return false;
}

}  // namespace record_numbers
