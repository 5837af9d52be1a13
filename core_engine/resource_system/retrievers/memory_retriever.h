#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/platform/mutex.h"
#include "core_engine/resource_system/retrievers/retriever.h"

// An in-memory cache of resources in their raw data form, optionally
// compressed, held to a size limit in megabytes. It follows the client
// variables "res_cache_enabled" (1 = on), "res_cache_size" (megabytes; 64
// when missing) and "res_cache_compressed" as they change.
//
// The retriever operations run on the resource manager's thread; the
// configuration listener runs on the thread that changes a variable. The
// cache, its total and the stored list are guarded by
// "memory_retriever_mutex".
class MemoryRetriever : public Retriever {
 public:
  // The limit when "res_cache_size" does not exist (the client's default).
  static constexpr int kDefaultCacheMegabytes = 64;

  // Chains name their stores; the client's cache is "memory retriever".
  explicit MemoryRetriever(std::string name = "memory retriever");
  ~MemoryRetriever() override;

  // Reads the three variables again and evicts down to the new limit.
  void reconfigure();
  std::vector<IdVersion> get_stored_list() const;
  std::vector<IdVersion> get_outdated(const std::vector<IdVersion>& pairs) override;
  std::vector<IdVersion> get_missing(const std::vector<IdVersion>& pairs) override;

  // Bytes held by the cache entries.
  int64_t get_total() const;
  int64_t get_limit() const;

 protected:
  // A hit: a cached version not lower than the one asked for.
  int32_t start(int32_t id) override;
  // Never keeps a copy at once: true only when that id and version were
  // held already.
  bool store(const Resource& resource) override;

 private:
  struct CacheEntry {
    int32_t id = 0;
    uint32_t version = 0;
    bool compressed = false;
    // Milliseconds of the central timer.
    int64_t time_stored = 0;
    // The raw data form; zlib-compressed when `compressed`. Never changed
    // once stored: a request reads it outside the lock through its own
    // handle, which keeps it alive past an eviction. The bytes share one
    // block with their count, so a read touches one place.
    std::shared_ptr<const uint8_t[]> data;
    uint64_t bytes = 0;
    int32_t eviction_rank = 0;

    uint64_t size() const { return bytes; }
  };

  // Drops entries, lowest rank and smallest first, until the sum fits.
  void evict_locked();

  mutable Mutex mutex{"memory_retriever_mutex"};
  // 64 bits: "res_cache_size" x 1 MiB passes 2^31 from 2048 on.
  int64_t limit = int64_t{kDefaultCacheMegabytes} << 20;
  bool enabled = false;
  bool compressed = false;
  // Entries live in their map nodes: a lookup reaches the entry at once.
  std::unordered_map<int32_t, CacheEntry> cache;
  int64_t total = 0;
  std::vector<sigc::connection> listeners;
};
