#pragma once

#include <string>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// Runs a data file in a fresh, restricted state with the core package and
// converts its global table `table_name` (see data_file_to_dds).
DynamicDataStruct script_file_to_dds(const std::string& file_name, const std::string& table_name);
