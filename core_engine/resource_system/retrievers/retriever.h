#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/resource_filter.h"

// One store in the resource manager's chain. The base keeps one request
// record per resource id and turns the manager's calls (request, poll, take,
// offer ...) into the virtual operations a concrete store implements.
//
// Everything runs on the resource manager's thread unless a concrete store
// says otherwise.
class Retriever {
 public:
  enum Kind : int32_t { KIND_FETCH = 0, KIND_VERSION_QUERY = 1 };
  enum Status : int32_t {
    STATUS_IDLE = 0,
    STATUS_IN_PROGRESS = 1,
    STATUS_NOT_FOUND = 2,
    STATUS_ERROR = 3,
    STATUS_DONE = 4,
    STATUS_SUSPENDED = 5,
    STATUS_CANCELED = 6,
    // No request for the id; answered by poll, never stored.
    STATUS_INVALID = 7
  };
  // Answers of request and query_version.
  enum RequestResult : int32_t { REQUEST_ACCEPTED = 0, REQUEST_BUSY = 1, REQUEST_EXISTS = 2 };
  // What get_state answers once the store is ready.
  static constexpr int32_t STATE_READY = 2;

  // (resource id, version)
  using IdVersion = std::pair<int32_t, uint32_t>;
  // Runs one application frame while a store initialises; true when the
  // application is to quit. Empty when there is no application loop.
  using Pump = std::function<bool()>;

  struct Request {
    int32_t kind = KIND_FETCH;
    // The minimum asked for; on completion the version found.
    uint32_t version = 0;
    int32_t status = STATUS_IDLE;
    // 0 to 100.
    int8_t progress = 0;
    int32_t priority = 0;
    // From the resource list; 0 when the manager moves a request on.
    uint32_t size = 0;
    // The result, held until taken.
    std::unique_ptr<Resource> resource;
  };

  explicit Retriever(std::string name);
  virtual ~Retriever();
  Retriever(const Retriever&) = delete;
  Retriever& operator=(const Retriever&) = delete;

  // REQUEST_EXISTS, changing nothing, when the id is already requested;
  // otherwise records the request and starts it: REQUEST_BUSY (request
  // forgotten) when the store cannot take it now, else REQUEST_ACCEPTED.
  int32_t request(int32_t id, uint32_t version, int32_t priority, uint32_t size);
  // As request, asking only which version the store holds.
  int32_t query_version(int32_t id);
  // Advances the request and answers its status; STATUS_INVALID without a
  // request (nothing is run then).
  int32_t poll(int32_t id);
  // The request's progress, or -1 without a request.
  int32_t get_progress(int32_t id) const;
  // A done request's resource, through the take filters; the request is
  // forgotten. None while not done, and none with a log line for an id
  // that was never requested.
  std::unique_ptr<Resource> take(int32_t id);
  // The version a done request found (0 otherwise); the request is
  // forgotten.
  uint32_t take_version(int32_t id);
  // Marks the request canceled and forgets it.
  void cancel(int32_t id);
  // Passes a finished resource through the store filters to the store. False
  // while the store is not ready to keep resources; otherwise true when the
  // store holds that id at that version afterwards.
  bool offer(const Resource& resource);

  const std::string& get_name() const { return name; }
  // Filters run in the order they were added.
  void add_store_filter(std::unique_ptr<ResourceFilter> filter);
  void add_take_filter(std::unique_ptr<ResourceFilter> filter);
  // Set by a store that keeps resources, once it can; never by a store that
  // only fetches.
  bool is_store_ready() const { return store_ready; }

  // Told that the resource with `id` was served through the chain.
  virtual void note_served(int32_t id);
  // Per-iteration work of the store.
  virtual void update();
  virtual void initialize(Pump pump);
  // STATE_READY when ready; the base is always ready.
  virtual int32_t get_state();
  // The held pairs older than the given version of the same id.
  virtual std::vector<IdVersion> get_outdated(const std::vector<IdVersion>& pairs);
  // The given pairs whose id is not held.
  virtual std::vector<IdVersion> get_missing(const std::vector<IdVersion>& pairs);

  // Emitted by a store when get_state starts answering STATE_READY.
  sigc::signal<void> ready_signal;

 protected:
  // Begins work on the request just recorded for `id`: 0 when too busy to
  // take it now, else the request's new status (also set on the request).
  virtual int32_t start(int32_t id) = 0;
  // Drops the store's own work for `id` and the request record; overrides
  // end by calling this one.
  virtual void forget(int32_t id);
  // Advances one request; called at every poll.
  virtual void process(int32_t id);
  // Called once when a poll sees the status turn to STATUS_DONE.
  virtual void on_done(int32_t id);
  // Keeps a copy of a finished resource; true when the store holds that id
  // at that version afterwards.
  virtual bool store(const Resource& resource) = 0;

  Request* find_request(int32_t id);
  const Request* find_request(int32_t id) const;

  // Compares the given pairs with `stored_list` (sorted by id): held pairs
  // older than the given version go to `outdated`; ids held at a newer
  // version than the given one are logged (WARNING under `module`) and go to
  // `newer`. Ids not held are skipped.
  void compare_with_stored(const std::vector<IdVersion>& pairs, std::vector<IdVersion>& outdated,
                           std::vector<int32_t>& newer, const char* module,
                           const char* source) const;
  // The given pairs whose id `stored_list` does not hold.
  std::vector<IdVersion> missing_from_stored(const std::vector<IdVersion>& pairs) const;

  bool store_ready = false;
  // What the store holds; concrete stores fill it.
  std::vector<IdVersion> stored_list;

 private:
  using RequestTable = std::unordered_map<int32_t, Request>;
  // Spare nodes kept: a store that answers at once holds one request at a
  // time, and each new one reuses the node of the last.
  static constexpr size_t kMaxSpareNodes = 64;

  int32_t begin_request(int32_t id, int32_t kind, uint32_t version, int32_t priority,
                        uint32_t size);
  // Takes the request out of the table, keeping its node as a spare.
  void drop(RequestTable::iterator at);

  std::string name;
  RequestTable requests;
  // The request found last: the manager asks about one id several times in
  // a row, and a node stays where it is until it leaves the table.
  mutable const Request* last_found = nullptr;
  mutable int32_t last_id = 0;
  std::vector<RequestTable::node_type> spare_nodes;
  std::vector<std::unique_ptr<ResourceFilter>> store_filters;
  std::vector<std::unique_ptr<ResourceFilter>> take_filters;
};
