#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct_body.h"

#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "core_engine/misc/basic_types/string_pool.h"

namespace {
// Variable names live as long as the process, so the pool is never destroyed
// (records in other static objects may outlive any destruction order).
StringPool& name_pool() {
  union Holder {
    Holder() : pool() {}
    ~Holder() {}
    StringPool pool;
  };
  static Holder holder;
  return holder.pool;
}

// The read-only memory of the program itself (its literals among it): what
// lies there never changes, and the program is never unloaded.
class ReadOnlyImage {
 public:
  ReadOnlyImage() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          auto* self = static_cast<ReadOnlyImage*>(data);
          for (ElfW(Half) i = 0; i < info->dlpi_phnum && self->count_ < kRanges; ++i) {
            const ElfW(Phdr)& h = info->dlpi_phdr[i];
            if (h.p_type != PT_LOAD || (h.p_flags & PF_W) != 0) continue;
            const uintptr_t start = info->dlpi_addr + h.p_vaddr;
            self->ranges_[self->count_++] = {start, start + h.p_memsz};
          }
          // The first object listed is the program.
          return 1;
        },
        this);
  }
  // Whether all of the name, its NUL included, lies in that memory.
  bool holds(const char* name, size_t length) const {
    const auto start = reinterpret_cast<uintptr_t>(name);
    for (size_t i = 0; i < count_; ++i) {
      if (start >= ranges_[i].first && start + length < ranges_[i].second) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kRanges = 8;
  std::pair<uintptr_t, uintptr_t> ranges_[kRanges] = {};
  size_t count_ = 0;
};

// The order of get_var_list: named keys first in byte order, then numbered
// ones ascending.
bool listed_before(const DynamicDataStruct::VarKey& a, const DynamicDataStruct::VarKey& b) {
  if (a.kind != b.kind) return a.kind == DynamicDataStruct::VarKey::NAMED;
  if (a.kind == DynamicDataStruct::VarKey::NAMED) return std::strcmp(a.name, b.name) < 0;
  return a.id < b.id;
}

}  // namespace

// ---- keys ----

const char* DynamicDataStruct::interned_name(const char* name) {
  return name_pool().intern(name);
}

bool DynamicDataStruct::Body::in_read_only_image(const char* name, size_t length) {
  static const ReadOnlyImage image;
  return image.holds(name, length);
}

DynamicDataStruct::VarKey::VarKey(const char* text) : kind(NAMED), name(text ? text : "<NULL>") {}

DynamicDataStruct::VarKey::VarKey(const std::string& text) : kind(NAMED), name(text.c_str()) {}

DynamicDataStruct::VarKey::VarKey(int32_t number) : kind(NUMBERED), id(number) {}

std::string DynamicDataStruct::VarKey::to_string() const {
  if (kind == NUMBERED) return std::to_string(id);
  if (kind == NAMED) return name;
  return std::string();
}

const char* DynamicDataStruct::type_name(int32_t type) {
  static const char* const names[] = {
      "T_INT",       "T_FLOAT",           "T_STRING",      "T_POINTER", "T_DATA",
      "T_INT_ARRAY", "T_STRING_ARRAY",    "T_FLOAT_ARRAY", "T_DDS",     "T_DDS_ARRAY",
      "T_SHORT_INT", "T_SHORT_INT_ARRAY", "T_BOOL_ARRAY",  "T_DOUBLE",  "T_DOUBLE_ARRAY",
      "T_BOOL",      "T_POINTER_ARRAY"};
  if (type < 0 || type >= T_UNKNOWN) return "T_UNKNOWN";
  return names[type];
}

void DynamicDataStruct::report(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// ---- handle and body ----

DynamicDataStruct::DynamicDataStruct(const DynamicDataStruct& other) : body_(other.body_) {
  if (body_) ++body_->refs;
}

DynamicDataStruct& DynamicDataStruct::operator=(const DynamicDataStruct& other) {
  copy_from(&other);
  return *this;
}

DynamicDataStruct::~DynamicDataStruct() {
  clear();
}

void DynamicDataStruct::copy_from(const DynamicDataStruct* other) {
  if (!other || other->body_ == body_) return;
  Body* old = body_;
  body_ = other->body_;
  if (body_) ++body_->refs;
  release(old);
}

void DynamicDataStruct::clear() {
  release(std::exchange(body_, nullptr));
}

void DynamicDataStruct::erase_all() {
  if (!body_ || body_->refs != 1) {
    clear();
    return;
  }
  body_->erase_all();
}

bool DynamicDataStruct::shares_body() const {
  return body_ && body_->refs > 1;
}

void DynamicDataStruct::release(Body* body) {
  if (body && --body->refs == 0) delete body;
}

void DynamicDataStruct::detach_shared() {
  if (!body_) {
    body_ = new Body;
    return;
  }
  if (body_->refs == 1) return;
  auto copy = std::make_unique<Body>();
  const Body& source = *body_;
  copy->use_first_buckets();
  // The nodes inside the body hold a small record; a larger one gets one
  // block for all of them.
  if (source.count > Body::kMinBlock) copy->add_block(source.count);
  // Each value is copied straight into its node, in one pass.
  for (Bucket* b = source.head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) copy->link_copy(n->key, n->hash, n->value);
  }
  copy->count = source.count;
  copy->from_bytes = source.from_bytes;
  if (copy->count > 2 * copy->bucket_count) {
    uint64_t m = copy->bucket_count;
    while (m < copy->count) m *= 2;
    copy->rehash(m);
  }
  release(body_);
  body_ = copy.release();
}

