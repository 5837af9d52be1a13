#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/string_hash_map.h"

// Named groups of resources that scripts preload: one group loads at a time,
// in the order of the requests; the textures and meshes of a loaded group
// stay held until its last reference is released, and its progress (0 to
// 100) is reported along the way. Main thread only.
//
// Reports go out through progress_signal, whose slots may run scripts that
// load and release groups again: no group is touched after its report.
class ResourceGroupQueue {
 public:
  enum State : int32_t { kDropped = 0, kQueued = 1, kLoading = 2, kLoaded = 3 };

  static constexpr size_t kInitialBuckets = 25;
  // Ids come from scripts: one group asks for at most this many.
  static constexpr size_t kMaxIds = 65536;
  // The first intermediate report comes no sooner than the delay plus one
  // interval after the start; later ones at most once an interval.
  static constexpr int64_t kFirstReportDelayMs = 1000;
  static constexpr int64_t kReportIntervalMs = 250;
  static constexpr int32_t kTextureRequest = -10;
  static constexpr const char* kModule = "GameCore";

  struct Group {
    std::string name;
    // A global Lua function; empty for none.
    std::string callback;
    std::vector<int32_t> ids;
    std::vector<int32_t> meshes;
    std::vector<int32_t> textures;
    // Milliseconds of the central timer.
    int64_t progress_time = 0;
    int32_t loaded = 0;
    int32_t state = kQueued;
    bool released = false;
    int32_t references = 0;
    int32_t failed = 0;
    Group* next = nullptr;
  };

  // (group name, ids): the group starts loading.
  sigc::signal<void(const std::string&, const std::vector<int32_t>&)> request_signal;
  // (group name, progress, failed, callback).
  sigc::signal<void(const std::string&, int32_t, int32_t, const std::string&)> progress_signal;

  ResourceGroupQueue() = default;
  // Groups still known let go of what they hold.
  ~ResourceGroupQueue();
  ResourceGroupQueue(const ResourceGroupQueue&) = delete;
  ResourceGroupQueue& operator=(const ResourceGroupQueue&) = delete;

  // A group of the ids above 0. Without any it reports 0 and 100 at once
  // and is forgotten; a known name gains a reference instead.
  void load(const std::string& name, const std::vector<int32_t>& ids, const std::string& callback);
  // Lets go of one reference (all of them with `force`). The last one frees
  // a queued or loaded group at once; a loading group goes with its last
  // result. An unknown name does nothing.
  void release(const std::string& name, bool force);

  // Results of the active group's resources.
  void on_resource_loaded(int32_t id);
  void on_resource_failed(int32_t id);

  const Group* find(const std::string& name) const;
  const Group* get_active() const { return active; }
  size_t size() const { return groups.size(); }

 private:
  static int64_t now();

  void start(Group& group);
  void count_result(Group& group);
  void complete(Group& group);
  void start_waiting();
  void report(const Group& group, int32_t progress);
  void unlink(Group& group);
  // Lets go of the group's textures and meshes, forgets and frees it.
  void free_group(Group& group);
  static void release_holds(Group& group);

  StringHashMap<std::unique_ptr<Group>> groups{kInitialBuckets};
  // The head of the chain of waiting groups, and its end.
  Group* active = nullptr;
  Group* tail = nullptr;
};
