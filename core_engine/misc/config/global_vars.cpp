/*
 * Keeps named, typed variables in two records, the current values and the defaults, and mirrors
 * some of them into plain fields. A setter changes a record under the mutex, lets go of it and
 * then emits signals, whose handlers copy the new value into bound fields and tell listeners. Text
 * from a configuration file goes through set_var, which uses the default's type to choose the
 * setter. Loading therefore has to register first, then apply the file, then reset variables whose
 * default is newer than the file. A counter records changes to the current values, so that a
 * reader can notice them without the lock.
 */
#include "core_engine/misc/config/global_vars.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/misc/filereaders/config_handler.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/timer_settings.h"
#include "core_engine/platform/thread_number.h"

using Var = DynamicDataStruct::Var;

namespace {
const char* const kSource = "core_engine/misc/global_vars";
const char* const kModule = "Global Vars";
// The record stores a null name under this text; signals are looked up alike.
const char* const kNullName = "<NULL>";

// Set by the first registry built and cleared by its destructor; the static readers go through it
// and report failure while it is null.
std::atomic<GlobalVars*> the_instance{nullptr};
// See get_change_count; bumped after the change it stands for.
std::atomic<uint64_t> change_count{0};

// The release here pairs with the acquire in get_change_count: a thread that sees the new number
// also sees what was written before it.
void count_change() {
  change_count.fetch_add(1, std::memory_order_release);
}

const char* key_text(const char* name) {
  return name ? name : kNullName;
}

// Values read as floats follow the configuration file's rule.
float text_to_float(const char* text) {
  return ConfigHandler::text_to_float(text);
}

// A value read from text that the variable cannot take: it keeps its own.
void refuse_text(const char* name, const char* why) {
  log_message(std::string("GlobalVars: Value of ") + key_text(name) + " " + why +
                  ": the variable keeps its value\n",
              kModule, Logger::WARNING, kSource, __LINE__);
}

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  // Numbers fit the buffer (a float's %f is at most 47 characters): one
  // formatting pass instead of a measuring one and a writing one.
  char small[64];
  const int size = std::snprintf(small, sizeof small, pattern, args...);
  if (size <= 0) return std::string();
  if (static_cast<size_t>(size) < sizeof small)
    return std::string(small, static_cast<size_t>(size));
  // snprintf reports the length without the terminating NUL, so the second pass needs one byte
  // more, and the resize drops it again.
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern, args...);
  text.resize(static_cast<size_t>(size));
  return text;
}

// A copy that shares no body with the source: other threads may not touch
// the source's plain reference counts.
DynamicDataStruct deep_copy(const DynamicDataStruct& source);

// Nested records and arrays of records are rebuilt element by element through deep_copy, which
// calls back here for their members; other kinds are copied by plain assignment.
Var deep_copy_var(const Var& value) {
  Var out;
  if (const auto* record = std::get_if<DynamicDataStruct::T_DDS>(&value.value)) {
    out.value.emplace<DynamicDataStruct::T_DDS>(deep_copy(*record));
  } else if (const auto* array = std::get_if<DynamicDataStruct::T_DDS_ARRAY>(&value.value)) {
    std::vector<DynamicDataStruct> copies;
    copies.reserve(array->size());
    for (const DynamicDataStruct& element : *array) copies.push_back(deep_copy(element));
    out.value.emplace<DynamicDataStruct::T_DDS_ARRAY>(std::move(copies));
  } else {
    out = value;
  }
  return out;
}

DynamicDataStruct deep_copy(const DynamicDataStruct& source) {
  DynamicDataStruct out;
  for (const DynamicDataStruct::VarKey& key : source.get_var_list()) {
    if (const Var* value = source.lookup(key)) out.get_or_create_var(key) = deep_copy_var(*value);
  }
  return out;
}

