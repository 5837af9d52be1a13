#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Chained hash map from text keys to a small value (a word, an int, a
// pointer or a counted reference). Besides the bucket array it keeps a list
// of the buckets that hold entries, so iteration visits only those.
//
// Keys hash as h = h * 33 + c over their bytes, each taken as a signed char,
// in unsigned 64-bit arithmetic; the bucket is h modulo the bucket count. The
// buckets are built by the first insertion; when the entries exceed twice the
// buckets the map rebuilds into twice as many. With `CaseInsensitive` keys
// hash and compare by their case-folded characters.
template <typename V, bool CaseInsensitive = false>
class StringHashMap {
 public:
  static constexpr size_t DEFAULT_INITIAL_BUCKETS = 25;

  struct Entry {
    std::string key;
    V value{};
    std::unique_ptr<Entry> next;
  };

  explicit StringHashMap(size_t initial_bucket_count = DEFAULT_INITIAL_BUCKETS)
      : initial_bucket_count_(initial_bucket_count ? initial_bucket_count : 1) {}
  StringHashMap(const StringHashMap& other) : initial_bucket_count_(other.initial_bucket_count_) {
    copy(other);
  }
  StringHashMap& operator=(const StringHashMap& other) {
    if (this != &other) copy(other);
    return *this;
  }
  StringHashMap(StringHashMap&& other) noexcept { swap(other); }
  StringHashMap& operator=(StringHashMap&& other) noexcept {
    if (this != &other) {
      StringHashMap gone(std::move(other));
      swap(gone);
    }
    return *this;
  }
  ~StringHashMap() { drop_entries(); }

