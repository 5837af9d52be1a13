#pragma once

#include <type_traits>
#include <utility>

#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/misc/basic_types/ts_managed_object.h"

inline void counted_add_ref(IManagedObject* o) {
  ++o->ref_count;
}
inline void counted_release(IManagedObject* o) {
  if (--o->ref_count == 0) delete o;
}
inline void counted_add_ref(ITSManagedObject* o) {
  o->add_ref();
}
inline void counted_release(ITSManagedObject* o) {
  o->release();
}

// Holder of one counted reference to an IManagedObject or ITSManagedObject.
// Assignment takes the new reference before dropping the old one.
template <typename T>
class CountedPtr {
 public:
  CountedPtr() = default;
  // Takes a new reference to `p` (the creator keeps its own).
  CountedPtr(T* p) : p_(p) {  // NOLINT(google-explicit-constructor)
    if (p_) counted_add_ref(p_);
  }
  CountedPtr(const CountedPtr& o) : CountedPtr(o.p_) {}
  CountedPtr(CountedPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~CountedPtr() { reset(); }

  // Adopts the creator's reference without adding one.
  static CountedPtr adopt(T* p) {
    CountedPtr c;
    c.p_ = p;
    return c;
  }

  CountedPtr& operator=(const CountedPtr& o) {
    T* old = p_;
    if (o.p_) counted_add_ref(o.p_);
    p_ = o.p_;
    if (old) counted_release(old);
    return *this;
  }
  CountedPtr& operator=(CountedPtr&& o) noexcept {
    if (this != &o) {
      T* old = p_;
      p_ = std::exchange(o.p_, nullptr);
      if (old) counted_release(old);
    }
    return *this;
  }

  void reset() {
    T* old = std::exchange(p_, nullptr);
    if (old) counted_release(old);
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
