/*
 * Builds entity addresses from a name and number, from text or from packed bytes, and writes them
 * back out. Names are cut to fit and terminated in copy_name, or emptied when null, so readers can
 * rely on finding a terminator.
 */
#include "core_engine/entity_system/entity_info.h"

#include <charconv>
#include <cstring>
#include <ostream>

#include "core_engine/misc/basic_types/dynamic_data_struct/pack_helpers.h"

namespace {
// Copies at most kMaxNameLength characters and terminates.
void copy_name(char* to, const char* from, size_t length) {
  // At most 59 of the 60 bytes, which leaves room for the terminator.
  const size_t n = length < EntityInfo::kMaxNameLength ? length : EntityInfo::kMaxNameLength;
  if (n > 0) std::memcpy(to, from, n);
  to[n] = '\0';
}
}  // namespace

EntityInfo::EntityInfo(const char* name_text, int32_t instance_number) : EntityInfo() {
  set(name_text, instance_number);
}

EntityInfo::EntityInfo(const std::string& text) : EntityInfo() {
  // Splitting at the last colon lets a name hold colons: "a:b:7" gives "a:b" and 7.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return;
  copy_name(name, text.data(), colon);
  // Leading blanks, a sign and the digits that follow, as C's atoi reads
  // them; no digits, and a number that does not fit 32 bits, read as 0.
  const char* first = text.data() + colon + 1;
  const char* last = text.data() + text.size();
  while (first != last && (*first == ' ' || *first == '\t')) ++first;
  // from_chars takes a minus but no plus, so a plus is skipped here. Before a minus it stays, and
  // "+-5" reads as 0.
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  int32_t value = 0;
  if (std::from_chars(first, last, value).ec == std::errc()) instance = value;
}

void EntityInfo::set(const char* name_text, int32_t instance_number) {
  set_name(name_text);
  instance = instance_number;
}

void EntityInfo::set_name(const char* name_text) {
  if (!name_text) {
    name[0] = '\0';
    return;
  }
  copy_name(name, name_text, strnlen(name_text, kMaxNameLength));
}

void EntityInfo::set_name(const std::string& name_text) {
  copy_name(name, name_text.data(), name_text.size());
}

std::string EntityInfo::to_string() const {
  return std::string(name) + ":" + std::to_string(instance);
}

bool EntityInfo::operator==(const char* other_name) const {
  // A name of 70 characters still equals the address it was cut to, as only 59 are compared.
  return other_name && std::strncmp(name, other_name, kMaxNameLength) == 0;
}

void EntityInfo::pack(std::vector<uint8_t>& out) const {
  const size_t length = std::strlen(name);
  pack_write_u32(out, out.size(), static_cast<uint32_t>(length));
  pack_write_bytes(out, out.size(), name, length);
  pack_write_u32(out, out.size(), static_cast<uint32_t>(instance));
}

int64_t EntityInfo::unpack(const uint8_t* data, uint32_t size, uint32_t offset) {
  std::string text;
  const int64_t used = pack_read_string(data, size, offset, text);
  if (used < 0) return -1;
  // Added in 64 bits, so a large offset cannot wrap.
  const uint64_t at = offset + static_cast<uint64_t>(used);
  if (size - at < 4) return -1;
  // Set only after both reads are known to fit, so a failure never leaves a new name with the old
  // instance.
  set_name(text);
  instance = static_cast<int32_t>(pack_read_u32(data + at));
  return used + 4;
}

std::ostream& operator<<(std::ostream& out, const EntityInfo& info) {
  // Unlike to_string, the number follows the stream's format flags, such as hex.
  return out << info.name << ':' << info.instance;
}
