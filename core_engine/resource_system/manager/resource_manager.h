#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/threaded_entity.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/thread_block_allocator.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/misc/timers/timer_event.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/manager/resource_request.h"

class Entity;
class EntityManager;
class Retriever;

// The entity "resource_manager":0. Turns "request_resource_load" messages
// into resource entities ("resource", instance = id): each request walks the
// chain of retrievers on the manager's own thread until one delivers the
// resource, which is offered to the stores before it and handed to a new
// entity of type "resource_" + type name with the requesters as parents. It
// keeps the use count of every entity it made and kills it when the last
// parent lets go, loads the resource list (id 0) for "list_manager", and
// reports loading progress.
//
// Threads: requests, the chain and the entity creation run on the manager's
// thread (or on the caller's while that thread is stopped);
// "resource_unparented" and "idle_start" run at once on the delivering
// thread, and the timers on the main thread. The messages the manager sends
// go through the main queue, so timers and resource entities are only ever
// touched on the main thread. Fields shared between these threads are
// atomics or guarded by "resource_manager_mutex".
//
// Answers and notices that only local code may give ("resource_loaded",
// "resource_load_failed", "resource_unparented", "idle_start") are refused
// when they come from the network, as are reloads and loads that would run
// on the caller ("immediate") or hand out the data ("only_get_data"); a
// network load names at most kMaxNetworkIds ids.
class ResourceManager : public ThreadedEntity {
 public:
  // Priorities of the manager's own requests.
  static constexpr int32_t kFirstListPriority = 1000000;
  static constexpr int32_t kListRefreshPriority = -1000000;
  static constexpr int32_t kUpdatePriority = -10;
  static constexpr int32_t kImmediatePriority = 1000000;
  // A list request without an answer is given up after this long.
  static constexpr int64_t kListRequestTimeoutMs = 60000;
  static constexpr uint32_t kListRefreshMs = 60000;
  static constexpr uint32_t kIdleTickMs = 100;
  static constexpr int64_t kLongIdleMs = 1000;
  // Progress weight of a request waiting to be asked or taken, and the
  // factor that turns the progress ratio into percent.
  static constexpr int32_t kWaitingWeight = 100;
  static constexpr int32_t kPercentScale = 100;
  // Dependencies counted per request at most: they only weigh its progress,
  // and counting them costs the manager's thread.
  static constexpr size_t kMaxDependencyCount = 4096;
  // Ids one "request_resource_load" from the network may list; the rest
  // are refused.
  static constexpr size_t kMaxNetworkIds = 4096;
  // Ids one background update request asks for; the next batch goes once
  // these have ended.
  static constexpr size_t kUpdateBatch = 1024;

  // What the ids of one request message share: the requester, the
  // message's metadata and flags.
  struct RequestSource {
    EntityInfo requester;
    DynamicDataStruct metadata;
    bool just_download = false;
    bool only_get_data = false;
    bool immediate = false;
    bool dont_fail = false;
    bool reload = false;
    int32_t retriever = 0;
  };
  // One requester's request for one id, waiting to be activated: small, as
  // a message may list thousands of ids.
  struct RequestRecord {
    int32_t id = 0;
    int32_t priority = 0;
    // Index of its source among the batch's.
    uint32_t source = 0;
    // Its own entry of the message's "metadata_list"; the source's
    // metadata is used otherwise.
    bool own_metadata = false;
    DynamicDataStruct metadata;
  };
  // Requests in arrival order with their sources.
  struct RequestBatch {
    std::vector<RequestSource> sources;
    std::vector<RequestRecord> records;
    bool empty() const { return records.empty(); }
    void clear() {
      records.clear();
      sources.clear();
    }
    void swap(RequestBatch& other) {
      sources.swap(other.sources);
      records.swap(other.records);
    }
    // Moves the other's requests after these, leaving it empty.
    void append(RequestBatch& other);
  };
  struct ImmediateEntry {
    int32_t count = 0;
    bool failed = false;
    Entity* entity = nullptr;
  };
  using ListFailedSignal = sigc::signal<void, int32_t>;

  // The first manager becomes the instance; a later one is logged.
  ResourceManager();
  ~ResourceManager() override;

  // The manager, or null. Hides the entity's instance number, which is
  // Entity::get_instance() (always 0).
  static ResourceManager* get_instance();

  // ---- Entity ----
  void register_message_handlers() override;
  // Reads the creation keys, finds or makes "list_manager", sets up the
  // timers and starts the thread. Runs on the main thread.
  void inner_creation_notify(Message* init_msg) override;
  // Stops the thread before the members it uses go.
  void inner_deletion_notify() override;
  // "shutdown_entity": stops the thread, kills every resource entity the
  // manager counts uses of, then answers "ready_to_shutdown".
  void shutdown_entity(Message* msg) override;
  // One pass: requests, finished and failed requests, idle detection, the
  // stores' own work.
  void thread_iteration() override;

