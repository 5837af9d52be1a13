// Typed setters and getters of records.
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct_body.h"

using Var = DynamicDataStruct::Var;

namespace {
// The empty result of a failed getter. It is per thread and reset on every
// failure, so a caller writing into it cannot change later results.
template <typename T>
T& failure_value() {
  thread_local T value;
  // A reference handed out by an earlier failure for the same T on this thread refers to this same
  // object, so the reset also empties what that caller still holds. A caller that wants to keep
  // the result should copy it.
  value = T();
  return value;
}
}  // namespace

// Reports the refusal and changes nothing, so the variable keeps its old type and value. A
// non-null printed_type goes into the message as it stands, in place of the name of `type`.
void DynamicDataStruct::refuse_type_change(const VarKey& key, int32_t current, int32_t type,
                                           const char* printed_type) {
  report("Attempt to change the type of variable '" + key.to_string() + "' from: '" +
         type_name(current) + "' to: '" + (printed_type ? printed_type : type_name(type)) +
         "'. First, it must be deleted");
}

// Finds or inserts the variable and returns its value for the caller to write, or null when an
// existing variable has another type. `created` must be passed on to the write that follows,
// because a new value is built in place while an old one is assigned or replaced.
Var* DynamicDataStruct::prepare_set(const VarKey& key, int32_t type, bool& created,
                                    const char* printed_type) {
  Node* n = find_or_insert(key, created);
  // A new variable still holds T_UNKNOWN and would fail the comparison with the wanted type, so
  // `created` has to be tested first.
  if (!created && n->value.type() != type) {
    refuse_type_change(key, n->value.type(), type, printed_type);
    return nullptr;
  }
  return &n->value;
}

// Shared lookup of the getters by key. No body, no such variable and a wrong type are each
// reported and give null; otherwise the result points at the value inside the body. The lookup
// does not detach, so it points into the body as it stands, whether or not other handles share it.
Var* DynamicDataStruct::get_checked(const VarKey& key, int32_t type, const char* missing,
                                    const char* not_type, int32_t also_type) const {
  // A record can be without a body, so this test must come before the lookup through body_.
  if (!body_) {
    report("Can't request " + key.to_string() + " on empty dds");
    return nullptr;
  }
  Node* n = body_->find(key);
  if (!n) {
    // The key follows `missing` directly, so that text has to end with its own colon and space; in
    // the same way `not_type` has to begin with a space.
    report(missing + key.to_string() + ".");
    return nullptr;
  }
  const int32_t t = n->value.type();
  // also_type lets a getter accept a second type. The caller must then convert the value, since
  // std::get for the first type would throw on the second.
  if (t != type && t != also_type) {
    report("Variable '" + key.to_string() + "' of type " + type_name(t) + not_type);
    return nullptr;
  }
  return &n->value;
}

// ---- setters ----

namespace {
// Makes the value of a new variable: its T_UNKNOWN holds nothing to free, so
// the value is built straight in its place, without the variant's own
// replacement (a destruction through a table, and for a type whose
// construction may throw, a temporary moved in). A construction that throws
// leaves T_UNKNOWN.
template <size_t I, typename... Args>
auto& construct_new(Var& v, Args&&... args) {
  // An int32_t copied from an int32_t cannot throw and takes the short branch; a std::string built
  // from characters may have to allocate and takes the guarded one.
  if constexpr (std::is_nothrow_constructible_v<std::variant_alternative_t<I, Var::Storage>,
                                                Args&&...>) {
    // This starts a new variant without destroying the one before it. It is correct for T_UNKNOWN,
    // which has nothing to destroy; over a string or an array it would leak the old storage.
    std::construct_at(&v.value, std::in_place_index<I>, std::forward<Args>(args)...);
  } else {
    try {
      std::construct_at(&v.value, std::in_place_index<I>, std::forward<Args>(args)...);
    } catch (...) {
      // The node is already linked into the record, and destroying it reads the variant's index.
      // There must therefore be a valid variant here again before the exception leaves.
      std::construct_at(&v.value, std::in_place_index<DynamicDataStruct::T_UNKNOWN>);
      throw;
    }
  }
  return *std::get_if<I>(&v.value);
}

// Stores a value of alternative I: assigned in place over a value of that
// type (a string keeps its storage), constructed into a new variable.
template <size_t I, typename... Args>
void store(Var& v, bool created, Args&&... args) {
  if (created) {
    construct_new<I>(v, std::forward<Args>(args)...);
    return;
  }
  if (auto* current = std::get_if<I>(&v.value)) {
    // One argument goes through operator=, and the comma fold merely takes it out of the pack.
    // Several arguments, such as the text and length from set_str_bytes, need assign, which a
    // plain number does not have; hence the choice at compile time.
    if constexpr (sizeof...(Args) == 1) {
      *current = (std::forward<Args>(args), ...);
    } else {
      current->assign(std::forward<Args>(args)...);
    }
  } else {
    v.value.emplace<I>(std::forward<Args>(args)...);
  }
}
}  // namespace