// The file keeps one value per line and trims spaces; a backslash, a line
// feed and a carriage return are escaped so that load gives back the value.
std::string escape_value(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The backslash has to be escaped as well: otherwise a value holding a backslash followed by n
    // would come back as a line feed.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Other backslash sequences stay as they are, so hand-written paths keep
// their backslashes.
std::string unescape_value(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has no partner and is kept. Skipping the second character
    // matters: for two backslashes and an n, the pair becomes one backslash and the n stays a
    // letter.
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '\\' || next == 'n' || next == 'r') {
        out.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : '\\');
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// A name that the file would read back as another name, or as other lines:
// it would lose the value or smuggle an assignment into the file.
bool name_survives_file(std::string_view name) {
  for (const char c : name) {
    if (c == '=' || c == '\r' || c == '\n') return false;
  }
  // Returning here also keeps name[0] and back() below from touching an empty view.
  if (name.empty()) return true;
  if (name[0] == '[' || std::isspace(static_cast<unsigned char>(name[0]))) return false;
  return name.back() != ' ';
}

constexpr const char* kVersionName = "config_version";

// Sorts config_version before everything else and the rest by bytes. Two equal names,
// config_version included, give false, as std::sort requires.
bool comes_before(const std::string& a, const std::string& b) {
  static const std::string first = kVersionName;
  if (a == first) return b != first;
  if (b == first) return false;
  return a < b;
}
}  // namespace

// Hashes the characters and not the pointer, to agree with NameEqual: equal text at two addresses
// has to find the same entry.
size_t GlobalVars::NameHash::operator()(const char* name) const {
  return hash_string(name, std::strlen(name));
}

bool GlobalVars::NameEqual::operator()(const char* a, const char* b) const {
  return std::strcmp(a, b) == 0;
}

// ---- instance ----

namespace {
// Zero also stands for no registry, an unknown name and a value that is not an integer.
int read_int_or_zero(const char* name) {
  int v = 0;
  return GlobalVars::read_locked_int(name, v) ? v : 0;
}

// The services below the registry read their settings through these.
void install_setting_readers(bool on) {
  set_dbg_central_timer_reader(on ? [] { return read_int_or_zero("dbg_central_timer"); }
                                  : TimerSettingReader{});
  set_dbg_enable_cycle_debuggers_reader(
      on ? [] { return read_int_or_zero("dbg_enable_cycle_debuggers"); } : TimerSettingReader{});
}
}  // namespace

GlobalVars::GlobalVars() {
  GlobalVars* expected = nullptr;
  // Just one object can claim the slot. A second one logs and stops here, with no hooks installed
  // and no variables registered, and its destructor leaves the first one's hooks alone.
  if (!the_instance.compare_exchange_strong(expected, this)) {
    log_message("Multiple instances of GlobalVars\n", kModule, Logger::ERROR_MINOR, kSource, 607);
    return;
  }
  invert_file_vars_hidden = false;
  signals_blocked = false;
  config_version = 0;
  LoggerConfigHooks hooks;
  hooks.get_log_path = &GlobalVars::logger_log_path;
  hooks.get_log_append = &GlobalVars::logger_log_append;
  set_logger_config_hooks(hooks);
  install_setting_readers(true);
  // During construction this runs GlobalVars's own version, so variables of derived levels appear
  // when register_vars is called again on the finished object, as load does.
  register_vars(true);
  count_change();
}

GlobalVars::~GlobalVars() {
  // Other threads find the registry gone before any of it is taken apart.
  if (the_instance.load() == this) {
    set_logger_config_hooks(LoggerConfigHooks{});
    install_setting_readers(false);
    the_instance.store(nullptr);
  }
  variable_signals.clear();
  MutexLock hold(mutex);
  values.clear();
  defaults.clear();
  count_change();
}

uint64_t GlobalVars::get_change_count() {
  return change_count.load(std::memory_order_acquire);
}

GlobalVars* GlobalVars::get_instance() {
  return the_instance.load();
}

