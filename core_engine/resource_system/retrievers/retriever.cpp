/*
 * Drives the life of a request: it is recorded in a table, handed to the concrete store through
 * start, advanced by poll, and leaves the table when its result is taken or it is canceled.
 * Leaving goes through the virtual forget, so a store can drop its own work first, and ends in
 * drop, which recycles the table node. Since a store may drop a request while working on it, a
 * Request pointer must be looked up again after a call into the store. Offered resources take the
 * other path, through the store filters into store. The comparison helpers rely on `stored_list`
 * being sorted by id.
 */
#include "core_engine/resource_system/retrievers/retriever.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core_engine/misc/logging/logger.h"

namespace {
const char* const kModule = "Retriever";
const char* const kSource = "core_engine/resource_system/retrievers/retriever";

bool by_id(const Retriever::IdVersion& a, const Retriever::IdVersion& b) {
  return a.first < b.first;
}
}  // namespace

// Takes no lock, so a store that shares `stored_list` between threads must hold its own around the
// call. With (5, 3) held, a given (5, 4) puts (5, 3) in `outdated`, a given (5, 2) puts 5 in
// `newer`, and (5, 3) changes neither.
void Retriever::compare_with_stored(const std::vector<IdVersion>& pairs,
                                    std::vector<IdVersion>& outdated, std::vector<int32_t>& newer,
                                    const char* module, const char* source) const {
  for (const auto& [id, remote] : pairs) {
    auto at = std::lower_bound(stored_list.begin(), stored_list.end(), IdVersion{id, 0}, by_id);
    if (at == stored_list.end() || at->first != id) continue;
    if (at->second < remote) {
      outdated.push_back(*at);
    } else if (at->second > remote) {
      log_message("get_outdated_resources: local resource " + std::to_string(id) + " version " +
                      std::to_string(at->second) + " is newer than remote version " +
                      std::to_string(remote) + "\n",
                  module, Logger::WARNING, source, __LINE__);
      newer.push_back(id);
    }
  }
}

// Keeps the order and any duplicates of the given pairs. Takes no lock either.
std::vector<Retriever::IdVersion> Retriever::missing_from_stored(
    const std::vector<IdVersion>& pairs) const {
  std::vector<IdVersion> out;
  for (const IdVersion& pair : pairs) {
    if (!std::binary_search(stored_list.begin(), stored_list.end(), IdVersion{pair.first, 0},
                            by_id)) {
      out.push_back(pair);
    }
  }
  return out;
}

Retriever::Retriever(std::string name) : name(std::move(name)) {}

Retriever::~Retriever() = default;

int32_t Retriever::begin_request(int32_t id, int32_t kind, uint32_t version, int32_t priority,
                                 uint32_t size) {
  if (find_request(id)) return REQUEST_EXISTS;
  RequestTable::iterator it;
  if (spare_nodes.empty()) {
    it = requests.try_emplace(id).first;
  } else {
    RequestTable::node_type node = std::move(spare_nodes.back());
    spare_nodes.pop_back();
    // A key can be changed only while its node is outside the table.
    node.key() = id;
    it = requests.insert(std::move(node)).position;
  }
  Request& r = it->second;
  // Primes the lookup shortcut, so the find_request that start makes for this id is answered
  // without a search.
  last_found = &r;
  last_id = id;
  r.kind = kind;
  r.version = version;
  r.priority = priority;
  r.size = size;
  // The fields are filled in before this call because start reads them from the record. On 0 just
  // the record is dropped and forget is not called, so a store that answers 0 must leave no work
  // of its own behind.
  if (start(id) == 0) {
    // The store may have dropped it already.
    auto found = requests.find(id);
    if (found != requests.end()) drop(found);
    return REQUEST_BUSY;
  }
  return REQUEST_ACCEPTED;
}

void Retriever::drop(RequestTable::iterator at) {
  // Without this, find_request would go on answering with the emptied spare record for the same
  // id.
  if (last_found == &at->second) last_found = nullptr;
  RequestTable::node_type node = requests.extract(at);
  // Reset as a new request: the resource it held goes now, as with an erase.
  node.mapped() = Request{};
  // Beyond the bound the node is freed when it goes out of scope.
  if (spare_nodes.size() < kMaxSpareNodes) spare_nodes.push_back(std::move(node));
}

int32_t Retriever::request(int32_t id, uint32_t version, int32_t priority, uint32_t size) {
  return begin_request(id, KIND_FETCH, version, priority, size);
}

