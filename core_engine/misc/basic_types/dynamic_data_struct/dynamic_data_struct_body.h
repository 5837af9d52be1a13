#pragma once

// The body behind record handles; shared by the record's own sources only.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <variant>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/misc/basic_types/name_hash_set.h"
#include "core_engine/misc/basic_types/string_table.h"
#include "core_engine/misc/basic_types/thread_block_pool.h"

// The shared part of a record: counted by its handles, chained hash table.
// The first bucket table and the first node block live inside the body, so
// a small record costs one allocation instead of three.
struct DynamicDataStruct::Body {
  static constexpr uint64_t kFirstBucketCount = 25;

  Body() {
    // Bodies come from the thread's pool of blocks, which keeps them for
    // reuse up to its size limit.
    static_assert(sizeof(Body) <= ThreadBlockPool::kMaxBlockSize, "a body stays a pooled block");
    set_bucket_count(kFirstBucketCount);
    clear_first_slots();
  }
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  // Bodies of messages are often freed on another thread than their maker;
  // their blocks go back to that thread (so do the node blocks).
  static void* operator new(size_t size) { return ThreadBlockPool::allocate(size); }
  static void operator delete(void* block, size_t size) noexcept {
    ThreadBlockPool::release(block, size);
  }
  ~Body() {
    if (!free_nodes) {
      // No slot is free, so every slot handed out holds a node: the blocks
      // are walked in memory order, without reading a bucket or following
      // a chain.
      for (NodeBlock* block = blocks; block; block = block->older) {
        Node* nodes = block->nodes();
        for (uint64_t i = 0; i < block->used; ++i) destroy_node(nodes + i);
      }
    } else {
      for (Bucket* b = head; b; b = b->next) {
        for (Node* n = b->first; n;) {
          Node* next = n->next;
          destroy_node(n);
          n = next;
        }
      }
    }
    while (blocks) {
      NodeBlock* older = blocks->older;
      if (blocks != &first_block.header) free_block(blocks);
      blocks = older;
    }
  }

  template <size_t... I>
  static constexpr bool owns_nothing() {
    return (std::is_trivially_destructible_v<std::variant_alternative_t<I, Var::Storage>> && ...);
  }
  // Ends a node's life. Values of the types that own nothing (numbers,
  // pointers, T_UNKNOWN) need no call through the variant's table.
  static void destroy_node(Node* n) {
    constexpr uint32_t kOwnsNothing = (1u << T_INT) | (1u << T_FLOAT) | (1u << T_POINTER) |
                                      (1u << T_SHORT_INT) | (1u << T_DOUBLE) | (1u << T_BOOL) |
                                      (1u << T_UNKNOWN);
    static_assert(
        owns_nothing<T_INT, T_FLOAT, T_POINTER, T_SHORT_INT, T_DOUBLE, T_BOOL, T_UNKNOWN>());
    const size_t type = n->value.value.index();
    if (type < 32 && ((kOwnsNothing >> type) & 1) != 0) return;
    n->~Node();
  }

  // The table in use: the grown one, the one inside the body, or none yet.
  Bucket* table() const { return current; }
  Bucket* first_buckets() const { return std::launder(reinterpret_cast<Bucket*>(first_room)); }
  // The table inside the body, emptied; for a table of the first size. Its
  // buckets are made as they are first used, one behind the other in the
  // order they were made rather than by index: the few a small record
  // fills lie together.
  void use_first_buckets() { current = first_buckets(); }
  // No bucket of the first table made; also while no table is in use, so
  // that a lookup then needs no check of its own.
  void clear_first_slots() {
    std::memset(first_slot, 0, sizeof first_slot);
    first_made = 0;
  }
  // Bucket `i` of the table in use, or null when the first table has not
  // made it yet; a grown table has all of its buckets.
  Bucket* made_bucket(uint64_t i) const {
    if (buckets) return current + i;
    const uint8_t slot = first_slot[i];
    return slot != 0 ? first_buckets() + (slot - 1) : nullptr;
  }
  // Bucket `i` of the table in use, made empty when it was not yet.
  Bucket& bucket_at(uint64_t i) {
    if (buckets) return current[i];
    uint8_t& slot = first_slot[i];
    if (slot == 0) {
      slot = ++first_made;
      new (first_room + (slot - 1) * sizeof(Bucket)) Bucket{};
    }
    return first_buckets()[slot - 1];
  }