DynamicDataStruct::Node* DynamicDataStruct::find_node(const VarKey& key) const {
  if (!body_) return nullptr;
  return body_->find(key);
}

DynamicDataStruct::Node* DynamicDataStruct::find_or_insert(const VarKey& key, bool& created) {
  detach();
  size_t name_length;
  const char* interned;
  const uint64_t hash = Body::hash_of(key, name_length, interned);
  created = false;
  if (Node* n = body_->find(key, hash, name_length, interned)) return n;
  created = true;
  Node* n = body_->link(key, hash);
  if (++body_->count > 2 * body_->bucket_count) body_->rehash(2 * body_->bucket_count);
  if (key.kind == VarKey::NAMED) {
    if (!interned) {
      // The hash is the name's hash_string, so the pool need not hash again.
      interned = name_pool().intern(key.name, name_length, static_cast<uint32_t>(hash));
      Body::remember(key.name, interned, static_cast<uint32_t>(hash), name_length);
    }
    n->key.name = interned;
  }
  return n;
}

// ---- whole-record operations ----

bool DynamicDataStruct::empty() const {
  return !body_ || body_->count == 0;
}

uint32_t DynamicDataStruct::get_var_count() const {
  return body_ ? static_cast<uint32_t>(body_->count) : 0;
}

uint64_t DynamicDataStruct::get_bucket_count() const {
  return body_ ? body_->bucket_count : 0;
}

bool DynamicDataStruct::is_var(const VarKey& key) const {
  return find_node(key) != nullptr;
}

const DynamicDataStruct::Var* DynamicDataStruct::lookup(const VarKey& key) const {
  Node* n = find_node(key);
  return n ? &n->value : nullptr;
}

int32_t DynamicDataStruct::get_var_type(const VarKey& key) const {
  if (!body_) {
    report("Can't get var " + key.to_string() + " type from empty dds");
    return T_UNKNOWN;
  }
  Node* n = find_node(key);
  if (!n) {
    report("Attempt to retrieve type from missing variable: " + key.to_string() + ".");
    return T_UNKNOWN;
  }
  return n->value.type();
}

std::string DynamicDataStruct::get_var_name(int32_t index) const {
  if (!body_) {
    report("Can't get var " + std::to_string(index) + " name on empty dds");
    return std::string();
  }
  // The message is made only when it is reported: callers walk every index.
  const auto report_out_of_range = [&] {
    report("Attempt to get index out of range " + std::to_string(index) +
           ". Max index: " + std::to_string(body_->count));
  };
  if (index < 0 || static_cast<uint64_t>(index) >= body_->count) {
    report_out_of_range();
    return std::string();
  }
  int32_t position = 0;
  for (Bucket* b = body_->head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next, ++position) {
      if (position != index) continue;
      if (n->key.kind != VarKey::NAMED) {
        report_out_of_range();
        return std::string();
      }
      return n->key.name;
    }
  }
  return std::string();
}

bool DynamicDataStruct::delete_var(const VarKey& key) {
  detach();
  Node* n = find_node(key);
  if (!n) return false;
  body_->unlink(n);
  if (body_->count == 0) clear();
  return true;
}

std::vector<DynamicDataStruct::VarKey> DynamicDataStruct::get_var_list() const {
  std::vector<VarKey> keys;
  if (!body_) return keys;
  keys.reserve(body_->count);
  for (Bucket* b = body_->head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) keys.push_back(n->key);
  }
  std::sort(keys.begin(), keys.end(),
            [](const VarKey& a, const VarKey& b) { return listed_before(a, b); });
  return keys;
}

DynamicDataStruct::Var& DynamicDataStruct::get_or_create_var(const VarKey& key) {
  bool created;
  return find_or_insert(key, created)->value;
}

void DynamicDataStruct::update_from(const DynamicDataStruct& other) {
  // A counted copy keeps the source alive even when it sits inside a value
  // that this update replaces.
  const DynamicDataStruct source(other);
  if (!source.body_) return;
  detach();
  // Values taken from bytes stay marked in whatever record holds them.
  if (source.body_->from_bytes) body_->from_bytes = true;
  for (Bucket* b = source.body_->head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) {
      bool created;
      Node* here = find_or_insert(n->key, created);
      if (here->value.type() == T_DDS && n->value.type() == T_DDS) {
        here->value.dds().update_from(std::get<T_DDS>(n->value.value));
      } else {
        here->value = n->value;
      }
    }
  }
}

