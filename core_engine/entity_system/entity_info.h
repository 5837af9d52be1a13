#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <vector>

// The address of an entity: a name and an instance number. A plain value;
// the name lives in a fixed buffer so copying an address never allocates.
class EntityInfo {
 public:
  static constexpr size_t kMaxNameLength = 59;

  // The empty address: empty name, instance 0.
  constexpr EntityInfo() : instance(0), name{} {}
  // An address whose buffer is left as it is: for holders that set it at
  // once and want to write only the lines its name takes.
  struct Unfilled {};
  explicit EntityInfo(Unfilled) {}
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

  bool operator==(const EntityInfo& other) const {
    return instance == other.instance && same_name(name, other.name);
  }
  bool operator!=(const EntityInfo& other) const { return !(*this == other); }
  // Compares only the name (over at most kMaxNameLength characters).
  bool operator==(const char* other_name) const;
  bool operator!=(const char* other_name) const { return !(*this == other_name); }

  // Of the name (as far as == compares it) and the instance: equal addresses
  // hash alike.
  uint64_t hash() const;

  // Copies the other address up to its name's terminator; what lies past
  // it is not copied. Writes the first half of the object only for a name
  // of fewer than 24 characters.
  void copy_short(const EntityInfo& other) {
    if (terminated_early(other.name)) {
      std::memcpy(static_cast<void*>(this), &other, kShortBytes);
    } else {
      *this = other;
    }
  }

  // Packed form: u32 name length, the name's bytes, u32 instance, all
  // little-endian; appended to `out`.
  void pack(std::vector<uint8_t>& out) const;
  // Reads the packed form at `offset` of a block of `size` bytes. Returns the
  // bytes consumed, or -1 (leaving this address unchanged) when the block
  // ends early or the name is longer than the record's text limit.
  int64_t unpack(const uint8_t* data, uint32_t size, uint32_t offset);

  // The instance first: a short name and its instance share the first
  // words. Bytes past the name's terminator are unspecified: whole words
  // of the buffer may be read, but only up to the terminator do they count.
  int32_t instance;
  char name[kMaxNameLength + 1];

 private:
  // Whether two name buffers hold the same name over at most
  // kMaxNameLength characters.
  static bool same_name(const char* a, const char* b);
  // Whether the name ends within its first three words.
  static constexpr size_t kShortBytes = 32;
  static bool terminated_early(const char* name) {
    return (zero_bytes(word_at(name, 0)) | zero_bytes(word_at(name, 1)) |
            zero_bytes(word_at(name, 2))) != 0;
  }
  // Bit 7 of every zero byte of the word, and maybe of bytes above the lowest.
  static uint64_t zero_bytes(uint64_t word) {
    return (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
  }
  // The bytes up to and including the lowest zero byte of `zero_bytes`.
  static uint64_t up_to_zero(uint64_t zero) { return zero ^ (zero - 1); }
  // The name's words, the one holding the terminator cut after it; the last
  // word holds bytes 56 to 58 only.
  static constexpr size_t kWordCount = 8;
  static uint64_t word_at(const char* name, size_t index) {
    if (index + 1 < kWordCount) {
      uint64_t word;
      std::memcpy(&word, name + index * 8, sizeof word);
      return word;
    }
    uint32_t tail;
    std::memcpy(&tail, name + index * 8, sizeof tail);
    return tail & 0x00FFFFFFu;
  }
};

static_assert(sizeof(EntityInfo) == 64 && offsetof(EntityInfo, name) == 4,
              "copy_short's first half holds the instance and the name's first words");

// Word at a time: names are compared on every push and delivery.
inline bool EntityInfo::same_name(const char* a, const char* b) {
  if constexpr (std::endian::native != std::endian::little) {
    return std::strncmp(a, b, kMaxNameLength) == 0;
  } else {
    for (size_t i = 0; i < kWordCount; ++i) {
      const uint64_t x = word_at(a, i);
      const uint64_t y = word_at(b, i);
      // The last word always holds a zero byte: its fourth.
      if (const uint64_t zero = zero_bytes(x)) return ((x ^ y) & up_to_zero(zero)) == 0;
      if (x != y) return false;
    }
    return true;
  }
}

inline uint64_t EntityInfo::hash() const {
  const auto mix = [](uint64_t h, uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
  };
  uint64_t h = static_cast<uint32_t>(instance) * 0x9E3779B97F4A7C15ull;
  if constexpr (std::endian::native != std::endian::little) {
    for (const char* c = name; *c && c < name + kMaxNameLength; ++c) {
      h = mix(h, static_cast<unsigned char>(*c));
    }
    return h;
  } else {
    for (size_t i = 0; i < kWordCount; ++i) {
      const uint64_t word = word_at(name, i);
      if (const uint64_t zero = zero_bytes(word)) return mix(h, word & up_to_zero(zero));
      h = mix(h, word);
    }
    return h;
  }
}

std::ostream& operator<<(std::ostream& out, const EntityInfo& info);