// Creates the variable or overwrites one of the same type. Any other existing type, T_INT
// included, is refused without conversion, and the message then shows the literal text "10" as the
// new type.
void DynamicDataStruct::set_short_int_var(const VarKey& key, int16_t value) {
  bool created;
  if (Var* v = prepare_set(key, T_SHORT_INT, created, "10")) store<T_SHORT_INT>(*v, created, value);
}

// Like the other setters built on prepare_set, this leaves the old value untouched when the type
// is refused. `created` has been filled in by the time store reads it.
void DynamicDataStruct::set_int_var(const VarKey& key, int32_t value) {
  bool created;
  if (Var* v = prepare_set(key, T_INT, created)) store<T_INT>(*v, created, value);
}

void DynamicDataStruct::set_bool_var(const VarKey& key, bool value) {
  bool created;
  if (Var* v = prepare_set(key, T_BOOL, created)) store<T_BOOL>(*v, created, value);
}

// The type a variable was created with wins over the setter used later. If set_double_var made it
// with 1.5, setting 2.5f here leaves a double of 2.5. Two types are acceptable, so this goes to
// find_or_insert directly instead of through prepare_set, which allows one.
void DynamicDataStruct::set_float_var(const VarKey& key, float value) {
  bool created;
  Var& v = find_or_insert(key, created)->value;
  // A new variable holds T_UNKNOWN, so it fails this test and is created as a float in the next
  // branch. That is why `created` can be passed as false here.
  if (v.type() == T_DOUBLE) {
    store<T_DOUBLE>(v, false, value);
  } else if (created || v.type() == T_FLOAT) {
    store<T_FLOAT>(v, created, value);
  } else {
    refuse_type_change(key, v.type(), T_FLOAT, nullptr);
  }
}

// The mirror image of set_float_var: an existing float stays a float and the value is narrowed to
// fit. Setting 0.1 on such a variable stores the nearest float, about 0.100000001, so the digits
// beyond float precision are lost.
void DynamicDataStruct::set_double_var(const VarKey& key, double value) {
  bool created;
  Var& v = find_or_insert(key, created)->value;
  if (v.type() == T_FLOAT) {
    store<T_FLOAT>(v, false, static_cast<float>(value));
  } else if (created || v.type() == T_DOUBLE) {
    store<T_DOUBLE>(v, created, value);
  } else {
    refuse_type_change(key, v.type(), T_DOUBLE, nullptr);
  }
}

// A null value is reported but still stored, as an empty string, so the variable exists afterwards
// unless its type was refused.
void DynamicDataStruct::set_str_var(const VarKey& key, const char* value) {
  if (!value) report("Can't set a NULL std::string var (" + key.to_string() + ")!");
  // Assigning in place copes with a value that lies in this very string.
  bool created;
  if (Var* v = prepare_set(key, T_STRING, created))
    store<T_STRING>(*v, created, value ? value : "");
}

// Takes the length from the caller, so the text needs no terminating NUL and may contain some. The
// three bytes a, NUL, b are kept whole here, while set_str_var would stop after the a.
void DynamicDataStruct::set_str_bytes(const VarKey& key, const char* text, size_t length) {
  bool created;
  if (Var* v = prepare_set(key, T_STRING, created)) store<T_STRING>(*v, created, text, length);
}

