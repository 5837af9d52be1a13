#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// A record of named or numbered, typed variables. The object is a handle to a
// reference-counted body: copies share the body, and every change first makes
// the body private to the handle (copy-on-write). Counts are plain integers,
// so a body belongs to one thread at a time.
//
// Failures (missing variables, wrong types, refused type changes) print one
// line on standard output and give a neutral result; nothing here throws
// except the standard out-of-memory exception.
class DynamicDataStruct {
 public:
  enum VarType : int32_t {
    T_INT = 0,
    T_FLOAT = 1,
    T_STRING = 2,
    T_POINTER = 3,
    T_DATA = 4,
    T_INT_ARRAY = 5,
    T_STRING_ARRAY = 6,
    T_FLOAT_ARRAY = 7,
    T_DDS = 8,
    T_DDS_ARRAY = 9,
    T_SHORT_INT = 10,
    T_SHORT_INT_ARRAY = 11,
    T_BOOL_ARRAY = 12,
    T_DOUBLE = 13,
    T_DOUBLE_ARRAY = 14,
    T_BOOL = 15,
    T_POINTER_ARRAY = 16,
    T_UNKNOWN = 17
  };

  // The printed name of a type code; 17 and above are "T_UNKNOWN".
  static const char* type_name(int32_t type);

  // A variable's key: a name or a signed 32-bit number. A key never owns its
  // characters; stored keys point at interned names.
  class VarKey {
   public:
    enum Kind : int32_t { NAMED = 0, NUMBERED = 1 };

    VarKey(const char* text);         // NOLINT(google-explicit-constructor)
    VarKey(const std::string& text);  // NOLINT(google-explicit-constructor)
    VarKey(int32_t number);           // NOLINT(google-explicit-constructor)

    bool operator==(const VarKey& other) const;
    bool operator!=(const VarKey& other) const { return !(*this == other); }
    // A name's characters or a number in decimal.
    std::string to_string() const;

    // The two 32-bit fields first, so a key takes two words.
    int32_t kind = NAMED;
    int32_t id = 0;
    const char* name = nullptr;
  };

  class Var;
  class iterator;
  struct Node;
  struct Bucket;

  DynamicDataStruct() = default;
  DynamicDataStruct(const DynamicDataStruct& other);
  DynamicDataStruct& operator=(const DynamicDataStruct& other);
  ~DynamicDataStruct();

  // Shares the other record's body; a null argument changes nothing.
  void copy_from(const DynamicDataStruct* other);
  // Drops the body; the handle becomes an empty record.
  void clear();
  // Removes every variable as clear does, but a body held by this record
  // alone keeps its node storage for the variables put in again: a
  // registry emptied and filled on every load allocates no nodes. The table
  // starts again at its first size, so iteration orders stay those of a
  // new record.
  void erase_all();

  bool empty() const;
  uint32_t get_var_count() const;
  bool is_var(const VarKey& key) const;
  // Type code of a variable, or T_UNKNOWN with a message.
  int32_t get_var_type(const VarKey& key) const;
  // Name of the variable at `index` of the iteration order; empty with a
  // message when out of range or when that variable is numbered.
  std::string get_var_name(int32_t index) const;
  bool delete_var(const VarKey& key);
  // Every key, named ones first in byte order, then numbered ones ascending.
  std::vector<VarKey> get_var_list() const;
  // Finds or creates the variable (T_UNKNOWN when new).
  Var& get_or_create_var(const VarKey& key);
  // Copies every variable of `other` over this record's, merging nested
  // records that are records on both sides. Both this and copy_var_from
  // pass on the source's from-bytes mark; they never clear this one's.
  void update_from(const DynamicDataStruct& other);
  bool copy_var_from(const DynamicDataStruct& other, const VarKey& key);
  // copy_var_from for every key of other.get_var_list(), in that order. Into
  // an empty record it builds the table in one pass, without a lookup per
  // key: the resulting record, its order included, is the same.
  void copy_vars_from(const DynamicDataStruct& other);
  // True when some variable of this body was read from packed bytes (the
  // wire, a file), or came from such a record through update_from,
  // copy_var_from, diff or common. Such records never name native objects or
  // classes to the script layer. Nested records carry their own mark.
  bool is_from_bytes() const;
  // Marks the record as read from bytes, for decoders of other byte forms
  // (the wire protocol). Only sets the mark: nothing clears it.
  void mark_from_bytes();
  // Heap a record's body takes, and what each variable adds to it (its node
  // and its share of a bucket table while the table doubles): what decoders
  // count against a body's memory allowance.
  static size_t body_bytes();
  static size_t variable_bytes();
  // Makes this body and every nested body private to this handle.
  void unshare();
  // True when another handle holds this body too: dropping this handle then
  // frees none of its storage.
  bool shares_body() const;
  // Starts loading the body's count into the cache ahead of a copy of this
  // handle that comes a little later; changes nothing.
  void prefetch_body() const { __builtin_prefetch(body_, 1); }
  // The variable's value, or null; never creates a body.
  const Var* lookup(const VarKey& key) const;

