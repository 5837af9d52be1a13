#include "core_engine/resource_system/manager/data_resource_entity.h"

#include <array>
#include <cstdint>

#include "core_engine/resource_system/resource.h"

std::mutex& DataResourceEntity::build_mutex() const {
  static std::array<std::mutex, 64> locks;
  // Entities are blocks of hundreds of bytes: the low bits say little.
  const auto at = reinterpret_cast<uintptr_t>(this) >> 9;
  return locks[(at ^ (at >> 6)) % locks.size()];
}

bool DataResourceEntity::initialize_resource(bool dependencies_failed) {
  // The first initialisation, without the lock: initialisations come one
  // after another on the entity's dispatch, and a reader writes only once it
  // sees a handle, which is published last. The acquire sees a reader's
  // build finished.
  if (!has_unbuilt_.load(std::memory_order_acquire) && record_.empty()) {
    if (Resource* resource = get_resource()) unbuilt_ = *resource;
    unbuilt_failed_ = dependencies_failed;
    has_unbuilt_.store(true, std::memory_order_release);
    return true;
  }
  std::lock_guard<std::mutex> hold(build_mutex());
  build_record_locked();
  Resource* resource = get_resource();
  if (record_.empty()) {
    // Shares the body: nothing is copied until the record is read.
    if (resource) unbuilt_ = *resource;
    unbuilt_failed_ = dependencies_failed;
    has_unbuilt_.store(true, std::memory_order_release);
    return true;
  }
  // Passes the from-bytes mark on with the variables.
  if (resource) record_.copy_vars_from(*resource);
  record_.delete_var("status");
  record_.set_str_var("status", dependencies_failed ? "ERROR" : "OK");
  return true;
}

void DataResourceEntity::build_record_locked() const {
  if (!has_unbuilt_.load(std::memory_order_relaxed)) return;
  record_.copy_vars_from(unbuilt_);
  unbuilt_.clear();
  record_.delete_var("status");
  record_.set_str_var("status", unbuilt_failed_ ? "ERROR" : "OK");
  has_unbuilt_.store(false, std::memory_order_release);
}

const DynamicDataStruct& DataResourceEntity::get_record() const {
  if (has_unbuilt_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(build_mutex());
    build_record_locked();
  }
  return record_;
}

void DataResourceEntity::on_resource_reloaded() {
  ResourceEntity::on_resource_reloaded();
  // The shared body's count must not change on two threads at once: the
  // record is built here, under the lock, before the old resource goes.
  std::lock_guard<std::mutex> hold(build_mutex());
  build_record_locked();
}

bool DataResourceEntity::needs_reload() {
  return false;
}
