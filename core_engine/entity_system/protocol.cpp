// The protocol dictionary: registry, tables, protocol data and cache file.
#include "core_engine/entity_system/protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/file_system.h"
#include "core_engine/platform/mutex.h"

namespace {

const char* const kModule = "Protocol";
const char* const kSource = "core_engine/entity_system/protocol";

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// The mutex covers only the map. The map is the sole owner, so pointers given out by create and
// get stay valid only until destroy or destroy_all.
struct Registry {
  Mutex mutex{"protocol_registry_mutex"};
  std::map<std::string, std::unique_ptr<Protocol>> protocols;
};

Registry& registry() {
  static Registry the_registry;
  return the_registry;
}

// With a null field the section starts empty; otherwise reset adds that field as T_DATA, and being
// the first it gets code 1.
struct BuiltInSection {
  const char* name;
  uint32_t code;
  const char* field;
};

// The dictionary every protocol holds until the server sends its own.
const BuiltInSection kBuiltIn[] = {
    {"ping", 1, nullptr},
    {"ping_metadata", 2, nullptr},
    {"pong", 3, nullptr},
    {"pong_metadata", 4, nullptr},
    {"protocol_data", 5, "protocol_data"},
    {"protocol_data_metadata", 6, nullptr},
    {"packed_message", 7, "packed_message"},
    {"packed_message_metadata", 8, nullptr},
};

// Strict reads of the protocol data: the end itself is a failure.
bool read_uint_at(const uint8_t*& cursor, const uint8_t* end, uint32_t& out) {
  // At the end read_uint answers 0 and leaves the cursor in place, which would pass for a real
  // zero, so that case is caught here first.
  if (!cursor || cursor >= end) return false;
  out = Protocol::read_uint(cursor, end);
  return cursor != nullptr;
}

bool read_name_at(const uint8_t*& cursor, const uint8_t* end, std::string& out) {
  uint32_t length = 0;
  if (!read_uint_at(cursor, end, length)) return false;
  // Only the low 16 bits count: a stored length of 65541 is read as 5.
  length &= 0xFFFF;
  if (length > static_cast<size_t>(end - cursor)) return false;
  out.assign(reinterpret_cast<const char*>(cursor), length);
  cursor += length;
  // Names are interned as texts: an inner NUL would merge different names.
  return out.find('\0') == std::string::npos;
}

}  // namespace

// ---- registry ----

Protocol* Protocol::create(const std::string& name, bool use_file) {
  Registry& r = registry();
  // Built before the lock is taken. If the name is already registered, made still owns the object
  // and frees it on return, with no file written because learning_ is false.
  std::unique_ptr<Protocol> made(new Protocol(name, use_file));
  Protocol* protocol = made.get();
  {
    MutexLock hold(r.mutex);
    if (r.protocols.count(name)) {
      protocol = nullptr;
    } else {
      r.protocols.emplace(name, std::move(made));
    }
  }
  if (!protocol) {
    log_at("Tried to create already existing protocol.\n", Logger::WARNING, __LINE__);
    return nullptr;
  }
  // Existence is tested first because load_from_file logs a file it cannot open as a severe error.
  if (use_file && file_exists(protocol->get_cache_file_name())) {
    protocol->load_from_file(protocol->get_cache_file_name());
  }
  // Needed when no file was loaded or the load returned early; packed_ would otherwise not match
  // the tables.
  protocol->rebuild_packed();
  return protocol;
}

Protocol* Protocol::get(const std::string& name) {
  Registry& r = registry();
  MutexLock hold(r.mutex);
  auto it = r.protocols.find(name);
  return it == r.protocols.end() ? nullptr : it->second.get();
}

// The name is read through the pointer, so it must still be live.
void Protocol::destroy(Protocol* protocol) {
  if (!protocol) return;
  Registry& r = registry();
  // Declared outside the locked block so that the destructor, which may write the cache file, runs
  // after the mutex is released.
  std::unique_ptr<Protocol> doomed;
  {
    MutexLock hold(r.mutex);
    auto it = r.protocols.find(protocol->name_);
    // Another protocol registered under the same name is left alone.
    if (it == r.protocols.end() || it->second.get() != protocol) return;
    doomed = std::move(it->second);
    r.protocols.erase(it);
  }
}