int32_t Retriever::query_version(int32_t id) {
  return begin_request(id, KIND_VERSION_QUERY, 0, 0, 0);
}

// Runs on_done only when the status turns to done within this very call. A request that start
// already completed is done before its first poll and gets no on_done.
int32_t Retriever::poll(int32_t id) {
  Request* r = find_request(id);
  if (!r) return STATUS_INVALID;
  const int32_t before = r->status;
  process(id);
  // The store may have dropped the request while working on it.
  r = find_request(id);
  if (!r) return STATUS_INVALID;
  // Kept in a local because on_done may drop the request.
  const int32_t now = r->status;
  if (now != before && now == STATUS_DONE) on_done(id);
  return now;
}

int32_t Retriever::get_progress(int32_t id) const {
  const Request* r = find_request(id);
  return r ? r->progress : -1;
}

std::unique_ptr<Resource> Retriever::take(int32_t id) {
  Request* r = find_request(id);
  if (!r) {
    log_message("Attempt to retrieve unknown resource\n", kModule, Logger::ERROR_MINOR, kSource,
                __LINE__);
    return nullptr;
  }
  if (r->status != STATUS_DONE) return nullptr;
  // Moved out before forget, which resets the record and would destroy the resource with it.
  std::unique_ptr<Resource> resource = std::move(r->resource);
  forget(id);
  for (const auto& f : take_filters) {
    if (!resource) break;
    // Each filter sees what the one before it handed back. The request is already forgotten here,
    // so a filter may ask for the same id again.
    if (auto replacement = f->filter(*resource)) resource = std::move(replacement);
  }
  return resource;
}

uint32_t Retriever::take_version(int32_t id) {
  Request* r = find_request(id);
  if (!r) {
    log_message("Attempt to retrieve unknown resource\n", kModule, Logger::ERROR_MINOR, kSource,
                __LINE__);
    return 0;
  }
  if (r->status != STATUS_DONE) return 0;
  // Read before forget clears the record. A finished resource's own version goes before the one
  // noted on the request.
  const uint32_t version = r->resource ? r->resource->get_version() : r->version;
  forget(id);
  return version;
}

void Retriever::cancel(int32_t id) {
  Request* r = find_request(id);
  if (!r) return;
  // Set while the record still exists, so an override of forget can tell a cancel from a take.
  r->status = STATUS_CANCELED;
  forget(id);
}

bool Retriever::offer(const Resource& resource) {
  if (!store_ready) return false;
  const Resource* current = &resource;
  std::unique_ptr<Resource> replacement;
  for (const auto& f : store_filters) {
    if (auto next = f->filter(*current)) {
      // `replacement` owns the latest substitute. The previous one is freed here, after the filter
      // has finished reading it.
      replacement = std::move(next);
      current = replacement.get();
    }
  }
  return store(*current);
}

void Retriever::add_store_filter(std::unique_ptr<ResourceFilter> filter) {
  if (filter) store_filters.push_back(std::move(filter));
}

void Retriever::add_take_filter(std::unique_ptr<ResourceFilter> filter) {
  if (filter) take_filters.push_back(std::move(filter));
}

void Retriever::forget(int32_t id) {
  auto found = requests.find(id);
  if (found != requests.end()) drop(found);
}

// Does nothing: a store that finishes its requests in start or update has no work at a poll.
void Retriever::process(int32_t id) {}

void Retriever::on_done(int32_t id) {}

void Retriever::note_served(int32_t id) {}

void Retriever::update() {}

void Retriever::initialize(Pump pump) {}

int32_t Retriever::get_state() {
  return STATE_READY;
}

// The empty answers here and in get_missing mean that a store without a list of its own reports
// nothing to fetch.
std::vector<Retriever::IdVersion> Retriever::get_outdated(const std::vector<IdVersion>& pairs) {
  return {};
}

std::vector<Retriever::IdVersion> Retriever::get_missing(const std::vector<IdVersion>& pairs) {
  return {};
}

Retriever::Request* Retriever::find_request(int32_t id) {
  return const_cast<Request*>(std::as_const(*this).find_request(id));
}

// A failed search leaves the remembered request as it was, so asking about an unknown id does not
// cost the shortcut for the last known one.
const Retriever::Request* Retriever::find_request(int32_t id) const {
  if (last_found && last_id == id) return last_found;
  auto found = requests.find(id);
  if (found == requests.end()) return nullptr;
  last_found = &found->second;
  last_id = id;
  return last_found;
}
