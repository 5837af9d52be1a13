/*
 * Routes warnings about counted objects to an installable hook, or to standard output when none is
 * set.
 */
#include "core_engine/misc/basic_types/managed_object.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<ManagedObjectWarningHook> warning_hook{nullptr};
}

void set_managed_object_warning_hook(ManagedObjectWarningHook hook) {
  warning_hook.store(hook);
}

void report_managed_object_warning(const char* module, const char* source, int line,
                                   const std::string& message) {
  // Loaded once, so the pointer tested is the one called even if another thread replaces the hook
  // in between.
  ManagedObjectWarningHook hook = warning_hook.load();
  if (hook) {
    hook(module, source, line, message);
  } else {
    std::printf("%s: %s\n", module, message.c_str());
  }
}

IManagedObject::~IManagedObject() {
  // The creator's own reference may remain, so a count of 1 or less is silent.
  if (ref_count > 1) {
    report_managed_object_warning(
        "IManagedObject", "core_engine/misc/basic_types/managed_object", 15,
        "Destroyed resource still has " + std::to_string(ref_count) + " references");
  }
}

std::unique_ptr<IManagedObject> IManagedObject::clone() const {
  return nullptr;
}
