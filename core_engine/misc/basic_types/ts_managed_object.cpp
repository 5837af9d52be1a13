/*
 * Counts references atomically, so threads can share an object and whichever release brings the
 * count to zero deletes it.
 */
#include "core_engine/misc/basic_types/ts_managed_object.h"

#include <atomic>
#include <string>

#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/platform/thread_number.h"

ITSManagedObject::~ITSManagedObject() {
  int count = get_ref_count();
  // Release arrives here with 0; a direct delete with one reference left also passes silently.
  if (count > 1) {
    report_managed_object_warning(
        "ITSManagedObject", "core_engine/misc/basic_types/ts_managed_object", 24,
        "Recurso destruido aun tiene referencias : " + std::to_string(count) + "\n");
  }
}

int ITSManagedObject::add_ref() {
  return atomic_increment(&ref_count);
}

void ITSManagedObject::release() {
  if (atomic_decrement(&ref_count) == 0) delete this;
}

int ITSManagedObject::get_ref_count() const {
  // Relaxed: a momentary value, which orders no other memory.
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(ref_count)).load(std::memory_order_relaxed);
}
