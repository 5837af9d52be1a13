#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/string_table.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/network/read_write_lock.h"

class Message;

// A named dictionary that numbers message types and nested records
// ("sections") and their fields for the wire, and the compact wire form of
// messages built on it. Both ends of a connection must hold the same
// dictionary: the server sends its own as "protocol data".
//
// Protocols live in a process-wide registry that owns them: create one with
// Protocol::create, find it with Protocol::get, end them with destroy or
// destroy_all.
//
// Wire bytes are outside input: the decoders check every length and count
// against the bytes left before allocating, and never throw. The tables are
// not locked by the encoders and decoders themselves: a decoder that may race
// with a dictionary replacement holds get_lock() shared, the replacement holds
// it exclusively.
class Protocol {
 public:
  // Field types beyond the record's own: a text carried as a section code,
  // and a byte block carried zlib-compressed.
  static constexpr uint32_t T_DICTIONARY_STRING = 17;
  static constexpr uint32_t T_COMPRESSED_DATA = 18;

  // The only dictionary version accepted.
  static constexpr uint32_t kVersion = 20160713;
  // Packed unsigned integers hold values below 2^30.
  static constexpr uint32_t kMaxPackedUint = DynamicBuffer::MAX_PACKED_UINT;
  // Fraction scales of doubles (K) and of floats read from the wire (K'):
  // x travels as floor(x) and floor(frac(x) * K). Powers of two, so a
  // multiple of 1/K travels exactly. Shared with the server.
  static constexpr double kFractionScale = 1048576.0;
  static constexpr float kFloatFractionScale = 1048576.0f;
  // A section decoded at this depth is refused (the payload is depth 0), and
  // packing refuses to write what decoding would refuse.
  static constexpr int kMaxDepth = 10;
  // Strings (and string-array elements) of this many bytes or more are refused.
  static constexpr uint32_t kMaxStringLength = 4194304;
  // Longest sender or recipient name length a decoder accepts.
  static constexpr uint32_t kMaxWireNameLength = 1000;
  // Variables a section can count (u16 on the wire).
  static constexpr uint32_t kMaxSectionVariables = 65535;
  // Longest section or field name: the protocol data keeps 16 bits of it.
  static constexpr size_t kMaxDictionaryNameLength = 65535;
  // Bytes inflated per decoded message (compressed fields) and per protocol
  // data block; a small input cannot make more.
  static constexpr uint64_t kMaxInflatedBytes = 16u << 20;
  // Storage a decode may set aside for the records, variables, arrays and
  // texts it reads: this many times the bytes it decodes, plus
  // kDecodeHeldFloor. Each element is counted at what it really costs (a
  // string by its std::string and any heap text, a record with variables
  // by its body, about 1 KiB, each variable by its node), so a hostile body
  // holds at most 32 times its size plus 1 MiB, nesting included. Strings
  // and arrays cost at most 32 bytes per wire byte, so any body of them
  // fits; records cost more, and the floor keeps room for a thousand or so
  // small ones: a message of many more records of under 32 bytes each is
  // refused with "Message needs more memory than its size allows.".
  static constexpr uint64_t kDecodeHeldFactor = 32;
  static constexpr uint64_t kDecodeHeldFloor = 1u << 20;
  // Sections, or fields of one section, a dictionary may hold.
  static constexpr uint32_t kMaxDictionaryEntries = 65535;

  struct Field {
    uint32_t type = 0;
    uint32_t code = 0;
  };
  struct FieldInfo {
    std::string name;
    uint32_t type = 0;
    uint32_t code = 0;
  };
  struct SectionInfo {
    std::string name;
    uint32_t code = 0;
    // By code.
    std::vector<FieldInfo> fields;
  };

  // Creates and registers a protocol holding the built-in dictionary; with
  // `use_file` it reads its cache file when one exists. A name already
  // registered is refused with a warning: null, the registered one stays.
  static Protocol* create(const std::string& name, bool use_file);
  // The registered protocol of that name, or null.
  static Protocol* get(const std::string& name);
  // Unregisters and frees one protocol (one saves its cache file first while
  // learning). Null is ignored.
  static void destroy(Protocol* protocol);
  static void destroy_all();

  ~Protocol();
  Protocol(const Protocol&) = delete;
  Protocol& operator=(const Protocol&) = delete;

  const std::string& get_name() const { return name_; }

  // ---- dictionary ----

  // Drops every section and installs the built-in dictionary.
  void reset();
  void reset_locked();
  // Adds a section; code -1 takes the smallest free code. False when the
  // name exists, the code is taken or the name is too long.
  bool register_section(const std::string& name, int64_t code);
  // Adds a field numbered after the section's other fields (T_FLOAT is
  // stored as T_DOUBLE). False when the section is missing, the field exists
  // or the name is too long.
  bool add_field(const std::string& section, const std::string& field, uint32_t type);
  void set_learning(bool on) { learning_ = on; }
  bool is_learning() const { return learning_; }

  std::optional<uint32_t> get_section_code(std::string_view section) const;
  std::optional<std::string> get_section_name(uint32_t code) const;
  std::optional<Field> get_field(std::string_view section, std::string_view field) const;
  // Every section with its fields, by code.
  std::vector<SectionInfo> describe() const;

  // ---- protocol data and the cache file ----

  // Replaces the dictionary with protocol data (zlib-compressed). False for
  // an empty block, another version (which also clears compatible), or data
  // that does not read in full; what was registered before a failure stays.
  bool set_protocol_data(const void* bytes, uint32_t length);
  uint32_t get_packed_size();
  // Empties `buffer` and appends the protocol data.
  void copy_packed(DynamicBuffer& buffer);
  // The cache file: u32 length, then the protocol data.
  bool load_from_file(const std::string& path);
  void save_to_file(const std::string& path);
  // "protocol_data." and the name, in the working folder.
  std::string get_cache_file_name() const;