// Stores the address alone. Destroying the variable does not free what it points to, so the target
// stays the caller's to manage.
void DynamicDataStruct::set_pointer_var(const VarKey& key, void* value) {
  bool created;
  if (Var* v = prepare_set(key, T_POINTER, created)) store<T_POINTER>(*v, created, value);
}

// Returns the variable's own bytes, so a caller may pass a null source and fill them afterwards.
// The variable owns them: the caller must not free them. Null comes back when the type is refused
// or the block has no bytes.
void* DynamicDataStruct::set_data_var(const VarKey& key, const void* source, int32_t size) {
  // The new block is allocated and filled before the record is touched. A source inside this
  // variable's present block can thus still be read, and a failed allocation leaves the record
  // unchanged.
  Var::DataBlock block(size);
  if (block.bytes && source) std::memcpy(block.bytes.get(), source, static_cast<size_t>(size));
  bool created;
  Var* v = prepare_set(key, T_DATA, created);
  if (!v) return nullptr;
  if (created) return construct_new<T_DATA>(*v, std::move(block)).bytes.get();
  // The old block is released here and not reused, even for an equal size, so pointers obtained
  // from it earlier are no longer valid.
  return v->value.emplace<T_DATA>(std::move(block)).bytes.get();
}

namespace {
// Copies the argument before the record changes, so a source that lives in
// this record stays valid.
template <size_t I, typename T>
T* set_container(Var* v, bool created, T copy) {
  // The type was refused and already reported; the copy is simply dropped.
  if (!v) return nullptr;
  if (created) return &construct_new<I>(*v, std::move(copy));
  // Replaces the whole container, unlike store, which assigns over the old one. References to the
  // old container's elements end here; the returned pointer is to the new container inside the
  // variable, through which the caller can go on filling it.
  return &v->value.emplace<I>(std::move(copy));
}
// A null source stands for an empty container or record, so passing null to a container setter
// creates or resets the variable as empty.
template <typename T>
T copy_of(const T* value) {
  return value ? *value : T();
}
}  // namespace

std::vector<int16_t>* DynamicDataStruct::set_short_int_array_var(
    const VarKey& key, const std::vector<int16_t>* value) {
  // The copy must come before prepare_set, as in the container setters below. With a value that is
  // this variable's own array, the later emplace destroys the original, and by then the copy holds
  // the elements. A copy that throws also leaves the record without a half-made variable.
  auto copy = copy_of(value);
  bool created;
  Var* v = prepare_set(key, T_SHORT_INT_ARRAY, created);
  return set_container<T_SHORT_INT_ARRAY>(v, created, std::move(copy));
}

std::vector<int32_t>* DynamicDataStruct::set_int_array_var(const VarKey& key,
                                                           const std::vector<int32_t>* value) {
  auto copy = copy_of(value);
  bool created;
  Var* v = prepare_set(key, T_INT_ARRAY, created);
  return set_container<T_INT_ARRAY>(v, created, std::move(copy));
}

std::vector<float>* DynamicDataStruct::set_float_array_var(const VarKey& key,
                                                           const std::vector<float>* value) {
  auto copy = copy_of(value);
  bool created;
  Var* v = prepare_set(key, T_FLOAT_ARRAY, created);
  return set_container<T_FLOAT_ARRAY>(v, created, std::move(copy));
}

std::vector<double>* DynamicDataStruct::set_double_array_var(const VarKey& key,
                                                             const std::vector<double>* value) {
  auto copy = copy_of(value);
  bool created;
  Var* v = prepare_set(key, T_DOUBLE_ARRAY, created);
  return set_container<T_DOUBLE_ARRAY>(v, created, std::move(copy));
}

std::vector<std::string>* DynamicDataStruct::set_string_array_var(
    const VarKey& key, const std::vector<std::string>* value) {
  auto copy = copy_of(value);
  bool created;
  Var* v = prepare_set(key, T_STRING_ARRAY, created);
  return set_container<T_STRING_ARRAY>(v, created, std::move(copy));
}

