/*
 * Keeps resources as blocks of bytes in a mutex-guarded map and answers a request completely
 * inside start, so the status is final before the first poll. On a hit, start copies the block's
 * handle under the lock and decodes it after releasing it; store likewise serialises outside the
 * lock and takes it again to swap the new block in. The running total has to follow each change of
 * an entry, because it decides when evict_locked runs. The stored list is separate from the map
 * and outlives evictions, so the version comparisons also cover ids whose bytes are gone.
 */
#include "core_engine/resource_system/retrievers/memory_retriever.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/resource_system/resource.h"

namespace {

const char* const kModule = "MemoryRetriever";
const char* const kSource = "core_engine/resource_system/retrievers/memory_retriever";

const char* const kEnabledVar = "res_cache_enabled";
const char* const kSizeVar = "res_cache_size";
const char* const kCompressedVar = "res_cache_compressed";

constexpr int kZlib = 0;

// The fallback is returned whenever the read fails, whatever the call left in `value`.
int read_int(const char* name, int missing) {
  int value = missing;
  return GlobalVars::read_locked_int(name, value) ? value : missing;
}

int64_t now_milliseconds() {
  CentralTimer* timer = CentralTimer::get_instance();
  return timer ? timer->get_current_time() : 0;
}

// Ignores the version, so a search key such as {id, 0} finds the pair of that id at any version.
bool by_id(const Retriever::IdVersion& a, const Retriever::IdVersion& b) {
  return a.first < b.first;
}

}  // namespace

// Needs no opening step, so it can keep resources at once. The first reconfigure is called
// directly because the listeners react only to later changes.
MemoryRetriever::MemoryRetriever(std::string name) : Retriever(std::move(name)) {
  store_ready = true;
  reconfigure();
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    for (const char* name : {kEnabledVar, kSizeVar, kCompressedVar}) {
      listeners.push_back(
          vars->get_variable_signal(name).connect([this](const char*) { reconfigure(); }));
    }
  }
}

MemoryRetriever::~MemoryRetriever() {
  // The slots capture `this`, so they are cut before the members they use are torn down.
  for (sigc::connection& c : listeners) c.disconnect();
  MutexLock hold(mutex);
  cache.clear();
  total = 0;
}

// The variables are read before the mutex is taken, so the lock covers just the assignments and
// the eviction. Turning the cache off hides the entries without dropping them: they still count
// towards the limit and can be hit again once it is back on.
void MemoryRetriever::reconfigure() {
  const bool new_enabled = read_int(kEnabledVar, 0) == 1;
  const int megabytes = read_int(kSizeVar, kDefaultCacheMegabytes);
  const bool new_compressed = read_int(kCompressedVar, 0) != 0;
  MutexLock hold(mutex);
  enabled = new_enabled;
  // A negative size counts as 0, which leaves room for empty entries alone. 64 megabytes give 64 x
  // 1048576 = 67108864 bytes.
  limit = int64_t{std::max(megabytes, 0)} << 20;
  compressed = new_compressed;
  evict_locked();
}

// The caller holds the mutex. The sum is counted afresh from the entries and becomes the new
// total. With a limit of 100 and entries of 10, 30 and 80 bytes at equal rank, the sum of 120
// falls to 110, then to 80, and the largest entry stays.
void MemoryRetriever::evict_locked() {
  int64_t sum = 0;
  for (const auto& [id, entry] : cache) sum += static_cast<int64_t>(entry.size());
  if (sum > limit) {
    std::vector<const CacheEntry*> order;
    order.reserve(cache.size());
    for (const auto& [id, entry] : cache) order.push_back(&entry);
    // Rank, then size, ascending; the id only makes ties repeatable.
    std::sort(order.begin(), order.end(), [](const CacheEntry* a, const CacheEntry* b) {
      if (a->eviction_rank != b->eviction_rank) return a->eviction_rank < b->eviction_rank;
      if (a->size() != b->size()) return a->size() < b->size();
      return a->id < b->id;
    });
    for (const CacheEntry* victim : order) {
      if (sum <= limit) break;
      // Subtracted before the erase, which destroys the entry `victim` points to. The other
      // pointers in `order` stay valid, since erasing one map node does not move the rest.
      sum -= static_cast<int64_t>(victim->size());
      cache.erase(victim->id);
    }
  }
  total = sum;
}