  // Names this thread interned lately, by the address the caller gave:
  // callers mostly name variables with the same literals, and such a name
  // found here costs one comparison instead of a length scan, a hash and a
  // lookup in the name table. The comparison keeps an address that now
  // holds other characters from being taken for its old name; an address
  // in the program's read-only memory (its literals) cannot change, so its
  // name needs none after the first match. Remembering is only a few
  // stores: names that never come again cost little.
  struct RecentName {
    const char* source;
    const char* interned;
    uint32_t hash;
    uint32_t length;
    // Whether the name lies in read-only memory: not known until its first
    // match, then yes or no.
    enum Place : uint8_t { UNCHECKED, READ_ONLY, WRITABLE } place;
  };
  static constexpr unsigned kRecentBits = 8;
  static constexpr size_t kRecentNames = size_t{1} << kRecentBits;
  static inline constinit thread_local RecentName recent_names[kRecentNames] = {};
  static RecentName& recent_slot(const char* name) {
    const auto at = reinterpret_cast<uintptr_t>(name);
    // Names in arrays of strings lie a few words apart: the multiplication
    // spreads them over every slot.
    return recent_names[(at * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
  }
  static const RecentName* recent(const char* name) {
    RecentName& r = recent_slot(name);
    if (r.source != name) return nullptr;
    if (r.place == RecentName::READ_ONLY) return &r;
    if (std::strcmp(name, r.interned) != 0) return nullptr;
    if (r.place == RecentName::UNCHECKED) {
      r.place = in_read_only_image(name, r.length) ? RecentName::READ_ONLY : RecentName::WRITABLE;
    }
    return &r;
  }
  static void remember(const char* name, const char* interned, uint32_t hash, size_t length) {
    recent_slot(name) =
        RecentName{name, interned, hash, static_cast<uint32_t>(length), RecentName::UNCHECKED};
  }
  // Whether all of the name, its NUL included, lies in the program's
  // read-only memory.
  static bool in_read_only_image(const char* name, size_t length);

  // A numbered key hashes to its id sign-extended, a named one to
  // hash_string of its name (whose length goes to `name_length`); other
  // kinds to 0. `interned` gets this thread's interned copy of the name
  // when it is at hand, else null. Always inlined: every set and get runs
  // it, and a call costs as much as its common path.
  [[gnu::always_inline]] static uint64_t hash_of(const VarKey& key, size_t& name_length,
                                                 const char*& interned) {
    name_length = 0;
    interned = nullptr;
    if (key.kind == VarKey::NUMBERED) {
      return static_cast<uint64_t>(static_cast<int64_t>(key.id));
    }
    if (key.kind == VarKey::NAMED) {
      if (const RecentName* r = recent(key.name)) {
        name_length = r->length;
        interned = r->interned;
        return r->hash;
      }
      name_length = std::strlen(key.name);
      return hash_string(key.name, name_length);
    }
    return 0;
  }
  static uint64_t hash_of(const VarKey& key, size_t& name_length) {
    const char* interned;
    return hash_of(key, name_length, interned);
  }
  static uint64_t hash_of(const VarKey& key) {
    size_t length;
    return hash_of(key, length);
  }

  // hash modulo the bucket count. Names and ids from 0 up hash below 2^32,
  // where a multiplication by the count's inverse stands in for the
  // division (exact for every 32-bit hash and count).
  uint64_t bucket_of(uint64_t hash) const {
    if (hash <= UINT32_MAX && inverse_count != 0) {
      const uint64_t low = inverse_count * hash;
      return static_cast<uint64_t>((static_cast<unsigned __int128>(low) * bucket_count) >> 64);
    }
    return hash % bucket_count;
  }

  void set_bucket_count(uint64_t count) {
    bucket_count = count;
    inverse_count = count > 1 && count <= UINT32_MAX ? UINT64_MAX / count + 1 : 0;
  }

  // `name_length` and `interned` are those hash_of gave for the key.
  // Always inlined: every typed set and get runs it.
  [[gnu::always_inline]] Node* find(const VarKey& key, uint64_t hash, size_t name_length,
                                    const char* interned) const {
    const Bucket* b = made_bucket(bucket_of(hash));
    if (!b) return nullptr;
    for (Node* n = b->first; n; n = n->next) {
      if (n->hash != hash) continue;
      // Stored names are interned, so their length is at hand and the
      // bytes compare without a scan for the NUL.
      if (key.kind == VarKey::NAMED && n->key.kind == VarKey::NAMED) {
        if (n->key.name == key.name || n->key.name == interned ||
            (StringTable::interned_length(n->key.name) == name_length &&
             NameHashSet::same_bytes(n->key.name, key.name, name_length))) {
          return n;
        }
      } else if (n->key == key) {
        return n;
      }
    }
    return nullptr;
  }
  [[gnu::always_inline]] Node* find(const VarKey& key) const {
    size_t name_length;
    const char* interned;
    const uint64_t hash = hash_of(key, name_length, interned);
    return find(key, hash, name_length, interned);
  }

  // Puts a new node at the head of its bucket; the bucket joins the head of
  // the chain when it was empty. Counting and growth are the caller's.
  Node* link(const VarKey& key, uint64_t hash) {
    if (!table()) use_first_buckets();
    Bucket& b = bucket_at(bucket_of(hash));
    if (!b.first) push_bucket(&b);
    Node* n = new (node_slot()) Node{b.first, hash, key, Var()};
    b.first = n;
    return n;
  }

  // As link, with the value copied from `value`. The node is made before it
  // joins its bucket, so a copy that throws leaves the table as it was.
  Node* link_copy(const VarKey& key, uint64_t hash, const Var& value) {
    if (!table()) use_first_buckets();
    Bucket& b = bucket_at(bucket_of(hash));
    void* slot = node_slot();
    Node* n;
    try {
      n = new (slot) Node{b.first, hash, key, value};
    } catch (...) {
      // Back to the free list: a slot handed out must hold a node.
      free_nodes = new (slot) FreeNode{free_nodes};
      throw;
    }
    if (!b.first) push_bucket(&b);
    b.first = n;
    return n;
  }

  // Nodes live in blocks that the body owns, so a record's variables lie
  // together and a new variable seldom costs an allocation. Each block adds
  // a quarter to the nodes of the blocks before it (at least kMinBlock), so
  // at most about a fifth of the room stands empty; the nodes of deleted
  // variables are taken first.
  struct NodeBlock {
    NodeBlock* older;
    uint64_t capacity;
    uint64_t used;
    Node* nodes() { return reinterpret_cast<Node*>(this + 1); }
  };
  static_assert(sizeof(NodeBlock) % alignof(Node) == 0);
  static constexpr uint64_t kMinBlock = 4;

  // Back to the state of a new body, the node blocks kept.
  void erase_all() {
    for (Bucket* b = head; b; b = b->next) {
      for (Node* n = b->first; n;) {
        Node* next = n->next;
        n->~Node();
        n = next;
      }
    }
    // Every slot handed out so far goes to the free list, which node_slot
    // takes from before any block.
    free_nodes = nullptr;
    for (NodeBlock* block = blocks; block; block = block->older) {
      for (uint64_t i = block->used; i-- > 0;) {
        free_nodes = new (block->nodes() + i) FreeNode{free_nodes};
      }
    }
    buckets.reset();
    current = nullptr;
    clear_first_slots();
    head = nullptr;
    count = 0;
    from_bytes = false;
    set_bucket_count(kFirstBucketCount);
  }

  // Room for `count` more nodes in one new block.
  void add_block(uint64_t count) {
    blocks = new (ThreadBlockPool::allocate(block_bytes(count))) NodeBlock{blocks, count, 0};
    node_capacity += static_cast<uint32_t>(count);
  }
  static size_t block_bytes(uint64_t count) { return sizeof(NodeBlock) + count * sizeof(Node); }
  static void free_block(NodeBlock* block) {
    ThreadBlockPool::release(block, block_bytes(block->capacity));
  }

  void* node_slot() {
    if (free_nodes) {
      void* slot = free_nodes;
      free_nodes = free_nodes->next;
      return slot;
    }
    if (!blocks) {
      // The block inside the body comes first, as the first heap block
      // would; it goes with the body.
      first_block.header = NodeBlock{nullptr, kMinBlock, 0};
      blocks = &first_block.header;
      node_capacity += kMinBlock;
    } else if (blocks->used == blocks->capacity) {
      add_block(node_capacity / 4 > kMinBlock ? node_capacity / 4 : kMinBlock);
    }
    return blocks->nodes() + blocks->used++;
  }

  void free_node(Node* n) {
    n->~Node();
    // The slot keeps only the link of the free list.
    free_nodes = new (n) FreeNode{free_nodes};
  }

  void push_bucket(Bucket* b) {
    b->prev = nullptr;
    b->next = head;
    if (head) head->prev = b;
    head = b;
  }

  void rehash(uint64_t new_count) {
    auto fresh = std::make_unique<Bucket[]>(new_count);
    set_bucket_count(new_count);
    Bucket* new_head = nullptr;
    for (Bucket* b = head; b; b = b->next) {
      for (Node* n = b->first; n;) {
        Node* next = n->next;
        Bucket& target = fresh[bucket_of(n->hash)];
        if (!target.first) {
          target.prev = nullptr;
          target.next = new_head;
          if (new_head) new_head->prev = &target;
          new_head = &target;
        }
        n->next = target.first;
        target.first = n;
        n = next;
      }
    }
    buckets = std::move(fresh);
    current = buckets.get();
    head = new_head;
  }

  void unlink(Node* node) {
    Bucket& b = *made_bucket(bucket_of(node->hash));
    Node** p = &b.first;
    while (*p != node) p = &(*p)->next;
    *p = node->next;
    if (!b.first) {
      if (b.prev) b.prev->next = b.next;
      if (b.next) b.next->prev = b.prev;
      if (head == &b) head = b.next;
      b.prev = b.next = nullptr;
    }
    free_node(node);
    --count;
  }

  int32_t refs = 1;
  // Set once any variable was read from packed bytes or taken from a body
  // so marked; copies keep it, nothing clears it.
  bool from_bytes = false;
  // Buckets of the first table made so far.
  uint8_t first_made = 0;
  uint64_t count = 0;
  uint64_t bucket_count = 0;
  // 2^64 / bucket_count rounded up, for bucket_of; 0 when it cannot serve.
  uint64_t inverse_count = 0;
  // The table once it grew past the first size.
  std::unique_ptr<Bucket[]> buckets;
  // The table in use, inside the body or `buckets`; none before the first
  // variable.
  Bucket* current = nullptr;
  Bucket* head = nullptr;

  struct FreeNode {
    FreeNode* next;
  };
  NodeBlock* blocks = nullptr;
  // 32 bits: the blocks of more nodes could not be allocated.
  uint32_t node_capacity = 0;
  // Where bucket i of the first table lies in `first_room`, plus one; 0
  // while it is not made.
  uint8_t first_slot[kFirstBucketCount];
  static_assert(kFirstBucketCount < 256);
  FreeNode* free_nodes = nullptr;

  struct InlineBlock {
    NodeBlock header;
    alignas(Node) unsigned char room[kMinBlock * sizeof(Node)];
  };
  static_assert(offsetof(InlineBlock, room) == sizeof(NodeBlock),
                "the inline nodes follow their header as a heap block's do");
  // The inline nodes right behind the fields above, the buckets after
  // them: a small record's nodes share lines with the fields, and only the
  // buckets it fills are touched.
  InlineBlock first_block;
  // Raw until first used: a body that never holds a variable does not
  // clear it.
  alignas(Bucket) mutable unsigned char first_room[kFirstBucketCount * sizeof(Bucket)];
};

inline void DynamicDataStruct::detach() {
  if (!body_ || body_->refs != 1) detach_shared();
}