  // ---- the chain ----
  // Appends a store; the caller keeps it alive longer than the manager.
  void add_retriever(Retriever* retriever);
  Retriever* find_retriever(const std::string& name);
  Retriever* get_retriever(const std::string& name) { return find_retriever(name); }
  // -1 when no store has that name.
  int32_t get_retriever_index(const std::string& name);
  void on_retriever_ready(Retriever* retriever);

  // ---- the resource list ----
  // Initialises the stores and starts the list: "./resources" when it
  // reads, else a request to the list retriever. Called once, after the
  // stores are added.
  void load_local_resources();
  // False, sending nothing, when a list request is on its way or no store
  // has that name.
  bool request_resource_list(const std::string& retriever_name);
  // Hands the list to "list_manager" and queues the background updates.
  void process_resource_list();
  // Background requests for the ids waiting for an update, kUpdateBatch at
  // a time: each batch follows the end of the one before.
  void request_pending_updates();
  // Every store ready and the list loaded.
  bool is_ready();
  // As is_ready, with ids waiting for a background update.
  bool has_pending_updates();
  bool is_update_list_synced() { return has_pending_updates(); }
  bool is_list_syncing() { return has_pending_updates(); }
  bool is_list_loaded() const { return list_loaded_.load(); }
  ListFailedSignal& list_failed_signal() { return list_failed_; }

  // ---- immediate loads ----
  // Loads the resource on the calling (main) thread: the manager's thread
  // stops, and its iterations and application frames run here until the
  // entity exists, the load fails or the application quits. Null on
  // failure; a failed load is remembered (later calls answer null at once)
  // until releases bring its count back to 0.
  Entity* get_resource_immediate(int32_t id);
  // Lets go of one get_resource_immediate result; the last one kills the
  // entity when the manager was its only parent, else unparents it.
  void release_resource(int32_t id);
  // Runs application frames until no request is active or incoming, or a
  // frame answers that the application quits. Main thread.
  void wait_until_idle();

  // ---- shutdown ----
  // The manager removes itself once no resource entity is counted.
  virtual void request_shutdown();
  // Stops the list refresh and the thread and drops every waiting request.
  virtual void prepare_shutdown();

  // ---- status ----
  // Answers "resource_manager_status" to the message's sender: the id,
  // version, type name and description of every active request. While the
  // manager's thread runs, the answer is sent by its next iteration.
  void send_status_to(Message* msg);
  // Builds the status record, calls on_load_status and tells the status
  // listeners.
  void send_status();
  // After every status report; 100 while everything loads from local stores.
  virtual void on_load_status(int32_t percentage, const DynamicDataStruct& status);
  // Once the manager has been idle for more than kLongIdleMs.
  virtual void on_long_idle();
  bool is_idle() const { return idle_.load(); }
  // Parents the manager has given the entity of the id (0 when none).
  int32_t get_use_count(int32_t id);
  // The dependency count the active request of the id holds; -1 when none
  // is active. Only on the thread that runs the iterations, or while it is
  // stopped.
  int32_t get_dependency_count(int32_t id);

  // Entities told "resource_load_error" when a request fails for good.
  void add_error_listener(const EntityInfo& listener);
  void remove_error_listener(const EntityInfo& listener);

 protected:
  // Handlers; subclasses that add their own call register_message_handlers.
  void on_request_load(Message* msg);
  void on_request_reload(Message* msg);
  void on_resource_loaded(Message* msg);
  void on_resource_load_failed(Message* msg);
  void on_resource_unparented(Message* msg);
  void on_idle_start(Message* msg);
  void on_register_status(Message* msg);
  void on_unregister_status(Message* msg);
  void on_configure(Message* msg);

 private:
  struct ChainEntry {
    Retriever* retriever = nullptr;
    bool ready = false;
  };
  using RequestSet = ResourceRequest::Set;
  // Spare set nodes and requests kept for the next ones: a busy period
  // reuses them instead of allocating per request.
  static constexpr size_t kMaxSpares = 16384;

  // Logs and answers true for a message from the network.
  bool refused_from_network(const Message* msg);
  void intake(Message* msg, bool reload);
  RequestSource make_source(const Message* msg, bool reload) const;

