#include "games/orvane_online/lib/common/systems/equipment.h"

#include <string>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/tolua_number.h"

namespace {

const char* const kModule = "dob_equipment";
const char* const kSource = "games/orvane_online/lib/common/systems/equipment";
// The line the game's logs have always named for this error.
constexpr int kInvalidSlotLine = 24;

// The block of argument 1; a value of another kind raises the argument
// error, so a script calling the metamethods by hand cannot reach memory.
int32_t* check_block(lua_State* L) {
  auto* block = static_cast<int32_t*>(luaL_checkudata(L, 1, kEquipmentMetatable));
  if (lua_objlen(L, 1) != sizeof(int32_t) * kEquipmentCells) {
    luaL_argerror(L, 1, "not an equipment block");
  }
  return block;
}

// Keys and values are numbers truncated to int; anything else counts as 0.
int32_t int_at(lua_State* L, int index) {
  return script_number_cast<int32_t>(lua_tonumber(L, index));
}

int block_index(lua_State* L) {
  int32_t* block = check_block(L);
  lua_pushnumber(L, get_equipment_slot(block, int_at(L, 2)));
  return 1;
}

int block_newindex(lua_State* L) {
  int32_t* block = check_block(L);
  get_equipment_slot(block, int_at(L, 2)) = int_at(L, 3);
  return 0;
}

// The state owns the block's memory.
int block_gc(lua_State*) {
  return 0;
}

void push_metatable(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kEquipmentMetatable);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_createtable(L, 0, 3);
  lua_pushcfunction(L, &block_index);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, &block_newindex);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, &block_gc);
  lua_setfield(L, -2, "__gc");
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kEquipmentMetatable);
}

}  // namespace

int32_t& get_equipment_slot(int32_t* block, int32_t slot) {
  if (static_cast<uint32_t>(slot) < static_cast<uint32_t>(kEquipmentSlots)) return block[slot];
  log_message("Invalid slot: " + std::to_string(slot), kModule, Logger::ERROR_SEVERE, kSource,
              kInvalidSlotLine);
  return block[kEquipmentSlots];
}

bool initialize_equipment_table(lua_State* L, int index) {
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  if (!lua_istable(L, index)) return false;
  const int top = lua_gettop(L);
  push_metatable(L);
  const int metatable = lua_gettop(L);
  lua_pushvalue(L, index);
  auto* block = static_cast<int32_t*>(lua_newuserdata(L, sizeof(int32_t) * kEquipmentCells));
  for (int i = 0; i < kEquipmentSlots; ++i) block[i] = kEmptySlot;
  block[kEquipmentSlots] = kSpareCellStart;
  lua_pushvalue(L, metatable);
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, "equipment");
  lua_settop(L, top);
  return true;
}