int32_t MemoryRetriever::start(int32_t id) {
  Request* r = find_request(id);
  if (!r) return STATUS_IDLE;

  // Taken under the lock; inflated and parsed outside it.
  std::shared_ptr<const uint8_t[]> bytes;
  uint64_t count = 0;
  bool hit = false;
  bool entry_compressed = false;
  {
    MutexLock hold(mutex);
    auto found = cache.find(id);
    // A cached version 5 serves a request for 3 or 5, but not one for 6. A disabled cache misses
    // even when the entry is there.
    if (enabled && found != cache.end() && found->second.version >= r->version) {
      hit = true;
      entry_compressed = found->second.compressed;
      bytes = found->second.data;
      count = found->second.bytes;
    }
  }
  if (!hit) {
    r->status = STATUS_NOT_FOUND;
    r->progress = 0;
    return r->status;
  }

  r->progress = 100;
  auto resource = std::make_unique<Resource>();
  resource->set_id(id);
  bool readable = true;
  if (entry_compressed) {
    Decompressor inflater(kZlib);
    readable = inflater.decompress(bytes.get(), count, false);
    resource->set_raw_data(std::move(inflater.output));
    readable = readable && resource->parse_raw_data(0, resource->get_raw_buffer().size);
  } else {
    // Read in place: only a raw kind, whose content stays in its buffer,
    // takes a copy of the block. A record kind ends with an empty buffer
    // of its own, as when it parses bytes it owned.
    resource->set_raw_data(DynamicBuffer(bytes.get(), count));
    readable = resource->parse_raw_data(0, count);
    DynamicBuffer own;
    if (readable && Resource::is_raw_storage(resource->get_storage_type())) {
      own.append_bytes(bytes.get(), count);
      // The copy must resume where parsing stopped, or a reader would start at the header again.
      own.position = resource->get_raw_buffer().position;
    }
    // Done on failure too: the resource must not keep a buffer over the cached block, whose handle
    // ends with this call.
    resource->set_raw_data(std::move(own));
  }
  if (!readable) {
    log_message("Cached resource " + std::to_string(id) + " does not parse\n", kModule,
                Logger::ERROR_MINOR, kSource, __LINE__);
    r->status = STATUS_ERROR;
    r->progress = 0;
    return r->status;
  }
  // The request asked for a minimum; from here it names the version really found.
  r->version = resource->get_version();
  r->resource = std::move(resource);
  r->status = STATUS_DONE;
  return r->status;
}

// Works in two locked steps with the serialising between them, so whatever the first step saw is
// checked or carried over in the second.
bool MemoryRetriever::store(const Resource& resource) {
  const int32_t id = resource.get_id();
  const uint32_t version = resource.get_version();
  bool compress_now = false;
  {
    MutexLock hold(mutex);
    if (!enabled) return false;
    auto found = cache.find(id);
    // Just the same version counts as held. Any other one, even a lower one, replaces the entry
    // below.
    if (found != cache.end() && found->second.version == version) return true;
    // Copied so that the entry's flag describes the bytes made here, even if the setting changes
    // before the second lock.
    compress_now = compressed;
  }

  // Serialised outside the lock, so a configuration change on the main
  // thread does not wait for it.
  std::vector<uint8_t> raw;
  if (!resource.write_raw_data(raw, false)) return false;
  const uint8_t* from = raw.data();
  uint64_t count = raw.size();
  DynamicBuffer deflated;
  if (compress_now) {
    Compressor deflater(kZlib);
    if (!deflater.compress(raw.data(), raw.size(), false)) return false;
    deflated = std::move(deflater.output);
    from = deflated.data;
    count = deflated.size;
  }
  std::shared_ptr<uint8_t[]> data = std::make_shared_for_overwrite<uint8_t[]>(count);
  if (count != 0) std::memcpy(data.get(), from, count);

  MutexLock hold(mutex);
  // Disabled while the bytes were made.
  if (!enabled) return false;
  CacheEntry& entry = cache[id];
  entry.id = id;
  entry.version = version;
  // The old size leaves the total before the new one joins it: 500 in total with 120 replaced by
  // 150 gives 530. A new entry has size 0 and takes nothing off.
  total -= static_cast<int64_t>(entry.size());
  entry.data = std::move(data);
  entry.bytes = count;
  entry.compressed = compress_now;
  entry.time_stored = now_milliseconds();
  total += static_cast<int64_t>(entry.size());
  // This may erase the entry just written, so `entry` must not be used after it.
  if (total > limit) evict_locked();

  // The stored list keeps what was stored, whatever the eviction dropped.
  auto at = std::lower_bound(stored_list.begin(), stored_list.end(), IdVersion{id, 0}, by_id);
  if (at != stored_list.end() && at->first == id) {
    at->second = version;
  } else {
    // Inserted at the lower bound, which keeps the list sorted by id as the binary searches need.
    stored_list.insert(at, IdVersion{id, version});
  }
  return false;
}

std::vector<Retriever::IdVersion> MemoryRetriever::get_stored_list() const {
  MutexLock hold(mutex);
  return stored_list;
}

// Answers with the held pair, not the given one: given (7, 5) while (7, 3) is held, the result has
// (7, 3). The given pairs may come in any order; the result is sorted by id.
std::vector<Retriever::IdVersion> MemoryRetriever::get_outdated(
    const std::vector<IdVersion>& pairs) {
  std::vector<IdVersion> out;
  {
    MutexLock hold(mutex);
    for (const IdVersion& given : pairs) {
      auto at = std::lower_bound(stored_list.begin(), stored_list.end(), given, by_id);
      if (at != stored_list.end() && at->first == given.first && at->second < given.second) {
        out.push_back(*at);
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), by_id);
  return out;
}

// An id that was stored and then evicted is still in the stored list and so is not reported here.
std::vector<Retriever::IdVersion> MemoryRetriever::get_missing(
    const std::vector<IdVersion>& pairs) {
  std::vector<IdVersion> out;
  {
    MutexLock hold(mutex);
    for (const IdVersion& given : pairs) {
      auto at = std::lower_bound(stored_list.begin(), stored_list.end(), given, by_id);
      if (at == stored_list.end() || at->first != given.first) out.push_back(given);
    }
  }
  std::stable_sort(out.begin(), out.end(), by_id);
  return out;
}

int64_t MemoryRetriever::get_total() const {
  MutexLock hold(mutex);
  return total;
}

int64_t MemoryRetriever::get_limit() const {
  MutexLock hold(mutex);
  return limit;
}