  // ---- iteration steps ----
  void process_requests();
  void activate(const RequestRecord& record, const RequestSource& source);
  // Steps one request; false when a store answered busy.
  bool step(ResourceRequest* request);
  void poll_step(ResourceRequest* request, Retriever* retriever);
  void failed_here_step(ResourceRequest* request, Retriever* retriever);
  void done_here_step(ResourceRequest* request, Retriever* retriever);
  void finish(ResourceRequest* request);
  void process_finished();
  void process_failed();
  void fail_for_good(ResourceRequest* request);
  // `ahead`: the id whose entity is made next, when known.
  bool create_entity(ResourceRequest* request, bool dummy, int32_t ahead = 0);
  // from_form tells an init message made from the prepared form: one the
  // next entity of the pass may have filled again.
  Message* make_init_message(const ResourceRequest* request, bool dummy, bool& from_form);
  // The spare init message filled for the request, or false when it is no
  // longer as a new one from the form would be.
  bool refill_init_message(Message* init, const ResourceRequest* request) const;
  void send_data_loaded(ResourceRequest* request);
  void check_list_timeout();
  // Answers the status queries that arrived while the thread ran.
  void answer_status_queries();
  void answer_status_query(const EntityInfo& to);
  // Publishes how many requests are active, for other threads.
  void note_active_count();
  // The removal asked for by request_shutdown, once nothing is counted.
  void check_shutdown();
  // The list record of "./resources"; false, logged, when it does not read.
  bool read_local_list(DynamicDataStruct& record);
  // Takes the request out of every set and deletes it.
  void drop_request(ResourceRequest* request);
  // Puts the request into the active or failed set under its ordering
  // fields as they are now (or, for PLACE_FINISHED, into neither), out of
  // the set that held it before. `hint` is where it likely goes in that set
  // (any element or end).
  void place_request(ResourceRequest* request, int32_t place,
                     std::optional<RequestSet::iterator> hint = std::nullopt);
  // Takes the request out of the set that holds it, if any; the element
  // that followed it (end of the active set when it was in none).
  RequestSet::iterator unplace_request(ResourceRequest* request);
  // As unplace_request, without finding the element that followed.
  void leave_set(ResourceRequest* request);
  // Takes the request in its step out of the active set, where it still
  // sits under its old key.
  void settle_stepping();
  // Gives the active request's element its current ordering fields when it
  // sorts at the same place under them; false, changing nothing, otherwise.
  bool rekey_in_place(ResourceRequest* request);
  bool is_active(const ResourceRequest* request) const {
    return (request->place == ResourceRequest::PLACE_ACTIVE && request != stepping_) ||
           request->place == ResourceRequest::PLACE_FINISHED;
  }
  using RequestTable = std::unordered_map<int32_t, std::unique_ptr<ResourceRequest>>;
  // A spare table node holding a request in its new state, or an empty
  // node when there is none.
  RequestTable::node_type new_request();
  // Removes the id's request from the table, keeping its node and object as
  // a spare.
  void erase_request(int32_t id);
  // Whether "resource_" + type name is a type the entity manager makes;
  // types are never unregistered, so a known one is remembered.
  bool is_resource_type(EntityManager* entities, const std::string& entity_type);
  // Under mutex_: the id waits for a background update.
  void track_update(int32_t id);
  // Under mutex_: the request of the id ended; the last one of the update
  // batch sends the next batch.
  void note_update_ended_locked(int32_t id);
  // Under mutex_: up to kUpdateBatch ids from the update queue that still
  // wait, sent as one background request.
  void send_update_batch_locked();
  ResourceRequest* find_active(int32_t id);

  // ---- helpers ----
  size_t chain_size();
  Retriever* retriever_at(size_t index);
  bool store_ready_at(size_t index);
  bool all_ready_locked() const;
  void deliver_list(Message* list);
  void debug_log(const ResourceRequest* request, const std::string& text, int level,
                 bool also_list = false);
  std::string short_tail(const ResourceRequest* request) const;
  void on_idle_tick();
  void on_list_refresh();

  // Recursive: the handlers and the iteration nest their holds.
  Mutex mutex_{"resource_manager_mutex"};
  EntityMessageQueue own_queue_;
  TimerEvent list_refresh_timer_{"resource_list_refresh_timer", kListRefreshMs, kListRefreshMs};
  FrameTimerEvent frame_timer_{"resource_system_frame_process_timer", 1, 1};
  TimerEvent idle_timer_{"resource_system_idle_timer", kIdleTickMs, kIdleTickMs};
  bool timers_connected_ = false;