  bool operator==(const DynamicDataStruct& other) const;
  bool operator!=(const DynamicDataStruct& other) const { return !(*this == other); }

  // Iteration gives the variables in table order (the order of packing).
  // All three create an empty body for a null handle.
  iterator begin();
  iterator end();
  iterator find(const VarKey& key);

  // Current number of hash buckets (0 for a null handle).
  uint64_t get_bucket_count() const;

  // Typed setters: a variable keeps its type until deleted (T_FLOAT and
  // T_DOUBLE take each other's values). Setters returning storage give null
  // when they refuse a type change.
  void set_short_int_var(const VarKey& key, int16_t value);
  void set_int_var(const VarKey& key, int32_t value);
  void set_bool_var(const VarKey& key, bool value);
  void set_float_var(const VarKey& key, float value);
  void set_double_var(const VarKey& key, double value);
  void set_str_var(const VarKey& key, const char* value);
  void set_pointer_var(const VarKey& key, void* value);
  // A new block of `size` bytes copied from `source` (zeroed without one);
  // a size of 0 or less stores no block and returns null.
  void* set_data_var(const VarKey& key, const void* source, int32_t size);
  std::vector<int16_t>* set_short_int_array_var(const VarKey& key,
                                                const std::vector<int16_t>* value = nullptr);
  std::vector<int32_t>* set_int_array_var(const VarKey& key,
                                          const std::vector<int32_t>* value = nullptr);
  std::vector<float>* set_float_array_var(const VarKey& key,
                                          const std::vector<float>* value = nullptr);
  std::vector<double>* set_double_array_var(const VarKey& key,
                                            const std::vector<double>* value = nullptr);
  std::vector<std::string>* set_string_array_var(const VarKey& key,
                                                 const std::vector<std::string>* value = nullptr);
  std::vector<bool>* set_bool_array_var(const VarKey& key,
                                        const std::vector<bool>* value = nullptr);
  std::vector<void*>* set_pointer_array_var(const VarKey& key,
                                            const std::vector<void*>* value = nullptr);
  DynamicDataStruct* set_dynamic_data_struct_var(const VarKey& key,
                                                 const DynamicDataStruct* value = nullptr);
  std::vector<DynamicDataStruct>* set_dynamic_data_struct_array_var(
      const VarKey& key, const std::vector<DynamicDataStruct>* value = nullptr);

  // Typed getters: they never detach, and references point into the body as
  // it is now (changes through them are seen by every sharer). Failures give
  // an empty value that is reset on every failed call.
  int16_t get_short_int_var(const VarKey& key) const;
  int32_t get_int_var(const VarKey& key) const;
  bool get_bool_var(const VarKey& key) const;
  float get_float_var(const VarKey& key) const;
  double get_double_var(const VarKey& key) const;
  std::string& get_str_var(const VarKey& key) const;
  void* get_pointer_var(const VarKey& key) const;
  void* get_data_var(const VarKey& key) const;
  void* get_data_var(const VarKey& key, int32_t& size) const;
  int32_t get_data_var_size(const VarKey& key) const;
  std::vector<int16_t>& get_short_int_array_var(const VarKey& key) const;
  std::vector<int32_t>& get_int_array_var(const VarKey& key) const;
  std::vector<std::string>& get_string_array_var(const VarKey& key) const;
  std::vector<float>& get_float_array_var(const VarKey& key) const;
  std::vector<double>& get_double_array_var(const VarKey& key) const;
  std::vector<bool>& get_bool_array_var(const VarKey& key) const;
  std::vector<void*>& get_pointer_array_var(const VarKey& key) const;
  DynamicDataStruct& get_dynamic_data_struct_var(const VarKey& key) const;
  std::vector<DynamicDataStruct>& get_dynamic_data_struct_array_var(const VarKey& key) const;

  // Copies a T_DATA block into `destination`, which holds at least
  // get_data_var_size(key) bytes.
  void write_data_var(const VarKey& key, void* destination);

