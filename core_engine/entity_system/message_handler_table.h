#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Entity;
class EntityExtension;
class Message;

// An entity's handlers by message type (exact, case-sensitive text), at most
// one per type. Filled while the entity registers its handlers and only read
// afterwards; a lookup allocates nothing. A table without bound handlers
// names no object and may serve every entity of a class.
class MessageHandlerTable {
 public:
  enum Kind : int32_t { ENTITY_MEMBER = 0, EXTENSION_MEMBER = 1, FUNCTION = 2 };

  struct Handler {
    int32_t kind = ENTITY_MEMBER;
    // Kinds 0 and 2 bound to their entity when registered.
    std::function<void(Message*)> call;
    // Kind 0 instead of `call`: runs on the entity that dispatches.
    std::function<void(Entity&, Message*)> call_member;
    // Kind 1: runs the handler on the extension and answers true, or answers
    // false when the extension is not of the handler's class.
    std::function<bool(EntityExtension&, Message*)> call_extension;
    // True: the entity's process_message does not run after this handler.
    bool skip_process_message = true;
  };

  MessageHandlerTable() = default;
  // A copy with handlers of its own, at new addresses.
  MessageHandlerTable(const MessageHandlerTable& other);
  MessageHandlerTable& operator=(const MessageHandlerTable&) = delete;

  // Replaces the type's handler, if it had one. A handler once added stays
  // at its address: one may be running while another is added.
  void set(const std::string& type, Handler handler);
  const Handler* find(std::string_view type) const {
    // Inline: most types dispatched have no handler of their length, and
    // need no hash.
    if ((lengths_ & length_bit(type.size())) == 0) return nullptr;
    return find_hashed(type);
  }
  bool contains(std::string_view type) const { return find(type) != nullptr; }
  std::vector<std::string> get_types() const;
  size_t size() const { return entries_.size(); }
  // Some handler set was bound to an object (`call` or a kind other than
  // the two members).
  bool has_bound_handlers() const { return bound_; }

 private:
  struct Entry {
    std::string type;
    Handler handler;
  };
  // Beside each entry, in one block, so that a probe reads no entry that
  // cannot match.
  struct Key {
    uint64_t hash = 0;
    size_t size = 0;
  };
  // Rebuilds the index with room for the entries.
  void reindex(size_t slot_count);
  const Handler* find_hashed(std::string_view type) const;
  // The bit of a type length in lengths_ (the longest ones share one).
  static uint64_t length_bit(size_t length) { return uint64_t{1} << (length < 63 ? length : 63); }

  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<Key> keys_;
  // Open addressing with linear probing over a power of two of slots, at most
  // half of them used: entry index + 1, or 0 for a free slot. Dispatch looks
  // a type up for every message, so this avoids the division and the hash
  // over single bytes of a standard map, and the scan of a list.
  std::vector<uint32_t> slots_;
  // A bit for each length that some handler's type has.
  uint64_t lengths_ = 0;
  bool bound_ = false;
};
