/*
 * Loads resources by id for other entities, trying an ordered chain of stores and turning what
 * they deliver into "resource" entities. A request message is broken into records by intake, waits
 * in incoming_, and becomes a ResourceRequest that thread_iteration steps store by store until it
 * is finished or failed. Finished requests make entities in process_finished, while failed ones
 * move on to a later store or are reported to their requesters. The request table and the ordered
 * sets belong to whichever thread runs the iteration; what other threads share, such as incoming_,
 * use_counts_, the chain and the immediate loads, is under mutex_. Id 0 stands for the resource
 * list itself, and other ids wait until that list is loaded, so load_local_resources has to run
 * before ordinary loads can proceed.
 */
#include "core_engine/resource_system/manager/resource_manager.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <variant>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_system.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/misc/utilities/application_loop.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/platform/file_system.h"
#include "core_engine/resource_system/manager/data_resource_entity.h"
#include "core_engine/resource_system/manager/local_resource_list.h"
#include "core_engine/resource_system/manager/packed_resource_attachment.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/retrievers/retriever.h"

namespace {

const char* const kModule = "ResourceManager";
const char* const kStepModule = "Resource Manager";
const char* const kSource = "core_engine/resource_system/manager/resource_manager";
const char* const kSelfName = "resource_manager";
const char* const kListManagerName = "list_manager";
const char* const kHttpRetriever = "http retriever";
const char* const kLocalListFile = "./resources";
// A dying entity of the same id is waited for this many 10-microsecond
// naps (about five seconds) before the creation gives up.
constexpr int kEntityWaitNaps = 500000;

// Claimed by the first manager constructed and cleared only by that same one, so a second manager
// can come and go without disturbing get_instance.
std::atomic<ResourceManager*> g_instance{nullptr};

void log_at(const std::string& text, const char* module, int level, int line) {
  log_message(text, module, level, kSource, line);
}

// A variable of another type is treated exactly like a missing one, so callers fall back to their
// defaults instead of converting. The pointer reaches into the record and lasts no longer than the
// variable does.
const DynamicDataStruct::Var* typed(const DynamicDataStruct& record, const char* key,
                                    int32_t type) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == type ? var : nullptr;
}

// The init message of a loaded resource with its variables not yet typed:
// a copy of it is filled in place, without a lookup and an interning per
// variable. A copy lists a record's variables in the reverse order, so the
// form is itself a copy of the record made in the order the manager sets
// them; it is used only where a trial copy of it lists them as that record
// does. One per thread, as a record's count is plain.
struct InitForm {
  InitForm() {
    DynamicDataStruct made;
    for (const char* name : {"parent_instances", "parent_names", "metadata_list", "packed_data"})
      made.get_or_create_var(name);
    record = made;
    record.unshare();
    DynamicDataStruct trial(record);
    trial.unshare();
    usable = true;
    // The two walks have to agree name by name and also end together; a trial that is longer or
    // shorter than the original leaves the form unusable, and make_init_message then builds its
    // messages variable by variable.
    for (auto a = trial.begin(), b = made.begin();; ++a, ++b) {
      if (a == trial.end() || b == made.end()) {
        usable = a == trial.end() && b == made.end();
        break;
      }
      if (a.key().name != b.key().name) {
        usable = false;
        break;
      }
    }
  }
  DynamicDataStruct record;
  bool usable = false;
  // Copies keep the interned names: a key is known by its address.
  const char* instances = DynamicDataStruct::interned_name("parent_instances");
  const char* names = DynamicDataStruct::interned_name("parent_names");
  const char* metadata = DynamicDataStruct::interned_name("metadata_list");
  const char* packed = DynamicDataStruct::interned_name("packed_data");
};

const InitForm& init_form() {
  thread_local const InitForm form;
  return form;
}

// Asks for every line of a request ahead of its use. A prefetch never
// faults, so the address of one that went meanwhile does no harm.
void prefetch_request(uintptr_t address) {
  // Steps by 64 bytes from the given address: a request of 200 bytes would be fetched at offsets
  // 0, 64, 128 and 192.
  for (size_t at = 0; at < sizeof(ResourceRequest); at += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(address + at));
}

void prefetch_request(const ResourceRequest* request) {
  prefetch_request(reinterpret_cast<uintptr_t>(request));
}

// Without a timer both ends of an interval read 0, so ages and waiting times come out as 0 instead
// of some arbitrary large number.
int64_t now_ms() {
  CentralTimer* timer = CentralTimer::get_instance();
  return timer ? static_cast<int64_t>(timer->current_time.load()) : 0;
}

// The fallback is returned explicitly when the read fails, so it does not matter what the failed
// call left in value.
int config_int(const char* name, int missing) {
  int value = missing;
  return GlobalVars::read_locked_int(name, value) ? value : missing;
}

// A record made private to its holder, so it can cross threads.
DynamicDataStruct private_copy(const DynamicDataStruct& record) {
  DynamicDataStruct copy(record);
  copy.unshare();
  return copy;
}

// Keeps the order of registration and holds an entry once however often it is added, so a single
// removal undoes repeated registrations.
void add_unique(std::vector<EntityInfo>& set, const EntityInfo& info) {
  if (std::find(set.begin(), set.end(), info) == set.end()) set.push_back(info);
}

}  // namespace

ResourceManager::ResourceManager() {
  ResourceManager* none = nullptr;
  // The exchange succeeds just for the first manager. A later one is still constructed and usable
  // through its own pointer, but get_instance keeps returning the first.
  if (!g_instance.compare_exchange_strong(none, this)) {
    log_at("Resource manager alredy exists\n", kStepModule, Logger::WARNING, __LINE__);
  }
  debug_output_ = config_int("dbg_resource_manager_output", 0) == 1;
}