// On failure value is left untouched, so a caller can preset a fallback. The logger comes in
// through this function and takes the mutex here, which is why code in this registry logs after
// releasing it.
bool GlobalVars::read_locked_string(const char* name, std::string& value) {
  GlobalVars* vars = get_instance();
  if (!vars) return false;
  MutexLock hold(vars->mutex);
  const Var* v = vars->values.lookup(name);
  if (!v || v->type() != DynamicDataStruct::T_STRING) return false;
  value = v->c_str();
  return true;
}

bool GlobalVars::read_locked_int(const char* name, int& value) {
  GlobalVars* vars = get_instance();
  if (!vars) return false;
  MutexLock hold(vars->mutex);
  const Var* v = vars->values.lookup(name);
  if (!v || v->type() != DynamicDataStruct::T_INT) return false;
  value = v->to_int();
  return true;
}

bool GlobalVars::logger_log_path(std::string& value) {
  return read_locked_string("log_path", value);
}

bool GlobalVars::logger_log_append(int& value) {
  return read_locked_int("log_append", value);
}

// ---- registration ----

void GlobalVars::register_vars(bool set_values) {
  // Both records are emptied, but signals, field bindings and version_vars stay, so listeners
  // connected earlier survive a load.
  clear();
  if (set_values) register_body(DEFAULT_VAR);
  register_body(VAR);
  // The VAR pass has just put the program's version, 1, into the field. Back at 0, a file that
  // names no version counts as older than any versioned default.
  config_version = 0;
}

void GlobalVars::register_body(int which) {
  // The current value starts at 0 and the default is 1; apply_config copies the default over once
  // the file has been compared.
  set_int_var("config_version", which == DEFAULT_VAR ? 0 : 1, which, 0, &config_version);
  set_str_var("log_path", ".", which, 0, &log_path);
  set_int_var("log_append", 0, which, 0, &log_append);
  set_int_var("cl_msg_size_limit", 2097152, which, 0, &cl_msg_size_limit);
}

template <typename T>
void GlobalVars::bind_field(const char* name, T* field) {
  // The handler below outlives this call, so it captures the interned name and not the caller's
  // pointer.
  const char* key = signal_names.intern(key_text(name));
  // Registration runs again on each load; a binding that is already there gets no second handler.
  if (!bound_fields.emplace(key, field).second) return;
  // Copies under the mutex and writes the field after letting go. It takes the mutex itself, so a
  // setter must have released it before emitting. A deleted variable, or one of another type,
  // leaves the field with its last value.
  get_variable_signal(key).connect([this, key, field](const char*) {
    T copy{};
    bool found = false;
    {
      MutexLock hold(mutex);
      const Var* v = values.lookup(key);
      // A field follows only values of its own type.
      if (v && std::holds_alternative<T>(v->value)) {
        copy = std::get<T>(v->value);
        found = true;
      }
    }
    if (found) *field = std::move(copy);
  });
}

template <typename T, typename Store>
void GlobalVars::set_typed(const char* name, const T& value, int which, int version, T* field,
                           int32_t type, Store store) {
  // Despite its name, DEFAULT_VAR selects the current values here; any other which selects the
  // defaults.
  if (which == DEFAULT_VAR) {
    {
      MutexLock hold(mutex);
      if (name) {
        // A default fixes the type of its variable: setting a float on one registered as an
        // integer is dropped without a change count or a signal. A name with no default takes any
        // type.
        const Var* d = defaults.lookup(name);
        if (d && d->type() != type) return;
      }
      store(values);
      count_change();
    }
    // Outside the inner block, so the mutex is free when handlers read the new value.
    notify(name);
    return;
  }
  MutexLock hold(mutex);
  // This branch emits no signal and leaves the change count alone, so the field is written
  // directly once it has been bound.
  store(defaults);
  if (field) {
    bind_field(name, field);
    *field = value;
  }
  if (version != 0) {
    // Files the name under the version in which its default changed, for apply_config to compare.
    // The lookup by string_view avoids building a string on the repeated registrations.
    auto& names = version_vars[version];
    const std::string_view key = key_text(name);
    if (names.find(key) == names.end()) names.emplace(key);
  }
}

