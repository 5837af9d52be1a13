/*
 * Supplies tolua_misc_open to data_file_to_dds, so callers need not know which package is
 * registered.
 */
#include "core_engine/misc/scripting/script_data_file.h"

#include "core_engine/misc/lua/lua_helpers.h"
#include "core_engine/misc/scripting/misc_package.h"

DynamicDataStruct script_file_to_dds(const std::string& file_name, const std::string& table_name) {
  return data_file_to_dds(file_name, table_name, &tolua_misc_open);
}
