/*
 * Implements the calls through which Lua scripts read, change, copy, append to, delete from, save
 * and load records, and change arrays of records. The overloads mainly turn a name or a numeric id
 * into a key and forward to the record's own method; the shared helpers at the top hold the real
 * work. A record or record array about to be stored is first searched for the container that will
 * receive it, and copied deeply when it holds that container. Calls that destroy parts of a record
 * or array tell the script layer beforehand, and calls that may move array elements tell it
 * afterwards. Some functions read their third argument straight from the Lua stack, so the
 * argument order matters to them.
 */
#include "core_engine/misc/lua/record_script_api.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/lua/script_checks.h"
#include "core_engine/misc/lua/script_record_parts.h"
#include "core_engine/misc/lua/tolua_number.h"

namespace {

using Key = DynamicDataStruct::VarKey;
using Var = DynamicDataStruct::Var;

// Stores a block of `size` bytes taken from the third stack argument, which may be nil. The
// argument is examined on the stack because its type, metatable and length are needed, and a bare
// pointer carries none of them. Both checks come before the vector is created, as luaL_error does
// not return and could skip its destructor.
void* store_data(DynamicDataStruct* self, const Key& key, int32_t size, lua_State* L) {
  const int type = lua_type(L, 3);
  if (type != LUA_TNIL && !script_is_plain_block(L, 3)) {
    luaL_error(L, "set_data_var: the data must be nil or a full userdata without metatable");
  }
  if (size < 0 || size > kScriptDataBlockLimit) {
    luaL_error(L, "set_data_var: size %d outside 0..%d", size, kScriptDataBlockLimit);
  }
  // With nil there is nothing to read, so the record gets a null source together with the
  // requested size.
  if (type == LUA_TNIL) return self->set_data_var(key, nullptr, size);
  const void* source = lua_touserdata(L, 3);
  const size_t available = lua_objlen(L, 3);
  // A userdata at least as long as the request is handed over directly: with 10 bytes and a size
  // of 4, just the first 4 are asked for. Passing a shorter one with the full size would make the
  // record read past its end.
  if (available >= static_cast<size_t>(size)) return self->set_data_var(key, source, size);
  // Only what the userdata holds is copied; the rest of the block is zero.
  std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
  // With a userdata of 10 bytes and a size of 16, 10 bytes are copied and the last 6 stay zero. An
  // empty userdata skips the copy and gives a block of zeros.
  if (available > 0) std::memcpy(bytes.data(), source, available);
  return self->set_data_var(key, bytes.data(), size);
}

// Copies a stored block into the userdata at stack slot 3. The length is compared here because the
// record's write_data_var receives only a pointer and cannot know how much room there is.
void write_data(DynamicDataStruct* self, const Key& key, lua_State* L) {
  if (!script_is_plain_block(L, 3)) {
    luaL_error(L, "write_data_var: the destination must be a full userdata without metatable");
  }
  const int32_t size = self->get_data_var_size(key);
  // Nothing to write: the destination stays as it was and no error is raised, however small it is.
  if (size <= 0) return;
  const size_t room = lua_objlen(L, 3);
  // A block of 12 bytes and a destination of 8 raise an error before a byte is written, so the
  // destination is never partly filled.
  if (room < static_cast<size_t>(size)) {
    luaL_error(L, "write_data_var: the block has %d bytes, the destination only %d", size,
               static_cast<int>(room));
  }
  self->write_data_var(key, lua_touserdata(L, 3));
}

// set_str_var with the text left out stores nothing (the record itself would
// store an empty text); the line is the record's own.
void refuse_missing_text(const Key& key) {
  // The line is written by length instead of as a format string, so a percent sign in a key prints
  // as it stands.
  const std::string line = "Can't set a NULL std::string var (" + key.to_string() + ")!\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

DynamicDataStruct* store_record(DynamicDataStruct* self, const Key& key,
                                const DynamicDataStruct* value) {
  // A null value selects the record's form without a value, the same one that the script overloads
  // without this argument use.
  if (!value) return self->set_dynamic_data_struct_var(key);
  // `self` must not end up inside itself, so the value goes through script_safe_copy, which
  // separates the copy when the value is `self` or has it somewhere below.
  const DynamicDataStruct safe = script_safe_copy(*value, self);
  return self->set_dynamic_data_struct_var(key, &safe);
}

// A copy of `records` whose elements are safe to store into `self`, or null
// when the vector can be stored as it is.
std::unique_ptr<vector_dds> safe_records(const DynamicDataStruct* self, const vector_dds& records) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (!script_record_reaches(records[i], self)) continue;
    auto copy = std::make_unique<vector_dds>(records);
    // The elements before `i` were already searched and do not reach `self`, so the pass starts at
    // the first that does. With 5 elements of which number 2 is the first hit, 0 and 1 stay plain
    // copies and 2 to 4 go through script_safe_copy, which searches each again.
    for (size_t j = i; j < copy->size(); ++j) (*copy)[j] = script_safe_copy((*copy)[j], self);
    return copy;
  }
  return nullptr;
}

