/*
 * Gives scripts indexed read access to a vector_dds: the arguments are type-checked, the index is
 * checked, and a pointer to the element itself is pushed.
 */
#include "core_engine/misc/scripting/script_vector_entries.h"

#include <tolua++.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/lua/script_checks.h"
#include "core_engine/misc/lua/script_vectors.h"
#include "core_engine/misc/lua/tolua_number.h"

int tolua_misc_vector_dds__geti00(lua_State* tolua_S) {
  tolua_Error tolua_err;
  if (!tolua_isusertype(tolua_S, 1, "vector_dds", 0, &tolua_err) ||
      !tolua_isnumber(tolua_S, 2, 0, &tolua_err) || !tolua_isnoobj(tolua_S, 3, &tolua_err)) {
    tolua_error(tolua_S, "#ferror in function '.geti'.", &tolua_err);
    return 0;
  }
  auto* self = static_cast<vector_dds*>(tolua_tousertype(tolua_S, 1, nullptr));
  const int index = script_number_cast<int>(tolua_tonumber(tolua_S, 2, 0));
  // tolua_error leaves through a Lua error, so self is not null when it is dereferenced below.
  if (!self) tolua_error(tolua_S, "invalid 'self' in function 'operator[]'", nullptr);
  script_check_index(tolua_S, *self, index);
  // Writes through the pushed value reach the vector's own element, which must stay in place while
  // scripts use it.
  tolua_pushusertype(tolua_S, &(*self)[static_cast<size_t>(index)], "DynamicDataStruct");
  return 1;
}
