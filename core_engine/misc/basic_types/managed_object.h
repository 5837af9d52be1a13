#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Polymorphic root of counted objects (also of scene nodes and some widgets).
class ManagedObjectBase {
 public:
  virtual ~ManagedObjectBase() = default;
};

// The warnings of destroying a still-shared object go through this hook; the
// logger installs itself here when it exists.
using ManagedObjectWarningHook = void (*)(const char* module, const char* source, int line,
                                          const std::string& message);
void set_managed_object_warning_hook(ManagedObjectWarningHook hook);
void report_managed_object_warning(const char* module, const char* source, int line,
                                   const std::string& message);

// Plain (single-thread) reference count, starting at the creator's 1.
// Holders change ref_count directly.
class IManagedObject : public ManagedObjectBase {
 public:
  IManagedObject() = default;
  IManagedObject(const IManagedObject&) : IManagedObject() {}
  IManagedObject& operator=(const IManagedObject&) { return *this; }
  ~IManagedObject() override;

  // A new object of the same class and value, with its own count of 1, for
  // holders that must stop sharing (a message handed to another thread).
  // Null when the class cannot be copied, as the base cannot.
  virtual std::unique_ptr<IManagedObject> clone() const;

  int32_t reserved = 0;
  int32_t ref_count = 1;
};
