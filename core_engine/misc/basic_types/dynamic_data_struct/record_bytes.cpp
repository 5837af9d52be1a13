/*
 * Estimates a record's memory by walking its variables and adding fixed charges to the capacity
 * their values own. Nested records are measured by recursion, so each of them adds its own body
 * charge.
 */
#include "core_engine/misc/basic_types/dynamic_data_struct/record_bytes.h"

#include <string>
#include <variant>
#include <vector>

namespace {
using DDS = DynamicDataStruct;
}  // namespace

// A record whose one variable is an int array of capacity 10 counts 1024 + 80 + 40 = 1144 bytes.
// The accessors are called only under their matching type tag, so they return the stored value and
// never convert an unset one.
uint64_t approximate_record_bytes(DDS& record) {
  constexpr uint64_t kBodyBytes = 1024;
  constexpr uint64_t kVariableBytes = 80;
  uint64_t total = kBodyBytes;
  for (auto it = record.begin(); it != record.end(); ++it) {
    DDS::Var& v = *it;
    total += kVariableBytes;
    switch (v.type()) {
      case DDS::T_STRING:
        // Capacity is counted rather than length, because spare room is held too.
        total += v.string().capacity();
        break;
      case DDS::T_DATA:
        total += static_cast<uint64_t>(std::get<DDS::Var::DataBlock>(v.value).size);
        break;
      case DDS::T_INT_ARRAY:
        total += v.int_array().capacity() * sizeof(int32_t);
        break;
      case DDS::T_SHORT_INT_ARRAY:
        total += v.short_int_array().capacity() * sizeof(int16_t);
        break;
      case DDS::T_FLOAT_ARRAY:
        total += v.float_array().capacity() * sizeof(float);
        break;
      case DDS::T_DOUBLE_ARRAY:
        total += v.double_array().capacity() * sizeof(double);
        break;
      case DDS::T_BOOL_ARRAY:
        // The capacity of vector<bool> is in bits, hence the division.
        total += v.bool_array().capacity() / 8;
        break;
      case DDS::T_POINTER_ARRAY:
        total += v.pointer_array().capacity() * sizeof(void*);
        break;
      case DDS::T_STRING_ARRAY:
        for (const std::string& text : v.string_array()) {
          total += sizeof(std::string) + text.capacity();
        }
        break;
      case DDS::T_DDS:
        total += approximate_record_bytes(v.dds());
        break;
      case DDS::T_DDS_ARRAY:
        for (DDS& nested : v.dds_array()) total += sizeof(DDS) + approximate_record_bytes(nested);
        break;
      default:
        break;
    }
  }
  return total;
}