  // Reads through an iterator, without lookup or type check.
  static int32_t get_int_var(const iterator& it);
  static bool get_bool_var(const iterator& it);
  static float get_float_var(const iterator& it);
  static double get_double_var(const iterator& it);
  static std::string& get_str_var(const iterator& it);
  static void* get_pointer_var(const iterator& it);
  static int32_t get_data_var_size(const iterator& it);
  static DynamicDataStruct& get_dynamic_data_struct_var(const iterator& it);
  static std::vector<int16_t>& get_short_int_array_var(const iterator& it);
  static std::vector<int32_t>& get_int_array_var(const iterator& it);
  static std::vector<std::string>& get_string_array_var(const iterator& it);
  static std::vector<float>& get_float_array_var(const iterator& it);
  static std::vector<double>& get_double_array_var(const iterator& it);
  static std::vector<bool>& get_bool_array_var(const iterator& it);
  static std::vector<void*>& get_pointer_array_var(const iterator& it);
  static std::vector<DynamicDataStruct>& get_dynamic_data_struct_array_var(const iterator& it);

  // Packed form: one little-endian entry per variable in table order, with
  // no header. Appends to `out` from `offset` (callers pass out.size()).
  // Variables the reader would refuse (empty or overlong names, overlong
  // texts, records nested too deep) are left out with a line on standard
  // output. Native pointers are never written.
  void pack(std::vector<uint8_t>& out, uint32_t offset) const;
  void pack(std::vector<uint8_t>& out) const;
  // Merges the packed entries of `data` into this record through the typed
  // setters. False, with a line naming the failing entry's offset, when an
  // entry cannot be read; the entries before it stay.
  bool unpack(const void* data, uint32_t size);
  // Reads the entry at `offset` into this record; its length, or -1.
  int64_t load_var(const uint8_t* data, uint32_t offset, uint32_t size);
  bool save_to_file(const std::string& path) const;
  // False when the file cannot be read or its record does not unpack.
  bool load_from_file(const std::string& path);

  // Indented, coloured text of the record and its nested records. A secret
  // variable (below) shows its type and name with "<hidden>" for its value.
  void dump() const;
  void print(std::ostream& out) const;
  void dump(int level, std::ostream& out) const;
  // What this record holds that `other` lacks or holds differently; marked
  // from bytes when this record is (a null record gives `other` itself).
  DynamicDataStruct diff(const DynamicDataStruct& other) const;
  // What both records hold alike; marked from bytes when either record is.
  DynamicDataStruct common(const DynamicDataStruct& other) const;

  // Names whose values no print or dump of any record shows (passwords and
  // the like end up in log files and on standard error otherwise):
  // "password" from the start, and every name marked here. Compared without
  // regard to ASCII case; numbered keys are never secret.
  static void mark_secret_name(const std::string& name);
  static bool is_secret_name(const VarKey& key);

  // The calling thread's interned copy of a variable name (names are
  // interned per thread): every key of that name set on this thread holds
  // this pointer, so the thread can know such a key by its address.
  static const char* interned_name(const char* name);

  // Deepest nesting of records that packing writes and unpacking accepts.
  static constexpr int kMaxDepth = 256;

 private:
  struct Writer;
  void pack_at_depth(Writer& out, int depth) const;
  bool unpack_at_depth(const uint8_t* data, uint32_t size, int depth);
  int64_t load_var_at_depth(const uint8_t* data, uint32_t offset, uint32_t size, int depth);

  struct Body;

  static void report(const std::string& text);
  // Makes the body private to this handle (creating one for a null handle);
  // inline in the body's header, the slow part out of line.
  void detach();
  void detach_shared();
  static void release(Body* body);
  Node* find_node(const VarKey& key) const;
  // Detaches, then finds the variable or inserts it (T_UNKNOWN); `created`
  // tells which.
  Node* find_or_insert(const VarKey& key, bool& created);
  // Detaches, then returns the variable ready to take a value of `type`, or
  // null (with the refusal printed) when it holds another type. `created`
  // tells a new variable, whose T_UNKNOWN value needs no destruction.
  Var* prepare_set(const VarKey& key, int32_t type, bool& created,
                   const char* printed_type = nullptr);
  static void refuse_type_change(const VarKey& key, int32_t current, int32_t type,
                                 const char* printed_type);
  // set_str_var with the first `length` bytes of `text` (no NUL among them).
  void set_str_bytes(const VarKey& key, const char* text, size_t length);
  // The variable for a getter, or null with the getter's message printed.
  Var* get_checked(const VarKey& key, int32_t type, const char* missing, const char* not_type,
                   int32_t also_type = -1) const;

