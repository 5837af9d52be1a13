#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The object references that records carry inside this process (24-byte
// blocks naming a script object). A block is honoured only when its tag is
// one issued here for exactly that object, so bytes from elsewhere cannot
// name a native object. An entry lasts while its object does: it is dropped
// when the object is destroyed through the script layer (`delete`, a
// collector, the engine's destruction watch) or when the Lua state that
// issued it closes, so the book stays bounded and an address reused by a
// later object does not resolve to it.
class ObjectReferenceBook {
 public:
  static ObjectReferenceBook& instance();

  // The tag of (type, object), issued now when it is new. `owner` stands for
  // the Lua state that issued it (see forget_owner).
  uint32_t issue(const std::string& type, void* object, const void* owner);
  // The type recorded for `tag` when it was issued for `object`.
  bool find(uint32_t tag, const void* object, std::string& type) const;
  void forget_object(const void* object);
  // True when a reference to `object` is issued.
  bool holds(const void* object) const;
  void forget_owner(const void* owner);
  size_t size() const;
  // True when no reference is issued (no lock: most objects released have
  // none, and the book is often empty).
  static bool is_empty() { return entries.load(std::memory_order_acquire) == 0; }
  // A lasting copy of a type name, for the name field of the reference
  // block (type names are few: those the bindings register).
  const char* type_text(const std::string& type);

 private:
  ObjectReferenceBook() = default;

  struct Entry {
    void* object = nullptr;
    std::string type;
    const void* owner = nullptr;
  };
  void erase(uint32_t tag);

  mutable std::mutex mutex;
  // Entries in the book, readable without the lock or the book's first-use
  // check. There is one book.
  static inline constinit std::atomic<size_t> entries{0};
  std::unordered_map<uint32_t, Entry> by_tag;
  std::map<std::pair<std::string, const void*>, uint32_t> by_pair;
  std::unordered_multimap<const void*, uint32_t> by_object;
  std::unordered_multimap<const void*, uint32_t> by_owner;
  std::set<std::string> type_texts;
  std::mt19937 tags{std::random_device{}()};
};