void GlobalVars::set_int_var(const char* name, int value, int which, int version, int* field) {
  set_typed<int>(name, value, which, version, field, DynamicDataStruct::T_INT,
                 [&](DynamicDataStruct& r) { r.set_int_var(name, value); });
}

void GlobalVars::set_float_var(const char* name, float value, int which, int version,
                               float* field) {
  set_typed<float>(name, value, which, version, field, DynamicDataStruct::T_FLOAT,
                   [&](DynamicDataStruct& r) { r.set_float_var(name, value); });
}

void GlobalVars::set_str_var(const char* name, const char* value, int which, int version,
                             std::string* field) {
  // The field needs a real string, so null becomes empty for it, while the record's setter is
  // given the original pointer.
  set_typed<std::string>(name, std::string(value ? value : ""), which, version, field,
                         DynamicDataStruct::T_STRING,
                         [&](DynamicDataStruct& r) { r.set_str_var(name, value); });
}

// ---- other current values ----

template <typename Store>
void GlobalVars::set_current(const char* name, Store store) {
  {
    // Unlike set_typed, this path does not compare the type with the default's.
    MutexLock hold(mutex);
    store(values);
    count_change();
  }
  notify(name);
}

void GlobalVars::set_pointer_var(const char* name, void* value) {
  set_current(name, [&](DynamicDataStruct& r) { r.set_pointer_var(name, value); });
}

void GlobalVars::set_data_var(const char* name, const void* source, int32_t size) {
  set_current(name, [&](DynamicDataStruct& r) { r.set_data_var(name, source, size); });
}

void GlobalVars::set_int_array_var(const char* name, const std::vector<int32_t>* value) {
  set_current(name, [&](DynamicDataStruct& r) { r.set_int_array_var(name, value); });
}

void GlobalVars::set_string_array_var(const char* name, const std::vector<std::string>* value) {
  set_current(name, [&](DynamicDataStruct& r) { r.set_string_array_var(name, value); });
}

void GlobalVars::set_float_array_var(const char* name, const std::vector<float>* value) {
  set_current(name, [&](DynamicDataStruct& r) { r.set_float_array_var(name, value); });
}

void GlobalVars::set_dynamic_data_struct_var(const char* name, const DynamicDataStruct* value) {
  set_current(name, [&](DynamicDataStruct& r) { r.set_dynamic_data_struct_var(name, value); });
}

void GlobalVars::set_dynamic_data_struct_array_var(const char* name,
                                                   const std::vector<DynamicDataStruct>* value) {
  set_current(name,
              [&](DynamicDataStruct& r) { r.set_dynamic_data_struct_array_var(name, value); });
}

// ---- locked reads ----

int GlobalVars::get_int_var(const char* name, int which) {
  MutexLock hold(mutex);
  return record(which).get_int_var(name);
}

bool GlobalVars::get_bool_var(const char* name, int which) {
  // No lock here, as get_int_var takes it.
  return get_int_var(name, which) != 0;
}

float GlobalVars::get_float_var(const char* name, int which) {
  MutexLock hold(mutex);
  return record(which).get_float_var(name);
}

std::string GlobalVars::get_str_var(const char* name, int which) {
  MutexLock hold(mutex);
  // The returned string is built before the lock ends, so the caller owns a text that later
  // changes do not reach.
  return record(which).get_str_var(name);
}

void* GlobalVars::get_pointer_var(const char* name) {
  MutexLock hold(mutex);
  return values.get_pointer_var(name);
}

void* GlobalVars::get_data_var(const char* name) {
  // The lock ends with this call, before the caller uses the pointer; write_data_var copies the
  // bytes while still holding it.
  MutexLock hold(mutex);
  return values.get_data_var(name);
}

int GlobalVars::get_data_var_size(const char* name) {
  MutexLock hold(mutex);
  return values.get_data_var_size(name);
}