vector_dds* store_records(DynamicDataStruct* self, const Key& key, const vector_dds* value) {
  if (!value) return self->set_dynamic_data_struct_array_var(key);
  // `safe` has to live until the store returns, since the pointer passed below may be its own. In
  // the usual case it is null and the caller's vector is passed without a copy.
  auto safe = safe_records(self, *value);
  return self->set_dynamic_data_struct_array_var(key, safe ? safe.get() : value);
}

// The source itself, or a deep copy when it holds `self`.
DynamicDataStruct safe_source(const DynamicDataStruct* self, const DynamicDataStruct& source) {
  return script_safe_copy(source, self);
}

}  // namespace

// A null name becomes the ordinary name "<NULL>", so a value stored under a null name can be read
// back the same way: both calls build the same key. delete_var and is_var do not follow this and
// treat a null name as no variable.
Key script_var_key(const char* name) {
  return Key(name ? name : "<NULL>");
}

bool script_to_var_key(lua_State* L, int index, Key& key) {
  // Tests the exact Lua type, because lua_isstring also accepts numbers. The string "7" therefore
  // gives a key named 7, while the number 7 gives the id 7. For other types the function returns
  // false and `key` keeps its old value.
  switch (lua_type(L, index)) {
    case LUA_TSTRING:
      key = script_var_key(lua_tostring(L, index));
      return true;
    case LUA_TNUMBER:
      key = Key(script_number_cast<int32_t>(lua_tonumber(L, index)));
      return true;
    default:
      return false;
  }
}

// The reverse of script_to_var_key: ids go back as numbers and names as strings. Exactly one value
// is pushed on either path.
void script_push_var_key(lua_State* L, const Key& key) {
  if (key.kind == Key::NUMBERED) {
    lua_pushnumber(L, key.id);
  } else {
    lua_pushstring(L, key.name ? key.name : "<NULL>");
  }
}

// Tells whether `target` is this record or lies anywhere below it. The target is a plain address,
// so it can be a record or an array of records; both kinds are compared as they are met.
bool script_record_reaches(const DynamicDataStruct& record, const void* target) {
  if (&record == target) return true;
  // Bodies already searched, told apart by the address of their first
  // variable; the walk keeps its own stack, as nesting may be deep.
  std::unordered_set<const void*> seen;
  std::vector<const DynamicDataStruct*> pending{&record};
  while (!pending.empty()) {
    auto& r = const_cast<DynamicDataStruct&>(*pending.back());
    pending.pop_back();
    // An empty record has no first variable to take an address from and nothing nested to search,
    // so it is passed over before begin() is dereferenced.
    if (r.empty()) continue;
    auto it = r.begin();
    // Records that share one body have the same first variable, so the body is searched once
    // however many records refer to it. This also ends the walk if the nesting loops back on
    // itself.
    if (!seen.insert(&*it).second) continue;
    for (; it != r.end(); ++it) {
      const Var& v = *it;
      if (const auto* nested = std::get_if<DynamicDataStruct::T_DDS>(&v.value)) {
        // The address is compared before the record is queued, because the body check above may
        // skip it later: a second record sharing a searched body still has an address of its own
        // that could be the target.
        if (nested == target) return true;
        pending.push_back(nested);
      } else if (const auto* array = std::get_if<DynamicDataStruct::T_DDS_ARRAY>(&v.value)) {
        if (array == target) return true;
        for (const DynamicDataStruct& element : *array) {
          // An element can itself be the target, as scripts may hold one element of an array and
          // store the array into it.
          if (&element == target) return true;
          pending.push_back(&element);
        }
      }
    }
  }
  return false;
}

