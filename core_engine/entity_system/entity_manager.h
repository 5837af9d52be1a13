#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity_identity_map.h"
#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/entity_record.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/string_table.h"
#include "core_engine/misc/basic_types/thread_block_allocator.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/network/read_write_lock.h"

class Entity;
class EntityMessageQueue;
class Message;
class MessagePoster;

// The registry of the message system: entity types by name with their
// factories, and the registered entities by name and instance. It creates,
// wires, finds, activates and removes entities, and owns the entities it
// registered (it deletes them when they are killed and at the end).
//
// Any thread may call any operation. Lookups take the lock's shared hold,
// changes its exclusive hold; the hold is never kept while entity code runs
// (factories, handler registration, notifications, signals, deletion).
// Names are kept as interned copies in the StringTable base, cut to the
// entity address's limit.
//
// Not a sigc::trackable: entities are wired to it from any thread, and a
// trackable's list of connections is not safe across threads. Entities reach
// it through a token that dies with it.
class EntityManager : public StringTable {
 public:
  using Factory = std::function<std::unique_ptr<Entity>()>;

  // Becomes the instance that get_instance returns, with a warning when one
  // exists already.
  EntityManager();
  // Does not delete the registered entities: destroy_entities and
  // delete_destroyed_entities do that.
  ~EntityManager();
  EntityManager(const EntityManager&) = delete;
  EntityManager& operator=(const EntityManager&) = delete;

  static EntityManager* get_instance();

  // Given to every entity initialized from now on; not owned.
  void set_message_poster(MessagePoster* poster);
  MessagePoster* get_message_poster() const { return poster_.load(); }

  // Replaces an earlier factory of the type.
  void register_entity_type(const std::string& type, Factory factory);
  bool is_entity_type(const std::string& type);

  // Creates (from the type's factory) or adopts (`object`) an entity and
  // registers it under name and instance; instance -1 picks the next free
  // automatic instance of the name. The type defaults to the name. Returns
  // the instance, or -1 when the address is taken or the type unknown. The
  // init message passes to the manager in every case; on failure an adopted
  // object stays with the caller. The entity receives messages from the next
  // activate_new_entities on.
  int32_t initialize_entity(const char* name, int32_t instance, const char* type, Message* init_msg,
                            Entity* object = nullptr);
  int32_t initialize_entity(const char* name, int32_t instance, Message* init_msg = nullptr);
  // initialize_entity from the type's factory for a caller that waits for a
  // dying entity's address, in one lookup: while the address is taken it
  // logs nothing, leaves the init message with the caller and sets `taken`.
  // Once the address is found free, on_free(context) runs, before the entity
  // is made. With keep_message the init message stays with the caller on
  // every way out, for it to fill again for the next entity.
  int32_t initialize_entity_when_free(const char* name, int32_t instance, const char* type,
                                      Message* init_msg, bool& taken,
                                      void (*on_free)(void*) = nullptr, void* context = nullptr,
                                      bool keep_message = false);
  // Adopts a built entity; true when it was registered.
  bool create_entity(const char* name, int32_t instance, Entity* object,
                     Message* init_msg = nullptr);

  // Null when the address is free, only reserved or removed.
  Entity* get_entity(const char* name, int32_t instance);
  Entity* get_entity(const EntityInfo& address);
  // One more reference to the address's record, or none.
  CountedPtr<EntityRecord> get_entity_record(const char* name, int32_t instance);
  CountedPtr<EntityRecord> get_entity_record(const EntityInfo& address);
  // The registered entity's queue (alive or not yet), or null.
  EntityMessageQueue* get_entity_message_queue(const char* name, int32_t instance);
  EntityMessageQueue* get_entity_message_queue(const EntityInfo& address);
  // As get_entity_message_queue; `record` receives the address's record (or
  // none) from the same lookup.
  EntityMessageQueue* get_entity_message_queue(const EntityInfo& address,
                                               CountedPtr<EntityRecord>& record);
  // Whether the object is registered (by identity, whatever its name now).
  bool is_registered(const Entity* entity);
  // The entity at `pointer` while it is registered, else null. The object is
  // not touched before the lookup, so a pointer that a queued message still
  // holds to a removed entity can be passed.
  Entity* get_registered(const void* pointer);
  // Whether the name has instances, reserved ones included.
  bool is_name_used(const char* name);
  int32_t get_entity_count();
  // Instances of the name, reserved ones included.
  int32_t get_instance_count(const char* name);
  // Every registered entity as name:instance, by name (bytes) then instance,
  // separated by ", ", then a line end.
  void dump(std::ostream& out);