void GlobalVars::write_data_var(const char* name, void* destination) {
  MutexLock hold(mutex);
  // Read without the record's own writer, which may detach the body.
  int32_t size = 0;
  const void* bytes = values.get_data_var(name, size);
  // destination must have room for the stored size, which get_data_var_size reports. A missing
  // variable, an empty one or a null destination writes nothing.
  if (bytes && destination && size > 0) std::memcpy(destination, bytes, static_cast<size_t>(size));
}

std::vector<int32_t> GlobalVars::get_int_array_var(const char* name) {
  MutexLock hold(mutex);
  return values.get_int_array_var(name);
}

std::vector<float> GlobalVars::get_float_array_var(const char* name) {
  MutexLock hold(mutex);
  return values.get_float_array_var(name);
}

std::vector<std::string> GlobalVars::get_string_array_var(const char* name) {
  MutexLock hold(mutex);
  return values.get_string_array_var(name);
}

DynamicDataStruct GlobalVars::get_dynamic_data_struct_var(const char* name) {
  const bool main_thread = is_main_thread();
  MutexLock hold(mutex);
  const DynamicDataStruct& stored = values.get_dynamic_data_struct_var(name);
  // The main thread gets an ordinary copy, which may share its body with the stored record;
  // another thread gets one rebuilt from scratch. Either is made before the lock is released, as
  // stored refers into the record.
  return main_thread ? stored : deep_copy(stored);
}

std::vector<DynamicDataStruct> GlobalVars::get_dynamic_data_struct_array_var(const char* name) {
  const bool main_thread = is_main_thread();
  MutexLock hold(mutex);
  const std::vector<DynamicDataStruct>& stored = values.get_dynamic_data_struct_array_var(name);
  if (main_thread) return stored;
  std::vector<DynamicDataStruct> copies;
  copies.reserve(stored.size());
  for (const DynamicDataStruct& element : stored) copies.push_back(deep_copy(element));
  return copies;
}

bool GlobalVars::is_var(const char* name, int which) {
  if (!name) return false;
  MutexLock hold(mutex);
  return record(which).is_var(name);
}

int GlobalVars::get_var_count(int which) {
  MutexLock hold(mutex);
  return static_cast<int>(record(which).get_var_count());
}

int32_t GlobalVars::get_var_type(const char* name) {
  MutexLock hold(mutex);
  return values.get_var_type(name);
}

std::string GlobalVars::get_var_name(int index) {
  MutexLock hold(mutex);
  // Each call locks separately, so an index taken from an earlier get_var_count can be out of date
  // once another thread has changed the record.
  return values.get_var_name(index);
}

bool GlobalVars::delete_var(const char* name) {
  if (!name) return false;
  MutexLock hold(mutex);
  // No signal is emitted, so a bound field keeps the last value. The default is untouched, and
  // reset_var can bring the variable back from it.
  const bool deleted = values.delete_var(name);
  count_change();
  return deleted;
}

// ---- text, listing, resetting ----

std::string GlobalVars::var_as_str(const DynamicDataStruct& record, const char* name) {
  if (!name) return std::string();
  const Var* v = record.lookup(name);
  if (!v) return std::string();
  switch (v->type()) {
    case DynamicDataStruct::T_STRING:
      return std::get<DynamicDataStruct::T_STRING>(v->value);
    case DynamicDataStruct::T_FLOAT:
      // %f writes six decimals, so 0.5 becomes "0.500000".
      return format("%f", static_cast<double>(std::get<DynamicDataStruct::T_FLOAT>(v->value)));
    case DynamicDataStruct::T_INT:
      return format("%i", std::get<DynamicDataStruct::T_INT>(v->value));
    default:
      // Pointers, data, arrays and records have no text form and give the same empty text as a
      // missing variable.
      return std::string();
  }
}

std::string GlobalVars::get_var_as_str(const char* name, int which) {
  return var_as_str(record(which), name);
}