  Body* body_ = nullptr;
};

inline bool DynamicDataStruct::VarKey::operator==(const VarKey& other) const {
  if (kind != other.kind) return false;
  if (kind == NAMED) return name == other.name || std::strcmp(name, other.name) == 0;
  return kind == NUMBERED && id == other.id;
}

std::ostream& operator<<(std::ostream& out, const DynamicDataStruct::VarKey& key);
std::ostream& operator<<(std::ostream& out, const DynamicDataStruct& record);

// One value: a type code and the value of that type.
class DynamicDataStruct::Var {
 public:
  // An owned byte block; no block when the size is 0.
  struct DataBlock {
    DataBlock() = default;
    explicit DataBlock(int32_t size);
    DataBlock(const DataBlock& other);
    DataBlock& operator=(const DataBlock& other);
    DataBlock(DataBlock&&) noexcept = default;
    DataBlock& operator=(DataBlock&&) noexcept = default;
    // Equal only when both hold a block of the same bytes: a value without
    // a block equals nothing, not even itself.
    bool operator==(const DataBlock& other) const;
    std::unique_ptr<uint8_t[]> bytes;
    int32_t size = 0;
  };

  // Alternatives in type-code order, so the index is the type code.
  using Storage =
      std::variant<int32_t, float, std::string, void*, DataBlock, std::vector<int32_t>,
                   std::vector<std::string>, std::vector<float>, DynamicDataStruct,
                   std::vector<DynamicDataStruct>, int16_t, std::vector<int16_t>, std::vector<bool>,
                   double, std::vector<double>, bool, std::vector<void*>, std::monostate>;

  Var() = default;
  Var(const Var& other) = default;
  // Copies first, then replaces, so a source inside this value stays valid.
  Var& operator=(const Var& other);
  Var(Var&&) noexcept = default;
  Var& operator=(Var&&) noexcept = default;

  int32_t type() const { return static_cast<int32_t>(value.index()); }
  // Frees what the value owns and leaves T_UNKNOWN.
  void clear() { value.emplace<T_UNKNOWN>(); }

  bool operator==(const Var& other) const;
  bool operator!=(const Var& other) const { return !(*this == other); }

  int32_t to_int() const;
  int16_t to_short_int() const;
  bool to_bool() const;
  float to_float() const;
  double to_double() const;
  void* to_pointer() const;
  // Characters of a T_STRING; empty text for other types.
  const char* c_str() const;

  // Claiming reads: a T_UNKNOWN value first becomes a zero of the type.
  int16_t as_short_int();
  int32_t as_int();
  bool as_bool();
  float as_float();
  double as_double();

  // Container views: a T_UNKNOWN value first becomes an empty container of
  // the type. Asked of another type they return a scratch empty container.
  std::string& string();
  std::vector<int16_t>& short_int_array();
  std::vector<int32_t>& int_array();
  std::vector<float>& float_array();
  std::vector<double>& double_array();
  std::vector<std::string>& string_array();
  std::vector<bool>& bool_array();
  std::vector<void*>& pointer_array();
  DynamicDataStruct& dds();
  std::vector<DynamicDataStruct>& dds_array();

  Storage value{std::in_place_index<T_UNKNOWN>};
};

// One variable of a body's table, chained within its bucket.
struct DynamicDataStruct::Node {
  // The chain link and the hash first: a lookup walking a bucket reads only
  // the head of each node until the hash matches.
  Node* next = nullptr;
  uint64_t hash = 0;
  VarKey key;
  Var value;
};

// A bucket of the table; non-empty buckets are chained for iteration.
struct DynamicDataStruct::Bucket {
  Node* first = nullptr;
  Bucket* prev = nullptr;
  Bucket* next = nullptr;
};

// Position in a record: the current node and its bucket.
class DynamicDataStruct::iterator {
 public:
  iterator() = default;
  iterator(Node* node, Bucket* bucket) : node_(node), bucket_(bucket) {}

  const VarKey& key() const;
  Var& value() const;
  Var& operator*() const { return value(); }
  Var* operator->() const { return &value(); }
  iterator& operator++();
  bool operator==(const iterator& other) const { return node_ == other.node_; }
  bool operator!=(const iterator& other) const { return node_ != other.node_; }

 private:
  Node* node_ = nullptr;
  Bucket* bucket_ = nullptr;
};