  // Guarded by mutex_.
  std::unordered_map<int32_t, ImmediateEntry> immediate_table_;
  // Its size, set under mutex_ at each change: entries are only added while
  // the manager's thread is stopped (or by that thread), so that thread
  // reads it without the lock.
  std::atomic<size_t> immediate_entries_{0};
  // Entries come in on the manager's thread and may go on another.
  using UseCounts = std::unordered_map<int32_t, int32_t, std::hash<int32_t>, std::equal_to<int32_t>,
                                       ThreadBlockAllocator<std::pair<const int32_t, int32_t>>>;
  UseCounts use_counts_;
  RequestBatch incoming_;
  std::vector<EntityInfo> status_listeners_;
  std::vector<EntityInfo> error_listeners_;
  std::unordered_set<int32_t> pending_updates_;
  // Set under mutex_ as pending_updates_ takes its first id (update_batch_
  // only takes ids from it): until then an ended request has nothing to
  // take out of either, and its end need not take the lock.
  std::atomic<bool> updates_tracked_{false};
  // The ids request_pending_updates found, in the order their batches go,
  // and the batch on its way.
  std::deque<int32_t> update_queue_;
  std::unordered_set<int32_t> update_batch_;
  std::vector<ChainEntry> chain_;
  Entity* list_manager_ = nullptr;
  Entity* list_entity_ = nullptr;
  DynamicDataStruct local_list_;
  std::string list_retriever_name_ = "disk retriever";
  bool list_in_flight_ = false;
  // Central timer milliseconds when the list request in flight was sent.
  int64_t list_sent_at_ = 0;
  Chronometer idle_chronometer_{true};
  // Senders of status queries waiting for the next iteration.
  std::vector<EntityInfo> status_queries_;
  // Requests in the active set, as last published by the iterating thread.
  std::atomic<size_t> active_count_{0};
  std::atomic<bool> shutdown_requested_{false};
  // Main thread only: nesting of get_resource_immediate and whether the
  // outermost call found the thread running.
  int immediate_depth_ = 0;
  bool restart_after_immediate_ = false;

  // Only the thread that runs the iterations.
  // The chain's stores as process_requests last found them under mutex_:
  // the chain only grows, so an index found here stays right without the
  // lock.
  std::vector<Retriever*> chain_view_;
  RequestTable requests_;
  RequestSet active_;
  RequestSet failed_;
  std::vector<RequestSet::node_type> spare_nodes_;
  // The request in its step while it still sits in the active set, or null.
  ResourceRequest* stepping_ = nullptr;
  std::vector<RequestTable::node_type> spare_requests_;
  // The last entity type is_resource_type found, and whose it is; the
  // resource type it was made from when create_entity asked.
  std::string known_type_;
  std::string known_name_;
  EntityManager* known_type_of_ = nullptr;
  // The last entity's init message, kept to be filled again for the next
  // one of the pass: a new message would copy the form's table and free it
  // again per resource. Freed when the pass ends: its records share bodies
  // with the requests', on this thread only.
  Message* init_spare_ = nullptr;
  // The batches intake builds and process_requests activates, kept for
  // their storage: a large message then allocates nothing.
  RequestBatch intake_storage_;
  RequestBatch activate_storage_;
  // The walk of process_requests, kept for its storage.
  std::vector<ResourceRequest*> walk_;
  // A finished request not handled yet. The id finds the request; the
  // addresses of it, of its further requesters and of its resource when it
  // finished are only hints for prefetching, as they may have gone meanwhile.
  struct FinishedEntry {
    explicit FinishedEntry(const ResourceRequest* request);
    int32_t priority = 0;
    int32_t id = 0;
    uintptr_t address = 0;
    uintptr_t lists[2] = {};
  };
  // In arrival order; handled highest priority first, equal priorities in
  // arrival order.
  std::vector<FinishedEntry> finished_;
  // Finished requests handled since the manager last went idle.
  size_t finished_handled_ = 0;
  int32_t last_percentage_ = 0;

  std::atomic<bool> server_mode_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> list_loaded_{false};
  std::atomic<bool> fail_all_{false};
  std::atomic<bool> idle_{true};
  std::atomic<bool> status_due_{false};
  std::atomic<bool> yield_{true};
  bool debug_output_ = false;
  bool auto_update_list_ = false;
  int32_t max_process_per_iteration_ = 8;
  ListFailedSignal list_failed_;
};

// For entities: asks "resource_manager":0 for resources through the main
// queue, the entity as requester and `metadata` as the message's metadata.
void request_resource(Entity* entity, int32_t id, const DynamicDataStruct* metadata = nullptr,
                      int32_t priority = 0);
void request_resources(Entity* entity, const std::vector<int32_t>& ids,
                       const DynamicDataStruct* metadata = nullptr, int32_t priority = 0);
// Lets go of resources the entity asked for: "resource_unparent" to each
// resource entity that exists.
void release_resource(Entity* entity, int32_t id);
void release_resources(Entity* entity, const std::vector<int32_t>& ids);
