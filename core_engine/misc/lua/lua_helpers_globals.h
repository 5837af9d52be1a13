#pragma once

#include <lua.hpp>

// The utility globals of the helper library, registered by
// register_lua_helpers in its fixed order.
int helper_md5(lua_State* L);
int helper_bit_and(lua_State* L);
int helper_bit_or(lua_State* L);
int helper_bit_extract(lua_State* L);
int helper_uncompress(lua_State* L);
// global_vars and GV (one table) and save_global_vars.
void register_global_vars_table(lua_State* L);
int helper_save_global_vars(lua_State* L);
int helper_reload_function(lua_State* L);
int helper_copy_table(lua_State* L);
int helper_table_to_xml(lua_State* L);
int helper_xml_to_table(lua_State* L);
int helper_isthread(lua_State* L);
int helper_random(lua_State* L);
int helper_frandom(lua_State* L);
int helper_create_timer_event(lua_State* L);
int helper_get_clock_count(lua_State* L);
int helper_get_instant_time(lua_State* L);
int helper_get_last_frame_time(lua_State* L);
int helper_get_random_from_table(lua_State* L);
int helper_vector_string_to_string(lua_State* L);
int helper_timestamp(lua_State* L);
int helper_format_number(lua_State* L);
int helper_interrupt(lua_State* L);
