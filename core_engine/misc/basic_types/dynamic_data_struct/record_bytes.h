#pragma once

#include <cstdint>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// What a record holds in memory, near enough: its body, and per variable the
// variable's node and what its value owns, nested records included. For
// holders of outside input that must bound what they keep in bytes.
uint64_t approximate_record_bytes(DynamicDataStruct& record);
