#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// Chained hash set of names (characters, length and hash_string of them)
// whose nodes never move; non-empty buckets form a list so rehashing and
// iteration only visit used buckets. Grows to twice its bucket count once it
// holds more than two names per bucket. Nodes come from blocks that the set
// owns (each twice the last, up to kMaxBlock nodes), so they lie together in
// memory and a new name seldom costs an allocation. The set never owns the
// characters.
class NameHashSet {
 public:
  struct Node {
    const char* name = nullptr;
    Node* next = nullptr;
    // Compared before the characters, and reused when rehashing.
    uint32_t hash = 0;
    uint32_t length = 0;
  };

  // The same bytes, read in words (the last word overlapping the one
  // before it); only the `length` bytes of each side are read.
  static bool same_bytes(const char* a, const char* b, size_t length) {
    auto word = [](const char* p) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    };
    auto half = [](const char* p) {
      uint32_t w;
      std::memcpy(&w, p, 4);
      return w;
    };
    if (length >= 8) {
      for (size_t i = 0; i + 8 < length; i += 8) {
        if (word(a + i) != word(b + i)) return false;
      }
      return word(a + length - 8) == word(b + length - 8);
    }
    if (length >= 4) return half(a) == half(b) && half(a + length - 4) == half(b + length - 4);
    if (length == 0) return true;
    return a[0] == b[0] && a[length / 2] == b[length / 2] && a[length - 1] == b[length - 1];
  }

  explicit NameHashSet(size_t bucket_count = 512) : bucket_count_(bucket_count) {}
  NameHashSet(const NameHashSet&) = delete;
  NameHashSet& operator=(const NameHashSet&) = delete;

  // The node holding an equal name (same length and bytes), or null.
  // `hash` is hash_string of the `length` bytes of `name`.
  Node* find(const char* name, size_t length, uint32_t hash) const {
    if (buckets_.empty()) return nullptr;
    for (Node* n = buckets_[bucket_of(hash, bucket_count_)].first; n; n = n->next) {
      if (n->hash == hash && n->length == length && same_bytes(n->name, name, length)) return n;
    }
    return nullptr;
  }

  // Returns the node holding an equal name, or a new node holding `name`;
  // `inserted` tells which.
  Node* find_or_insert(const char* name, size_t length, uint32_t hash, bool& inserted) {
    inserted = false;
    if (Node* n = find(name, length, hash)) return n;
    inserted = true;
    return insert(name, length, hash);
  }

  // Adds `name`, which the set does not hold.
  Node* insert(const char* name, size_t length, uint32_t hash) {
    if (buckets_.empty()) buckets_.resize(bucket_count_);
    Bucket& b = buckets_[bucket_of(hash, bucket_count_)];
    Node* node = new_node();
    *node = Node{name, nullptr, hash, static_cast<uint32_t>(length)};
    push(b, node, first_bucket_);
    ++size_;
    if (size_ > 2 * bucket_count_) rehash(2 * bucket_count_);
    return node;
  }

  size_t size() const { return size_; }
  size_t bucket_count() const { return bucket_count_; }

 private:
  struct Bucket {
    Node* first = nullptr;
    Bucket* prev_used = nullptr;
    Bucket* next_used = nullptr;
  };

  // hash modulo m; counts stay powers of two when started at one, so the
  // division is usually a mask.
  static size_t bucket_of(uint32_t h, size_t m) {
    return (m & (m - 1)) == 0 ? static_cast<size_t>(h & (m - 1))
                              : static_cast<size_t>(static_cast<uint64_t>(h) % m);
  }

  static void push(Bucket& b, Node* node, Bucket*& list_head) {
    if (!b.first) {
      b.next_used = list_head;
      b.prev_used = nullptr;
      if (list_head) list_head->prev_used = &b;
      list_head = &b;
    }
    node->next = b.first;
    b.first = node;
  }

  void rehash(size_t m) {
    std::vector<Bucket> fresh(m);
    Bucket* fresh_head = nullptr;
    for (Bucket* b = first_bucket_; b; b = b->next_used) {
      Node* n = b->first;
      while (n) {
        Node* next = n->next;
        Bucket& target = fresh[bucket_of(n->hash, m)];
        push(target, n, fresh_head);
        n = next;
      }
    }
    buckets_.swap(fresh);
    first_bucket_ = fresh_head;
    bucket_count_ = m;
  }

  static constexpr size_t kFirstBlock = 16;
  static constexpr size_t kMaxBlock = 4096;

  Node* new_node() {
    if (block_used_ == block_size_) {
      block_size_ = block_size_ == 0 ? kFirstBlock : std::min(2 * block_size_, kMaxBlock);
      blocks_.push_back(std::make_unique<Node[]>(block_size_));
      block_used_ = 0;
    }
    return &blocks_.back()[block_used_++];
  }

  std::vector<Bucket> buckets_;
  Bucket* first_bucket_ = nullptr;
  size_t bucket_count_;
  size_t size_ = 0;
  std::vector<std::unique_ptr<Node[]>> blocks_;
  size_t block_size_ = 0;
  size_t block_used_ = 0;
};