  static char fold(char c) {
    if constexpr (CaseInsensitive) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      return c;
    }
  }

  static uint64_t hash(std::string_view key) {
    uint64_t h = 0;
    for (char c : key) {
      h = h * 33 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(fold(c))));
    }
    return h;
  }

  static bool keys_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
  }

  // The entry of `key`, or a new one with a zero value for the caller to fill.
  Entry& insert(std::string_view key) {
    if (buckets_.empty()) buckets_.resize(initial_bucket_count_);
    Bucket& b = buckets_[hash(key) % buckets_.size()];
    for (Entry* e = b.first.get(); e; e = e->next.get()) {
      if (keys_equal(e->key, key)) return *e;
    }
    if (!b.first) link_used(b);
    auto entry = std::make_unique<Entry>();
    entry->key.assign(key);
    entry->next = std::move(b.first);
    b.first = std::move(entry);
    Entry& added = *b.first;
    ++size_;
    if (size_ > 2 * buckets_.size()) rebuild(2 * buckets_.size());
    return added;
  }

  Entry* find(std::string_view key) {
    return const_cast<Entry*>(static_cast<const StringHashMap*>(this)->find(key));
  }
  const Entry* find(std::string_view key) const {
    if (buckets_.empty()) return nullptr;
    const Bucket& b = buckets_[hash(key) % buckets_.size()];
    for (const Entry* e = b.first.get(); e; e = e->next.get()) {
      if (keys_equal(e->key, key)) return e;
    }
    return nullptr;
  }

  // True when an entry was removed.
  bool erase(std::string_view key) {
    if (buckets_.empty()) return false;
    Bucket& b = buckets_[hash(key) % buckets_.size()];
    for (std::unique_ptr<Entry>* link = &b.first; *link; link = &(*link)->next) {
      if (!keys_equal((*link)->key, key)) continue;
      std::unique_ptr<Entry> gone = std::move(*link);
      *link = std::move(gone->next);
      if (!b.first) unlink_used(b);
      --size_;
      return true;
    }
    return false;
  }

  // Drops every entry and the bucket array; the next insertion builds the
  // initial count again.
  void clear() {
    drop_entries();
    buckets_.clear();
    buckets_.shrink_to_fit();
    used_head_ = nullptr;
    size_ = 0;
  }

  // Deep copy: the same buckets, chains and iteration order as `other`.
  void copy(const StringHashMap& other) {
    if (this == &other) return;
    clear();
    initial_bucket_count_ = other.initial_bucket_count_;
    if (other.buckets_.empty()) return;
    buckets_.resize(other.buckets_.size());
    Bucket* tail = nullptr;
    for (const Bucket* ob = other.used_head_; ob; ob = ob->next_used) {
      Bucket& b = buckets_[static_cast<size_t>(ob - other.buckets_.data())];
      std::unique_ptr<Entry>* link = &b.first;
      for (const Entry* e = ob->first.get(); e; e = e->next.get()) {
        *link = std::make_unique<Entry>();
        (*link)->key = e->key;
        (*link)->value = e->value;
        link = &(*link)->next;
      }
      b.prev_used = tail;
      if (tail) {
        tail->next_used = &b;
      } else {
        used_head_ = &b;
      }
      tail = &b;
    }
    size_ = other.size_;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t bucket_count() const { return buckets_.size(); }
  size_t get_initial_bucket_count() const { return initial_bucket_count_; }
  // The bucket that `key` falls in, or -1 before the first insertion.
  long bucket_of(std::string_view key) const {
    return buckets_.empty() ? -1 : static_cast<long>(hash(key) % buckets_.size());
  }
  // Buckets on the used list, in iteration order.
  size_t used_bucket_count() const {
    size_t n = 0;
    for (const Bucket* b = used_head_; b; b = b->next_used) ++n;
    return n;
  }

 private:
  struct Bucket {
    std::unique_ptr<Entry> first;
    Bucket* prev_used = nullptr;
    Bucket* next_used = nullptr;
  };

 public:
  template <typename E, typename B>
  class BasicIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = E*;
    using reference = E&;

    BasicIterator() = default;
    BasicIterator(B* bucket, E* entry) : bucket_(bucket), entry_(entry) {}
    E& operator*() const { return *entry_; }
    E* operator->() const { return entry_; }
    BasicIterator& operator++() {
      entry_ = entry_->next.get();
      if (!entry_) {
        bucket_ = bucket_->next_used;
        entry_ = bucket_ ? bucket_->first.get() : nullptr;
      }
      return *this;
    }
    BasicIterator operator++(int) {
      BasicIterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const BasicIterator& o) const { return entry_ == o.entry_; }
    bool operator!=(const BasicIterator& o) const { return entry_ != o.entry_; }

   private:
    B* bucket_ = nullptr;
    E* entry_ = nullptr;
  };
  using iterator = BasicIterator<Entry, Bucket>;
  using const_iterator = BasicIterator<const Entry, const Bucket>;

  iterator begin() { return used_head_ ? iterator(used_head_, used_head_->first.get()) : end(); }
  iterator end() { return {}; }
  const_iterator begin() const {
    return used_head_ ? const_iterator(used_head_, used_head_->first.get()) : end();
  }
  const_iterator end() const { return {}; }

 private:
  // One entry at a time: colliding keys from outside input can make long
  // chains, which a recursive destruction would follow down the stack.
  void drop_entries() {
    for (Bucket* b = used_head_; b; b = b->next_used) {
      while (b->first) b->first = std::move(b->first->next);
    }
  }

  void link_used(Bucket& b) {
    b.prev_used = nullptr;
    b.next_used = used_head_;
    if (used_head_) used_head_->prev_used = &b;
    used_head_ = &b;
  }

  void unlink_used(Bucket& b) {
    if (b.prev_used) {
      b.prev_used->next_used = b.next_used;
    } else {
      used_head_ = b.next_used;
    }
    if (b.next_used) b.next_used->prev_used = b.prev_used;
    b.prev_used = b.next_used = nullptr;
  }

  void rebuild(size_t count) {
    std::vector<Bucket> fresh(count);
    Bucket* fresh_head = nullptr;
    for (Bucket* b = used_head_; b; b = b->next_used) {
      while (b->first) {
        std::unique_ptr<Entry> e = std::move(b->first);
        b->first = std::move(e->next);
        Bucket& nb = fresh[hash(e->key) % count];
        if (!nb.first) {
          nb.next_used = fresh_head;
          if (fresh_head) fresh_head->prev_used = &nb;
          fresh_head = &nb;
        }
        e->next = std::move(nb.first);
        nb.first = std::move(e);
      }
    }
    buckets_ = std::move(fresh);
    used_head_ = fresh_head;
  }

  void swap(StringHashMap& o) noexcept {
    std::swap(buckets_, o.buckets_);
    std::swap(used_head_, o.used_head_);
    std::swap(initial_bucket_count_, o.initial_bucket_count_);
    std::swap(size_, o.size_);
  }

  std::vector<Bucket> buckets_;
  Bucket* used_head_ = nullptr;
  size_t initial_bucket_count_ = DEFAULT_INITIAL_BUCKETS;
  size_t size_ = 0;
};

// The form whose keys hash and compare case-folded ("Bip01" finds "BIP01").
template <typename V>
using StringHashMapNoCase = StringHashMap<V, true>;
