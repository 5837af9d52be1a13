/*
 * Decodes two binary blobs, quests and powers, into Lua tables that scripts find as globals. Each
 * public function describes its work in a Job; publish() runs it through run_job() in a protected
 * call, which puts the result table at stack index 1 and starts the decoder. Decoders read
 * strictly in blob order and store an entry once it is complete. A short blob or impossible count
 * throws, is turned into a Lua error, and comes back as false with a text.
 */
#include "game_engine/core/start_blobs.h"

#include <cstdint>
#include <stdexcept>

#include "game_engine/core/start_blob_reader.h"

namespace start_blobs {
namespace {

// The fewest bytes each entry can take, so a count is checked against what
// is left before any table is made for it.
constexpr uint64_t kQuestBytes = 2;
// Also the least size of a step in bytes, as each varint takes at least one.
constexpr int kStepValues = 7;
// Ten varints of at least a byte each and two 4-byte floats.
constexpr uint64_t kModifierBytes = 18;
constexpr uint64_t kEffectBytes = 7;
// 23 varints and two counts take at least a byte each, which leaves 10 for the two mana tables.
constexpr uint64_t kPowerBytes = 35;

// The varints between the mana tables and the modifiers, in blob order.
struct PlainField {
  const char* name;
  bool timed;
};
// Rows follow the blob, so moving or dropping one would shift every later read. Timed values are
// multiplied by kTimeScale.
constexpr PlainField kPlainFields[] = {
    {"icon", false},
    {"cooldown", true},
    {"global_cooldown", true},
    {"duration", false},
    {"casting_time", true},
    {"casting_type", false},
    {"cast_on_self", false},
    {"target_area", false},
    {"target_radius", false},
    {"disabled", false},
    {"splash_damage_percent", false},
    {"hide_modifiers", false},
    {"ordering", false},
    {"target_friends", false},
    {"target_enemies", false},
    {"cast_stance", false},
    {"can_be_defended", false},
    {"can_be_resisted", false},
};

struct Job {
  const void* bytes;
  size_t size;
  const char* global;
  void (*decode)(lua_State* L, StartBlobReader& reader);
};

void set_number(lua_State* L, const char* field, lua_Number value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, field);
}

void set_index(lua_State* L, int index, lua_Number value) {
  lua_pushnumber(L, value);
  lua_rawseti(L, -2, index);
}

// The result table is at index 1.
void decode_quests(lua_State* L, StartBlobReader& reader) {
  const uint32_t quests = reader.read_varint_count(kQuestBytes);
  for (uint32_t q = 0; q < quests; ++q) {
    const int32_t id = reader.read_varint();
    const uint32_t steps = reader.read_varint_count(kStepValues);
    lua_newtable(L);
    for (uint32_t s = 0; s < steps; ++s) {
      lua_newtable(L);
      for (int v = 1; v <= kStepValues; ++v) set_index(L, v, reader.read_varint());
      lua_rawseti(L, -2, static_cast<int>(s + 1));
    }
    // lua_rawset wants the key beneath the value, so the id is slid under the finished table. A
    // repeated id replaces the earlier entry.
    lua_pushinteger(L, id);
    lua_insert(L, -2);
    lua_rawset(L, 1);
  }
}

void read_levels(lua_State* L, StartBlobReader& reader, const char* field) {
  lua_newtable(L);
  for (int level = 1; level <= kLevelCount; ++level) set_index(L, level, reader.read_packed_uint());
  lua_setfield(L, -2, field);
}

// The power's table is at the top.
void read_modifiers(lua_State* L, StartBlobReader& reader) {
  // Every level gets a list up front, so one without modifiers is an empty table and not nil.
  lua_newtable(L);
  for (int level = 1; level <= kLevelCount; ++level) {
    lua_newtable(L);
    lua_rawseti(L, -2, level);
  }
  const uint32_t count = reader.read_packed_count(kModifierBytes);
  for (uint32_t k = 1; k <= count; ++k) {
    lua_Number values[11];
    values[0] = reader.read_varint();
    values[1] = reader.read_varint();
    values[2] = reader.read_float();
    values[3] = reader.read_float();
    for (int c = 0; c < 5; ++c) values[4 + c] = reader.read_varint();
    // Not read from the blob: the modifier's position within the power, the same in each level it
    // applies to.
    values[9] = k;
    values[10] = reader.read_varint();
    const int32_t lowest = reader.read_varint();
    const int32_t highest = reader.read_varint();
    // The blob's bounds only select among the existing levels: 1 to kLevelCount takes them all, 4
    // to 2 takes none.
    for (int level = 1; level <= kLevelCount; ++level) {
      if (level < lowest || level > highest) continue;
      lua_rawgeti(L, -1, level);
      lua_newtable(L);
      for (int i = 0; i < 11; ++i) set_index(L, i + 1, values[i]);
      // The level's list is at -2, beneath the new entry, and its length plus one appends.
      lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2) + 1));
      lua_pop(L, 1);
    }
  }
  lua_setfield(L, -2, "modifiers");
}