std::vector<const char*> GlobalVars::file_names() const {
  const std::vector<DynamicDataStruct::VarKey> keys = values.get_var_list();
  std::vector<const char*> out;
  out.reserve(keys.size());
  for (const DynamicDataStruct::VarKey& key : keys) {
    if (key.kind != DynamicDataStruct::VarKey::NAMED) continue;
    const bool hidden = std::find(file_hidden_vars.begin(), file_hidden_vars.end(), key.name) !=
                        file_hidden_vars.end();
    // With the flag false this keeps the names that are not hidden; with it true, exactly the
    // hidden ones.
    if (hidden == invert_file_vars_hidden) out.push_back(key.name);
  }
  // The key list comes in strcmp order, which is std::string's for names
  // (they hold no zero byte): only the version has to move to the front.
  const auto version = std::find_if(out.begin(), out.end(), [](const char* name) {
    return std::strcmp(name, kVersionName) == 0;
  });
  // Moves the version to the front and shifts the names before it by one, so a, config_version, z
  // becomes config_version, a, z without a new sort.
  if (version != out.end()) std::rotate(out.begin(), version, version + 1);
  return out;
}

void GlobalVars::list_names(std::vector<std::string>& out) const {
  const bool had_names = !out.empty();
  const std::vector<const char*> names = file_names();
  out.reserve(out.size() + names.size());
  for (const char* name : names) out.emplace_back(name);
  // Names from file_names are already in order, so sorting is needed only when they join names the
  // caller passed in. Duplicates between the two stay.
  if (had_names) std::sort(out.begin(), out.end(), comes_before);
}

void GlobalVars::get_list(std::vector<std::string>& out) {
  list_names(out);
}

int GlobalVars::detect_var_type(const char* text) {
  if (!text) text = "";
  // A number out of int's range is no integer: it is read on as a float.
  int n = 0;
  // Only the exact text that the number prints as counts: "42" is an integer, "042" is not. Zero
  // is compared with "0" directly, since unreadable text may also give 0.
  if (ConfigHandler::text_to_int(text, n) &&
      (n == 0 ? std::strcmp(text, "0") == 0 : format("%i", n) == text)) {
    return STRING_IS_INT;
  }
  const float f = text_to_float(text);
  // A float needs exactly one dot: "1.5" is one, while "1.2.3" and "1e5" are strings. A whole
  // number too large for int has no dot either and ends as a string.
  if (f != 0.0f || std::isnan(f)) {
    const char* dot = std::strchr(text, '.');
    if (!dot) return STRING_IS_STRING;
    return std::strchr(dot + 1, '.') ? STRING_IS_STRING : STRING_IS_FLOAT;
  }
  // Zero is ambiguous, as text that is no number also reads as 0; just the spelling "0.0" is
  // accepted.
  return std::strcmp(text, "0.0") == 0 ? STRING_IS_FLOAT : STRING_IS_STRING;
}

void GlobalVars::set_var(const char* name, const std::string& text) {
  if (text.size() > kMaxTextValueLength) {
    refuse_text(name, ("is longer than " + std::to_string(kMaxTextValueLength) + " bytes").c_str());
    return;
  }
  const char* value = text.c_str();
  int32_t registered_type = -1;
  if (name) {
    MutexLock hold(mutex);
    // Only the type leaves the lock, because the typed setters called below take the mutex
    // themselves.
    if (const Var* d = defaults.lookup(name)) registered_type = d->type();
  }
  const auto set_int_text = [&] {
    int n = 0;
    if (!ConfigHandler::text_to_int(value, n))
      return refuse_text(name, "is out of range for an integer");
    set_int_var(name, n);
  };
  const auto set_float_text = [&] {
    const float f = text_to_float(value);
    if (!std::isfinite(f)) return refuse_text(name, "is not a finite number");
    set_float_var(name, f);
  };
  // With no default to go by, the text's own form decides. With one, the default's type does, so a
  // string variable given "42" stays a string.
  if (registered_type < 0) {
    switch (detect_var_type(value)) {
      case STRING_IS_FLOAT:
        set_float_text();
        break;
      case STRING_IS_INT:
        set_int_text();
        break;
      default:
        set_str_var(name, value);
        break;
    }
    return;
  }
  switch (registered_type) {
    case DynamicDataStruct::T_INT:
      set_int_text();
      break;
    case DynamicDataStruct::T_FLOAT:
      set_float_text();
      break;
    case DynamicDataStruct::T_STRING:
      set_str_var(name, value);
      break;
    default:
      log_message("GlobalVars: Types mismatch\n", kModule, Logger::WARNING, kSource, 468);
      break;
  }
}