void Protocol::destroy_all() {
  Registry& r = registry();
  // Swapped out under the lock and destroyed after it, for the same reason as in destroy.
  std::map<std::string, std::unique_ptr<Protocol>> doomed;
  {
    MutexLock hold(r.mutex);
    doomed.swap(r.protocols);
  }
}

Protocol::Protocol(const std::string& name, bool use_file) : use_file_(use_file), name_(name) {
  reset();
}

Protocol::~Protocol() {
  // save_to_file returns at once unless use_file_ is set, so a write needs both flags.
  if (learning_) save_to_file(get_cache_file_name());
}

// ---- dictionary ----

void Protocol::reset() {
  // These maps are keyed by views into strings_, so they are emptied before the table holding the
  // text is replaced.
  sections_.clear();
  section_codes_.clear();
  section_names_.clear();
  // Nothing refers to the old names any longer.
  strings_ = std::make_unique<StringTable>();
  for (const BuiltInSection& s : kBuiltIn) {
    register_section(s.name, s.code);
    if (s.field) add_field(s.name, s.field, DynamicDataStruct::T_DATA);
  }
  dirty_ = true;
}

void Protocol::reset_locked() {
  // reset takes no lock itself; a caller that already holds lock_ exclusively calls reset
  // directly.
  std::unique_lock<ReadWriteLock> hold(lock_);
  reset();
}

// The pointer aims into a map node, so it survives later insertions but not a reset.
const std::string_view* Protocol::find_section_key(std::string_view name) const {
  auto it = sections_.find(name);
  return it == sections_.end() ? nullptr : &it->first;
}

bool Protocol::register_section(const std::string& name, int64_t code) {
  return register_section_impl(name, code);
}

// Everything is checked before a table changes, so the three tables gain an entry together or not
// at all. With only the built-in codes 1 to 8 in use, code -1 yields 0 the first time and 9 the
// next.
bool Protocol::register_section_impl(std::string_view name, int64_t code) {
  if (name.size() > kMaxDictionaryNameLength || sections_.count(name)) return false;
  if (code < -1 || code > kMaxPackedUint) return false;
  uint32_t chosen = 0;
  if (code == -1) {
    while (section_names_.count(chosen)) ++chosen;
  } else {
    chosen = static_cast<uint32_t>(code);
    // Codes are unique: a second name for a code would make it ambiguous.
    if (section_names_.count(chosen)) return false;
  }
  // The view need not end in a NUL, which intern's C string must. The keys then refer to the
  // interned copy, not to the caller's text.
  const std::string text(name);
  std::string_view key(strings_->intern(text.c_str()));
  sections_.emplace(key, Section());
  section_codes_.emplace(key, chosen);
  section_names_.emplace(chosen, key);
  dirty_ = true;
  return true;
}

bool Protocol::add_field(const std::string& section, const std::string& field, uint32_t type) {
  auto s = sections_.find(section);
  if (s == sections_.end() || field.size() > kMaxDictionaryNameLength ||
      s->second.fields.count(field)) {
    return false;
  }
  Section& record = s->second;
  Field f;
  // Codes start at 1 because 0 marks an id-keyed variable on the wire. With two fields coded 1 and
  // 3, the first guess is 3, which is taken, so the new field gets 4.
  f.code = static_cast<uint32_t>(record.fields.size()) + 1;
  // pack_section_at also treats a float value as T_DOUBLE, so its type check against this entry
  // passes.
  f.type = type == DynamicDataStruct::T_FLOAT ? uint32_t(DynamicDataStruct::T_DOUBLE) : type;
  // A code taken by a field whose code the protocol data replaced moves on.
  while (record.index.count(f.code)) ++f.code;
  std::string_view key(strings_->intern(field.c_str()));
  // Map nodes do not move on a rehash, so the pointer stored in the index stays valid as fields
  // are added.
  auto entry = record.fields.emplace(key, f).first;
  // The index follows every change, so fields are decodable at once.
  record.index[f.code] = &*entry;
  dirty_ = true;
  return true;
}

