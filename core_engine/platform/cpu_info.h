#pragma once

#include <cstdint>
#include <string>

// A processor description. The processor itself is not queried: the
// features are probed one at a time where needed (probe_cpu_feature).
struct CpuInfo {
  enum Feature : uint32_t { MMX = 1, SSE = 2, SSE2 = 4, SSE3 = 8, NOW3D = 16 };

  char vendor[13] = {};
  char name[31] = {};
  int32_t family = 0;
  int32_t model = 0;
  uint32_t reserved0 = 0;
  uint32_t features = 0;
  uint32_t reserved1 = 0;
  uint32_t examined_features = 0;
};

// Clears the record, names it from the (empty) vendor and marks all five
// features examined. Null is ignored.
void get_cpu_info(CpuInfo* info);
// The marketing name for a vendor, family and model; the vendor text itself
// when the table has no row.
std::string lookup_cpu_name(int32_t family, int32_t model, const char* vendor);
// The name, then the present features in brackets.
std::string cpu_info_to_string(const CpuInfo& info);
// Whether one feature's instructions run here (an illegal instruction is
// caught). Bits other than the five features give true.
bool probe_cpu_feature(uint32_t feature);