  bool is_compatible() const { return compatible_; }
  uint32_t get_version() const { return version_; }
  uint32_t get_revision() const { return revision_; }
  bool uses_file() const { return use_file_; }
  ReadWriteLock& get_lock() { return lock_; }
  // Emitted after a pack that learned new entries.
  sigc::signal<void()>& signal_changed() { return changed_signal_; }

  // ---- wire form ----

  // Packed unsigned integer: 1 to 4 bytes, or 0 (nothing written, logged)
  // for 2^30 and above. Without a buffer, only the size.
  static uint32_t store_uint(uint32_t value, DynamicBuffer* buffer);
  // Reads one; null cursor on failure. At the end itself it answers 0 and
  // leaves the cursor (the decoders treat that as a failure); without an end
  // the read is unbounded.
  static uint32_t read_uint(const uint8_t*& cursor, const uint8_t* end);
  // Zigzag varint, 1 to 5 bytes.
  static uint32_t store_sint(int32_t value, DynamicBuffer& buffer);
  static int32_t read_sint(const uint8_t*& cursor, const uint8_t* end);

  // Appends the record as a section; false when the dictionary or the wire
  // form cannot express it (the buffer keeps what was appended; discard it).
  bool pack_section(const char* section, const DynamicDataStruct& record, DynamicBuffer& buffer,
                    uint32_t& bytes);
  // Reads one section at `cursor` into `record`, adding the bytes read to
  // `consumed`; the cursor itself stays.
  bool unpack_section(std::string* name_out, DynamicDataStruct& record, const uint8_t* cursor,
                      const uint8_t* end, uint32_t& consumed, int depth);
  bool pack_message(const Message& msg, DynamicBuffer& buffer, uint32_t& bytes,
                    uint32_t sender_code, uint32_t recipient_code);
  // Every byte after the payload is the metadata section.
  bool unpack_message(Message& msg, const uint8_t* bytes, uint32_t length,
                      uint32_t* sender_code_out, uint32_t* recipient_code_out);
  // One message of a run packed one after another: a following section is
  // its metadata only when it is the type's "_metadata" section. `consumed`
  // answers the bytes the message took (0 on failure).
  bool unpack_message(Message& msg, const uint8_t* bytes, uint32_t length, uint32_t& consumed);
  // Bytes of array and text storage the last unpack_message or
  // unpack_section on this thread set aside (whether or not it succeeded).
  static uint64_t last_decode_held();
  // Names the dictionary keeps now.
  size_t get_name_count() const { return strings_->size(); }
  // The send path: pack_message, or when that fails a "packed_message"
  // carrying the message's packed record with the same addresses (the buffer
  // is cut back first). False, with a warning, when neither can travel (an
  // instance outside 0 to 2^30 - 1 cannot be written either way); the caller
  // drops the message.
  bool pack_for_sending(const Message& msg, DynamicBuffer& buffer, uint32_t& bytes,
                        uint32_t sender_code, uint32_t recipient_code);

 private:
  struct Section {
    // Interned field name -> field.
    std::unordered_map<std::string_view, Field> fields;
    // Field code -> the field's entry above.
    std::unordered_map<uint32_t, const std::pair<const std::string_view, Field>*> index;
  };
  struct DecodeState;
  // Grows an array being decoded towards `count` elements, with the storage
  // counted against the decode's allowance.
  template <typename T>
  static bool make_room(std::vector<T>& values, uint32_t count, DecodeState& state);

  Protocol(const std::string& name, bool use_file);

  const std::string_view* find_section_key(std::string_view name) const;
  bool register_section_impl(std::string_view name, int64_t code);
  bool parse_protocol_data(const void* bytes, uint32_t length);
  void rebuild_packed();
  void finish_learning();
  bool pack_section_at(const char* section, const DynamicDataStruct& record, DynamicBuffer& buffer,
                       int depth);
  bool pack_value(const DynamicDataStruct::Var& value, const char* nested_section,
                  DynamicBuffer& buffer, int depth);
  bool unpack_message_at(Message& msg, const uint8_t* bytes, uint32_t length,
                         uint32_t* sender_code_out, uint32_t* recipient_code_out,
                         uint32_t* consumed_out);
  bool unpack_section_at(std::string* name_out, DynamicDataStruct& record, const uint8_t* cursor,
                         const uint8_t* end, uint32_t& consumed, int depth, DecodeState& state);
  bool unpack_value(uint32_t type, const DynamicDataStruct::VarKey& key,
                    std::string_view section_name, DynamicDataStruct& record,
                    const uint8_t*& cursor, const uint8_t* end, int depth, DecodeState& state);

  sigc::signal<void()> changed_signal_;
  bool changed_ = false;
  uint32_t revision_ = 0;
  bool use_file_ = false;
  // Replaced on reset: names of an earlier dictionary are not kept.
  std::unique_ptr<StringTable> strings_ = std::make_unique<StringTable>();
  bool learning_ = false;
  std::string name_;
  // Interned section name -> section, code; code -> name.
  std::unordered_map<std::string_view, Section> sections_;
  std::unordered_map<std::string_view, uint32_t> section_codes_;
  std::unordered_map<uint32_t, std::string_view> section_names_;
  DynamicBuffer packed_;
  bool dirty_ = false;
  uint32_t version_ = kVersion;
  bool compatible_ = true;
  ReadWriteLock lock_{"protocol_lock"};
};
