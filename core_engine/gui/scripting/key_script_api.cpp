/*
 * Looks up a key name through the C-string overload and leaves the name unchanged.
 */
#include "core_engine/gui/scripting/key_script_api.h"

#include "core_engine/gui/widgets/key_names.h"

int32_t get_key_code(std::string& name) {
  return get_key_code(name.c_str());
}
