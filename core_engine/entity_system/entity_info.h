#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// The address of an entity: a name and an instance number. A plain value;
// the name lives in a fixed buffer so copying an address never allocates.
class EntityInfo {
 public:
  static constexpr size_t kMaxNameLength = 59;

  // The empty address: empty name, instance 0.
  EntityInfo();
  // Names longer than kMaxNameLength are cut; a null name is empty.
  EntityInfo(const char* name, int32_t instance);
  // From the text form "name:instance", split at the last colon. No digits
  // after it give instance 0; a text without a colon gives the empty address.
  explicit EntityInfo(const std::string& text);

  void set(const char* name, int32_t instance);
  void set_name(const char* name);
  void set_name(const std::string& name);
  void set_instance(int32_t value) { instance = value; }

  const char* get_name() const { return name; }
  int32_t get_instance() const { return instance; }

  // "name:instance".
  std::string to_string() const;
  explicit operator std::string() const { return to_string(); }

  bool operator==(const EntityInfo& other) const;
  bool operator!=(const EntityInfo& other) const { return !(*this == other); }
  // Compares only the name (over at most kMaxNameLength characters).
  bool operator==(const char* other_name) const;
  bool operator!=(const char* other_name) const { return !(*this == other_name); }

  // Packed form: u32 name length, the name's bytes, u32 instance, all
  // little-endian; appended to `out`.
  void pack(std::vector<uint8_t>& out) const;
  // Reads the packed form at `offset` of a block of `size` bytes. Returns the
  // bytes consumed, or -1 (leaving this address unchanged) when the block
  // ends early or the name is longer than the record's text limit.
  int64_t unpack(const uint8_t* data, uint32_t size, uint32_t offset);

  char name[kMaxNameLength + 1];
  int32_t instance = 0;
};

std::ostream& operator<<(std::ostream& out, const EntityInfo& info);