DynamicDataStruct script_safe_copy(const DynamicDataStruct& value, const void* target) {
  DynamicDataStruct copy = value;
  // The search runs on `value` and not on `copy`, whose own address is new and could never equal
  // the target. Without a hit the plain copy is enough and unshare() is not called.
  if (script_record_reaches(value, target)) copy.unshare();
  return copy;
}

// Accepts only full userdata. Light userdata has another type and no length, so it fails at the
// first test; a metatable marks a userdata as more than raw bytes.
bool script_is_plain_block(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return false;
  if (!lua_getmetatable(L, index)) return true;
  // lua_getmetatable pushes a value only when it finds a metatable, so just this path has
  // something to pop. The stack is left as it was on every return.
  lua_pop(L, 1);
  return false;
}

// Accepts relative paths in which no part between slashes is exactly two dots. The empty path is
// refused too, so callers that want to let it through must test for it first.
bool script_path_allowed(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  // The comparison includes the end position so that the part after a trailing slash is also
  // visited, as an empty one. For "a/.." the parts are "a" at 0 and ".." at 2, which is refused;
  // "a/..b" passes because whole parts are compared. After the last part `start` is one past the
  // length and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Does the work of script_safe_copy in place, for a value the caller already owns and is about to
// put into `target`.
void script_guard_store(vector_dds& target, DynamicDataStruct& value) {
  if (script_record_reaches(value, &target)) value.unshare();
}

void push_back(vector_dds* self, const DynamicDataStruct& value, lua_State* L) {
  // The old address is kept as a number because growing may release the storage it points to.
  // script_follow_elements needs it, with the old count, to relate the former positions to the new
  // ones.
  const auto before = reinterpret_cast<uintptr_t>(self->data());
  const size_t count = self->size();
  // The copy is complete before the vector grows, so `value` may be one of the vector's own
  // elements.
  self->push_back(script_safe_copy(value, self));
  script_follow_elements(L, before, count, *self);
}

// Shrinks or grows the array in a fixed order: check, forget what will vanish, resize, then follow
// what moved. The check precedes the cast to size_t, in which a negative size would turn into a
// huge one.
void resize(vector_dds* self, int32_t size, lua_State* L) {
  script_check_resize(L, *self, size);
  const auto wanted = static_cast<size_t>(size);
  // Has to run while the elements from `wanted` on still exist, as the resize destroys them.
  if (wanted < self->size()) script_forget_elements(L, *self, wanted);
  const auto before = reinterpret_cast<uintptr_t>(self->data());
  // Only elements present both before and after can have moved. Going from 5 to 2 or from 2 to 5
  // gives 2 in either case.
  const size_t kept = std::min(wanted, self->size());
  self->resize(wanted);
  script_follow_elements(L, before, kept, *self);
}

void clear(vector_dds* self, lua_State* L) {
  // Index 0 covers the whole array, and the call comes before the elements are destroyed.
  script_forget_elements(L, *self, 0);
  self->clear();
}

bool copy_var_from(DynamicDataStruct* self, const DynamicDataStruct& source, const char* name) {
  // When the source is `self` or holds it, the variable is read from a separate copy, so writing
  // to `self` cannot disturb what is being read.
  return self->copy_var_from(safe_source(self, source), script_var_key(name));
}

bool copy_var_from(DynamicDataStruct* self, const DynamicDataStruct& source, int32_t id) {
  return self->copy_var_from(safe_source(self, source), Key(id));
}

void copy_from(DynamicDataStruct* self, const DynamicDataStruct& source, lua_State* L) {
  // The copy is taken while `self` is still untouched, because the source may be `self`.
  // Forgetting the parts comes next, before copy_from replaces the contents they belong to.
  const DynamicDataStruct safe = safe_source(self, source);
  script_forget_record_parts(L, *self);
  self->copy_from(&safe);
}

void clear(DynamicDataStruct* self, lua_State* L) {
  // The nested parts must still exist when the script layer is told about them, so this precedes
  // the clear.
  script_forget_record_parts(L, *self);
  self->clear();
}

void update_from(DynamicDataStruct* self, const DynamicDataStruct& source) {
  // Updating a record from itself, or from one that contains it, reads from a separate copy.
  self->update_from(safe_source(self, source));
}

// The setters, getters and queries below come in two forms that differ in how the key is built: by
// name through script_var_key, or directly from a numeric id.
void set_short_int_var(DynamicDataStruct* self, const char* name, int16_t value) {
  self->set_short_int_var(script_var_key(name), value);
}

void set_short_int_var(DynamicDataStruct* self, int32_t id, int16_t value) {
  self->set_short_int_var(Key(id), value);
}

void set_int_var(DynamicDataStruct* self, const char* name, int32_t value) {
  self->set_int_var(script_var_key(name), value);
}

void set_int_var(DynamicDataStruct* self, int32_t id, int32_t value) {
  self->set_int_var(Key(id), value);
}

void set_bool_var(DynamicDataStruct* self, const char* name, bool value) {
  self->set_bool_var(script_var_key(name), value);
}

void set_bool_var(DynamicDataStruct* self, int32_t id, bool value) {
  self->set_bool_var(Key(id), value);
}

void set_float_var(DynamicDataStruct* self, const char* name, float value) {
  self->set_float_var(script_var_key(name), value);
}

void set_float_var(DynamicDataStruct* self, int32_t id, float value) {
  self->set_float_var(Key(id), value);
}

void set_double_var(DynamicDataStruct* self, const char* name, double value) {
  self->set_double_var(script_var_key(name), value);
}

void set_double_var(DynamicDataStruct* self, int32_t id, double value) {
  self->set_double_var(Key(id), value);
}

void set_str_var(DynamicDataStruct* self, const char* name, const char* text) {
  // A null text passed explicitly is stored as an empty string. The overloads without a text
  // argument behave differently: they print a line and leave the record unchanged.
  self->set_str_var(script_var_key(name), text ? text : "");
}

void set_str_var(DynamicDataStruct* self, int32_t id, const char* text) {
  self->set_str_var(Key(id), text ? text : "");
}

void set_str_var(DynamicDataStruct* self, const char* name) {
  refuse_missing_text(script_var_key(name));
}

void set_str_var(DynamicDataStruct* self, int32_t id) {
  refuse_missing_text(Key(id));
}

// The unnamed pointer parameter is ignored and the value is taken from stack slot 3.
// lua_touserdata gives the block address for a full userdata, the pointer itself for a light one,
// and null for any other type.
void set_pointer_var(DynamicDataStruct* self, const char* name, void*, lua_State* L) {
  self->set_pointer_var(script_var_key(name), lua_touserdata(L, 3));
}

void set_pointer_var(DynamicDataStruct* self, int32_t id, void*, lua_State* L) {
  self->set_pointer_var(Key(id), lua_touserdata(L, 3));
}

// The pointer parameter is unused here as well: store_data goes to the stack for it, so the data
// must remain the third script argument.
void* set_data_var(DynamicDataStruct* self, const char* name, void*, int32_t size, lua_State* L) {
  return store_data(self, script_var_key(name), size, L);
}

void* set_data_var(DynamicDataStruct* self, int32_t id, void*, int32_t size, lua_State* L) {
  return store_data(self, Key(id), size, L);
}

DynamicDataStruct* set_dynamic_data_struct_var(DynamicDataStruct* self, const char* name,
                                               const DynamicDataStruct* value) {
  return store_record(self, script_var_key(name), value);
}

DynamicDataStruct* set_dynamic_data_struct_var(DynamicDataStruct* self, int32_t id,
                                               const DynamicDataStruct* value) {
  return store_record(self, Key(id), value);
}

DynamicDataStruct* set_dynamic_data_struct_var(DynamicDataStruct* self, const char* name) {
  return self->set_dynamic_data_struct_var(script_var_key(name));
}

DynamicDataStruct* set_dynamic_data_struct_var(DynamicDataStruct* self, int32_t id) {
  return self->set_dynamic_data_struct_var(Key(id));
}

// Arrays of plain values cannot contain a record, so they are forwarded without the search that
// records and record arrays go through.
vector_short_int* set_short_int_array_var(DynamicDataStruct* self, const char* name,
                                          const vector_short_int* value) {
  return self->set_short_int_array_var(script_var_key(name), value);
}

vector_short_int* set_short_int_array_var(DynamicDataStruct* self, int32_t id,
                                          const vector_short_int* value) {
  return self->set_short_int_array_var(Key(id), value);
}

vector_short_int* set_short_int_array_var(DynamicDataStruct* self, const char* name) {
  return self->set_short_int_array_var(script_var_key(name));
}

vector_short_int* set_short_int_array_var(DynamicDataStruct* self, int32_t id) {
  return self->set_short_int_array_var(Key(id));
}

vector_int* set_int_array_var(DynamicDataStruct* self, const char* name, const vector_int* value) {
  return self->set_int_array_var(script_var_key(name), value);
}

vector_int* set_int_array_var(DynamicDataStruct* self, int32_t id, const vector_int* value) {
  return self->set_int_array_var(Key(id), value);
}

vector_int* set_int_array_var(DynamicDataStruct* self, const char* name) {
  return self->set_int_array_var(script_var_key(name));
}

vector_int* set_int_array_var(DynamicDataStruct* self, int32_t id) {
  return self->set_int_array_var(Key(id));
}

vector_float* set_float_array_var(DynamicDataStruct* self, const char* name,
                                  const vector_float* value) {
  return self->set_float_array_var(script_var_key(name), value);
}

vector_float* set_float_array_var(DynamicDataStruct* self, int32_t id, const vector_float* value) {
  return self->set_float_array_var(Key(id), value);
}

vector_float* set_float_array_var(DynamicDataStruct* self, const char* name) {
  return self->set_float_array_var(script_var_key(name));
}

vector_float* set_float_array_var(DynamicDataStruct* self, int32_t id) {
  return self->set_float_array_var(Key(id));
}

vector_double* set_double_array_var(DynamicDataStruct* self, const char* name,
                                    const vector_double* value) {
  return self->set_double_array_var(script_var_key(name), value);
}

vector_double* set_double_array_var(DynamicDataStruct* self, int32_t id,
                                    const vector_double* value) {
  return self->set_double_array_var(Key(id), value);
}

vector_double* set_double_array_var(DynamicDataStruct* self, const char* name) {
  return self->set_double_array_var(script_var_key(name));
}

vector_double* set_double_array_var(DynamicDataStruct* self, int32_t id) {
  return self->set_double_array_var(Key(id));
}

vector_bool* set_bool_array_var(DynamicDataStruct* self, const char* name,
                                const vector_bool* value) {
  return self->set_bool_array_var(script_var_key(name), value);
}

vector_bool* set_bool_array_var(DynamicDataStruct* self, int32_t id, const vector_bool* value) {
  return self->set_bool_array_var(Key(id), value);
}

vector_bool* set_bool_array_var(DynamicDataStruct* self, const char* name) {
  return self->set_bool_array_var(script_var_key(name));
}

vector_bool* set_bool_array_var(DynamicDataStruct* self, int32_t id) {
  return self->set_bool_array_var(Key(id));
}

vector_ptr* set_pointer_array_var(DynamicDataStruct* self, const char* name,
                                  const vector_ptr* value) {
  return self->set_pointer_array_var(script_var_key(name), value);
}

vector_ptr* set_pointer_array_var(DynamicDataStruct* self, int32_t id, const vector_ptr* value) {
  return self->set_pointer_array_var(Key(id), value);
}

vector_ptr* set_pointer_array_var(DynamicDataStruct* self, const char* name) {
  return self->set_pointer_array_var(script_var_key(name));
}

vector_ptr* set_pointer_array_var(DynamicDataStruct* self, int32_t id) {
  return self->set_pointer_array_var(Key(id));
}

vector_string* set_string_array_var(DynamicDataStruct* self, const char* name,
                                    const vector_string* value) {
  return self->set_string_array_var(script_var_key(name), value);
}

vector_string* set_string_array_var(DynamicDataStruct* self, int32_t id,
                                    const vector_string* value) {
  return self->set_string_array_var(Key(id), value);
}

vector_string* set_string_array_var(DynamicDataStruct* self, const char* name) {
  return self->set_string_array_var(script_var_key(name));
}

vector_string* set_string_array_var(DynamicDataStruct* self, int32_t id) {
  return self->set_string_array_var(Key(id));
}

// Elements here are records and may hold `self` at any depth, so the array goes through
// store_records, where a null value falls back to the form without one.
vector_dds* set_dynamic_data_struct_array_var(DynamicDataStruct* self, const char* name,
                                              const vector_dds* value) {
  return store_records(self, script_var_key(name), value);
}

vector_dds* set_dynamic_data_struct_array_var(DynamicDataStruct* self, int32_t id,
                                              const vector_dds* value) {
  return store_records(self, Key(id), value);
}

vector_dds* set_dynamic_data_struct_array_var(DynamicDataStruct* self, const char* name) {
  return self->set_dynamic_data_struct_array_var(script_var_key(name));
}

vector_dds* set_dynamic_data_struct_array_var(DynamicDataStruct* self, int32_t id) {
  return self->set_dynamic_data_struct_array_var(Key(id));
}

int32_t get_data_var_size(const DynamicDataStruct* self, const char* name) {
  return self->get_data_var_size(script_var_key(name));
}

int32_t get_data_var_size(const DynamicDataStruct* self, int32_t id) {
  return self->get_data_var_size(Key(id));
}

int16_t get_short_int_var(const DynamicDataStruct* self, const char* name) {
  return self->get_short_int_var(script_var_key(name));
}

int16_t get_short_int_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_short_int_var(Key(id));
}

