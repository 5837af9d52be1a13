#include "core_engine/entity_system/message_handler_table.h"

#include <cstring>
#include <utility>

namespace {

uint64_t load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

uint64_t load32(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

uint64_t mix(uint64_t h, uint64_t word) {
  h = (h ^ word) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

}  // namespace

uint64_t MessageHandlerTable::hash_of(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t h = 0x9E3779B97F4A7C15ull * (n + 1);
  if (n >= 8) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) h = mix(h, load64(p + i));
    // The tail as the last eight bytes, overlapping the words before.
    if (i < n) h = mix(h, load64(p + n - 8));
  } else if (n >= 4) {
    h = mix(h, load32(p) | (load32(p + n - 4) << 32));
  } else if (n > 0) {
    h = mix(h, static_cast<unsigned char>(p[0]) | (static_cast<uint64_t>(p[n / 2]) & 0xFF) << 8 |
                   (static_cast<uint64_t>(p[n - 1]) & 0xFF) << 16);
  }
  return h;
}

MessageHandlerTable::MessageHandlerTable(const MessageHandlerTable& other)
    : slots_(other.slots_), bound_(other.bound_) {
  entries_.reserve(other.entries_.size());
  for (const auto& entry : other.entries_) entries_.push_back(std::make_unique<Entry>(*entry));
}

void MessageHandlerTable::set(const std::string& type, Handler handler) {
  if (handler.call || handler.kind == FUNCTION) bound_ = true;
  const uint64_t hash = hash_of(type);
  if (!slots_.empty()) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
      Entry& entry = *entries_[slots_[i] - 1];
      if (entry.hash == hash && entry.type == type) {
        entry.handler = std::move(handler);
        return;
      }
    }
  }
  auto entry = std::make_unique<Entry>();
  entry->type = type;
  entry->hash = hash;
  entry->handler = std::move(handler);
  entries_.push_back(std::move(entry));
  if (entries_.size() * 2 > slots_.size()) {
    reindex(slots_.empty() ? 16 : slots_.size() * 2);
  } else {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(entries_.size());
  }
}

void MessageHandlerTable::reindex(size_t slot_count) {
  slots_.assign(slot_count, 0);
  const size_t mask = slot_count - 1;
  for (size_t n = 0; n < entries_.size(); ++n) {
    size_t i = entries_[n]->hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(n + 1);
  }
}

const MessageHandlerTable::Handler* MessageHandlerTable::find(std::string_view type) const {
  // Most entities answer a few types: comparing lengths first beats hashing.
  if (entries_.size() <= kScanLimit) {
    for (const auto& entry : entries_) {
      if (entry->type.size() == type.size() &&
          std::memcmp(entry->type.data(), type.data(), type.size()) == 0) {
        return &entry->handler;
      }
    }
    return nullptr;
  }
  const uint64_t hash = hash_of(type);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
    const Entry& entry = *entries_[slots_[i] - 1];
    if (entry.hash == hash && entry.type == type) return &entry.handler;
  }
  return nullptr;
}

std::vector<std::string> MessageHandlerTable::get_types() const {
  std::vector<std::string> types;
  types.reserve(entries_.size());
  for (const auto& entry : entries_) types.push_back(entry->type);
  return types;
}
