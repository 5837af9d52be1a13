#pragma once

#include <cstdint>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Reading numbers and switches out of records that come from outside: a
// value of another type is refused, never read as this one.
namespace record_numbers {

// A number (int, short, float or double) that is finite and, truncated
// toward zero, within the 32-bit range.
bool to_int32(const DynamicDataStruct::Var& value, int32_t& out);
// A finite number.
bool to_float(const DynamicDataStruct::Var& value, float& out);
// A boolean, or a whole number (not 0 is set).
bool to_flag(const DynamicDataStruct::Var& value, bool& out);

}  // namespace record_numbers