int32_t get_int_var(const DynamicDataStruct* self, const char* name) {
  return self->get_int_var(script_var_key(name));
}

int32_t get_int_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_int_var(Key(id));
}

bool get_bool_var(const DynamicDataStruct* self, const char* name) {
  return self->get_bool_var(script_var_key(name));
}

bool get_bool_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_bool_var(Key(id));
}

float get_float_var(const DynamicDataStruct* self, const char* name) {
  return self->get_float_var(script_var_key(name));
}

float get_float_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_float_var(Key(id));
}

double get_double_var(const DynamicDataStruct* self, const char* name) {
  return self->get_double_var(script_var_key(name));
}

double get_double_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_double_var(Key(id));
}

std::string get_str_var(const DynamicDataStruct* self, const char* name) {
  return self->get_str_var(script_var_key(name));
}

std::string get_str_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_str_var(Key(id));
}

void* get_pointer_var(const DynamicDataStruct* self, const char* name) {
  return self->get_pointer_var(script_var_key(name));
}

void* get_pointer_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_pointer_var(Key(id));
}

void* get_data_var(const DynamicDataStruct* self, const char* name) {
  return self->get_data_var(script_var_key(name));
}

void* get_data_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_data_var(Key(id));
}

// `self` is const, yet the reference returned is not, so a caller can change the nested record
// through it. The getter for record arrays works the same way, while those for plain arrays return
// const references.
DynamicDataStruct& get_dynamic_data_struct_var(const DynamicDataStruct* self, const char* name) {
  return self->get_dynamic_data_struct_var(script_var_key(name));
}

