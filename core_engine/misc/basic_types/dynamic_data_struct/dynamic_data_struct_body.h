#pragma once

// The body behind record handles; shared by the record's own sources only.
#include <cstdint>
#include <memory>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// The shared part of a record: counted by its handles, chained hash table.
struct DynamicDataStruct::Body {
  Body() = default;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  ~Body() {
    for (Bucket* b = head; b;) {
      Bucket* next_bucket = b->next;
      for (Node* n = b->first; n;) {
        Node* next = n->next;
        delete n;
        n = next;
      }
      b = next_bucket;
    }
  }

  Node* find(const VarKey& key, uint64_t hash) const {
    if (!buckets) return nullptr;
    for (Node* n = buckets[hash % bucket_count].first; n; n = n->next) {
      if (n->key == key) return n;
    }
    return nullptr;
  }

  // Puts a new node at the head of its bucket; the bucket joins the head of
  // the chain when it was empty. Counting and growth are the caller's.
  Node* link(const VarKey& key, uint64_t hash) {
    if (!buckets) buckets = std::make_unique<Bucket[]>(bucket_count);
    Bucket& b = buckets[hash % bucket_count];
    if (!b.first) push_bucket(&b);
    Node* n = new Node{key, Var(), b.first, hash};
    b.first = n;
    return n;
  }

  void push_bucket(Bucket* b) {
    b->prev = nullptr;
    b->next = head;
    if (head) head->prev = b;
    head = b;
  }

  void rehash(uint64_t new_count) {
    auto fresh = std::make_unique<Bucket[]>(new_count);
    Bucket* new_head = nullptr;
    for (Bucket* b = head; b; b = b->next) {
      for (Node* n = b->first; n;) {
        Node* next = n->next;
        Bucket& target = fresh[n->hash % new_count];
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
    head = new_head;
    bucket_count = new_count;
  }

  void unlink(Node* node) {
    Bucket& b = buckets[node->hash % bucket_count];
    Node** p = &b.first;
    while (*p != node) p = &(*p)->next;
    *p = node->next;
    if (!b.first) {
      if (b.prev) b.prev->next = b.next;
      if (b.next) b.next->prev = b.prev;
      if (head == &b) head = b.next;
      b.prev = b.next = nullptr;
    }
    delete node;
    --count;
  }

  int32_t refs = 1;
  // Set once any variable was read from packed bytes or taken from a body
  // so marked; copies keep it, nothing clears it.
  bool from_bytes = false;
  uint64_t count = 0;
  uint64_t bucket_count = 25;
  std::unique_ptr<Bucket[]> buckets;
  Bucket* head = nullptr;
};
