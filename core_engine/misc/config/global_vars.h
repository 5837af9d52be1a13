#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/string_table.h"
#include "core_engine/platform/mutex.h"

class ConfigHandler;

// The process-wide registry of configuration variables: current values and
// registered defaults, change signals, fields bound to hot settings, and the
// configuration file.
//
// Threads: everything runs on the main thread except the locked operations
// (typed getters, is_var, get_var_count, get_var_type, get_var_name), which
// any thread may call. The lock is never held while signals run.
class GlobalVars {
 public:
  // Selector of the record an operation acts on.
  enum Which : int32_t { DEFAULT_VAR = 0, VAR = 1 };
  // What detect_var_type finds a text to be.
  enum TextKind : int32_t { STRING_IS_INT = 0, STRING_IS_FLOAT = 1, STRING_IS_STRING = 2 };

  // Every change signal carries the name the setter was given (may be null).
  using VariableSignal = sigc::signal<void, const char*>;

  GlobalVars();
  GlobalVars(const GlobalVars&) = delete;
  GlobalVars& operator=(const GlobalVars&) = delete;

  // Null before the first construction and after its destruction.
  static GlobalVars* get_instance();
  // Locked reads for services below the registry: false when the variable
  // is missing or has another type.
  static bool read_locked_string(const char* name, std::string& value);
  static bool read_locked_int(const char* name, int& value);
  // Grows after every change of a current value and as a registry is made
  // or destroyed: an answer read from the registry still stands while the
  // count is the one read before it was asked for.
  static uint64_t get_change_count();

  // Clears both records and registers every variable again; with
  // `set_values` the current values are set to the defaults first.
  virtual void register_vars(bool set_values);
  // Empty path: the last file used, else "game.cfg".
  virtual bool save(const std::string& path);
  virtual bool load(const std::string& path);
  // save and load without the file and without changing the file used:
  // the text save writes, and a load of a file holding `text`.
  std::string save_text();
  void load_text(std::string_view text);
  virtual ~GlobalVars();

  // Typed set: DEFAULT_VAR sets the current value (refused silently when a
  // default of another type exists); any other `which` registers the default,
  // binds `field` and records `version`.
  void set_int_var(const char* name, int value, int which = DEFAULT_VAR, int version = 0,
                   int* field = nullptr);
  void set_float_var(const char* name, float value, int which = DEFAULT_VAR, int version = 0,
                     float* field = nullptr);
  void set_str_var(const char* name, const char* value, int which = DEFAULT_VAR, int version = 0,
                   std::string* field = nullptr);

  // Current values of the other record types; no defaults.
  void set_pointer_var(const char* name, void* value);
  void set_data_var(const char* name, const void* source, int32_t size);
  void set_int_array_var(const char* name, const std::vector<int32_t>* value = nullptr);
  void set_string_array_var(const char* name, const std::vector<std::string>* value = nullptr);
  void set_float_array_var(const char* name, const std::vector<float>* value = nullptr);
  void set_dynamic_data_struct_var(const char* name, const DynamicDataStruct* value = nullptr);
  void set_dynamic_data_struct_array_var(const char* name,
                                         const std::vector<DynamicDataStruct>* value = nullptr);

  // Locked reads; missing or mistyped variables give the record's neutral
  // result and its diagnostic.
  int get_int_var(const char* name, int which = DEFAULT_VAR);
  bool get_bool_var(const char* name, int which = DEFAULT_VAR);
  float get_float_var(const char* name, int which = DEFAULT_VAR);
  std::string get_str_var(const char* name, int which = DEFAULT_VAR);
  void* get_pointer_var(const char* name);
  // The stored block itself; it lives until the variable changes.
  void* get_data_var(const char* name);
  int get_data_var_size(const char* name);
  void write_data_var(const char* name, void* destination);
  std::vector<int32_t> get_int_array_var(const char* name);
  std::vector<float> get_float_array_var(const char* name);
  std::vector<std::string> get_string_array_var(const char* name);
  // On the main thread a handle sharing the stored body; on other threads a
  // deep copy that shares nothing with the registry (record counts are plain).
  DynamicDataStruct get_dynamic_data_struct_var(const char* name);
  std::vector<DynamicDataStruct> get_dynamic_data_struct_array_var(const char* name);
  bool is_var(const char* name, int which = DEFAULT_VAR);
  int get_var_count(int which = DEFAULT_VAR);
  int32_t get_var_type(const char* name);
  std::string get_var_name(int index);
  // Removes the current value only; the default stays.
  bool delete_var(const char* name);