DynamicDataStruct& get_dynamic_data_struct_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_dynamic_data_struct_var(Key(id));
}

vector_dds& get_dynamic_data_struct_array_var(const DynamicDataStruct* self, const char* name) {
  return self->get_dynamic_data_struct_array_var(script_var_key(name));
}

vector_dds& get_dynamic_data_struct_array_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_dynamic_data_struct_array_var(Key(id));
}

const vector_short_int& get_short_int_array_var(const DynamicDataStruct* self, const char* name) {
  return self->get_short_int_array_var(script_var_key(name));
}

const vector_short_int& get_short_int_array_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_short_int_array_var(Key(id));
}

const vector_int& get_int_array_var(const DynamicDataStruct* self, const char* name) {
  return self->get_int_array_var(script_var_key(name));
}

const vector_int& get_int_array_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_int_array_var(Key(id));
}

const vector_string& get_string_array_var(const DynamicDataStruct* self, const char* name) {
  return self->get_string_array_var(script_var_key(name));
}

const vector_string& get_string_array_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_string_array_var(Key(id));
}

const vector_float& get_float_array_var(const DynamicDataStruct* self, const char* name) {
  return self->get_float_array_var(script_var_key(name));
}

const vector_float& get_float_array_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_float_array_var(Key(id));
}