std::optional<uint32_t> Protocol::get_section_code(std::string_view section) const {
  auto it = section_codes_.find(section);
  if (it == section_codes_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Protocol::get_section_name(uint32_t code) const {
  auto it = section_names_.find(code);
  if (it == section_names_.end()) return std::nullopt;
  return std::string(it->second);
}

std::optional<Protocol::Field> Protocol::get_field(std::string_view section,
                                                   std::string_view field) const {
  auto s = sections_.find(section);
  if (s == sections_.end()) return std::nullopt;
  auto f = s->second.fields.find(field);
  if (f == s->second.fields.end()) return std::nullopt;
  return f->second;
}

std::vector<Protocol::SectionInfo> Protocol::describe() const {
  std::vector<SectionInfo> out;
  for (const auto& [name, section] : sections_) {
    SectionInfo info;
    info.name = std::string(name);
    info.code = section_codes_.at(name);
    for (const auto& [field_name, field] : section.fields) {
      info.fields.push_back({std::string(field_name), field.type, field.code});
    }
    // Hash map order is not fixed; sorting by code, which is unique within a section, makes the
    // result repeatable.
    std::sort(info.fields.begin(), info.fields.end(),
              [](const FieldInfo& a, const FieldInfo& b) { return a.code < b.code; });
    out.push_back(std::move(info));
  }
  std::sort(out.begin(), out.end(),
            [](const SectionInfo& a, const SectionInfo& b) { return a.code < b.code; });
  return out;
}

// ---- protocol data ----

void Protocol::rebuild_packed() {
  DynamicBuffer plain;
  store_uint(version_, &plain);
  store_uint(static_cast<uint32_t>(sections_.size()), &plain);
  for (auto& [name, section] : sections_) {
    store_uint(static_cast<uint32_t>(name.size()), &plain);
    plain.append_bytes(name.data(), name.size());
    store_uint(section_codes_.at(name), &plain);
    store_uint(static_cast<uint32_t>(section.fields.size()), &plain);
    // Refilled during the same walk, so the codes used for decoding are the ones written out.
    section.index.clear();
    for (auto& entry : section.fields) {
      store_uint(static_cast<uint32_t>(entry.first.size()), &plain);
      plain.append_bytes(entry.first.data(), entry.first.size());
      store_uint(entry.second.type, &plain);
      store_uint(entry.second.code, &plain);
      section.index[entry.second.code] = &entry;
    }
  }
  Compressor zlib(0);
  zlib.compress(plain.data, plain.size, false);
  packed_ = std::move(zlib.output);
  packed_.position = 0;
  dirty_ = false;
}

// Adds to the tables as it reads and undoes nothing on failure, so callers reset first and must
// expect a partly filled dictionary after false.
bool Protocol::parse_protocol_data(const void* bytes, uint32_t length) {
  Decompressor zlib(0, kMaxInflatedBytes);
  if (!zlib.decompress(bytes, length, false)) return false;
  const uint8_t* cursor = zlib.output.data;
  const uint8_t* end = cursor + zlib.output.size;
  if (!cursor) return false;

  uint32_t version = 0;
  if (!read_uint_at(cursor, end, version)) return false;
  if (version != version_) {
    compatible_ = false;
    return false;
  }
  uint32_t section_count = 0;
  if (!read_uint_at(cursor, end, section_count)) return false;
  if (section_count > kMaxDictionaryEntries) {
    log_at("Protocol data with " + std::to_string(section_count) + " sections refused.\n",
           Logger::WARNING, __LINE__);
    return false;
  }
  for (uint32_t s = 0; s < section_count; ++s) {
    std::string section;
    uint32_t code = 0, field_count = 0;
    if (!read_name_at(cursor, end, section) || !read_uint_at(cursor, end, code)) return false;
    // A refusal is not an error here: the built-in sections are already present after reset, so
    // their entries are turned down and keep their codes.
    register_section(section, code);
    if (!read_uint_at(cursor, end, field_count)) return false;
    if (field_count > kMaxDictionaryEntries) {
      log_at("Protocol data with " + std::to_string(field_count) + " fields in " + section +
                 " refused.\n",
             Logger::WARNING, __LINE__);
      return false;
    }
    for (uint32_t f = 0; f < field_count; ++f) {
      std::string field;
      uint32_t type = 0, field_code = 0;
      if (!read_name_at(cursor, end, field) || !read_uint_at(cursor, end, type)) return false;
      const bool added = add_field(section, field, type);
      // Read even when the field was refused, so that the cursor ends up on the next entry.
      if (!read_uint_at(cursor, end, field_code)) return false;
      if (!added) continue;
      // Code 0 announces an id-keyed variable on the wire, and a code two
      // fields share cannot be told apart: such a dictionary cannot carry
      // messages.
      Section& record = sections_.at(section);
      auto entry = record.fields.find(field);
      // Swaps the code add_field assigned for the one in the data, say 2 for 7. The old index
      // entry goes first, so a field whose two codes are equal does not collide with itself.
      const uint32_t given = entry->second.code;
      record.index.erase(given);
      if (field_code == 0 || record.index.count(field_code)) return false;
      entry->second.code = field_code;
      record.index[field_code] = &*entry;
    }
  }
  return true;
}

bool Protocol::set_protocol_data(const void* bytes, uint32_t length) {
  // Tested before reset, so an empty call leaves the dictionary as it was; a later failure has
  // already replaced it.
  if (length == 0 || !bytes) return false;
  reset();
  const bool read = parse_protocol_data(bytes, length);
  // reset left dirty_ set, so the packed form is rebuilt on its next use even though this path
  // skips it.
  if (!read) {
    log_at("Protocol data refused.\n", Logger::WARNING, __LINE__);
    return false;
  }
  rebuild_packed();
  save_to_file(get_cache_file_name());
  return true;
}

uint32_t Protocol::get_packed_size() {
  // Both getters refresh the packed form first, so the size matches what copy_packed appends as
  // long as the dictionary does not change in between.
  if (dirty_) rebuild_packed();
  return static_cast<uint32_t>(packed_.size);
}

void Protocol::copy_packed(DynamicBuffer& buffer) {
  if (dirty_) rebuild_packed();
  buffer.clear();
  buffer.append_bytes(packed_.data, packed_.size);
}

std::string Protocol::get_cache_file_name() const {
  return "protocol_data." + name_;
}

// True means the file was read: data that does not parse is logged, and the built-ins plus the
// entries read so far remain.
bool Protocol::load_from_file(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  const std::string failure = "Can't load protocol data from file " + path + "\n";
  if (!file) {
    log_at(failure, Logger::ERROR_SEVERE, __LINE__);
    return false;
  }
  uint8_t head[4];
  if (std::fread(head, 1, 4, file.get()) != 4) {
    log_at(failure, Logger::ERROR_SEVERE, __LINE__);
    return false;
  }
  // The length is little-endian whatever the host: bytes 44, 1, 0, 0 give 300. save_to_file writes
  // it the same way.
  const uint32_t length = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                          uint32_t(head[3]) << 24;
  if (length == 0) return true;
  // The file may be edited by hand: its length word is checked against the
  // file before anything is allocated.
  const int64_t file_size = get_file_size(path);
  // The test for 4 comes first so that the unsigned subtraction cannot wrap. A file of 104 bytes
  // may announce at most 100.
  if (file_size < 4 || static_cast<uint64_t>(file_size) - 4 < length) {
    log_at(failure, Logger::ERROR_SEVERE, __LINE__);
    return false;
  }
  std::vector<uint8_t> data(length);
  if (std::fread(data.data(), 1, length, file.get()) != length) {
    log_at(failure, Logger::ERROR_SEVERE, __LINE__);
    return false;
  }
  // Done only once the whole block is in memory, so a short or unreadable file leaves the
  // dictionary untouched.
  reset();
  if (!parse_protocol_data(data.data(), length)) {
    log_at("Protocol data refused.\n", Logger::WARNING, __LINE__);
  }
  rebuild_packed();
  return true;
}

void Protocol::save_to_file(const std::string& path) {
  if (!use_file_) return;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) {
    log_at("Can't save protocol data\n", Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  // Must precede the length, since rebuilding changes packed_.size.
  if (dirty_) rebuild_packed();
  const uint32_t length = static_cast<uint32_t>(packed_.size);
  const uint8_t head[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  if (std::fwrite(head, 1, 4, file.get()) != 4 ||
      (length && std::fwrite(packed_.data, 1, length, file.get()) != length)) {
    log_at("Can't save protocol data\n", Logger::ERROR_SEVERE, __LINE__);
  }
}

void Protocol::finish_learning() {
  // Raised before the signal so that listeners asking get_revision see the new number. Clearing
  // changed_ at the end keeps enclosing sections, which test it as they finish, from announcing
  // the same entries again.
  ++revision_;
  changed_signal_.emit();
  save_to_file(get_cache_file_name());
  changed_ = false;
}