  // "%i" for integers, "%f" for floats, strings as they are; empty for
  // anything else.
  std::string get_var_as_str(const char* name, int which = DEFAULT_VAR);
  // Appends the names to save to `out` and sorts it, "config_version" first.
  void get_list(std::vector<std::string>& out);
  // Sets a variable from text: the registered type decides, else the text's.
  // Integers read as atoi does, but text out of int's range, numbers that
  // are not finite as floats and texts longer than kMaxTextValueLength keep
  // the variable as it was, with a warning naming it.
  void set_var(const char* name, const std::string& text);
  // The configuration file has no use for longer values.
  static constexpr size_t kMaxTextValueLength = 65536;
  static int detect_var_type(const char* text);
  void reset_var(const char* name);
  void clear();
  void dump();

  VariableSignal& get_variable_signal(const char* name);
  void emit_variable_changed(const char* name);
  void block_signals() { signals_blocked = true; }
  void unblock_signals() { signals_blocked = false; }
  bool are_signals_blocked() const { return signals_blocked; }

  void file_hide_var(const char* name);
  bool is_file_hidden_var(const char* name) const;
  void set_invert_file_vars_hidden_active(bool active) { invert_file_vars_hidden = active; }
  bool is_invert_file_vars_hidden_active() const { return invert_file_vars_hidden; }

  // The file section a variable is saved under.
  static const char* get_section_name(const char* name);

 protected:
  std::string file_name;
  Mutex mutex{nullptr, true};
  DynamicDataStruct values;
  DynamicDataStruct defaults;
  // Names by the version that changed their default; transparent, so a
  // name registered again is found without a copy.
  std::map<int, std::set<std::string, std::less<>>> version_vars;
  std::vector<std::string> file_hidden_vars;
  bool invert_file_vars_hidden = false;
  bool signals_blocked = false;
  StringTable signal_names;

 private:
  struct NameHash {
    size_t operator()(const char* name) const;
  };
  struct NameEqual {
    bool operator()(const char* a, const char* b) const;
  };
  std::unordered_map<const char*, std::unique_ptr<VariableSignal>, NameHash, NameEqual>
      variable_signals;
  // (name, field) pairs that already have an update slot: registering again
  // would only add a slot writing the same value.
  // Names interned in signal_names, so equal names are equal pointers.
  std::set<std::pair<const char*, const void*>> bound_fields;

 public:
  VariableSignal variable_changed;

  // Bound fields of the core; written by the registry only.
  std::string log_path;
  int log_append = 0;
  int cl_msg_size_limit = 0;
  int config_version = 0;

 private:
  void notify(const char* name);
  template <typename T, typename Store>
  void set_typed(const char* name, const T& value, int which, int version, T* field, int32_t type,
                 Store store);
  template <typename T>
  void bind_field(const char* name, T* field);
  template <typename Store>
  void set_current(const char* name, Store store);
  const DynamicDataStruct& record(int which) const {
    return which == DEFAULT_VAR ? values : defaults;
  }
  // The names the file keeps, config_version first and the rest in byte
  // order; interned, so they outlive the lock.
  std::vector<const char*> file_names() const;
  void list_names(std::vector<std::string>& out) const;
  static std::string var_as_str(const DynamicDataStruct& record, const char* name);
  void register_body(int which);
  // Copies the default of `name` over its current value; false without one.
  bool copy_default(const char* name);
  // What save writes, and what load does with what it read.
  void fill_config(ConfigHandler& handler);
  void apply_config(ConfigHandler& handler);
  // What the logger reads for its folder and truncation choice.
  static bool logger_log_path(std::string& value);
  static bool logger_log_append(int& value);
};