const vector_double& get_double_array_var(const DynamicDataStruct* self, const char* name) {
  return self->get_double_array_var(script_var_key(name));
}

const vector_double& get_double_array_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_double_array_var(Key(id));
}

const vector_bool& get_bool_array_var(const DynamicDataStruct* self, const char* name) {
  return self->get_bool_array_var(script_var_key(name));
}

const vector_bool& get_bool_array_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_bool_array_var(Key(id));
}

const vector_ptr& get_pointer_array_var(const DynamicDataStruct* self, const char* name) {
  return self->get_pointer_array_var(script_var_key(name));
}

const vector_ptr& get_pointer_array_var(const DynamicDataStruct* self, int32_t id) {
  return self->get_pointer_array_var(Key(id));
}

// The unnamed pointer is ignored; write_data takes the destination from the stack, where it can
// also check its length.
void write_data_var(DynamicDataStruct* self, const char* name, void*, lua_State* L) {
  write_data(self, script_var_key(name), L);
}

void write_data_var(DynamicDataStruct* self, int32_t id, void*, lua_State* L) {
  write_data(self, Key(id), L);
}

bool delete_var(DynamicDataStruct* self, const char* name, lua_State* L) {
  // A null name deletes nothing, even if a variable was stored under the substitute name "<NULL>".
  if (!name) return false;
  // Parts of the variable are reported while they still exist. This happens before it is known
  // whether the deletion succeeds.
  script_forget_var_parts(L, *self, Key(name));
  return self->delete_var(Key(name));
}