bool DynamicDataStruct::copy_var_from(const DynamicDataStruct& other, const VarKey& key) {
  const DynamicDataStruct source(other);
  Node* from = source.find_node(key);
  if (!from) return false;
  const Var value = from->value;
  get_or_create_var(key) = value;
  if (source.body_->from_bytes) body_->from_bytes = true;
  return true;
}

void DynamicDataStruct::copy_vars_from(const DynamicDataStruct& other) {
  if (!other.body_ || other.body_->count == 0) return;
  if (body_ && (body_->refs != 1 || body_->count != 0)) {
    // Each copy_var_from may detach this body on its own, which orders the
    // table anew: only the loop itself gives the loop's order.
    for (const VarKey& key : other.get_var_list()) copy_var_from(other, key);
    return;
  }
  // This record is empty, so `other` neither lies in it nor shares its body.
  // The list is kept per thread for its storage: records are copied by the
  // thousand when resources load.
  const Body& source = *other.body_;
  thread_local std::vector<const Node*> order;
  order.clear();
  order.reserve(source.count);
  for (Bucket* b = source.head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) order.push_back(n);
  }
  std::sort(order.begin(), order.end(),
            [](const Node* a, const Node* b) { return listed_before(a->key, b->key); });
  if (!body_) body_ = new Body;
  Body& body = *body_;
  // Every key is new here and already interned (it is a stored key), so
  // each goes straight in as find_or_insert would put it, growth included.
  if (!body.blocks && order.size() > Body::kMinBlock) body.add_block(order.size());
  for (const Node* n : order) {
    body.link_copy(n->key, n->hash, n->value);
    if (++body.count > 2 * body.bucket_count) body.rehash(2 * body.bucket_count);
  }
  if (source.from_bytes) body.from_bytes = true;
  order.clear();
}

bool DynamicDataStruct::is_from_bytes() const {
  return body_ && body_->from_bytes;
}

void DynamicDataStruct::mark_from_bytes() {
  detach();
  body_->from_bytes = true;
}

size_t DynamicDataStruct::body_bytes() {
  return sizeof(Body);
}

size_t DynamicDataStruct::variable_bytes() {
  return sizeof(Node) + 2 * sizeof(Bucket);
}

void DynamicDataStruct::unshare() {
  // A null handle shares nothing: it stays null rather than take a body.
  if (!body_) return;
  detach();
  for (Bucket* b = body_->head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) {
      if (n->value.type() == T_DDS) {
        std::get<T_DDS>(n->value.value).unshare();
      } else if (n->value.type() == T_DDS_ARRAY) {
        for (DynamicDataStruct& d : std::get<T_DDS_ARRAY>(n->value.value)) d.unshare();
      }
    }
  }
}

bool DynamicDataStruct::operator==(const DynamicDataStruct& other) const {
  if (body_ == other.body_) return true;
  if (!body_ || !other.body_) return false;
  for (Bucket* b = body_->head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) {
      Node* there = other.find_node(n->key);
      if (!there || there->value != n->value) return false;
    }
  }
  for (Bucket* b = other.body_->head; b; b = b->next) {
    for (Node* n = b->first; n; n = n->next) {
      if (!find_node(n->key)) return false;
    }
  }
  return true;
}

// ---- iteration ----

DynamicDataStruct::iterator DynamicDataStruct::begin() {
  if (!body_) body_ = new Body;
  Bucket* b = body_->head;
  return iterator(b ? b->first : nullptr, b);
}

DynamicDataStruct::iterator DynamicDataStruct::end() {
  if (!body_) body_ = new Body;
  return iterator();
}

DynamicDataStruct::iterator DynamicDataStruct::find(const VarKey& key) {
  if (!body_) body_ = new Body;
  size_t name_length;
  const char* interned;
  const uint64_t hash = Body::hash_of(key, name_length, interned);
  Node* n = body_->find(key, hash, name_length, interned);
  if (!n) return iterator();
  return iterator(n, body_->made_bucket(body_->bucket_of(hash)));
}

const DynamicDataStruct::VarKey& DynamicDataStruct::iterator::key() const {
  return node_->key;
}

DynamicDataStruct::Var& DynamicDataStruct::iterator::value() const {
  return node_->value;
}

DynamicDataStruct::iterator& DynamicDataStruct::iterator::operator++() {
  if (node_->next) {
    node_ = node_->next;
  } else {
    bucket_ = bucket_->next;
    node_ = bucket_ ? bucket_->first : nullptr;
  }
  return *this;
}
