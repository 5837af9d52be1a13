#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Chained hash set whose nodes never move; non-empty buckets form a list so
// rehashing and iteration only visit used buckets. Grows to twice its bucket
// count once it holds more than two elements per bucket.
// Traits: static uint32_t hash(const T&); static bool equal(const T&, const T&).
template <typename T, typename Traits>
class NameHashSet {
 public:
  struct Node {
    T value;
    Node* next = nullptr;
  };

  explicit NameHashSet(size_t bucket_count = 512) : bucket_count_(bucket_count) {}
  NameHashSet(const NameHashSet&) = delete;
  NameHashSet& operator=(const NameHashSet&) = delete;
  ~NameHashSet() {
    for (Bucket* b = first_bucket_; b; b = b->next_used) {
      Node* n = b->first;
      while (n) {
        Node* next = n->next;
        delete n;
        n = next;
      }
    }
  }

  // Returns the node holding an equal value, or a new node holding `value`;
  // `inserted` tells which.
  Node* find_or_insert(const T& value, bool& inserted) {
    if (buckets_.empty()) buckets_.resize(bucket_count_);
    uint32_t h = Traits::hash(value);
    Bucket& b = buckets_[bucket_of(h, bucket_count_)];
    for (Node* n = b.first; n; n = n->next) {
      if (Traits::equal(n->value, value)) {
        inserted = false;
        return n;
      }
    }
    Node* node = new Node{value, nullptr};
    push(b, node, first_bucket_);
    ++size_;
    if (size_ > 2 * bucket_count_) rehash(2 * bucket_count_);
    inserted = true;
    return node;
  }

  template <typename F>
  void for_each(F f) const {
    for (Bucket* b = first_bucket_; b; b = b->next_used)
      for (Node* n = b->first; n; n = n->next) f(n->value);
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
        Bucket& target = fresh[bucket_of(Traits::hash(n->value), m)];
        push(target, n, fresh_head);
        n = next;
      }
    }
    buckets_.swap(fresh);
    first_bucket_ = fresh_head;
    bucket_count_ = m;
  }

  std::vector<Bucket> buckets_;
  Bucket* first_bucket_ = nullptr;
  size_t bucket_count_;
  size_t size_ = 0;
};
