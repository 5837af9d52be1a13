/*
 * Finds a handler by type text through a hash index over two parallel arrays. `set` appends to
 * `entries_` and `keys_` at the same position and stores that position plus one in `slots_`;
 * `find_hashed` follows the same probe path back to it. Entries are never removed, so a free slot
 * ends every search and positions survive a rebuild of the index.
 */
#include "core_engine/entity_system/message_handler_table.h"

#include <cstring>
#include <utility>

namespace {

uint64_t load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Widened to 64 bits so that `hash_of` can shift the second word up by 32 without losing it.
uint64_t load32(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// A product carries bits only upwards; the shift brings the high ones down to where the slot mask
// looks.
uint64_t mix(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// Inlined: dispatch hashes a type for every message.
[[gnu::always_inline]] inline uint64_t hash_of(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  // The length seeds the hash: "a" and "aaa" sample the same three bytes below and differ only
  // here.
  uint64_t h = 0x9E3779B97F4A7C15ull * (n + 1);
  if (n >= 8) {
    size_t i = 0;
    // For 11 characters this reads bytes 0 to 7 and the tail 3 to 10; for 16 there is no tail.
    for (; i + 8 <= n; i += 8) h = mix(h, load64(p + i));
    // The tail as the last eight bytes, overlapping the words before.
    if (i < n) h = mix(h, load64(p + n - 8));
  } else if (n >= 4) {
    h = mix(h, load32(p) | (load32(p + n - 4) << 32));
  } else if (n > 0) {
    // The masks drop the sign extension of a negative char, which would flood the higher bits.
    h = mix(h, static_cast<unsigned char>(p[0]) | (static_cast<uint64_t>(p[n / 2]) & 0xFF) << 8 |
                   (static_cast<uint64_t>(p[n - 1]) & 0xFF) << 16);
  }
  return h;
}

// A stored type against a text of its size.
[[gnu::always_inline]] inline bool same_text(const std::string& stored, std::string_view text) {
  const char* a = stored.data();
  const char* b = text.data();
  const size_t n = text.size();
  if (n < 8) {
    if (n >= 4) return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  // Words, the last one overlapping the one before.
  for (size_t i = 0; i + 8 < n; i += 8) {
    if (load64(a + i) != load64(b + i)) return false;
  }
  return load64(a + n - 8) == load64(b + n - 8);
}

constexpr size_t kFirstRoom = 8;

}  // namespace

// Keys and slots hold positions, not pointers, so they stay right for the cloned entries.
MessageHandlerTable::MessageHandlerTable(const MessageHandlerTable& other)
    : keys_(other.keys_), slots_(other.slots_), lengths_(other.lengths_), bound_(other.bound_) {
  entries_.reserve(other.entries_.size());
  for (const auto& entry : other.entries_) entries_.push_back(std::make_unique<Entry>(*entry));
}

void MessageHandlerTable::set(const std::string& type, Handler handler) {
  if (handler.call || handler.kind == FUNCTION) bound_ = true;
  lengths_ |= length_bit(type.size());
  const uint64_t hash = hash_of(type);
  if (!slots_.empty()) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
      const size_t index = slots_[i] - 1;
      if (keys_[index].hash == hash && entries_[index]->type == type) {
        entries_[index]->handler = std::move(handler);
        return;
      }
    }
  }
  auto entry = std::make_unique<Entry>();
  entry->type = type;
  entry->handler = std::move(handler);
  // Most entities register a few handlers: one block for them, not a growth
  // step for each.
  if (entries_.size() == entries_.capacity()) {
    const size_t room = entries_.empty() ? kFirstRoom : entries_.capacity() * 2;
    entries_.reserve(room);
    keys_.reserve(room);
  }
  entries_.push_back(std::move(entry));
  keys_.push_back(Key{hash, type.size()});
  // The new entry is already counted: with 16 slots the ninth gives 18 and doubles them. `reindex`
  // then places it too, from its key.
  if (entries_.size() * 2 > slots_.size()) {
    reindex(slots_.empty() ? 16 : slots_.size() * 2);
  } else {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(entries_.size());
  }
}

// `slot_count` must be a power of two for the mask, and exceed the number of keys or the probe
// would not end.
void MessageHandlerTable::reindex(size_t slot_count) {
  slots_.assign(slot_count, 0);
  const size_t mask = slot_count - 1;
  for (size_t n = 0; n < keys_.size(); ++n) {
    size_t i = keys_[n].hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(n + 1);
  }
}

const MessageHandlerTable::Handler* MessageHandlerTable::find_hashed(std::string_view type) const {
  if (slots_.empty()) return nullptr;
  const uint64_t hash = hash_of(type);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
    const size_t index = slots_[i] - 1;
    const Key& key = keys_[index];
    // Sizes must agree before `same_text`, which reads `type.size()` bytes from both.
    if (key.hash == hash && key.size == type.size() && same_text(entries_[index]->type, type)) {
      return &entries_[index]->handler;
    }
  }
  return nullptr;
}

// In order of first registration; replacing a handler keeps its type's place.
std::vector<std::string> MessageHandlerTable::get_types() const {
  std::vector<std::string> types;
  types.reserve(entries_.size());
  for (const auto& entry : entries_) types.push_back(entry->type);
  return types;
}