void read_effects(lua_State* L, StartBlobReader& reader) {
  const uint32_t count = reader.read_packed_count(kEffectBytes);
  lua_newtable(L);
  for (uint32_t e = 1; e <= count; ++e) {
    lua_newtable(L);
    set_number(L, "event_id", reader.read_varint());
    set_number(L, "modifier_category", reader.read_varint());
    set_number(L, "modifier_type", reader.read_varint());
    for (const char* field : {"effect_name", "animation_name"}) {
      const std::string text = reader.read_string();
      lua_pushlstring(L, text.data(), text.size());
      lua_setfield(L, -2, field);
    }
    set_number(L, "animation_event", reader.read_varint());
    set_number(L, "direction", reader.read_varint());
    lua_rawseti(L, -2, static_cast<int>(e));
  }
  lua_setfield(L, -2, "effects");
}

void decode_powers(lua_State* L, StartBlobReader& reader) {
  const uint32_t powers = reader.read_packed_count(kPowerBytes);
  for (uint32_t p = 0; p < powers; ++p) {
    const int32_t id = reader.read_varint();
    lua_newtable(L);
    set_number(L, "range", reader.read_varint());
    read_levels(L, reader, "mana_cost");
    read_levels(L, reader, "mana_upkeep");
    for (const PlainField& field : kPlainFields) {
      const int32_t value = reader.read_varint();
      set_number(L, field.name, field.timed ? value * kTimeScale : value);
    }
    read_modifiers(L, reader);
    set_number(L, "discipline", reader.read_varint());
    set_number(L, "category", reader.read_varint());
    read_effects(L, reader);
    set_number(L, "arc_aperture", reader.read_varint());
    lua_pushinteger(L, id);
    lua_insert(L, -2);
    lua_rawset(L, 1);
  }
}

// Runs protected, so a Lua error (memory) is reported like a short blob
// instead of ending the program.
int run_job(lua_State* L) {
  const Job& job = *static_cast<const Job*>(lua_touserdata(L, 1));
  // The job is C++ memory behind a light pointer, so clearing the stack doesn't invalidate it.
  lua_settop(L, 0);
  lua_newtable(L);
  // Published before decoding, so a blob that fails midway leaves the global holding the entries
  // completed until then.
  lua_pushvalue(L, 1);
  lua_setglobal(L, job.global);
  bool failed = false;
  try {
    StartBlobReader reader(job.bytes, job.size);
    job.decode(L, reader);
  } catch (const std::out_of_range& e) {
    failed = true;
    lua_settop(L, 1);
    lua_pushstring(L, e.what());
  }
  // Raised outside the handler, because lua_error may leave by longjmp and would skip the
  // exception's cleanup.
  if (failed) return lua_error(L);
  return 0;
}

bool publish(lua_State* L, const Job& job, std::string& error) {
  if (!L) {
    error = "no Lua state";
    return false;
  }
  const int top = lua_gettop(L);
  // lua_cpcall passes the pointer as light userdata and discards results, so the table has to
  // travel through a global.
  const int status = lua_cpcall(L, &run_job, const_cast<Job*>(&job));
  if (status != 0) {
    // Null for an error that is neither string nor number. The text is copied before the stack is
    // reset, as Lua may free it once popped.
    const char* text = lua_tostring(L, -1);
    error = text ? text : "error without text";
  }
  lua_settop(L, top);
  return status == 0;
}

}  // namespace

bool publish_quest_data(lua_State* L, const void* bytes, size_t size, std::string& error) {
  return publish(L, Job{bytes, size, "quest_data", &decode_quests}, error);
}

bool publish_power_visuals(lua_State* L, const void* bytes, size_t size, std::string& error) {
  return publish(L, Job{bytes, size, "power_visuals", &decode_powers}, error);
}

}  // namespace start_blobs