// The caller holds the mutex and notifies after releasing it. Without a default the current value
// stays as it is and false is returned.
bool GlobalVars::copy_default(const char* name) {
  const Var* d = defaults.lookup(name);
  if (!d) return false;
  Var copy = *d;
  values.get_or_create_var(name) = std::move(copy);
  count_change();
  return true;
}

void GlobalVars::reset_var(const char* name) {
  {
    MutexLock hold(mutex);
    copy_default(name);
  }
  // Sent even when there was no default to copy.
  notify(name);
}

void GlobalVars::clear() {
  // Locked although only the main thread clears: other threads may be
  // reading through the locked getters.
  // The records keep their node storage: every load empties and fills
  // them again.
  MutexLock hold(mutex);
  // No signal goes out for the removed variables, so bound fields keep their values until
  // registration writes them again.
  values.erase_all();
  defaults.erase_all();
  count_change();
}

void GlobalVars::dump() {
  values.dump();
}

// ---- signals ----

GlobalVars::VariableSignal& GlobalVars::get_variable_signal(const char* name) {
  const char* key = key_text(name);
  auto found = variable_signals.find(key);
  if (found != variable_signals.end()) return *found->second;
  // The map stores the pointer as its key, so it needs the interned copy. The signal itself sits
  // behind a unique_ptr, which keeps the returned reference valid when the map grows.
  const char* interned = signal_names.intern(key);
  auto& entry = variable_signals[interned];
  entry = std::make_unique<VariableSignal>();
  return *entry;
}

void GlobalVars::emit_variable_changed(const char* name) {
  notify(name);
}

void GlobalVars::notify(const char* name) {
  // A change made by a handler is stored but not announced: if a listener for one variable sets
  // another, the second one's listeners and bound field are not told.
  if (signals_blocked) return;
  signals_blocked = true;
  // Cleared however the handlers leave, as the handlers themselves may not
  // keep the registry quiet past this notification.
  struct Unblock {
    bool& flag;
    ~Unblock() { flag = false; }
  } unblock{signals_blocked};
  // General listeners run before the variable's own signal, which is the one that updates bound
  // fields: here they find the new value through the getters, but the field may still hold the old
  // one.
  variable_changed.emit(name);
  auto found = variable_signals.find(key_text(name));
  if (found != variable_signals.end()) found->second->emit(name);
}

// ---- file filter ----

void GlobalVars::file_hide_var(const char* name) {
  if (name) file_hidden_vars.emplace_back(name);
}

bool GlobalVars::is_file_hidden_var(const char* name) const {
  return name && std::find(file_hidden_vars.begin(), file_hidden_vars.end(), name) !=
                     file_hidden_vars.end();
}

// ---- configuration file ----

const char* GlobalVars::get_section_name(const char* name) {
  static const std::pair<const char*, const char*> rules[] = {{"cl_", "client"},
                                                              {"sv_", "server"},
                                                              {"vg_gl", "video_graphics_gl"},
                                                              {"vg_d3d", "video_graphics_d3d"},
                                                              {"vg_", "video_graphics"},
                                                              {"pl_", "player"},
                                                              {"dbg_", "debug"},
                                                              {"snd_", "sound"},
                                                              {"ui_", "ui"},
                                                              {"res_", "resources"},
                                                              {"net_", "network"},
                                                              {"log_", "logger"},
                                                              {"controls_", "controls"}};
  if (!name) return "general";
  // The first match wins, so the two longer vg_ prefixes have to stand before "vg_". vg_gui_scale
  // matches neither of them and lands in "video_graphics"; config_version matches nothing and goes
  // to "general".
  for (const auto& [prefix, section] : rules) {
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return section;
  }
  return "general";
}