std::vector<bool>* DynamicDataStruct::set_bool_array_var(const VarKey& key,
                                                         const std::vector<bool>* value) {
  auto copy = copy_of(value);
  bool created;
  Var* v = prepare_set(key, T_BOOL_ARRAY, created);
  return set_container<T_BOOL_ARRAY>(v, created, std::move(copy));
}

std::vector<void*>* DynamicDataStruct::set_pointer_array_var(const VarKey& key,
                                                             const std::vector<void*>* value) {
  auto copy = copy_of(value);
  bool created;
  Var* v = prepare_set(key, T_POINTER_ARRAY, created);
  return set_container<T_POINTER_ARRAY>(v, created, std::move(copy));
}

DynamicDataStruct* DynamicDataStruct::set_dynamic_data_struct_var(const VarKey& key,
                                                                  const DynamicDataStruct* value) {
  // The value may be this very record: the copy is taken before the new variable goes in.
  auto copy = copy_of(value);
  bool created;
  Var* v = prepare_set(key, T_DDS, created);
  return set_container<T_DDS>(v, created, std::move(copy));
}

std::vector<DynamicDataStruct>* DynamicDataStruct::set_dynamic_data_struct_array_var(
    const VarKey& key, const std::vector<DynamicDataStruct>* value) {
  auto copy = copy_of(value);
  bool created;
  Var* v = prepare_set(key, T_DDS_ARRAY, created);
  return set_container<T_DDS_ARRAY>(v, created, std::move(copy));
}

// ---- getters ----

int16_t DynamicDataStruct::get_short_int_var(const VarKey& key) const {
  Var* v = get_checked(key, T_SHORT_INT,
                       "Attempt to retrieve missing 'Short Int' variable: ", " is not a short int");
  // A failed read gives 0, the same as a stored 0, so the report is what tells them apart.
  // std::get cannot throw here because get_checked has matched the type.
  return v ? std::get<T_SHORT_INT>(v->value) : 0;
}

// Accepts T_INT alone: a short int variable is reported and gives 0, not widened.
int32_t DynamicDataStruct::get_int_var(const VarKey& key) const {
  Var* v =
      get_checked(key, T_INT, "Attempt to retrieve missing 'Int' variable: ", " is not an integer");
  return v ? std::get<T_INT>(v->value) : 0;
}

bool DynamicDataStruct::get_bool_var(const VarKey& key) const {
  Var* v = get_checked(key, T_BOOL,
                       "Attempt to retrieve missing 'Bool' variable: ", " is not a boolean");
  return v ? std::get<T_BOOL>(v->value) : false;
}

// Accepts a double too, since set_float_var leaves an existing double a double. The value is read
// through to_float because either alternative may be present.
float DynamicDataStruct::get_float_var(const VarKey& key) const {
  Var* v = get_checked(
      key, T_FLOAT, "Attempt to retrieve missing 'float' variable: ", " is not a float", T_DOUBLE);
  return v ? v->to_float() : 0.0f;
}

double DynamicDataStruct::get_double_var(const VarKey& key) const {
  Var* v =
      get_checked(key, T_DOUBLE,
                  "Attempt to retrieve missing 'double' variable: ", " is not a double", T_FLOAT);
  return v ? v->to_double() : 0.0;
}

// Returns the stored string itself, so writing to the reference changes the variable. After a
// failure the reference is to the thread's spare string, and writes to it do not reach the record.
std::string& DynamicDataStruct::get_str_var(const VarKey& key) const {
  Var* v = get_checked(key, T_STRING,
                       "Attempt to retrieve missing 'String' variable: ", " is not a std::string");
  return v ? std::get<T_STRING>(v->value) : failure_value<std::string>();
}

// Null means either a failed read or a stored null pointer. A data block is refused here, although
// the overload taking an iterator accepts one.
void* DynamicDataStruct::get_pointer_var(const VarKey& key) const {
  Var* v = get_checked(key, T_POINTER,
                       "Attempt to retrieve missing 'Pointer' variable: ", " is not a pointer");
  return v ? std::get<T_POINTER>(v->value) : nullptr;
}

void* DynamicDataStruct::get_data_var(const VarKey& key) const {
  int32_t size = 0;
  return get_data_var(key, size);
}

