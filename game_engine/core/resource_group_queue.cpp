/*
 * Loads groups requested by scripts one after another and keeps their textures and meshes in use
 * until released. The map owns the groups; active and tail are raw pointers into a chain of those
 * loading or waiting, with active at its head. load() starts a group when the chain is empty,
 * results add up in count_result(), and complete() advances the chain and starts the next one.
 * Signal slots can call back into load() and release(), so state is brought up to date before a
 * report goes out.
 */
#include "game_engine/core/resource_group_queue.h"

#include <utility>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system_extension/bindings/mesh_manager/mesh_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"

namespace {

const char* const kSource = "game_engine/core/resource_group_queue";

}  // namespace

ResourceGroupQueue::~ResourceGroupQueue() {
  for (auto& entry : groups) release_holds(*entry.value);
}

int64_t ResourceGroupQueue::now() {
  const CentralTimer* timer = CentralTimer::get_instance();
  // Without a timer the time stays 0, and the delay of 1000 set in start() then holds back every
  // intermediate report.
  return timer ? timer->get_current_time() : 0;
}

// ---- requests of scripts ----

void ResourceGroupQueue::load(const std::string& name, const std::vector<int32_t>& ids,
                              const std::string& callback) {
  auto group = std::make_unique<Group>();
  group->name = name;
  group->callback = callback;
  size_t refused = 0;
  for (int32_t id : ids) {
    if (id <= 0) continue;
    if (group->ids.size() < kMaxIds) {
      group->ids.push_back(id);
    } else {
      ++refused;
    }
  }
  if (refused > 0) {
    log_message("Resource group \"" + name + "\": " + std::to_string(refused) +
                    " ids beyond the first " + std::to_string(kMaxIds) + " refused",
                kModule, Logger::WARNING, kSource, __LINE__);
  }

  // Such a group never enters the map, so an empty request for a known name adds no reference
  // either.
  if (group->ids.empty()) {
    report(*group, 0);
    report(*group, 100);
    return;
  }
  if (auto* known = groups.find(name)) {
    // The new ids and callback are dropped; the group keeps those of its first request.
    Group& existing = *known->value;
    // A loading group whose last reference went is wanted again: the new
    // request takes that reference's place.
    if (existing.released) {
      existing.released = false;
    } else {
      ++existing.references;
    }
    return;
  }

  group->state = kQueued;
  group->next = nullptr;
  group->references = 1;
  Group& added = *group;
  groups.insert(name).value = std::move(group);
  if (!active) {
    active = tail = &added;
    start(added);
  } else {
    tail->next = &added;
    tail = &added;
  }
}

void ResourceGroupQueue::release(const std::string& name, bool force) {
  auto* known = groups.find(name);
  if (!known) return;
  Group& group = *known->value;
  if (force) group.references = 1;
  // Other holders keep it as it is.
  if (group.references > 1) {
    --group.references;
    return;
  }
  group.released = true;
  // A loading group stays until its last result arrives.
  if (group.state == kLoading) return;
  free_group(group);
}

// ---- results ----

void ResourceGroupQueue::on_resource_loaded(int32_t id) {
  // Results are counted, not matched with the group's ids, so each requested id, repeats included,
  // has to yield exactly one.
  if (!active || active->state != kLoading) return;
  Group& group = *active;
  ResourceListManager* list = ResourceListManager::get_instance();
  const std::string type = list ? list->get_resource_type(id) : std::string();
  if (type == "TEXTURE") {
    if (TextureManager* textures = TextureManager::get_singleton_instance()) {
      // The counted use is the group's hold.
      textures->get_texture(id, kTextureRequest);
      group.textures.push_back(id);
    }
  } else if (type == "MESH") {
    if (MeshManager* meshes = MeshManager::get_singleton_instance()) {
      meshes->get_mesh(id);
      group.meshes.push_back(id);
    }
  }
  // Other types, and ids whose type can't be looked up, count as loaded without a hold.
  count_result(group);
}

void ResourceGroupQueue::on_resource_failed(int32_t id) {
  if (!active || active->state != kLoading) return;
  active->failed = 1;
  count_result(*active);
}

void ResourceGroupQueue::count_result(Group& group) {
  ++group.loaded;
  const auto count = static_cast<int32_t>(group.ids.size());
  if (group.loaded >= count) {
    complete(group);
    return;
  }
  const int64_t time = now();
  if (group.released || time - group.progress_time <= kReportIntervalMs) return;
  group.progress_time = time;
  // Stays within 1 to 98, leaving 0 and 100 to start() and complete(): with 4 ids, the first three
  // results give 25, 50 and 74.
  report(group, group.loaded * 98 / count + 1);
}

// ---- the chain ----

void ResourceGroupQueue::start(Group& group) {
  group.state = kLoading;
  request_signal.emit(group.name, group.ids);
  // Set before the report, whose script may hand in results at once.
  group.progress_time = now() + kFirstReportDelayMs;
  report(group, 0);
}

void ResourceGroupQueue::complete(Group& group) {
  group.state = kLoaded;
  // The chain moves on first: the report's script may load and release.
  active = group.next;
  if (!active) tail = nullptr;
  group.next = nullptr;
  if (group.released) {
    free_group(group);
  } else {
    report(group, 100);
  }
  start_waiting();
}

// Reads active afresh each time, since the slots called by start() may have finished that group or
// released waiting ones.
void ResourceGroupQueue::start_waiting() {
  while (active && active->state == kQueued) start(*active);
}

// The links run one way, so the predecessor is found by walking from active. A group not on the
// chain is left alone; removing the sole one sets active and tail to null.
void ResourceGroupQueue::unlink(Group& group) {
  Group* before = nullptr;
  for (Group* g = active; g && g != &group; g = g->next) before = g;
  if (before) {
    before->next = group.next;
  } else if (active == &group) {
    active = group.next;
  } else {
    return;
  }
  if (tail == &group) tail = before;
  group.next = nullptr;
}

void ResourceGroupQueue::free_group(Group& group) {
  // Only waiting groups are still on the chain here: a loading one is not freed, and complete()
  // has already moved past a loaded one.
  if (group.state == kQueued) {
    unlink(group);
    group.state = kDropped;
  }
  group.references = 0;
  release_holds(group);
  // A copy, because erasing the entry destroys the group and its name with it.
  const std::string name = group.name;
  groups.erase(name);
}

void ResourceGroupQueue::release_holds(Group& group) {
  if (TextureManager* textures = TextureManager::get_singleton_instance()) {
    for (int32_t id : group.textures) textures->release_texture(id);
  }
  if (MeshManager* meshes = MeshManager::get_singleton_instance()) {
    for (int32_t id : group.meshes) meshes->release_mesh(id);
  }
  // Emptied so that a second call can't release the same hold twice.
  group.textures.clear();
  group.meshes.clear();
}

void ResourceGroupQueue::report(const Group& group, int32_t progress) {
  // Copies: the slots may free the group.
  const std::string name = group.name;
  const std::string callback = group.callback;
  progress_signal.emit(name, progress, group.failed, callback);
}

const ResourceGroupQueue::Group* ResourceGroupQueue::find(const std::string& name) const {
  const auto* known = groups.find(name);
  return known ? known->value.get() : nullptr;
}
