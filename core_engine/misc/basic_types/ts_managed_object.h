#pragma once

#include <cstdint>

// Atomic reference count for objects handed between threads; the thread whose
// release reaches 0 destroys the object.
class ITSManagedObject {
 public:
  ITSManagedObject() = default;
  ITSManagedObject(const ITSManagedObject&) : ITSManagedObject() {}
  ITSManagedObject& operator=(const ITSManagedObject&) { return *this; }
  virtual ~ITSManagedObject();

  int add_ref();
  void release();
  int get_ref_count() const;

 protected:
  int32_t ref_count = 1;
};