// `size` is written on success and on failure alike, so the caller need not preset it. The
// returned bytes still belong to the variable and are valid until it is set again or deleted.
void* DynamicDataStruct::get_data_var(const VarKey& key, int32_t& size) const {
  Var* v = get_checked(key, T_DATA,
                       "Attempt to retrieve missing 'Data' variable: ", " is not a data var");
  if (!v) {
    size = 0;
    return nullptr;
  }
  const Var::DataBlock& block = std::get<T_DATA>(v->value);
  size = block.size;
  return block.bytes.get();
}

int32_t DynamicDataStruct::get_data_var_size(const VarKey& key) const {
  // Tested ahead of get_checked, which would also stop here, so that the report says it was the
  // size that was asked for.
  if (!body_) {
    report("Can't get data var " + key.to_string() + " size on empty dds");
    return 0;
  }
  Var* v = get_checked(
      key, T_DATA, "Attempt to retrieve size from missing 'Data' variable: ", " is not a data var");
  return v ? std::get<T_DATA>(v->value).size : 0;
}

// As with the other container getters, the result is the vector inside the variable and not a
// copy. On failure it is an empty spare one, so a loop over it simply runs zero times.
std::vector<int16_t>& DynamicDataStruct::get_short_int_array_var(const VarKey& key) const {
  Var* v = get_checked(
      key, T_SHORT_INT_ARRAY,
      "Attempt to retrieve missing 'Short Int Array' variable: ", " is not a short int array");
  return v ? std::get<T_SHORT_INT_ARRAY>(v->value) : failure_value<std::vector<int16_t>>();
}

std::vector<int32_t>& DynamicDataStruct::get_int_array_var(const VarKey& key) const {
  Var* v =
      get_checked(key, T_INT_ARRAY,
                  "Attempt to retrieve missing 'Int Array' variable: ", " is not an int array");
  return v ? std::get<T_INT_ARRAY>(v->value) : failure_value<std::vector<int32_t>>();
}

std::vector<std::string>& DynamicDataStruct::get_string_array_var(const VarKey& key) const {
  Var* v = get_checked(key, T_STRING_ARRAY, "Attempt to retrieve missing 'String Array' variable: ",
                       " is not a std::string array");
  return v ? std::get<T_STRING_ARRAY>(v->value) : failure_value<std::vector<std::string>>();
}

std::vector<float>& DynamicDataStruct::get_float_array_var(const VarKey& key) const {
  Var* v =
      get_checked(key, T_FLOAT_ARRAY,
                  "Attempt to retrieve undefined float array variable: ", " is not a float array");
  return v ? std::get<T_FLOAT_ARRAY>(v->value) : failure_value<std::vector<float>>();
}

std::vector<double>& DynamicDataStruct::get_double_array_var(const VarKey& key) const {
  Var* v = get_checked(key, T_DOUBLE_ARRAY, "Attempt to retrieve undefined double array variable: ",
                       " is not a double array");
  return v ? std::get<T_DOUBLE_ARRAY>(v->value) : failure_value<std::vector<double>>();
}

std::vector<bool>& DynamicDataStruct::get_bool_array_var(const VarKey& key) const {
  Var* v =
      get_checked(key, T_BOOL_ARRAY,
                  "Attempt to retrieve undefined bool array variable: ", " is not a bool array");
  return v ? std::get<T_BOOL_ARRAY>(v->value) : failure_value<std::vector<bool>>();
}

std::vector<void*>& DynamicDataStruct::get_pointer_array_var(const VarKey& key) const {
  Var* v = get_checked(
      key, T_POINTER_ARRAY,
      "Attempt to retrieve undefined pointer array variable: ", " is not a pointer array");
  return v ? std::get<T_POINTER_ARRAY>(v->value) : failure_value<std::vector<void*>>();
}

// On failure the caller gets an empty record, so a chain of getters through a missing one does not
// crash: each further getter reports its own failure and gives its empty result.
DynamicDataStruct& DynamicDataStruct::get_dynamic_data_struct_var(const VarKey& key) const {
  Var* v = get_checked(key, T_DDS, "Attempt to retrieve missing 'Dynamic Data Struct' variable: ",
                       " is not a Dynamic Data Struct.");
  return v ? std::get<T_DDS>(v->value) : failure_value<DynamicDataStruct>();
}

