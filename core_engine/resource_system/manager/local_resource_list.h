#pragma once

#include <cstddef>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// The local resource list file ("./resources" beside the program): a
// resource list in its packed resource form, LZMA-compressed (legacy or xz).
enum class LocalResourceListFault { kNone, kDecompress, kParse };

// Reads the file's bytes into `record`: every variable of the packed
// resource, unshared. On a fault `record` may hold part of the variables.
LocalResourceListFault read_local_resource_list(const char* bytes, size_t size,
                                                DynamicDataStruct& record);