ResourceManager::~ResourceManager() {
  // The thread uses every member below: it stops first.
  stop_and_flush();
  list_refresh_timer_.stop();
  frame_timer_.stop();
  idle_timer_.stop();
  // The exchange needs a variable to compare with and may write to it, hence the copy of this. It
  // fails harmlessly when another manager holds the instance.
  ResourceManager* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

ResourceManager* ResourceManager::get_instance() {
  return g_instance.load();
}

// ---- Entity ----

void ResourceManager::register_message_handlers() {
  ThreadedEntity::register_message_handlers();
  add_message_handler("request_resource_load", &ResourceManager::on_request_load);
  add_message_handler("request_resource_reload", &ResourceManager::on_request_reload);
  add_message_handler("resource_loaded", &ResourceManager::on_resource_loaded);
  add_message_handler("resource_load_failed", &ResourceManager::on_resource_load_failed);
  add_message_handler("register_for_resource_load_status_updates",
                      &ResourceManager::on_register_status);
  add_message_handler("unregister_for_resource_load_status_updates",
                      &ResourceManager::on_unregister_status);
  add_message_handler("configure", &ResourceManager::on_configure);
  add_immediate_message_handler("resource_unparented", &ResourceManager::on_resource_unparented);
  add_immediate_message_handler("idle_start", &ResourceManager::on_idle_start);
}

void ResourceManager::inner_creation_notify(Message* init_msg) {
  ThreadedEntity::inner_creation_notify(init_msg);
  EntityManager* entities = EntityManager::get_instance();
  Entity* list = entities ? entities->get_entity(kListManagerName, 0) : nullptr;
  if (!list && entities) {
    auto made = std::make_unique<ResourceListManager>();
    // The entity is owned here until it is initialized: on -1 the unique_ptr frees it and the
    // manager goes on without a list manager, in which case deliver_list destroys its messages.
    if (entities->initialize_entity(kListManagerName, 0, "", nullptr, made.get()) != -1) {
      list = made.release();
    }
  }

  {
    MutexLock hold(mutex_);
    list_manager_ = list;
    if (init_msg) {
      // Set by the variable's presence, whatever its value; the settings below need an int or
      // string of the right type and otherwise keep what they had.
      server_mode_ = init_msg->is_var("server_mode");
      if (const auto* v = typed(*init_msg, "auto_update_resource_list", DynamicDataStruct::T_INT))
        auto_update_list_ = v->to_int() == 1;
      if (const auto* v = typed(*init_msg, "max_process_per_iteration", DynamicDataStruct::T_INT))
        max_process_per_iteration_ = v->to_int();
      if (const auto* v = typed(*init_msg, "resource_list_retriever", DynamicDataStruct::T_STRING))
        list_retriever_name_ = v->c_str();
    }
  }

  // The signals are connected once per object. A second creation notification would otherwise add
  // a second connection, and each timer tick would run its handler twice.
  if (!timers_connected_) {
    timers_connected_ = true;
    list_refresh_timer_.event.connect(sigc::mem_fun(*this, &ResourceManager::on_list_refresh));
    idle_timer_.event.connect(sigc::mem_fun(*this, &ResourceManager::on_idle_tick));
    frame_timer_.event.connect([this] { status_due_ = true; });
  }
  if (auto_update_list_) list_refresh_timer_.start();
  frame_timer_.start();

  start_thread();
  if (init_msg) {
    const auto* v = typed(*init_msg, "yield_cpu", DynamicDataStruct::T_INT);
    // Yielding is the default: absent gives true, an int 1 gives true, an int 0 or a value of
    // another type gives false.
    yield_ = !init_msg->is_var("yield_cpu") || (v && v->to_int() == 1);
  }
}

void ResourceManager::shutdown_entity(Message* msg) {
  if (refused_from_network(msg)) return;
  // The thread goes first: it must not make or count entities meanwhile.
  stop_thread();
  UseCounts counted;
  {
    MutexLock hold(mutex_);
    // The counts are moved out before the kills, which run without mutex_. A "resource_unparented"
    // that arrives afterwards finds no count and so cannot kill the same entity again.
    counted.swap(use_counts_);
    // Their entities die below: no pointer to them may be handed out again.
    immediate_table_.clear();
    immediate_entries_.store(0, std::memory_order_release);
    list_entity_ = nullptr;
  }
  if (EntityManager* entities = EntityManager::get_instance()) {
    for (const auto& [id, count] : counted) entities->kill_entity("resource", id);
  }
  Entity::shutdown_entity(msg);
}

void ResourceManager::inner_deletion_notify() {
  ThreadedEntity::inner_deletion_notify();
  list_refresh_timer_.stop();
  frame_timer_.stop();
  MutexLock hold(mutex_);
  // Stopped under mutex_ because on_idle_start and on_idle_tick test, start and stop this timer
  // under it too.
  idle_timer_.stop();
}

// True means the message was logged as refused and the handler has to return without acting on it;
// a local message passes without a log line.
bool ResourceManager::refused_from_network(const Message* msg) {
  if (!msg->is_from_network()) return false;
  log_at(log_prefix() + "Refused " + msg->get_type() + " from the network (" +
             msg->sender.to_string() + ")\n",
         kModule, Logger::WARNING, __LINE__);
  return true;
}

// ---- the chain ----

void ResourceManager::add_retriever(Retriever* retriever) {
  if (!retriever) return;
  lock();
  bool ready_now = false;
  {
    MutexLock hold(mutex_);
    // The order of adding is the order of searching: the position here is the index requests
    // carry. The entry has to be in the chain before on_retriever_ready runs, as that finds it by
    // pointer to mark it.
    chain_.push_back(ChainEntry{retriever, false});
    ready_now = retriever->get_state() == Retriever::STATE_READY;
  }
  unlock();
  if (ready_now) {
    on_retriever_ready(retriever);
  } else {
    // A store that is not ready yet reports later through its signal, and both routes end in the
    // same function, so the list is asked for whichever store becomes ready last.
    retriever->ready_signal.connect([this, retriever] { on_retriever_ready(retriever); });
  }
}

Retriever* ResourceManager::find_retriever(const std::string& name) {
  MutexLock hold(mutex_);
  for (const ChainEntry& entry : chain_) {
    if (entry.retriever->get_name() == name) return entry.retriever;
  }
  return nullptr;
}

// The result is a position in the chain, the number that "retriever" carries in a request message.
// It stays valid as stores are added, since they go to the end; -1 means no store has the name.
int32_t ResourceManager::get_retriever_index(const std::string& name) {
  MutexLock hold(mutex_);
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (chain_[i].retriever->get_name() == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// Marks the store's entry and asks for the resource list once the last one is ready. The entity
// lock is taken before mutex_, an order the rest of the class has to keep to avoid a deadlock.
void ResourceManager::on_retriever_ready(Retriever* retriever) {
  lock();
  bool ask = false;
  std::string name;
  {
    MutexLock hold(mutex_);
    for (ChainEntry& entry : chain_) {
      if (entry.retriever != retriever) continue;
      entry.ready = true;
      log_at(retriever->get_name() + " is ready\n", kModule, Logger::INFO, __LINE__);
    }
    // Needs started_ as well: stores that become ready before load_local_resources has run do not
    // trigger the request, because that function first looks for a local list file.
    ask = all_ready_locked() && !list_in_flight_ && !list_loaded_ && started_;
    name = list_retriever_name_;
  }
  unlock();
  if (ask) request_resource_list(name);
}

size_t ResourceManager::chain_size() {
  MutexLock hold(mutex_);
  return chain_.size();
}

Retriever* ResourceManager::retriever_at(size_t index) {
  // chain_view_ is the iteration's own copy of the store pointers, read without the lock. Stores
  // added since the last copy are looked up under mutex_, and an index past the end gives null,
  // which is how loops over the chain stop.
  if (index < chain_view_.size()) return chain_view_[index];
  MutexLock hold(mutex_);
  return index < chain_.size() ? chain_[index].retriever : nullptr;
}

bool ResourceManager::store_ready_at(size_t index) {
  Retriever* retriever = retriever_at(index);
  return retriever && retriever->is_store_ready();
}

// Has to be called with mutex_ held. An empty chain counts as ready.
bool ResourceManager::all_ready_locked() const {
  for (const ChainEntry& entry : chain_) {
    if (!entry.ready) return false;
  }
  return true;
}

bool ResourceManager::is_ready() {
  MutexLock hold(mutex_);
  return all_ready_locked() && list_loaded_;
}

bool ResourceManager::has_pending_updates() {
  MutexLock hold(mutex_);
  return all_ready_locked() && list_loaded_ && !pending_updates_.empty();
}

int32_t ResourceManager::get_use_count(int32_t id) {
  MutexLock hold(mutex_);
  auto found = use_counts_.find(id);
  return found == use_counts_.end() ? 0 : found->second;
}

void ResourceManager::add_error_listener(const EntityInfo& listener) {
  MutexLock hold(mutex_);
  add_unique(error_listeners_, listener);
}

void ResourceManager::remove_error_listener(const EntityInfo& listener) {
  MutexLock hold(mutex_);
  std::erase(error_listeners_, listener);
}

// ---- the resource list ----

void ResourceManager::load_local_resources() {
  // Starts the stores, then gets the first resource list from the local file if there is one,
  // otherwise from the configured store. If some store is still not ready it returns, and
  // on_retriever_ready asks for the list later.
  Retriever::Pump pump;
  if (get_main_loop_holder()) {
    pump = [] {
      ApplicationLoop* holder = get_main_loop_holder();
      // True when the loop is gone or run_frame returns true, the same condition on which the
      // waiting loops of this class give up.
      return !holder || holder->run_frame();
    };
  }

  std::vector<Retriever*> starting;
  {
    MutexLock hold(mutex_);
    for (const ChainEntry& entry : chain_) {
      if (entry.retriever->get_state() != Retriever::STATE_READY)
        starting.push_back(entry.retriever);
    }
  }
  // Without the lock: a store may run frames and report that it is ready,
  // which takes the entity lock before this one.
  for (Retriever* store : starting) store->initialize(pump);

  std::string name;
  {
    MutexLock hold(mutex_);
    // Set under the same hold that tests the stores' readiness. Whichever comes second, this call
    // or the last ready signal, then sees the other's mark and asks for the list.
    started_ = true;
    if (!all_ready_locked() || list_in_flight_ || list_loaded_) return;

    if (file_exists(kLocalListFile)) {
      DynamicDataStruct record;
      if (read_local_list(record)) {
        local_list_ = record;
        // Whatever status the file carried, of whatever type, is removed first, so that nothing of
        // it remains under the new value.
        local_list_.delete_var("status");
        local_list_.set_str_var("status", "OK");
        // Later refreshes go to this store. It has to be set before process_resource_list, which
        // would otherwise see a list from another store and request one from this store right
        // away.
        list_retriever_name_ = kHttpRetriever;
        process_resource_list();
      }
    }
    name = list_retriever_name_;
  }
  // Reached without a list when the file is missing or could not be read. process_resource_list
  // sets list_loaded_, so a good local file skips this request.
  if (!list_loaded_) request_resource_list(name);
}

bool ResourceManager::read_local_list(DynamicDataStruct& record) {
  const int64_t size = get_file_size(kLocalListFile);
  std::vector<char> bytes;
  // A negative size means the file could not be measured, and one above the limit is turned away
  // before any memory is set aside for it. The signed value is tested for being negative first,
  // since the cast would turn -1 into a huge number.
  bool read = size >= 0 && static_cast<uint64_t>(size) <= Decompressor::DEFAULT_MAX_OUTPUT;
  if (read) {
    bytes.resize(static_cast<size_t>(size));
    std::ifstream in(kLocalListFile, std::ios::binary);
    read = in && in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (!read) {
    log_at("Could not read " + std::string(kLocalListFile) + "; asking the stores for the list\n",
           kModule, Logger::ERROR_MINOR, __LINE__);
    return false;
  }
  const LocalResourceListFault fault = read_local_resource_list(bytes.data(), bytes.size(), record);
  if (fault == LocalResourceListFault::kDecompress) {
    log_at(std::string(kLocalListFile) + " does not decompress; asking the stores for the list\n",
           kModule, Logger::ERROR_MINOR, __LINE__);
    return false;
  }
  if (fault == LocalResourceListFault::kParse) {
    log_at(std::string(kLocalListFile) + " does not parse; asking the stores for the list\n",
           kModule, Logger::ERROR_MINOR, __LINE__);
    return false;
  }
  return true;
}

// Queues a request for id 0 at the named store. Returns false when an earlier request is still
// within its time or no store has that name; one that has outlived kListRequestTimeoutMs no longer
// blocks a new one.
bool ResourceManager::request_resource_list(const std::string& retriever_name) {
  MutexLock hold(mutex_);
  if (list_in_flight_) {
    if (now_ms() - list_sent_at_ < kListRequestTimeoutMs) return false;
    list_in_flight_ = false;
  }
  int32_t index = -1;
  for (size_t i = 0; i < chain_.size(); ++i) {
    if (chain_[i].retriever->get_name() == retriever_name) {
      index = static_cast<int32_t>(i);
      break;
    }
  }
  if (index < 0) return false;
  // Marked before the message is sent and under the same hold, so two callers cannot both get a
  // list request under way.
  list_in_flight_ = true;
  list_sent_at_ = now_ms();
  auto* request = new Message;
  request->set_int_var("id", 0);
  request->set_int_var("retriever", index);
  // The first list holds up all other loads, as step keeps them waiting for list_loaded_, so it
  // has a priority of its own, apart from a mere refresh.
  request->set_int_var("priority", list_loaded_ ? kListRefreshPriority : kFirstListPriority);
  request->metadata.set_int_var("retriever", index);
  send_message("request_resource_load", get_name(), Entity::get_instance(), request);
  return true;
}

// Runs once per iteration. Giving up only clears the flag, so that another request can be made;
// the old load is not cancelled, and its list is still processed if it arrives after all.
void ResourceManager::check_list_timeout() {
  MutexLock hold(mutex_);
  if (list_in_flight_ && now_ms() - list_sent_at_ >= kListRequestTimeoutMs) {
    log_at("No answer to the resource list request; giving it up\n", kModule, Logger::WARNING,
           __LINE__);
    list_in_flight_ = false;
  }
}

void ResourceManager::on_list_refresh() {
  std::string name;
  {
    MutexLock hold(mutex_);
    name = list_retriever_name_;
  }
  request_resource_list(name);
}

// Call with mutex_ held, as both callers do. The message belongs to the list manager once
// input_message accepts it; otherwise it is destroyed here, so callers must not touch it
// afterwards in either case.
void ResourceManager::deliver_list(Message* list) {
  list->set_type("resource_list");
  list->set_sender(get_name(), Entity::get_instance());
  list->set_recipient(kListManagerName, 0);
  if (!list_manager_ || !list_manager_->input_message(list)) Message::destroy(list);
}

// Hands the new list to the list manager and works out which resources need an update. It is
// entered from load_local_resources and on_resource_loaded with mutex_ already held and calls
// request_resource_list, which locks again, so mutex_ has to stay recursive.
void ResourceManager::process_resource_list() {
  MutexLock hold(mutex_);
  auto* list = new Message;
  // The cast also gives null for a null list_entity_, so a list read from the local file, which
  // has no entity, comes from local_list_.
  const auto* entity = dynamic_cast<const DataResourceEntity*>(list_entity_);
  list->update_from(entity ? entity->get_record() : local_list_);
  list->detach_data();
  if (server_mode_) list->set_int_var("dont_get_previews", 1);

  std::vector<Retriever::IdVersion> pairs;
  // A list past the cap is refused by "list_manager" too: no updates from it.
  if (typed(*list, "ids", DynamicDataStruct::T_INT_ARRAY) &&
      list->get_int_array_var("ids").size() <= ResourceListManager::kMaxEntries) {
    const std::vector<int32_t>& id_values = list->get_int_array_var("ids");
    static const std::vector<int32_t> none;
    const std::vector<int32_t>& versions = typed(*list, "versions", DynamicDataStruct::T_INT_ARRAY)
                                               ? list->get_int_array_var("versions")
                                               : none;
    // Versions are matched by position and missing ones count as 0: ids {7, 9} with versions {3}
    // give the pairs (7, 3) and (9, 0).
    for (size_t i = 0; i < id_values.size(); ++i) {
      pairs.emplace_back(id_values[i],
                         i < versions.size() ? static_cast<uint32_t>(versions[i]) : 0);
    }
  }
  // The ids were copied into pairs beforehand because the message, and the arrays inside it, are
  // given away here.
  deliver_list(list);

  // Has to be cleared before the follow-up request below, which would be refused while a list
  // still counts as in flight.
  list_in_flight_ = false;
  if (!list_loaded_) {
    list_loaded_ = true;
    // Setting list_loaded_ first gives this request the refresh priority. It happens once, after
    // the first list, and only if that list came from a different store.
    if (list_retriever_name_ != kHttpRetriever) request_resource_list(kHttpRetriever);
  }

  Retriever* store = nullptr;
  // The outer loop runs over the names, so the first name wins wherever the two stores stand in
  // the chain; !store keeps a later match from replacing an earlier one.
  for (const char* name : {"sqlite retriever", "disk retriever"}) {
    for (const ChainEntry& entry : chain_) {
      if (!store && entry.retriever->get_name() == name) store = entry.retriever;
    }
  }
  if (!store) return;
  int mode = 0;
  if (!GlobalVars::read_locked_int("cl_update_all_resources", mode)) return;
  // Mode 1 tracks what the store holds in an older version or not at all, mode 2 tracks the whole
  // list, and any other value tracks nothing. Ids of 0 and below are left out in both modes.
  if (mode == 1) {
    for (const auto& found : {store->get_outdated(pairs), store->get_missing(pairs)}) {
      for (const Retriever::IdVersion& pair : found) {
        if (pair.first > 0) track_update(pair.first);
      }
    }
  } else if (mode == 2) {
    for (const Retriever::IdVersion& pair : pairs) {
      if (pair.first > 0) track_update(pair.first);
    }
  }
}

// Starts the updates from the beginning: the queue is filled again from the pending ids and the
// current batch is forgotten. One batch goes out here, and each later one is sent when the batch
// before it has ended.
void ResourceManager::request_pending_updates() {
  MutexLock hold(mutex_);
  update_queue_.assign(pending_updates_.begin(), pending_updates_.end());
  update_batch_.clear();
  send_update_batch_locked();
}

// Call with mutex_ held. Ids that are no longer pending are taken off the queue without counting
// towards the batch, so a batch is short only when the queue runs out.
void ResourceManager::send_update_batch_locked() {
  std::vector<int32_t> ids;
  while (ids.size() < kUpdateBatch && !update_queue_.empty()) {
    const int32_t id = update_queue_.front();
    update_queue_.pop_front();
    // Loaded meanwhile for someone else: nothing to ask.
    if (!pending_updates_.count(id)) continue;
    ids.push_back(id);
    update_batch_.insert(id);
  }
  if (ids.empty()) return;
  auto* request = new Message;
  // Present means download only: process_finished then drops the resource after the stores were
  // offered it, and no entity is made.
  request->set_int_var("just_download", 1);
  request->set_int_var("priority", kUpdatePriority);
  request->set_int_array_var("id_list", &ids);
  send_message("request_resource_load", get_name(), Entity::get_instance(), request);
}

void ResourceManager::track_update(int32_t id) {
  // Call with mutex_ held. process_finished reads this flag without the lock to skip its
  // bookkeeping, so it has to be set whenever pending_updates_ holds an id.
  updates_tracked_.store(true, std::memory_order_release);
  pending_updates_.insert(id);
}

// Call with mutex_ held. With a batch of {4, 8}, the end of 4 leaves {8} and sends nothing, and
// the end of 8 sends the next batch. Ids outside the batch, or reported a second time, change
// nothing.
void ResourceManager::note_update_ended_locked(int32_t id) {
  if (update_batch_.erase(id) && update_batch_.empty()) send_update_batch_locked();
}

// ---- handlers ----

void ResourceManager::on_request_load(Message* msg) {
  // A server has no business stopping this client's thread or reading its data.
  if ((msg->is_var("immediate") || msg->is_var("only_get_data")) && refused_from_network(msg)) {
    return;
  }
  intake(msg, false);
}

void ResourceManager::on_request_reload(Message* msg) {
  if (refused_from_network(msg)) return;
  intake(msg, true);
}

// Collects what all ids of one message have in common, so that it is read and copied once per
// message. The metadata is a private copy because the iteration reads it on another thread.
ResourceManager::RequestSource ResourceManager::make_source(const Message* msg, bool reload) const {
  RequestSource source;
  source.requester = msg->sender;
  source.metadata = private_copy(msg->metadata);
  // These flags go by presence alone, so "immediate" set to 0 still counts as set; callers leave a
  // variable out to mean no.
  source.just_download = msg->is_var("just_download");
  source.only_get_data = msg->is_var("only_get_data");
  source.immediate = msg->is_var("immediate");
  source.dont_fail = msg->is_var("dont_fail");
  source.reload = reload;
  if (const auto* v = typed(*msg, "retriever", DynamicDataStruct::T_INT))
    source.retriever = v->to_int();
  return source;
}

void ResourceManager::RequestBatch::append(RequestBatch& other) {
  // Taken before the other batch's sources arrive. With two sources here, a record of the other
  // batch that pointed at its source 0 has to point at 2 afterwards.
  const auto offset = static_cast<uint32_t>(sources.size());
  for (RequestSource& source : other.sources) sources.push_back(std::move(source));
  for (RequestRecord& record : other.records) {
    record.source += offset;
    records.push_back(std::move(record));
  }
  other.clear();
}

// Turns a message into records on the caller's thread and joins them to incoming_ under a short
// hold. The requests themselves are not touched, as they belong to the iteration. The message
// stays the caller's to free.
void ResourceManager::intake(Message* msg, bool reload) {
  idle_ = false;
  int32_t priority = 0;
  if (const auto* v = typed(*msg, "priority", DynamicDataStruct::T_INT)) priority = v->to_int();

  const std::vector<int32_t>* ids = nullptr;
  int32_t single = 0;
  if (const auto* id_var = typed(*msg, "id", DynamicDataStruct::T_INT)) {
    single = id_var->to_int();
    EntityManager* entities = EntityManager::get_instance();
    if (single == 0 && entities && entities->get_entity("resource", 0)) {
      // The list entity is still going away: ask again once it is gone.
      const EntityInfo from = msg->sender;
      // Sent on under the first sender's address instead of the manager's, so the repeated request
      // still counts for whoever made it.
      send_message(msg->get_type(), get_name(), Entity::get_instance(), msg, from.name,
                   from.instance);
      return;
    }
  } else if (reload || !typed(*msg, "id_list", DynamicDataStruct::T_INT_ARRAY)) {
    // A reload names exactly one id. A message with neither an int "id" nor an int array "id_list"
    // is dropped without an answer.
    return;
  } else {
    ids = &msg->get_int_array_var("id_list");
  }

  // Built in storage kept from the last message, outside the lock; an
  // iteration that finds nothing waiting takes it whole.
  RequestBatch batch;
  batch.swap(intake_storage_);
  batch.clear();
  // The message's keys are read once for all its ids.
  batch.sources.push_back(make_source(msg, ids ? false : reload));
  if (!ids) {
    RequestRecord& record = batch.records.emplace_back();
    record.id = single;
    record.priority = priority;
  } else {
    size_t count = ids->size();
    // Over the limit the first kMaxNetworkIds ids are still served and the rest are dropped with a
    // log line. Local messages are not limited here.
    if (msg->is_from_network() && count > kMaxNetworkIds) {
      log_at(log_prefix() + "Refused " + std::to_string(count - kMaxNetworkIds) + " of " +
                 std::to_string(count) + " ids of " + msg->get_type() + " from the network (" +
                 msg->sender.to_string() + ")\n",
             kModule, Logger::WARNING, __LINE__);
      count = kMaxNetworkIds;
    }
    static const std::vector<int32_t> no_priorities;
    static const std::vector<DynamicDataStruct> no_metadata;
    const std::vector<int32_t>& priorities =
        typed(*msg, "priority_list", DynamicDataStruct::T_INT_ARRAY)
            ? msg->get_int_array_var("priority_list")
            : no_priorities;
    const std::vector<DynamicDataStruct>& metadata =
        typed(*msg, "metadata_list", DynamicDataStruct::T_DDS_ARRAY)
            ? msg->get_dynamic_data_struct_array_var("metadata_list")
            : no_metadata;
    batch.records.reserve(count);
    // Entries are matched by position: ids {5, 6, 7} with priority_list {9} and a message priority
    // of 2 get the priorities 9, 2 and 2.
    for (size_t i = 0; i < count; ++i) {
      RequestRecord& record = batch.records.emplace_back();
      record.id = (*ids)[i];
      // Lists shorter than the ids cover only their own entries.
      record.priority = i < priorities.size() ? priorities[i] : priority;
      // own_metadata marks the entry as covered by the list, so an empty record in it still
      // replaces the message's common metadata when the request is activated.
      if (i < metadata.size()) {
        record.own_metadata = true;
        record.metadata = private_copy(metadata[i]);
      }
    }
  }
  {
    MutexLock hold(mutex_);
    // Swapping costs the same for any number of ids; only when earlier records are still waiting
    // are the new ones appended one by one, which shifts their source indices.
    if (incoming_.empty()) {
      incoming_.swap(batch);
    } else {
      incoming_.append(batch);
    }
  }
  batch.clear();
  intake_storage_.swap(batch);
}

void ResourceManager::on_resource_loaded(Message* msg) {
  if (refused_from_network(msg)) return;
  auto* resource_entity = dynamic_cast<ResourceEntity*>(ResourceEntity::live_pointer(*msg));
  if (!resource_entity) return;
  const int32_t id = resource_entity->get_resource_id();

  MutexLock hold(mutex_);
  if (id == 0) {
    list_entity_ = resource_entity;
    if (all_ready_locked()) {
      process_resource_list();
      if (!msg->is_var("no_unparent")) {
        send_message("resource_unparent", "resource", 0);
        // The entity goes once the manager lets go of it.
        list_entity_ = nullptr;
      }
    }
    return;
  }
  // An entity that get_resource_immediate waits for is kept until release_resource. For any other
  // load the manager lets go at once, leaving the entity to its requesters.
  auto found = immediate_table_.find(id);
  if (found != immediate_table_.end()) {
    found->second.entity = resource_entity;
  } else {
    send_message("resource_unparent", "resource", id);
  }
}

void ResourceManager::on_resource_load_failed(Message* msg) {
  if (refused_from_network(msg)) return;
  const auto* id_var = typed(*msg, "resource_id", DynamicDataStruct::T_INT);
  if (!id_var) return;
  const int32_t id = id_var->to_int();
  if (id == 0) {
    // A failed refresh changes nothing, as the list in use stays valid. list_in_flight_ is not
    // cleared here and runs out through its timeout.
    if (list_loaded_) return;
    // With no list at all no other id can be asked for, so from now on step fails each request it
    // meets that is not finished yet.
    fail_all_ = true;
    {
      MutexLock hold(mutex_);
      auto* failed = new Message;
      failed->set_int_var("failed", 0);
      deliver_list(failed);
    }
    // Emitted after mutex_ is released, so that the connected code runs without the manager's lock
    // held.
    list_failed_.emit(0);
    return;
  }
  MutexLock hold(mutex_);
  auto found = immediate_table_.find(id);
  // The entry stays in the table with its mark: the loop in get_resource_immediate ends on it, and
  // release_resource removes it later.
  if (found != immediate_table_.end()) found->second.failed = true;
}

void ResourceManager::on_resource_unparented(Message* msg) {
  if (refused_from_network(msg)) return;
  // Only a resource entity speaks for its own use count.
  if (!is_running() || std::strcmp(msg->get_sender_name(), "resource") != 0) return;
  const int32_t id = msg->get_sender_instance();
  {
    MutexLock hold(mutex_);
    auto found = use_counts_.find(id);
    if (found == use_counts_.end()) return;
    // Each message takes back one use. A count of 2 drops to 1 and the entity lives on; the next
    // message brings it to 0, removes the count and kills the entity after mutex_ is released.
    if (--found->second > 0) return;
    use_counts_.erase(found);
  }
  if (EntityManager* entities = EntityManager::get_instance())
    entities->kill_entity("resource", id);
}

void ResourceManager::on_idle_start(Message* msg) {
  if (refused_from_network(msg)) return;
  MutexLock hold(mutex_);
  if (!idle_timer_.is_started()) idle_timer_.start();
}

// Ticks while the manager is idle. Either work has come back and the timer stops, or the idle time
// measured since process_finished reset the chronometer passes kLongIdleMs, which calls
// on_long_idle once and stops the timer.
void ResourceManager::on_idle_tick() {
  MutexLock hold(mutex_);
  if (!idle_) {
    idle_timer_.stop();
    return;
  }
  if (idle_chronometer_.get_time() <= kLongIdleMs) return;
  on_long_idle();
  idle_timer_.stop();
}

void ResourceManager::on_register_status(Message* msg) {
  MutexLock hold(mutex_);
  add_unique(status_listeners_, msg->sender);
}

void ResourceManager::on_unregister_status(Message* msg) {
  MutexLock hold(mutex_);
  std::erase(status_listeners_, msg->sender);
}

void ResourceManager::on_configure(Message* msg) {
  const auto* v = typed(*msg, "yield_cpu", DynamicDataStruct::T_INT);
  // The same rule as at creation, so a "configure" message without this variable switches yielding
  // on.
  yield_ = !msg->is_var("yield_cpu") || (v && v->to_int() == 1);
}

// Does nothing here. send_status calls it once per report with a percentage and a private copy of
// the status record.
void ResourceManager::on_load_status(int32_t, const DynamicDataStruct&) {}

// While the thread runs, just the sender is noted and the thread answers at its next iteration.
// With the thread stopped, the answer is made right here on the caller's thread.
void ResourceManager::send_status_to(Message* msg) {
  if (!msg) return;
  if (is_running()) {
    // The active set belongs to the manager's thread.
    MutexLock hold(mutex_);
    status_queries_.push_back(msg->sender);
    return;
  }
  answer_status_query(msg->sender);
}

// The queries are moved out under the lock and answered without it, so new ones can be registered
// while the answers are built.
void ResourceManager::answer_status_queries() {
  std::vector<EntityInfo> queries;
  {
    MutexLock hold(mutex_);
    queries.swap(status_queries_);
  }
  for (const EntityInfo& to : queries) answer_status_query(to);
}

// Runs where the active set may be read: on the manager's thread, or while that is stopped.
// Position i in each of the four lists describes the same request.
void ResourceManager::answer_status_query(const EntityInfo& to) {
  settle_stepping();
  std::vector<int32_t> ids;
  std::vector<int32_t> versions;
  std::vector<std::string> names;
  std::vector<std::string> descriptions;
  for (const ResourceRequest::Key& key : active_) {
    const ResourceRequest* request = key.request;
    ids.push_back(request->id);
    versions.push_back(static_cast<int32_t>(request->version));
    names.push_back(request->name);
    descriptions.push_back(request->description);
  }
  auto* answer = new Message;
  answer->set_int_array_var("id_list", &ids);
  answer->set_int_array_var("versions_list", &versions);
  answer->set_string_array_var("names_list", &names);
  answer->set_string_array_var("descriptions_list", &descriptions);
  send_message("resource_manager_status", to.name, to.instance, answer);
}

// ---- immediate loads ----

Entity* ResourceManager::get_resource_immediate(int32_t id) {
  {
    MutexLock hold(mutex_);
    auto found = immediate_table_.find(id);
    if (found != immediate_table_.end()) {
      // Each call that finds an entry takes one count and needs its own release_resource. The
      // entity may still be null here, when the same id is asked for again by a frame run during
      // its load.
      ++found->second.count;
      return found->second.entity;
    }
  }
  EntityManager* entities = EntityManager::get_instance();
  if (!entities) return nullptr;
  // An entity that exists already is returned without an entry in the table, so no count is taken
  // and release_resource has nothing to undo for it.
  if (Entity* loaded = entities->get_entity("resource", id)) return loaded;

  // A frame below may load another resource at once: only the outermost
  // call gives the iterations back to the thread.
  if (immediate_depth_++ == 0) restart_after_immediate_ = is_running();
  // The loop below runs thread_iteration on this thread. The request table and the sets have no
  // lock, so the manager's own thread must not be iterating at the same time.
  stop_thread();
  auto* request = new Message;
  request->set_int_var("id", id);
  request->set_int_var("priority", kImmediatePriority);
  // The value is irrelevant, since make_source and the created entity's message go by presence.
  request->set_int_var("immediate", 0);
  if (id == 0) {
    std::string name;
    {
      MutexLock hold(mutex_);
      name = list_retriever_name_;
    }
    const int32_t index = get_retriever_index(name);
    if (index >= 0) request->set_int_var("retriever", index);
  }
  request->set_sender(get_name(), Entity::get_instance());
  request->set_recipient(get_name(), Entity::get_instance());
  intake(request, false);
  // intake has copied what it needs into its records, so the message is freed here.
  Message::destroy(request);
  {
    MutexLock hold(mutex_);
    // Entered before the first iteration, so create_entity and on_resource_loaded find it and can
    // fill in the entity. Without an entry the entity would be let go of as an ordinary load.
    immediate_table_[id] = ImmediateEntry{};
    immediate_entries_.store(immediate_table_.size(), std::memory_order_release);
  }

  Entity* entity = nullptr;
  // Alternates one iteration, which moves the load on, with one frame of the main loop, which
  // delivers messages, until the entity appears, the load fails, the entry is released or the loop
  // ends.
  for (;;) {
    {
      MutexLock hold(mutex_);
      auto found = immediate_table_.find(id);
      // Released by a frame meanwhile: nobody waits for it any more.
      if (found == immediate_table_.end() || found->second.failed) break;
      if (found->second.entity) {
        ++found->second.count;
        entity = found->second.entity;
        break;
      }
    }
    thread_iteration();
    ApplicationLoop* holder = get_main_loop_holder();
    // Without a main loop no answer could ever be delivered.
    if (!holder || holder->run_frame()) {
      MutexLock hold(mutex_);
      auto found = immediate_table_.find(id);
      // Marked failed but left in the table, as the caller's release_resource is what removes it.
      if (found != immediate_table_.end()) found->second.failed = true;
      break;
    }
  }
  if (--immediate_depth_ == 0 && restart_after_immediate_) restart_thread();
  return entity;
}

// Takes back one count of get_resource_immediate. With the last one the entry goes, and the entity
// is killed directly if nobody else uses it or told that the manager has let go if others do.
void ResourceManager::release_resource(int32_t id) {
  bool kill = false;
  {
    MutexLock hold(mutex_);
    auto found = immediate_table_.find(id);
    if (found == immediate_table_.end()) return;
    // A failed load leaves its entry at 0: its release removes it too.
    if (--found->second.count > 0) return;
    immediate_table_.erase(found);
    immediate_entries_.store(immediate_table_.size(), std::memory_order_release);
    auto used = use_counts_.find(id);
    // A use count of 1 is the manager's own, so it is removed together with the entity; leaving it
    // would make activate believe that the resource is still loaded.
    if (used != use_counts_.end() && used->second == 1) {
      use_counts_.erase(used);
      kill = true;
    }
  }
  EntityManager* entities = EntityManager::get_instance();
  if (!entities) return;
  if (kill) {
    entities->kill_entity("resource", id);
  } else if (entities->get_entity("resource", id)) {
    send_message("resource_unparent", "resource", id);
  }
}

void ResourceManager::wait_until_idle() {
  for (;;) {
    {
      // Both are read under mutex_ because process_requests empties incoming_ and updates the
      // active count in one hold. Read apart, a batch on its way from one to the other could look
      // like no work at all.
      MutexLock hold(mutex_);
      if (incoming_.empty() && active_count_.load() == 0) return;
    }
    ApplicationLoop* holder = get_main_loop_holder();
    if (!holder || holder->run_frame()) return;
  }
}

// ---- shutdown ----

void ResourceManager::request_shutdown() {
  // Only leaves a mark. check_shutdown acts on it at the end of an iteration, and not before the
  // last use count is gone.
  shutdown_requested_ = true;
}

void ResourceManager::prepare_shutdown() {
  if (auto_update_list_) list_refresh_timer_.stop();
  stop_and_flush();
  // The thread has been stopped by now, so the records dropped here were not activated; their
  // requesters get no answer.
  MutexLock hold(mutex_);
  incoming_.clear();
}

void ResourceManager::check_shutdown() {
  if (!shutdown_requested_.load()) return;
  {
    MutexLock hold(mutex_);
    if (!use_counts_.empty()) return;
  }
  log_at("Shutting down resource manager...", kModule, Logger::INFO, __LINE__);
  // Cleared before the removal is asked for, so later iterations do not ask again while that is
  // under way.
  shutdown_requested_ = false;
  if (is_running()) {
    // On the manager's thread: suicide would start the entity manager's
    // timer from here, so the removal is asked for through the main queue.
    send_message("ready_to_shutdown", "entity_manager", 0);
  } else {
    suicide();
  }
}

// Publishes the sizes of the sets for wait_until_idle, which runs on another thread and must not
// look at the sets themselves.
void ResourceManager::note_active_count() {
  active_count_ = active_.size() + failed_.size();
}

// Does nothing here; on_idle_tick calls it with mutex_ held, once per long idle stretch.
void ResourceManager::on_long_idle() {}

// ---- the iteration ----

void ResourceManager::thread_iteration() {
  // This iteration may be nested inside a step of an outer one, when a store's work loads another
  // resource at once. The request being stepped has to leave the ordered set first, since its key
  // may no longer match its position.
  settle_stepping();
  {
    // Entities made here tell the main queue they are loaded, one message
    // each: they go over in batches, not with one lock hand-off each.
    const EntityMessageQueue::BatchScope batch(&own_queue_);
    process_requests();
    process_finished();
  }
  // The batch scope above has ended and requests have finished or failed, so the count is brought
  // up to date before anything else runs.
  note_active_count();
  answer_status_queries();
  own_queue_.process();
  // The chain only grows; each store is looked up under the lock and
  // updated without it.
  for (size_t i = 0; Retriever* store = retriever_at(i); ++i) store->update();
  check_list_timeout();
  if (yield_) sleep_us(1);
  // Comes last, since it may ask for the manager's own removal.
  check_shutdown();
}

// Returns -1 for an id that has no active request, which keeps it apart from a resource with 0
// dependencies.
int32_t ResourceManager::get_dependency_count(int32_t id) {
  const ResourceRequest* request = find_active(id);
  return request ? request->dependence_count : -1;
}

// A request can be in the table without being active, for instance after it failed; such a one is
// reported as null, and activate replaces it.
ResourceRequest* ResourceManager::find_active(int32_t id) {
  settle_stepping();
  auto found = requests_.find(id);
  if (found == requests_.end() || !is_active(found->second.get())) return nullptr;
  return found->second.get();
}

// The pointer must not be used afterwards: the object is either freed or reset and kept for
// another id.
void ResourceManager::drop_request(ResourceRequest* request) {
  unplace_request(request);
  erase_request(request->id);
}

// Moves a request into the set that belongs to the place, or into none when it is finished. Set
// elements come from spare_nodes_ when there are any, which saves an allocation for each move.
void ResourceManager::place_request(ResourceRequest* request, int32_t place,
                                    std::optional<RequestSet::iterator> hint) {
  // Leaving first makes the call valid from any place, including the one the request is already
  // in, and keeps a request from standing in two sets.
  leave_set(request);
  if (place == ResourceRequest::PLACE_FINISHED) {
    request->place = place;
    return;
  }
  RequestSet& set = place == ResourceRequest::PLACE_FAILED ? failed_ : active_;
  const RequestSet::iterator near = hint ? *hint : set.end();
  RequestSet::iterator at;
  if (spare_nodes_.empty()) {
    const size_t before = set.size();
    at = set.insert(near, request->key());
    // The size did not grow, so an equal element was there. The request then stays at PLACE_NONE,
    // and position, which would point at somebody else's element, is not set.
    if (set.size() == before) return;
  } else {
    RequestSet::node_type node = std::move(spare_nodes_.back());
    spare_nodes_.pop_back();
    node.value() = request->key();
    const size_t before = set.size();
    at = set.insert(near, std::move(node));
    if (set.size() == before) {
      // An equal element is there already: the request stays out, and the
      // node it did not take stays a spare.
      if (!node.empty()) spare_nodes_.push_back(std::move(node));
      return;
    }
  }
  request->place = place;
  // The iterator stays valid however the set changes around it, until this very element is
  // extracted, so later moves need no search.
  request->position = at;
}

// Returns the element that followed, taken before the extraction makes position invalid. It
// belongs to the set the request was in, so it serves as an insertion hint for that set only; a
// request in no set gives active_.end().
ResourceManager::RequestSet::iterator ResourceManager::unplace_request(ResourceRequest* request) {
  const bool in_set = request->place == ResourceRequest::PLACE_ACTIVE ||
                      request->place == ResourceRequest::PLACE_FAILED;
  const RequestSet::iterator next = in_set ? std::next(request->position) : active_.end();
  leave_set(request);
  return next;
}

// Also ends the special state of a request being stepped, so step can tell afterwards that
// somebody took it out.
void ResourceManager::leave_set(ResourceRequest* request) {
  if (request == stepping_) stepping_ = nullptr;
  const int32_t place = request->place;
  request->place = ResourceRequest::PLACE_NONE;
  if (place != ResourceRequest::PLACE_ACTIVE && place != ResourceRequest::PLACE_FAILED) return;
  RequestSet& set = place == ResourceRequest::PLACE_FAILED ? failed_ : active_;
  // Extracted by iterator and not by key: a request's ordering fields may have changed since
  // insertion, and a search by the new key could miss its element.
  RequestSet::node_type node = set.extract(request->position);
  // Beyond kMaxSpares the node is simply freed as it goes out of scope.
  if (spare_nodes_.size() < kMaxSpares) spare_nodes_.push_back(std::move(node));
}

// To be called before anything reads or walks the sets while a step may be under way. The step
// notices that stepping_ is gone and puts its request back itself.
void ResourceManager::settle_stepping() {
  if (stepping_) unplace_request(stepping_);
}

// Gives the element its new key without moving it if it still sorts strictly between its
// neighbours. In the order 2, 5, 9 the middle one may become 7, while 9 or 1 returns false and the
// caller has to move it. The request must be in active_.
bool ResourceManager::rekey_in_place(ResourceRequest* request) {
  const ResourceRequest::Key key = request->key();
  const ResourceRequest::Order before;
  const RequestSet::iterator at = request->position;
  if (at != active_.begin() && !before(*std::prev(at), key)) return false;
  const RequestSet::iterator after = std::next(at);
  if (after != active_.end() && !before(key, *after)) return false;
  // The element sorts where it is under its new fields, so the order holds.
  const_cast<ResourceRequest::Key&>(*at) = key;
  return true;
}

// An empty node means no spare is left and the caller has to allocate the request itself.
ResourceManager::RequestTable::node_type ResourceManager::new_request() {
  if (spare_requests_.empty()) return {};
  RequestTable::node_type node = std::move(spare_requests_.back());
  spare_requests_.pop_back();
  return node;
}

// Takes the request out of the table and keeps node and object together for new_request, so a
// steady flow of loads allocates neither. An unknown id is ignored.
void ResourceManager::erase_request(int32_t id) {
  auto found = requests_.find(id);
  if (found == requests_.end()) return;
  RequestTable::node_type node = requests_.extract(found);
  ResourceRequest* request = node.mapped().get();
  // The set's element points at the request, so it has to go before the object is reset or freed.
  unplace_request(request);
  if (spare_requests_.size() >= kMaxSpares) return;
  request->reset();
  spare_requests_.push_back(std::move(node));
}

// Remembers the last type that was found, as long runs of resources share one. A type that is not
// registered is not remembered, so it is looked up again and found once it has been registered.
bool ResourceManager::is_resource_type(EntityManager* entities, const std::string& entity_type) {
  if (!entities) return false;
  if (entities == known_type_of_ && entity_type == known_type_) return true;
  if (!entities->is_entity_type(entity_type)) return false;
  known_type_ = entity_type;
  known_type_of_ = entities;
  return true;
}

void ResourceManager::process_requests() {
  {
    MutexLock hold(mutex_);
    // The waiting requests leave in one swap; whatever arrives meanwhile
    // (from this thread) waits in the emptied one and goes next.
    while (!incoming_.empty()) {
      RequestBatch batch;
      batch.swap(activate_storage_);
      batch.clear();
      batch.swap(incoming_);
      // Runs with mutex_ held, which activate relies on for use_counts_ and the pending updates.
      // The sources live in batch, so it must not be cleared before the last record is done.
      for (const RequestRecord& record : batch.records)
        activate(record, batch.sources[record.source]);
      batch.clear();
      // The larger storage goes where the next message is built.
      if (batch.records.capacity() > intake_storage_.records.capacity())
        intake_storage_.swap(batch);
      activate_storage_.swap(batch);
    }
    // Under the same hold: a waiter never sees the requests in neither place.
    note_active_count();
    // Adds just the stores that joined since the last pass; the positions already copied stay as
    // they are.
    for (size_t i = chain_view_.size(); i < chain_.size(); ++i)
      chain_view_.push_back(chain_[i].retriever);
  }
  // The member lends its storage; a nested iteration (an immediate load
  // from a store's work) finds it empty and uses its own.
  std::vector<ResourceRequest*> walk;
  walk.swap(walk_);
  walk.clear();
  // The walk goes over copied pointers because a step moves elements of active_ about or takes
  // them out.
  for (const ResourceRequest::Key& key : active_) walk.push_back(key.request);
  const int64_t now = now_ms();
  for (size_t k = 0; k < walk.size(); ++k) {
    // Activated a whole batch ago, the requests went cold: the one after
    // next is fetched while this one steps, and the set element of the next
    // one, which this step's reordering compares with.
    if (k + 2 < walk.size()) prefetch_request(walk[k + 2]);
    if (k + 1 < walk.size() && walk[k + 1]->place == ResourceRequest::PLACE_ACTIVE)
      __builtin_prefetch(&*walk[k + 1]->position);
    ResourceRequest* request = walk[k];
    if (debug_output_ && now - request->created > 1000) {
      log_at("Request for resource ID " + std::to_string(request->id) + " aging", kModule,
             Logger::INFO, __LINE__);
    }
    // False means a store was busy. The walk ends there, and the requests behind it, which sort
    // later, keep their state until the next iteration.
    if (!step(request)) break;
  }
  walk.clear();
  if (walk.capacity() > walk_.capacity()) walk_.swap(walk);
}

// Call with mutex_ held. A resource that is in use gets one more parent, a request under way gets
// one more requester, and otherwise a new request is set up; each way the requester is accounted
// for once.
void ResourceManager::activate(const RequestRecord& record, const RequestSource& source) {
  const int32_t id = record.id;
  // Each requester's metadata is its own, as when every id had a copy.
  const DynamicDataStruct own =
      record.own_metadata ? DynamicDataStruct() : private_copy(source.metadata);
  const DynamicDataStruct& metadata = record.own_metadata ? record.metadata : own;
  // A reload passes over this shortcut, since its entity exists and has a use count, yet the data
  // has to be fetched again.
  if (!source.reload) {
    auto used = use_counts_.find(id);
    if (used != use_counts_.end()) {
      note_update_ended_locked(id);
      // Raised before the entity is told, so the new parent is already counted when an unparenting
      // of another one is handled.
      ++used->second;
      auto* note = new Message;
      note->set_str_var("name", source.requester.name);
      note->set_int_var("instance", source.requester.instance);
      note->metadata = private_copy(metadata);
      send_message("resource_add_parent", "resource", id, note);
      return;
    }
  }

  ResourceRequest* request = find_active(id);
  if (request) {
    // Has to leave the set before priority changes, because the set is ordered by the request's
    // fields.
    unplace_request(request);
    request->add_requester(source.requester, metadata);
    // The request stays a mere download only while everybody asked for just that: a download
    // joined by a normal request gives true && false, and an entity is made.
    request->just_download = request->just_download && source.just_download;
    // The latest request decides, even if its priority is lower than the one before.
    request->priority = record.priority;
  } else {
    // The table's node comes with the request when there is a spare.
    RequestTable::node_type node = new_request();
    std::unique_ptr<ResourceRequest> made;
    if (node.empty()) made = std::make_unique<ResourceRequest>();
    // The pointer stays good when the owning unique_ptr or the table node is moved below, as the
    // object itself stays where it is.
    request = node.empty() ? made.get() : node.mapped().get();
    request->id = id;
    request->created = now_ms();
    request->state = ResourceRequest::STATE_ASK;
    if (ResourceListManager* list = ResourceListManager::get_instance()) {
      ResourceListManager::Listing listing;
      list->get_listing(id, kMaxDependencyCount, request->name, request->description, listing);
      request->dependence_count = static_cast<int32_t>(listing.dependencies);
      request->version = static_cast<uint32_t>(listing.version);
      request->size = listing.size;
    } else {
      request->name.clear();
      request->description.clear();
    }
    // An id asked for before the list is there counts as a pending update until its load ends,
    // when process_finished removes it.
    if (!list_loaded_) track_update(id);
    request->add_requester(source.requester, metadata);
    request->priority = record.priority;
    request->just_download = source.just_download;
    request->only_get_data = source.only_get_data;
    request->immediate = source.immediate;
    request->dont_fail = source.dont_fail;
    request->reload = source.reload;
    request->retriever_index = static_cast<uint32_t>(source.retriever);
    // One that is not active (failed in a nested iteration) leaves its set
    // before it goes.
    erase_request(id);
    if (node.empty()) {
      // The erase above matters here as well: with an old entry under this id the insertion would
      // be refused and request would not be owned by the table.
      requests_.emplace(id, std::move(made));
    } else {
      node.key() = id;
      requests_.insert(std::move(node));
    }
  }
  // Keeps the index inside the chain: with three stores 9 becomes 2, and so does -1, which the
  // cast to unsigned had turned into 4294967295. An empty chain gives 0, for which step finds no
  // store and fails the request.
  const uint32_t last = chain_.empty() ? 0 : static_cast<uint32_t>(chain_.size() - 1);
  request->retriever_index = std::min(request->retriever_index, last);
  place_request(request, ResourceRequest::PLACE_ACTIVE);
}

std::string ResourceManager::short_tail(const ResourceRequest* request) const {
  return " ver: " + std::to_string(request->version) +
         ", requested by: " + request->requesters_text() + "\n";
}

// Messages about the list, id 0, are held back unless the caller asks for them with also_list.
void ResourceManager::debug_log(const ResourceRequest* request, const std::string& text, int level,
                                bool also_list) {
  if (!debug_output_ || (request->id == 0 && !also_list)) return;
  log_at(text, kStepModule, level, __LINE__);
}

// Takes one request through one state and then puts it where its new fields belong: back into
// active_, into failed_, or out of both when finished. Returns false only when its store was too
// busy to take the request.
bool ResourceManager::step(ResourceRequest* request) {
  // Its ordering fields may change: it counts as out of the active set
  // until the step ends, but stays there under its old key, since most
  // steps leave it where it was (finished ones sort first, and those before
  // it in the walk finished already). Whatever looks at the sets meanwhile
  // (a nested iteration) takes it out first.
  stepping_ = request;
  bool go_on = true;
  Retriever* retriever = retriever_at(request->retriever_index);
  const bool logs = debug_output_ && request->id != 0;
  if (request->state == ResourceRequest::STATE_FINISHED) {
    // Waits for the finished list.
  } else if (fail_all_ || !retriever) {
    // Without a store at this index, or after the list could not be loaded, no state can lead
    // anywhere, so the request fails whatever it was doing.
    request->state = ResourceRequest::STATE_FAILED;
  } else if (request->state == ResourceRequest::STATE_ASK) {
    // Everything but the list itself stays in STATE_ASK until a list has been loaded; the
    // iteration comes by again and tests anew.
    if (request->id == 0 || list_loaded_) {
      if (logs && retriever->get_name() == kHttpRetriever) {
        debug_log(request,
                  "Loading resource using " + retriever->get_name() +
                      ": id:" + std::to_string(request->id) + short_tail(request),
                  Logger::INFO);
      }
      const int32_t answer = retriever->request(request->id, request->version, request->priority,
                                                static_cast<uint32_t>(request->size));
      if (answer == Retriever::REQUEST_BUSY) {
        // The state stays STATE_ASK, so the same store is asked again at the next iteration.
        go_on = false;
      } else {
        // An answer that is neither busy nor accepted is polled too, and the status the store
        // reports then decides how the request goes on.
        if (answer == Retriever::REQUEST_ACCEPTED) request->state = ResourceRequest::STATE_POLL;
        poll_step(request, retriever);
      }
    }
  } else if (request->state == ResourceRequest::STATE_POLL) {
    poll_step(request, retriever);
  } else if (request->state == ResourceRequest::STATE_FAILED_HERE) {
    failed_here_step(request, retriever);
  } else if (request->state == ResourceRequest::STATE_DONE_HERE) {
    done_here_step(request, retriever);
  }

  if (request->state == ResourceRequest::STATE_FAILED) {
    if (logs) {
      debug_log(request,
                "ResourceRequest::ERROR : Erase from request_list - id:" +
                    std::to_string(request->id) + " ver: " + std::to_string(request->version) +
                    " requester: " + request->requesters_text() + "\n\n",
                Logger::ERROR_SEVERE);
    }
    // The request counts as finished without a resource, and process_finished makes a dummy entity
    // for it, so the requester gets an entity instead of a failure.
    if (request->dont_fail) {
      finished_.emplace_back(request);
      request->state = ResourceRequest::STATE_FINISHED;
    } else {
      stepping_ = nullptr;
      // Not the end yet: process_failed looks at this set in the same iteration and tries a later
      // store if there is one.
      place_request(request, ResourceRequest::PLACE_FAILED);
      return go_on;
    }
  }
  if (request->state == ResourceRequest::STATE_FINISHED) {
    // Out of the set now, while its element and its neighbours are warm:
    // it waits for the finished list, counted as active, and nothing walks
    // it meanwhile.
    place_request(request, ResourceRequest::PLACE_FINISHED);
    return go_on;
  }
  if (stepping_ != request) {
    // Something that ran during the step took the request out of the set, so there is no position
    // left to compare and it is inserted anew.
    place_request(request, ResourceRequest::PLACE_ACTIVE);
    return go_on;
  }
  stepping_ = nullptr;
  if (!rekey_in_place(request)) {
    // Moves: mostly to just before the next one, where the insertion looks
    // first.
    const RequestSet::iterator next = unplace_request(request);
    place_request(request, ResourceRequest::PLACE_ACTIVE, next);
  }
  return go_on;
}

// Turns the store's status into the next state. On any failure the store is told to cancel before
// the request moves on, so it does not go on working for a request that no longer listens.
void ResourceManager::poll_step(ResourceRequest* request, Retriever* retriever) {
  const int32_t id = request->id;
  const int32_t progress = retriever->get_progress(id);
  // A negative value means the store has no figure, and the last one is kept for the status
  // report.
  if (progress >= 0) request->progress = progress;
  // The texts only exist for the debug output: a plain poll builds none.
  const auto tail = [&] { return ": id:" + std::to_string(id) + short_tail(request); };
  const auto id_tail = [&] { return std::to_string(id) + short_tail(request); };
  const bool logs = debug_output_ && id != 0;
  switch (retriever->poll(id)) {
    case Retriever::STATUS_IDLE:
      if (logs) debug_log(request, "Cancelling resource load: id:" + id_tail(), Logger::WARNING);
      retriever->cancel(id);
      request->state = ResourceRequest::STATE_FAILED_HERE;
      break;
    case Retriever::STATUS_IN_PROGRESS:
      break;
    case Retriever::STATUS_NOT_FOUND:
      if (logs) {
        debug_log(request, "Resource not found by " + retriever->get_name() + tail(),
                  Logger::WARNING);
      }
      retriever->cancel(id);
      request->state = ResourceRequest::STATE_FAILED_HERE;
      break;
    case Retriever::STATUS_ERROR:
      if (logs) {
        debug_log(request, "Error loading resource with " + retriever->get_name() + tail(),
                  Logger::WARNING);
      }
      retriever->cancel(id);
      request->state = ResourceRequest::STATE_FAILED_HERE;
      break;
    case Retriever::STATUS_DONE:
      request->state = ResourceRequest::STATE_DONE_HERE;
      // Handled in the same step, so a resource that is ready does not wait for another iteration.
      done_here_step(request, retriever);
      break;
    case Retriever::STATUS_SUSPENDED:
      if (logs) debug_log(request, "Suspending resource load: id:" + id_tail(), Logger::WARNING);
      retriever->cancel(id);
      // Back to asking the same store; the index is unchanged, so a suspended load starts over and
      // does not move down the chain.
      request->state = ResourceRequest::STATE_ASK;
      break;
    case Retriever::STATUS_CANCELED:
      if (logs) debug_log(request, "Resource request canceled: id:" + id_tail(), Logger::WARNING);
      retriever->cancel(id);
      break;
    default:
      if (logs) {
        debug_log(request, "Invalid resource request: id:" + id_tail(), Logger::ERROR_SEVERE);
      }
      retriever->cancel(id);
      request->state = ResourceRequest::STATE_FAILED_HERE;
      break;
  }
}

void ResourceManager::failed_here_step(ResourceRequest* request, Retriever* retriever) {
  // A store that is not ready has not really searched, so the request goes back to ask it again
  // and does not pass it by.
  if (retriever->get_state() != Retriever::STATE_READY) {
    request->state = ResourceRequest::STATE_ASK;
    return;
  }
  // STATE_FAILED_HERE also serves to continue a search: done_here_step comes here with a list in
  // hand to look for a newer one in the next store. The next store is asked at once, and unless it
  // accepts, the following step asks it again.
  Retriever* next = retriever_at(request->retriever_index + 1);
  if (next) {
    if (debug_output_ && request->id != 0) {
      debug_log(request,
                "Resource not found with " + retriever->get_name() +
                    ": id:" + std::to_string(request->id) + short_tail(request),
                Logger::WARNING);
    }
    ++request->retriever_index;
    request->state = next->request(request->id, request->version, request->priority, 0) ==
                             Retriever::REQUEST_ACCEPTED
                         ? ResourceRequest::STATE_POLL
                         : ResourceRequest::STATE_ASK;
    return;
  }
  // The search for the list ends with the best one found on the way, even though the last store
  // had nothing better.
  if (request->id == 0 && request->resource) {
    finish(request);
    return;
  }
  if (debug_output_) {
    debug_log(request,
              "Resource not found: id:" + std::to_string(request->id) + short_tail(request),
              Logger::ERROR_SEVERE, true);
  }
  request->state = ResourceRequest::STATE_FAILED;
}

void ResourceManager::done_here_step(ResourceRequest* request, Retriever* retriever) {
  std::unique_ptr<Resource> taken = retriever->take(request->id);
  if (request->id == 0) {
    // A missing or nameless list is no result. Dropping the one kept so far and going on leaves
    // the choice to the stores still to come.
    if (!taken || taken->get_name().empty()) {
      request->resource.reset();
      request->state = ResourceRequest::STATE_FAILED_HERE;
      failed_here_step(request, retriever);
      return;
    }
    // Ties keep the one found first.
    if (!request->resource || taken->get_version() > request->resource->get_version()) {
      request->resource = std::move(taken);
    }
    if (store_ready_at(request->retriever_index + 1)) {
      // The next local store is asked for this version or a later one.
      request->version = request->resource->get_version();
      request->state = ResourceRequest::STATE_FAILED_HERE;
      failed_here_step(request, retriever);
      return;
    }
    // No ready store follows, so the newest list so far wins. For example, version 5 from the
    // first store is kept against another 5 from the second but gives way to a 7.
    finish(request);
    return;
  }
  // What the store handed over has to be the id that was asked for and has to have a name;
  // otherwise it counts as not found here, and the next store is tried.
  if (!taken || taken->get_id() != request->id || taken->get_name().empty()) {
    request->state = ResourceRequest::STATE_FAILED_HERE;
    failed_here_step(request, retriever);
    return;
  }
  request->resource = std::move(taken);
  finish(request);
}

// Queues the request for process_finished and offers its resource to the stores searched earlier,
// so that the next load of it ends sooner.
void ResourceManager::finish(ResourceRequest* request) {
  finished_.emplace_back(request);
  request->state = ResourceRequest::STATE_FINISHED;
  if (!request->resource) return;
  const size_t k = request->retriever_index;
  size_t kept_by = k;
  // The nearest store to the front that accepts keeps it. For a resource found at index 2, with
  // store 0 refusing and store 1 accepting, kept_by is 1.
  for (size_t j = 0; j < k; ++j) {
    Retriever* earlier = retriever_at(j);
    if (earlier && earlier->offer(*request->resource)) {
      kept_by = j;
      break;
    }
  }
  if (kept_by == k) return;
  if (debug_output_ && request->id != 0) {
    debug_log(
        request,
        "Resource loaded, stored in cache: id:" + std::to_string(request->id) + short_tail(request),
        Logger::INFO);
  }
  // The stores behind the one that kept it, up to and including the one it came from, hear that
  // the id was served: just store 2 in that case, or stores 1 and 2 if store 0 had kept it.
  for (size_t j = kept_by + 1; j <= k; ++j) {
    if (Retriever* later = retriever_at(j)) later->note_served(request->id);
  }
}

// Copies what sorting needs, so that ordering the list touches no request. The addresses are plain
// numbers for prefetching and are not followed, since the request may be gone by then;
// process_finished finds it again by id.
ResourceManager::FinishedEntry::FinishedEntry(const ResourceRequest* request)
    : priority(request->priority),
      id(request->id),
      address(reinterpret_cast<uintptr_t>(request)),
      lists{request->requesters > 1 ? reinterpret_cast<uintptr_t>(request->more_requesters.data())
                                    : 0,
            reinterpret_cast<uintptr_t>(request->resource.get())} {}

// Makes the entities or sends the data for everything finished, keeps the update batches moving,
// reports the status, notices when the manager goes idle and finally deals with the failures.
void ResourceManager::process_finished() {
  // Handled entries leave the list and only count until the manager goes
  // idle: a long busy period does not walk them again at every iteration.
  std::vector<FinishedEntry> due;
  due.swap(finished_);
  // Highest priority first, equal ones in arrival order; usually they all
  // share one priority and are in order already.
  const auto higher = [](const FinishedEntry& a, const FinishedEntry& b) {
    // Strictly greater, so equal priorities compare as equal and the stable sort leaves them in
    // the order they finished.
    return a.priority > b.priority;
  };
  if (!std::is_sorted(due.begin(), due.end(), higher))
    std::stable_sort(due.begin(), due.end(), higher);
  finished_handled_ += due.size();
  for (size_t k = 0; k < due.size(); ++k) {
    // The requests went cold since their step: the one after next is
    // fetched while this one makes its entity.
    if (k + 2 < due.size()) {
      prefetch_request(due[k + 2].address);
      for (uintptr_t list : due[k + 2].lists)
        __builtin_prefetch(reinterpret_cast<const void*>(list));
      // The resource whole: its file name is set and its texts are read as
      // the entity is made.
      if (const uintptr_t resource = due[k + 2].lists[1]) {
        for (uintptr_t line = (resource | 63) + 1; line < resource + sizeof(Resource); line += 64)
          __builtin_prefetch(reinterpret_cast<const void*>(line));
      }
    }
    const int32_t id = due[k].id;
    ResourceRequest* request = find_active(id);
    if (!request) {
      log_at("Item on finished list not present in request_list ?\n", kStepModule,
             Logger::ERROR_SEVERE, __LINE__);
      continue;
    }
    bool failed = false;
    // The id due next, or 0 at the end of the list; it is handed to the list manager along with
    // the naming lookup of this one.
    const int32_t ahead = k + 1 < due.size() ? due[k + 1].id : 0;
    if (request->dont_fail && !request->resource) {
      failed = !create_entity(request, true, ahead);
    } else if (request->just_download) {
      // The stores were offered the resource in finish, so nothing is left to do with the copy
      // held here.
      request->resource.reset();
    } else if (request->only_get_data) {
      send_data_loaded(request);
      request->resource.reset();
    } else {
      failed = !create_entity(request, false, ahead);
    }
    if (updates_tracked_.load(std::memory_order_acquire)) {
      MutexLock hold(mutex_);
      pending_updates_.erase(request->id);
      note_update_ended_locked(request->id);
      // Nothing waits for an update any more: later ends need not look
      // until the next id is tracked.
      if (pending_updates_.empty() && update_batch_.empty())
        updates_tracked_.store(false, std::memory_order_relaxed);
    }
    if (failed) {
      // The entity could not be made. The request goes on to process_failed below, which tries the
      // next store with it.
      place_request(request, ResourceRequest::PLACE_FAILED);
    } else {
      unplace_request(request);
      erase_request(request->id);
    }
  }
  due.clear();
  Message::destroy(std::exchange(init_spare_, nullptr));
  // The storage goes back for the next pass unless entries came meanwhile.
  if (finished_.empty()) finished_.swap(due);

  bool nothing_left = false;
  {
    MutexLock hold(mutex_);
    nothing_left = incoming_.empty();
  }
  nothing_left = nothing_left && active_.empty() && failed_.empty();
  if (!idle_) {
    // The frame timer sets the flag and the exchange clears it, so there is at most one such
    // report per tick, however many iterations run in between.
    if (status_due_.exchange(false)) send_status();
    if (nothing_left) {
      // Set before the report, so that its "sleeping" field is already 1.
      idle_ = true;
      send_status();
      {
        MutexLock hold(mutex_);
        idle_chronometer_.reset();
      }
      // Handled by on_idle_start, which starts the timer that watches for a long idle stretch.
      send_message("idle_start", get_name(), Entity::get_instance());
      finished_.clear();
      finished_handled_ = 0;
      // A new busy period starts from 0; within one, send_status does not let the percentage fall
      // below this value.
      last_percentage_ = 0;
    }
  }
  process_failed();
}

void ResourceManager::process_failed() {
  std::vector<ResourceRequest*> failed;
  failed.reserve(failed_.size());
  for (const ResourceRequest::Key& key : failed_) failed.push_back(key.request);
  // All leave the set before any is handled, since handling puts requests into sets again; the
  // copied pointers stay valid, as the table still owns the requests.
  for (ResourceRequest* request : failed) unplace_request(request);
  for (ResourceRequest* request : failed) {
    // The index is that of the store where it failed: with three stores, 0 and 1 move on to the
    // next and 2 ends in fail_for_good.
    if (request->retriever_index + 1 < chain_size()) {
      ++request->retriever_index;
      if (request->state == ResourceRequest::STATE_FINISHED) {
        // Its entity could not be made: the next store starts afresh.
        request->state = ResourceRequest::STATE_ASK;
        request->resource.reset();
      }
      place_request(request, ResourceRequest::PLACE_ACTIVE);
      continue;
    }
    fail_for_good(request);
  }
}

// Tells each requester and each error listener, then lets go of the request. Every receiver gets a
// message of its own, because sending gives the message away.
void ResourceManager::fail_for_good(ResourceRequest* request) {
  for (size_t i = 0; i < request->requester_count(); ++i) {
    const ResourceRequest::Requester& to = request->requester(i);
    auto* note = new Message;
    note->set_int_var("resource_id", request->id);
    note->set_str_var("reason", "not found");
    note->set_str_var("resource_name", request->name.c_str());
    note->set_str_var("resource_description", request->description.c_str());
    // Returns the metadata the requester sent along, so it can match the failure to its request.
    // The copy is private, as the message goes to another thread.
    note->metadata = private_copy(to.metadata);
    send_message("resource_load_failed", to.name.c_str(), to.instance, note);
  }
  std::vector<EntityInfo> listeners;
  {
    MutexLock hold(mutex_);
    // Copied under the lock so that the messages can be sent without it.
    listeners = error_listeners_;
  }
  for (const EntityInfo& listener : listeners) {
    auto* note = new Message;
    note->set_int_var("resource_id", request->id);
    send_message("resource_load_error", listener.name, listener.instance, note);
  }
  {
    MutexLock hold(mutex_);
    // A failed id has to leave the batch too, or the next batch would not go out. It stays in
    // pending_updates_, so a later request_pending_updates asks for it again.
    note_update_ended_locked(request->id);
  }
  // A request that was put among the active ones again in the meantime is kept.
  if (!is_active(request)) drop_request(request);
}

bool ResourceManager::refill_init_message(Message* init, const ResourceRequest* request) const {
  // Nothing but its values may differ from a new message: an entity's
  // creation notifications may have changed it.
  if (init->shares_body() || init->life != 0 || init->in_queue || init->dispatch_watch ||
      init->recipient_record || init->get_attachment() || !init->metadata.empty() ||
      init->is_from_network() || init->is_script_watched() || !init->has_default_addresses())
    return false;
  const InitForm& form = init_form();
  std::vector<int32_t>* instances = nullptr;
  std::vector<std::string>* names = nullptr;
  std::vector<DynamicDataStruct>* metadata = nullptr;
  DynamicDataStruct::Var::Storage* packed = nullptr;
  size_t count = 0;
  // The variables are told apart by the address of their interned names, which spares string
  // comparisons. Each must still hold the type it was made with, or its pointer stays null.
  for (auto it = init->begin(); it != init->end(); ++it, ++count) {
    auto& value = it.value().value;
    const char* name = it.key().name;
    if (name == form.instances) {
      instances = std::get_if<DynamicDataStruct::T_INT_ARRAY>(&value);
    } else if (name == form.names) {
      names = std::get_if<DynamicDataStruct::T_STRING_ARRAY>(&value);
    } else if (name == form.metadata) {
      metadata = std::get_if<DynamicDataStruct::T_DDS_ARRAY>(&value);
    } else if (name == form.packed) {
      if (value.index() == DynamicDataStruct::T_POINTER) packed = &value;
    }
  }
  // Exactly the four known variables have to be there. On false the message is left to the caller,
  // who destroys it and builds a new one.
  if (count != 4 || !instances || !names || !metadata || !packed) return false;
  init->priority = Message::NORMAL;
  init->options = Message::MO_NO_OPTIONS;
  packed->emplace<DynamicDataStruct::T_POINTER>(request->resource.get());
  // In place: the names' storage is used again.
  request->copy_requesters(*instances, *names, *metadata);
  return true;
}

// Builds the creation message of a resource entity. from_form tells the caller that the message
// has the plain four-variable shape and may be kept as init_spare_ for the next entity.
Message* ResourceManager::make_init_message(const ResourceRequest* request, bool dummy,
                                            bool& from_form) {
  const InitForm& form = init_form();
  from_form = false;
  // The other cases carry variables the form lacks, such as "immediate" and "dummy_resource", or,
  // for a reload, give the message away, so it could not be used again.
  if (form.usable && !dummy && !request->immediate && !request->reload && request->resource) {
    from_form = true;
    if (Message* again = std::exchange(init_spare_, nullptr)) {
      if (refill_init_message(again, request)) return again;
      Message::destroy(again);
    }
    // The usual case, from the prepared form: the same variables in the
    // same table.
    auto* init = new Message(form.record);
    // The copy shares its body with the form until this call; filling it in without that would
    // write one resource's data into the form used for later messages.
    init->unshare();
    std::vector<int32_t>* instances = nullptr;
    std::vector<std::string>* names = nullptr;
    std::vector<DynamicDataStruct>* metadata = nullptr;
    for (auto it = init->begin(); it != init->end(); ++it) {
      auto& value = it.value().value;
      const char* name = it.key().name;
      if (name == form.instances) {
        instances = &value.emplace<DynamicDataStruct::T_INT_ARRAY>();
      } else if (name == form.names) {
        names = &value.emplace<DynamicDataStruct::T_STRING_ARRAY>();
      } else if (name == form.metadata) {
        metadata = &value.emplace<DynamicDataStruct::T_DDS_ARRAY>();
      } else if (name == form.packed) {
        // A bare pointer: the request still owns the resource, and create_entity passes the
        // ownership on when the entity is made.
        value.emplace<DynamicDataStruct::T_POINTER>(request->resource.get());
      }
    }
    // The form holds all three.
    if (instances && names && metadata) request->copy_requesters(*instances, *names, *metadata);
    return init;
  }
  auto* init = new Message;
  // Filled in place (a new message refuses no type): each list is copied
  // once, into the message. The records share their bodies with the
  // request's: a message that leaves this thread is detached first.
  std::vector<int32_t> instances;
  std::vector<std::string> names;
  std::vector<DynamicDataStruct> metadata;
  request->copy_requesters(instances, names, metadata);
  if (auto* to = init->set_int_array_var("parent_instances")) *to = std::move(instances);
  if (auto* to = init->set_string_array_var("parent_names")) *to = std::move(names);
  if (auto* to = init->set_dynamic_data_struct_array_var("metadata_list"))
    *to = std::move(metadata);
  if (request->immediate) init->set_int_var("immediate", 0);
  if (dummy) {
    // Tells the entity by its presence that there is no data behind it; "packed_data" is then left
    // out altogether.
    init->set_int_var("dummy_resource", 0);
  } else if (request->resource) {
    init->set_pointer_var("packed_data", request->resource.get());
  }
  return init;
}

// Makes the entity of a finished request, or sends the new data to the existing one for a reload.
// False means no entity could be made, and the caller moves the request to the failed ones.
bool ResourceManager::create_entity(ResourceRequest* request, bool dummy, int32_t ahead) {
  const int32_t id = request->id;
  // The entity shares the resource's body once made; its count is cold by
  // now and the naming and init message give the load time to land.
  if (request->resource) request->resource->prefetch_body();
  std::string type_name;
  // The file name is given here too, in the same lookup: a resource whose
  // entity cannot be made is dropped, so nobody sees it early.
  ResourceListManager* list = ResourceListManager::get_instance();
  if (!list ||
      !list->get_entity_naming(id, type_name, dummy ? nullptr : request->resource.get(), ahead)) {
    // A dummy has no resource to take a type name from, so without an entry in the list it cannot
    // be made. Otherwise the name inside the resource serves as fallback.
    if (dummy) return false;
    if (request->resource) type_name = request->resource->get_name();
  }
  EntityManager* entities = EntityManager::get_instance();
  std::string entity_type;
  // Holds for one entity manager at a time: known_name_, known_type_ and known_type_of_ describe
  // the last successful lookup together and have to change together.
  if (entities && entities == known_type_of_ && type_name == known_name_) {
    // The type of the entity made before, known to be registered.
    entity_type = known_type_;
  } else {
    // A type name of "sound" would need a registered entity type "resource_sound".
    entity_type = "resource_" + type_name;
    if (!is_resource_type(entities, entity_type)) {
      // Dropped so that the request does not carry unusable data to the next store.
      request->resource.reset();
      std::string text = "Has not " + entity_type + "(" + std::to_string(id) + ")";
      if (!dummy) text += " requested by " + request->requesters_text();
      log_at(text + "\n", kStepModule, Logger::WARNING, __LINE__);
      return false;
    }
    known_name_ = type_name;
  }

  bool from_form = false;
  Message* init = make_init_message(request, dummy, from_form);

  // entities is not null from here on, since both ways to an entity type above require it.
  if (request->reload) {
    // The entity runs on its own queue's thread: the new resource travels
    // there owned by the message, so a reload whose entity went away
    // meanwhile frees it with the message.
    if (!entities->get_entity("resource", id) || !request->resource) {
      // Nothing to renew, or nothing to renew it with: the reload counts as done and the request
      // is not tried at another store.
      Message::destroy(init);
      request->resource.reset();
    } else {
      {
        // The scope ends this local reference before the message is sent, which leaves the message
        // as the only holder of the resource.
        const CountedPtr<IManagedObject> holder = CountedPtr<IManagedObject>::adopt(
            new PackedResourceAttachment(std::move(request->resource)));
        init->set_attachment(holder.get());
      }
      // The count is plain: the message holds the only one before it leaves
      // this thread, and no record of it is shared with the request's.
      init->detach_data();
      init->set_type("resource_reloaded");
      init->options |= Message::MO_DROP_IF_NO_RECIPIENT;
      send_message(init->get_type(), "resource", id, init);
    }
  } else {
    // The count is set once the address is free, before the entity is
    // made: a dying entity of the id keeps its own until it is gone.
    struct Counting {
      // Everything the callback needs, handed through a void pointer because the lambda below
      // captures nothing. It stands outside the retry loop, so each attempt uses the same one.
      ResourceManager* manager;
      int32_t id;
      int32_t uses;
    } counting{this, id, static_cast<int32_t>(request->requester_count())};
    const auto set_count = [](void* context) {
      const auto* c = static_cast<const Counting*>(context);
      MutexLock hold(c->manager->mutex_);
      // The entity starts with one use per requester: with three requesters it takes three
      // "resource_unparented" messages before it is killed.
      c->manager->use_counts_[c->id] = c->uses;
    };
    int naps = 0;
    for (;;) {
      bool taken = false;
      // The entity becomes the owner if it is made, so the request has to let go beforehand. The
      // raw pointer is kept to take the resource back or free it when that does not happen.
      Resource* handed = request->resource.release();
      const int32_t made = entities->initialize_entity_when_free(
          "resource", id, entity_type.c_str(), init, taken, set_count, &counting, true);
      // taken reports that the id's address is still held by an earlier entity. Otherwise the
      // attempt is settled: an entity was made, or -1 says that the making failed.
      if (!taken) {
        // The message came back: the next entity's, or freed.
        if (from_form && !init_spare_) {
          init_spare_ = init;
        } else {
          Message::destroy(init);
        }
        if (made != -1) break;
        // Nothing was made, so nothing took the resource.
        delete handed;
        MutexLock hold(mutex_);
        // Takes back the count the callback may have set; if it stayed, activate would add parents
        // to an entity that does not exist.
        use_counts_.erase(id);
        return false;
      }
      // Still the message's and the request's.
      request->resource.reset(handed);
      // Counts 10-microsecond sleeps: 500000 of them make about 5 seconds. After that the request
      // fails like one whose entity could not be made.
      if (++naps > kEntityWaitNaps) {
        log_at("Resource " + std::to_string(id) + " is still alive; not made again\n", kModule,
               Logger::ERROR_MINOR, __LINE__);
        Message::destroy(init);
        request->resource.reset();
        return false;
      }
      // The dying entity's end may wait on what this thread sent.
      EntityMessageQueue::flush_batch();
      sleep_us(10);
    }
  }

  // Entries come only while this thread is stopped or from this thread, so
  // none seen here means none to fill.
  if (immediate_entries_.load(std::memory_order_acquire) == 0) return true;
  MutexLock hold(mutex_);
  auto found = immediate_table_.find(id);
  // Ends the wait in get_resource_immediate without depending on the "resource_loaded" message.
  if (found != immediate_table_.end()) found->second.entity = entities->get_entity("resource", id);
  return true;
}

void ResourceManager::send_data_loaded(ResourceRequest* request) {
  if (!request->resource) return;
  std::vector<uint8_t> raw;
  // The length is passed as an int32_t below, so data beyond INT32_MAX bytes cannot be sent.
  if (!request->resource->write_raw_data(raw, false) || raw.size() > INT32_MAX) return;
  for (size_t i = 0; i < request->requester_count(); ++i) {
    const ResourceRequest::Requester& to = request->requester(i);
    auto* note = new Message;
    note->set_int_var("id", request->id);
    note->set_data_var("packed_resource", raw.data(), static_cast<int32_t>(raw.size()));
    send_message("resource_data_loaded", to.name.c_str(), to.instance, note);
  }
}

// ---- status ----

void ResourceManager::send_status() {
  // The walk over active_ needs keys that match their positions, so a request in the middle of a
  // step is taken out first.
  settle_stepping();
  std::vector<int32_t> ids;
  std::vector<int32_t> percentages;
  std::vector<std::string> names;
  std::vector<std::string> descriptions;
  std::vector<std::string> statuses;
  std::vector<int32_t> priorities;
  std::vector<int32_t> retrievers;
  int64_t weight = 0;
  int64_t progress = 0;
  bool all_local = true;
  for (const ResourceRequest::Key& key : active_) {
    const ResourceRequest* request = key.request;
    if (request->state == ResourceRequest::STATE_POLL) {
      ids.push_back(request->id);
      percentages.push_back(request->progress);
      names.push_back(request->name);
      descriptions.push_back(request->description);
      statuses.emplace_back("Loading");
      priorities.push_back(request->priority);
      retrievers.push_back(static_cast<int32_t>(request->retriever_index));
      // A resource that others depend on through its list entry weighs more: with 2 dependencies
      // and a progress of 40 it adds 300 to the weight and 40 to the progress.
      weight += 100 * (static_cast<int64_t>(request->dependence_count) + 1);
      progress += request->progress;
      // Stays true while each polled request sits at a store that is ready; it affects the figure
      // for on_load_status and not the one sent to listeners.
      if (!store_ready_at(request->retriever_index)) all_local = false;
    } else if (request->state == ResourceRequest::STATE_ASK ||
               request->state == ResourceRequest::STATE_DONE_HERE) {
      // Waiting requests have a fixed weight of their own and are left out of the lists, which
      // describe just the loads in progress.
      weight += kWaitingWeight;
      progress += request->progress;
    }
  }
  const auto finished = static_cast<int64_t>(finished_handled_ + finished_.size());
  weight += 100 * finished;
  // Finished work counts in full on both sides. One finished request and one at 50 without
  // dependencies give a progress of 150 over a weight of 200, three quarters of kPercentScale.
  progress += 100 * finished;

  // Nothing to weigh: 100 when there is no work at all; requests that only
  // move between stores keep the last value, so a busy period never falls.
  int32_t reported = active_.empty() ? 100 : last_percentage_;
  if (weight != 0) {
    const auto percentage = static_cast<int32_t>(progress * kPercentScale / weight);
    // New requests raise the weight and would pull the figure down, so the highest value of this
    // busy period is kept.
    reported = std::max(percentage, last_percentage_);
    last_percentage_ = reported;
  }

  DynamicDataStruct status;
  status.set_int_array_var("resource_id_list", &ids);
  status.set_int_array_var("percentage_list", &percentages);
  status.set_string_array_var("name_list", &names);
  status.set_string_array_var("description_list", &descriptions);
  status.set_string_array_var("status_list", &statuses);
  status.set_int_array_var("priority_list", &priorities);
  status.set_int_array_var("retriever_list", &retrievers);
  status.set_int_var("status", reported);
  status.set_int_var("sleeping", idle_ ? 1 : 0);
  std::vector<std::string> retriever_names;
  std::vector<EntityInfo> listeners;
  int64_t incoming = 0;
  {
    MutexLock hold(mutex_);
    incoming = static_cast<int64_t>(incoming_.records.size());
    for (const ChainEntry& entry : chain_) retriever_names.push_back(entry.retriever->get_name());
    listeners = status_listeners_;
  }
  const auto active = static_cast<int64_t>(active_.size());
  // The counts add up: 5 finished, 3 active and 2 still waiting to be activated give 10 requests,
  // of which 5 are loading.
  status.set_int_var("request_count", static_cast<int32_t>(finished + active + incoming));
  status.set_int_var("loading_count", static_cast<int32_t>(active + incoming));
  status.set_int_var("finished_count", static_cast<int32_t>(finished));
  status.set_string_array_var("retriever_names", &retriever_names);

  // With nothing being polled, or everything polled at ready stores, the hook is told 100, so it
  // sees less than that only while some store beyond those is at work.
  on_load_status(all_local ? 100 : reported, private_copy(status));
  for (const EntityInfo& listener : listeners) {
    // The copy shares its body with status and with the other notes until it is detached, which
    // has to happen before it leaves this thread.
    auto* note = new Message(status);
    note->detach_data();
    send_message("set_resource_load_status_list", listener.name, listener.instance, note);
  }
}

// ---- for entities ----

void request_resources(Entity* entity, const std::vector<int32_t>& ids,
                       const DynamicDataStruct* metadata, int32_t priority) {
  // Asks the manager for all ids in one message on behalf of the entity. Without an entity or an
  // entity system nothing is sent and the caller is not told.
  EntitySystem* system = EntitySystem::get_instance();
  if (!entity || !system) return;
  auto* request = new Message;
  // The setter takes a pointer to a list it may change, so it gets a copy and not the caller's
  // constant one.
  std::vector<int32_t> list = ids;
  request->set_int_array_var("id_list", &list);
  request->set_int_var("priority", priority);
  if (metadata) request->metadata.update_from(*metadata);
  // Cuts the ties to the caller's metadata record, whose body must not be shared with a message
  // that another thread may read.
  request->detach_data();
  // Posted with the entity as sender, which make_source takes as the requester: answers go to it,
  // and it becomes a parent of the resource.
  system->post_message("request_resource_load", kSelfName, 0, request, entity->get_name(),
                       entity->get_instance());
}

void request_resource(Entity* entity, int32_t id, const DynamicDataStruct* metadata,
                      int32_t priority) {
  request_resources(entity, std::vector<int32_t>{id}, metadata, priority);
}

void release_resources(Entity* entity, const std::vector<int32_t>& ids) {
  EntityManager* entities = EntityManager::get_instance();
  if (!entity || !entities) return;
  for (int32_t id : ids) {
    // An id without an entity has nothing to let go of. This does not withdraw a load that is
    // still under way, as no message goes to the manager.
    if (!entities->get_entity("resource", id)) continue;
    auto* note = new Message;
    // Names the parent that lets go, so the resource entity can tell which of its parents to
    // remove.
    note->set_str_var("name", entity->get_name());
    note->set_int_var("instance", entity->get_instance());
    entity->send_message("resource_unparent", "resource", id, note);
  }
}

void release_resource(Entity* entity, int32_t id) {
  release_resources(entity, std::vector<int32_t>{id});
}