  // Registered addresses by name and instance, each with its record (none
  // for a reserved instance).
  using AddressMap = std::map<std::string, std::map<int32_t, CountedPtr<EntityRecord>>>;
  // One consistent copy of the registry, taken under the exclusive hold.
  AddressMap copy_live_map();

  // The lock itself, for callers that read the registry consistently.
  void read_lock() { lock_.read_lock(); }
  void read_unlock() { lock_.read_unlock(); }
  void write_lock() { lock_.write_lock(); }
  void write_unlock() { lock_.write_unlock(); }

  // Removes and deletes the entity; a missing one is logged. The entity is
  // found by its registration, not by its current name; an object that is
  // not registered is left alone. While a delivery to the entity runs (on any
  // thread), or while it is being initialized, the removal waits for that to
  // end and is carried out by it.
  void kill_entity(const char* name, int32_t instance);
  void kill_entity(Entity* entity);

  // A queue's delivery to the entity at `address`: the entity when it is
  // present (registered, activated, not being removed), counted as in use
  // until leave_delivery; else null. `record` receives the record. A record
  // passed in (found when the message was pushed) is used without a lookup
  // while it still stands at `address`, activated and not being removed.
  Entity* enter_delivery(const EntityInfo& address, CountedPtr<EntityRecord>& record);
  // Ends a use; carries out a kill that waited for it.
  void leave_delivery(EntityRecord* record);
  // Connected to every entity's deletion signal: queues the address for
  // deletion at the next update of the "suicided_entity_timer".
  void on_entity_suicide(const std::string& name, int32_t instance);
  void process_suicided_entities();

  // Once per frame: entities initialized since the last call start receiving
  // messages; the messages held for them are delivered or discarded.
  void activate_new_entities();
  // End of the program: notifies every entity and moves it to the graveyard,
  // then deletes them.
  void destroy_entities();
  void delete_destroyed_entities();

  bool get_debug_output() const { return debug_output_.load(); }
  // Entities removed so far, activated or not: a queue holding messages on
  // the records of waiting entities hands them to the address-keyed path
  // once one may have gone, so that they reach the next entity at its
  // address as messages held by address do.
  uint64_t get_removal_count() const { return removals_.load(std::memory_order_acquire); }

 private:
  friend class Entity;
  // Entity::suicide of an entity this manager registered: queues it for
  // removal, found by identity (it may have been renamed). Nothing once
  // the manager is gone.
  static void on_registered_suicide(const std::weak_ptr<EntityManager*>& token, Entity* entity);

  struct NameHash {
    size_t operator()(std::string_view name) const;
  };
  // Both initializations; with `taken` given, a taken address is answered
  // through it as initialize_entity_when_free does.
  int32_t initialize(const char* name, int32_t instance, const char* type, Message* init_msg,
                     Entity* object, bool* taken, void (*on_free)(void*), void* context,
                     bool keep_message = false);
  // enter_delivery without a record that still stands: looks it up.
  Entity* enter_delivery_by_lookup(const EntityInfo& address, CountedPtr<EntityRecord>& record);
  // leave_delivery of the last use, with a kill waiting for it.
  void finish_pending_kill(EntityRecord* record);
  // Nodes from the pool: one is made and freed per entity.
  using InstanceMap =
      std::unordered_map<int32_t, CountedPtr<EntityRecord>, std::hash<int32_t>,
                         std::equal_to<int32_t>,
                         ThreadBlockAllocator<std::pair<const int32_t, CountedPtr<EntityRecord>>>>;
  // Keys view the interned copies.
  using NameMap = std::unordered_map<std::string_view, InstanceMap, NameHash>;