std::vector<DynamicDataStruct>& DynamicDataStruct::get_dynamic_data_struct_array_var(
    const VarKey& key) const {
  Var* v = get_checked(key, T_DDS_ARRAY,
                       "Attempt to retrieve missing 'Dynamic Data Struct Array Var' variable: ",
                       " is not a Dynamic Data Struct Array Var");
  return v ? std::get<T_DDS_ARRAY>(v->value) : failure_value<std::vector<DynamicDataStruct>>();
}

// Copies the block's bytes out of the record into `destination`, which must have room for the
// whole block; get_data_var_size gives the number of bytes.
void DynamicDataStruct::write_data_var(const VarKey& key, void* destination) {
  // This calls detach_shared unless the record has a body with exactly one reference, so the
  // method is more than a plain read and is not const.
  detach();
  Node* n = find_node(key);
  if (!n) {
    report("Attempt to write missing 'Data' variable: " + key.to_string() + ".");
    return;
  }
  // A variable of another type gives null here and the call ends without a report, leaving the
  // destination untouched; only a missing variable is reported.
  const Var::DataBlock* block = std::get_if<T_DATA>(&n->value.value);
  if (block && block->bytes && destination) {
    std::memcpy(destination, block->bytes.get(), static_cast<size_t>(block->size));
  }
}

// ---- reads through iterators ----

int32_t DynamicDataStruct::get_int_var(const iterator& it) {
  // The reads through iterators skip the lookup by key and go straight to the value, so the
  // iterator must stand on a variable. Nothing is reported here, and the conversion between types
  // is left to the value's own method.
  return it.value().to_int();
}
bool DynamicDataStruct::get_bool_var(const iterator& it) {
  return it.value().to_bool();
}
float DynamicDataStruct::get_float_var(const iterator& it) {
  return it.value().to_float();
}
double DynamicDataStruct::get_double_var(const iterator& it) {
  return it.value().to_double();
}
std::string& DynamicDataStruct::get_str_var(const iterator& it) {
  return it.value().string();
}

// Gives the stored address of a pointer variable or the start of a data block, which the variable
// still owns. Other types give null without a report.
void* DynamicDataStruct::get_pointer_var(const iterator& it) {
  const Var& v = it.value();
  if (v.type() == T_POINTER) return std::get<T_POINTER>(v.value);
  if (v.type() == T_DATA) return std::get<T_DATA>(v.value).bytes.get();
  return nullptr;
}

int32_t DynamicDataStruct::get_data_var_size(const iterator& it) {
  // get_if yields null for other types, so their size comes out as 0 instead of an exception from
  // std::get.
  const auto* block = std::get_if<T_DATA>(&it.value().value);
  return block ? block->size : 0;
}

// Neither this nor the container reads below check the type themselves; what happens on another
// type is decided by the value's accessor.
DynamicDataStruct& DynamicDataStruct::get_dynamic_data_struct_var(const iterator& it) {
  return it.value().dds();
}
std::vector<int16_t>& DynamicDataStruct::get_short_int_array_var(const iterator& it) {
  return it.value().short_int_array();
}
std::vector<int32_t>& DynamicDataStruct::get_int_array_var(const iterator& it) {
  return it.value().int_array();
}
std::vector<std::string>& DynamicDataStruct::get_string_array_var(const iterator& it) {
  return it.value().string_array();
}
std::vector<float>& DynamicDataStruct::get_float_array_var(const iterator& it) {
  return it.value().float_array();
}
std::vector<double>& DynamicDataStruct::get_double_array_var(const iterator& it) {
  return it.value().double_array();
}
std::vector<bool>& DynamicDataStruct::get_bool_array_var(const iterator& it) {
  return it.value().bool_array();
}
std::vector<void*>& DynamicDataStruct::get_pointer_array_var(const iterator& it) {
  return it.value().pointer_array();
}
std::vector<DynamicDataStruct>& DynamicDataStruct::get_dynamic_data_struct_array_var(
    const iterator& it) {
  return it.value().dds_array();
}