bool delete_var(DynamicDataStruct* self, int32_t id, lua_State* L) {
  script_forget_var_parts(L, *self, Key(id));
  return self->delete_var(Key(id));
}

bool is_var(const DynamicDataStruct* self, const char* name) {
  // The test on `name` comes first, so no key is built from a null pointer and the answer is
  // simply false.
  return name && self->is_var(Key(name));
}

bool is_var(const DynamicDataStruct* self, int32_t id) {
  return self->is_var(Key(id));
}

int32_t get_var_type(const DynamicDataStruct* self, const char* name) {
  return self->get_var_type(script_var_key(name));
}

int32_t get_var_type(const DynamicDataStruct* self, int32_t id) {
  return self->get_var_type(Key(id));
}
// Appending uses the current number of variables as the next id: a record with ids 0, 1 and 2 gets
// the new value under id 3. This expects ids that run from 0 without gaps, as the other push_back
// overloads for records do.
void push_back(DynamicDataStruct* self, const char* text) {
  self->set_str_var(Key(static_cast<int32_t>(self->get_var_count())), text);
}

void push_back(DynamicDataStruct* self, const DynamicDataStruct& record) {
  // Goes through store_record so that a record can be appended to itself or to one of its own
  // parts.
  store_record(self, Key(static_cast<int32_t>(self->get_var_count())), &record);
}

void push_back(DynamicDataStruct* self, float value) {
  self->set_float_var(Key(static_cast<int32_t>(self->get_var_count())), value);
}

void push_back(DynamicDataStruct* self, const vector_int* value) {
  self->set_int_array_var(Key(static_cast<int32_t>(self->get_var_count())), value);
}

void push_back(DynamicDataStruct* self, const vector_float* value) {
  self->set_float_array_var(Key(static_cast<int32_t>(self->get_var_count())), value);
}

void push_back(DynamicDataStruct* self, const vector_string* value) {
  self->set_string_array_var(Key(static_cast<int32_t>(self->get_var_count())), value);
}

void push_back(DynamicDataStruct* self, const vector_dds* value) {
  // Uses store_records for the same reason: an element of the array may contain `self`.
  store_records(self, Key(static_cast<int32_t>(self->get_var_count())), value);
}

void push_back(DynamicDataStruct* self, const vector_short_int* value) {
  self->set_short_int_array_var(Key(static_cast<int32_t>(self->get_var_count())), value);
}

int32_t save_to_file(const DynamicDataStruct* self, const std::string& path) {
  // script_path_allowed would refuse an empty path, so it is let past here and left to the
  // record's own save_to_file. A refused path returns before any file is touched.
  if (!path.empty() && !script_path_allowed(path)) {
    log_message("Refused to save a record to " + path + ": scripts use relative paths without ..",
                "Scripting", Logger::WARNING, __FILE__, __LINE__);
    return 0;
  }
  // A refusal and a failed save both give 0. Lua treats the number 0 as true, so a script has to
  // compare the result instead of testing it directly.
  return self->save_to_file(path) ? 1 : 0;
}

int32_t load_from_file(DynamicDataStruct* self, const std::string& path) {
  // Applies the same path rule as save_to_file. On a refusal the record keeps its contents,
  // because the function returns before load_from_file is called.
  if (!path.empty() && !script_path_allowed(path)) {
    log_message("Refused to load a record from " + path + ": scripts use relative paths without ..",
                "Scripting", Logger::WARNING, __FILE__, __LINE__);
    return 0;
  }
  return self->load_from_file(path) ? 1 : 0;
}
