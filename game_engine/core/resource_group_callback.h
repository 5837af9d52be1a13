#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

// Calls the global Lua function `callback` with (group, progress, failed);
// nothing for an empty name or without a state. An error, a missing
// function included, is logged after "resource group callback: " and leaves
// nothing on the stack.
void call_resource_group_callback(lua_State* L, const std::string& callback,
                                  const std::string& group, int32_t progress, int32_t failed);
