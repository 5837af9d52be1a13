#pragma once

#include <cstdint>

#include <lua.hpp>

// The equipment block of a game object's script table: a full userdata of
// kEquipmentCells ints that scripts index like an array (t.equipment[slot])
// through the registry metatable kEquipmentMetatable. Cells 0 to 15 hold
// the item id of each slot (-1 for none); the last cell takes accesses to
// invalid slots, so those never fail a script.
inline constexpr const char* kEquipmentMetatable = "_dob_equipment_mt";
inline constexpr int kEquipmentSlots = 16;
inline constexpr int kEquipmentCells = kEquipmentSlots + 1;
inline constexpr int32_t kEmptySlot = -1;
// Ours: the spare cell before anything was written to an invalid slot.
inline constexpr int32_t kSpareCellStart = 0;

// The cell of `slot`; any other number than 0 to 15 is logged and gets the
// spare cell.
int32_t& get_equipment_slot(int32_t* block, int32_t slot);

// Sets the field "equipment" of the table at `index` to a fresh block with
// every slot empty, making the state's metatable first when the registry
// has none. The stack is left as it was; false (nothing done) when the
// value there is not a table.
bool initialize_equipment_table(lua_State* L, int index);
