/*
 * Hands out a random 32-bit tag for each pair of type name and object address, and later confirms
 * that a tag and an address belong together. Four indexes (by tag, pair, object and owner)
 * describe the same entries and change together under one mutex, while `entries` mirrors their
 * count for readers that skip the lock. The free functions at the end reach the book for callers
 * that have just an object's address.
 */
#include "core_engine/misc/lua/object_reference_book.h"

#include "core_engine/misc/lua/script_ownership.h"

ObjectReferenceBook& ObjectReferenceBook::instance() {
  // Never destroyed: collectors may run during static destruction.
  static ObjectReferenceBook* book = new ObjectReferenceBook;
  return *book;
}

uint32_t ObjectReferenceBook::issue(const std::string& type, void* object, const void* owner) {
  std::lock_guard<std::mutex> hold(mutex);
  // A pair already known keeps its tag, and its entry keeps the owner of the first call.
  auto found = by_pair.find({type, object});
  if (found != by_pair.end()) return found->second;
  uint32_t tag = 0;
  // Draws again while the tag is taken, as a repeat would overwrite another entry.
  do {
    tag = static_cast<uint32_t>(tags());
  } while (by_tag.count(tag) != 0);
  by_tag[tag] = {object, type, owner};
  by_pair[{type, object}] = tag;
  by_object.emplace(object, tag);
  by_owner.emplace(owner, tag);
  entries.store(by_tag.size(), std::memory_order_release);
  return tag;
}

bool ObjectReferenceBook::find(uint32_t tag, const void* object, std::string& type) const {
  std::lock_guard<std::mutex> hold(mutex);
  auto found = by_tag.find(tag);
  if (found == by_tag.end() || found->second.object != object) return false;
  type = found->second.type;
  return true;
}

// The caller must hold the mutex, which is not recursive.
void ObjectReferenceBook::erase(uint32_t tag) {
  auto found = by_tag.find(tag);
  if (found == by_tag.end()) return;
  const Entry& entry = found->second;
  by_pair.erase({entry.type, entry.object});
  // One object can have several tags, one per type name, so only the element with this tag goes;
  // the loop then stops because `at` is no longer valid.
  for (auto [at, end] = by_object.equal_range(entry.object); at != end; ++at) {
    if (at->second == tag) {
      by_object.erase(at);
      break;
    }
  }
  for (auto [at, end] = by_owner.equal_range(entry.owner); at != end; ++at) {
    if (at->second == tag) {
      by_owner.erase(at);
      break;
    }
  }
  // Comes last, since `entry` refers into this element.
  by_tag.erase(found);
  entries.store(by_tag.size(), std::memory_order_release);
}

void ObjectReferenceBook::forget_object(const void* object) {
  // An issue racing with the release of its object is unordered with it
  // under the lock too.
  if (entries.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> hold(mutex);
  auto [at, end] = by_object.equal_range(object);
  // Tags are gathered first because erase() changes the multimap being walked.
  std::vector<uint32_t> doomed;
  for (; at != end; ++at) doomed.push_back(at->second);
  for (uint32_t tag : doomed) erase(tag);
}

bool ObjectReferenceBook::holds(const void* object) const {
  std::lock_guard<std::mutex> hold(mutex);
  return by_object.count(object) != 0;
}

void ObjectReferenceBook::forget_owner(const void* owner) {
  std::lock_guard<std::mutex> hold(mutex);
  auto [at, end] = by_owner.equal_range(owner);
  std::vector<uint32_t> doomed;
  for (; at != end; ++at) doomed.push_back(at->second);
  for (uint32_t tag : doomed) erase(tag);
}

size_t ObjectReferenceBook::size() const {
  std::lock_guard<std::mutex> hold(mutex);
  return by_tag.size();
}

const char* ObjectReferenceBook::type_text(const std::string& type) {
  std::lock_guard<std::mutex> hold(mutex);
  // Set elements stay in place on later inserts, so the pointer remains valid.
  return type_texts.insert(type).first->c_str();
}

void script_forget_references(const void* object) {
  ObjectReferenceBook::instance().forget_object(object);
}

bool script_has_references(const void* object) {
  return ObjectReferenceBook::instance().holds(object);
}