bool GlobalVars::save(const std::string& path) {
  const std::string used = !path.empty() ? path : !file_name.empty() ? file_name : "game.cfg";
  ConfigHandler handler;
  fill_config(handler);
  const bool written = handler.write(used);
  // Kept even when the write failed, whereas load remembers a path after a successful read only.
  file_name = used;
  return written;
}

std::string GlobalVars::save_text() {
  ConfigHandler handler;
  fill_config(handler);
  return handler.write_text();
}

void GlobalVars::fill_config(ConfigHandler& handler) {
  handler.set_title("Orvane Config File");
  for (const char* section : {"client", "server", "video_graphics", "sound", "ui", "player", "keys",
                              "debug", "general", "resources", "network", "logger"}) {
    handler.add_section(section);
  }

  // Names stay valid unlocked: the record's names are interned for good.
  std::vector<std::pair<const char*, std::string>> entries;
  {
    MutexLock hold(mutex);
    const std::vector<const char*> names = file_names();
    entries.reserve(names.size());
    // Texts are copied under the lock, and the rest works on the copies: the warning below may
    // lead the logger to read its settings through the same mutex.
    for (const char* name : names) entries.emplace_back(name, var_as_str(values, name));
  }
  for (const auto& [name, text] : entries) {
    if (!name_survives_file(name)) {
      // Escaping the name keeps a line break in it from splitting the log message.
      log_message("GlobalVars: Variable name cannot be saved: \"" + escape_value(name) + "\"\n",
                  kModule, Logger::WARNING, kSource, __LINE__);
      continue;
    }
    handler.set_value(get_section_name(name), name, escape_value(text));
  }
}

bool GlobalVars::load(const std::string& path) {
  const std::string used = !path.empty() ? path : !file_name.empty() ? file_name : "game.cfg";
  // Runs before the file is opened, so a failed read still leaves the variables at their
  // registered values and not at those from before the call.
  register_vars(true);

  ConfigHandler handler;
  if (!handler.read(used)) {
    log_message("Configuration file not found.\n", kModule, Logger::ERROR_SEVERE, kSource, 522);
    return false;
  }
  apply_config(handler);
  file_name = used;
  return true;
}

void GlobalVars::load_text(std::string_view text) {
  register_vars(true);
  ConfigHandler handler;
  handler.read_text(text);
  apply_config(handler);
}

void GlobalVars::apply_config(ConfigHandler& handler) {
  handler.for_each_value(
      [this](const std::string&, const std::string& key, const std::string& value) {
        // The section is ignored: a variable is found by its name wherever the file puts it.
        set_var(key.c_str(), unescape_value(value));
      });

  // Variables whose default changed since the file's version start again
  // from the new default; fields and listeners are told. config_version keeps
  // the file's version in its field, while the next save writes the
  // program's.
  std::vector<std::string> reset;
  {
    MutexLock hold(mutex);
    for (const auto& [version, names] : version_vars) {
      // A file that says version 2 keeps its values for names filed under 1 and 2 and loses those
      // filed under 3. This has to follow the loop above, which sets config_version from the file
      // and would otherwise overwrite the new defaults.
      if (version <= config_version) continue;
      for (const std::string& name : names) {
        if (name != "config_version" && copy_default(name.c_str())) reset.push_back(name);
      }
    }
    // Copied without a signal on purpose: the record now holds the program's version for saving,
    // while the field goes on showing the file's.
    copy_default("config_version");
  }
  // Sent once the mutex is free, since the handlers of bound fields lock it to fetch the new
  // value.
  for (const std::string& name : reset) notify(name.c_str());
}
