#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DynamicDataStruct;

// The arrays scripts see, under the type names the packages register. They
// are the record's own array types, so a record hands out its stored arrays
// themselves.
using vector_int = std::vector<int32_t>;
using vector_uint = std::vector<uint32_t>;
using vector_short_int = std::vector<int16_t>;
using vector_float = std::vector<float>;
using vector_double = std::vector<double>;
using vector_bool = std::vector<bool>;
using vector_string = std::vector<std::string>;
using vector_dds = std::vector<DynamicDataStruct>;
using vector_ptr = std::vector<void*>;