  // Under the exclusive hold: the interned copy of a name.
  std::string_view interned(std::string_view name);
  // Under a hold: the record stored at the address, or null.
  EntityRecord* find_record(std::string_view name, int32_t instance) const;
  // Under a hold: the record of a registered entity object, or null.
  EntityRecord* find_record(const Entity* entity) const;
  enum class KillResult { REMOVED, DEFERRED, GONE };
  // Removes and deletes the record's entity, or leaves that to the use that
  // ends last; GONE when it is removed or being removed already.
  KillResult kill_record(const CountedPtr<EntityRecord>& record);
  // Notifies, unregisters and deletes the entity of a record this thread
  // claimed for removal.
  void remove_entity(EntityRecord* record, Entity* entity);
  void queue_suicide(CountedPtr<EntityRecord> record);
  // Under the exclusive hold; they take pending_mutex_ too.
  void add_pending(const CountedPtr<EntityRecord>& record);
  void remove_pending(EntityRecord* record);
  void read_debug_setting();

  MessagePoster* poster() const { return poster_.load(); }

  std::atomic<MessagePoster*> poster_{nullptr};
  ReadWriteLock lock_{"entity_manager_mutex"};
  std::unordered_map<std::string_view, Factory, NameHash> types_;
  NameMap live_;
  // Times live_ was emptied: a name's table stays where it is until then.
  uint64_t live_clears_ = 0;
  NameMap graveyard_;
  int32_t next_instance_ = 100;
  int32_t entity_count_ = 0;
  FrameTimerEvent suicided_entity_timer_;
  // Records, not addresses: a stale suicide must not reach a later entity
  // at the same address.
  std::deque<CountedPtr<EntityRecord>> suicided_;
  EntityIdentityMap by_entity_;
  // Each record knows its place here (pending_slot): a removal takes it out
  // without a search. Guarded by pending_mutex_, taken inside the exclusive
  // hold (or alone, by activate_new_entities).
  std::mutex pending_mutex_;
  std::vector<CountedPtr<EntityRecord>> pending_activation_;
  // pending_activation_'s size, read without the lock by the frames that
  // find nothing to activate.
  std::atomic<size_t> pending_count_{0};
  // Storage an activation hands back for the next (under pending_mutex_):
  // the lists keep their capacity instead of regrowing from nothing while
  // thousands of entities wait, each growth a large allocation on the
  // registering thread freed on the activating one.
  struct ActivationUse {
    EntityRecord* record;
    Entity* entity;
    EntityMessageQueue* queue;
  };
  std::vector<CountedPtr<EntityRecord>> spare_pending_;
  std::vector<ActivationUse> spare_uses_;
  std::atomic<bool> debug_output_{false};
  sigc::connection debug_setting_connection_;
  std::shared_ptr<EntityManager*> token_ = std::make_shared<EntityManager*>(this);
  // Read at every hold on the main thread: a line of its own, away from
  // what registrations write.
  alignas(64) std::atomic<uint64_t> removals_{0};
};

// Inline: every delivery enters and leaves.
inline Entity* EntityManager::enter_delivery(const EntityInfo& address,
                                             CountedPtr<EntityRecord>& record) {
  // A record found earlier is used without the registry's lock: a kill
  // claims the record with a compare-and-swap on `state` too, so either it
  // sees this use or this use sees the claim. A record that is not being
  // removed still stands at its address, which never changes.
  if (record && record->address == address) {
    if (!record->alive.load()) {
      // Registered but not activated yet: while it keeps its entity no other
      // record can stand at the address, so a lookup would find this one, or
      // none once it is being taken out, and deliver nothing either way.
      if (record->entity.load()) return nullptr;
      return enter_delivery_by_lookup(address, record);
    }
    uint32_t state = record->state.load();
    while (!(state & (EntityRecord::kKillPending | EntityRecord::kRemoving))) {
      if (!record->state.compare_exchange_weak(state, state + EntityRecord::kUse)) continue;
      if (Entity* entity = record->entity.load()) return entity;
      // Every entity was destroyed meanwhile.
      leave_delivery(record.get());
      break;
    }
  }
  return enter_delivery_by_lookup(address, record);
}

inline void EntityManager::leave_delivery(EntityRecord* record) {
  if (!record) return;
  const uint32_t before = record->state.fetch_sub(EntityRecord::kUse);
  // The last use ends with a kill waiting: no new use can begin meanwhile.
  if (before == (EntityRecord::kUse | EntityRecord::kKillPending)) finish_pending_kill(record);
}
