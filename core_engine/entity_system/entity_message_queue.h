#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/queue_lock.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/platform/stopwatch.h"

class CycleDebugger;
class Entity;
class EntityManager;
class EntityRecord;
class Message;

// The messages waiting for the entities of one processing thread. Any thread
// pushes; the owner thread calls process, which delivers them through the
// recipients' input_message. Messages for recipients that do not exist (or
// are not activated yet) are returned to their sender, dropped or held until
// the recipient exists, as their options say.
//
// The lock is held only to swap the incoming batch out, to put messages back
// and to enqueue, never while a message is delivered: handlers may push onto
// any queue, this one included, and may call process again. Everything else
// (held messages, type statistics, the time slice) belongs to the owner
// thread.
class EntityMessageQueue {
 public:
  // Open on a thread around a unit of work that sends many messages: what
  // its pushes send to other queues than `own` (the one the thread
  // processes, if any, which gets its messages at once) waits in the
  // thread's outbox and enters each queue together, under one hold of its
  // lock, as if pushed one by one at that moment. The outbox is handed over
  // when it fills, when a scope closes (an inner one too), when the thread
  // destroys a queue, and at flush_batch, which a thread calls before it
  // waits for another one. Scopes nest.
  class BatchScope {
   public:
    explicit BatchScope(const EntityMessageQueue* own = nullptr);
    ~BatchScope();
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

   private:
    const EntityMessageQueue* outer_own_;
  };
  // Hands over what the calling thread's outbox holds.
  static void flush_batch();

  enum Result : int32_t {
    PROCESS_NOTHING = 1,
    PROCESS_ERROR = 2,
    PROCESS_OK = 3,
    PROCESS_TIMESLICE_SPENT = 4
  };
  // A held list this long is written to a file before the next message is
  // added; the list keeps growing.
  static constexpr size_t kUndeliveredDumpCount = 1000;

  // Looks recipients up in EntityManager::get_instance.
  EntityMessageQueue();
  // Frees every message it still holds, once the outboxes of the threads
  // that batched messages for it have been handed over.
  ~EntityMessageQueue();
  EntityMessageQueue(const EntityMessageQueue&) = delete;
  EntityMessageQueue& operator=(const EntityMessageQueue&) = delete;

  // Any thread: hands the message to its recipient's queue (detaching its
  // data when that is another queue), else to this one. The message's
  // holder's life passes to the queue.
  void push(Message* msg);
  // Any thread: enqueues here without routing (through the thread's
  // outbox while a batch is open). URGENT messages go to the front, NORMAL
  // ones to the back.
  void push_message(Message* msg);

  // Owner thread: delivers the waiting messages. With a time slice, NORMAL
  // messages whose type's average would overrun it are postponed to the next
  // call, and the call stops once the slice is used up.
  int32_t process();
  // Owner thread: delivers one message, or returns, drops, holds or
  // postpones it.
  int32_t process_a_message(Message* msg);
  // Owner thread: delivers now the waiting messages addressed to exactly
  // this entity, or to any instance of the name. 1 when nothing waited,
  // else the last delivery's result (0 when none matched).
  int32_t process_entity_messages(const Entity* entity);
  int32_t process_name_messages(const char* name);

  // Messages in both deques; any thread.
  int32_t get_message_count();
  // Whether the incoming deque is empty; any thread.
  bool is_empty();
  // Messages delivered with PROCESS_OK by the last process call.
  int32_t get_processed_count() const { return processed_count_; }

  // Milliseconds; 0 is no limit; a negative value is logged and ignored.
  void set_time_slice(int32_t milliseconds);
  // Microseconds.
  int32_t get_time_slice() const { return time_slice_; }
  // Whether messages without option 2 or 4 are held for a missing recipient.
  void set_keep_undelivered(bool on) { keep_undelivered_ = on; }
  bool get_keep_undelivered() const { return keep_undelivered_; }
  void set_entity_manager(EntityManager* manager) { manager_ = manager; }
  EntityManager* get_entity_manager() const { return manager_; }

  // For an entity just activated: pushes the messages held for its address
  // again in their order, or frees them.
  void deliver_undelivered(const char* name, int32_t instance);
  // As above for the entity `manager` is activating, whose queue (or null)
  // and record it knows: the messages go there without a route lookup.
  void deliver_undelivered(const EntityInfo& address, const EntityManager* manager,
                           EntityMessageQueue* own, EntityRecord* record);
  void discard_undelivered(const char* name, int32_t instance);
  // Messages held for one address; addresses with held messages.
  size_t get_undelivered_count(const EntityInfo& address) const;
  size_t get_undelivered_address_count() const;

  // Life 0, then destroyed; null is ignored.
  static void free_message(Message* msg);
  // Frees every message in both deques and every held list.
  void clear();

 private:
  // The messages held for one address, in arrival order. Most addresses
  // hold one, until their entity is activated: it needs no vector.
  struct HeldList {
    Message* first = nullptr;
    std::vector<Message*> more;
    size_t size() const { return more.size() + 1; }
    template <typename Visit>
    void for_each(Visit visit) const {
      visit(first);
      for (Message* msg : more) visit(msg);
    }
  };
  struct AddressHash {
    size_t operator()(const EntityInfo& address) const { return address.hash(); }
  };
  struct TypeHash {
    using is_transparent = void;
    size_t operator()(std::string_view type) const { return std::hash<std::string_view>{}(type); }
  };
  using HeldMap = std::unordered_map<EntityInfo, HeldList, AddressHash>;
  // Bounds the nodes kept for reuse: a burst of new entities, not every
  // address ever held.
  static constexpr size_t kSpareNodeCount = 16384;

  // push_message of a message that is not null.
  void enqueue(Message* msg);
  // enqueue with lock_ held.
  void enqueue_locked(Message* msg);
  // enqueue, or into the thread's outbox while a batch is open there and
  // this is not the thread's own queue.
  void hand_over(Message* msg);
  // Into the thread's outbox.
  void add_to_batch(Message* msg);
  // process_a_message of a message that is not null.
  int32_t deliver(Message* msg);
  // Delivers a NORMAL message against the time slice.
  int32_t deliver_timed(Entity* entity, Message* msg);
  // Returns, holds or drops a message whose recipient is not present;
  // `record` is what the delivery found at its address.
  int32_t process_absent(Message* msg, CountedPtr<EntityRecord>& record);
  // The complaint about delivering a message whose life has ended.
  static void report_dead(const Message* msg);
  // Puts a message back at the front of the incoming deque.
  void postpone(Message* msg);
  // Returns a message to its sender as "recipient_not_available".
  void return_to_sender(const Message* msg);
  // Holds a message for its missing recipient.
  void hold(Message* msg, CountedPtr<EntityRecord>& record);
  // The message is held on the record of the waiting entity found at its
  // address, when nothing else is held for it: the record is what
  // activation hands over by, without a lookup. False when it cannot be.
  bool hold_on_record(Message* msg, CountedPtr<EntityRecord>& record);
  void hold_by_address(Message* msg);
  // The messages held on records go to the address-keyed lists, in the
  // order they came, for a path that looks held messages up by address.
  void flush_records();
  // After a removal a message held on a record may belong to the next
  // entity at its address: then they are flushed.
  void follow_removals();
  // Takes the address's list out of the map, or returns false; its node is
  // kept for the next address held.
  bool take_held(const EntityInfo& address, HeldList& list);
  // The deliverer's hold ends: one life less, freed at 0.
  static void release(Message* msg);
  // release of a message whose life had ended already.
  static void release_dead(Message* msg);
  // Takes out of the incoming deque the messages `matches` accepts and
  // delivers them in order.
  template <typename Match>
  int32_t process_matching(Match matches);

  // Pushes on other threads read these; they change only while the queue
  // is set up, so the line stays shared in every core's cache.
  EntityManager* manager_ = nullptr;
  // The probe every queue shares.
  CycleDebugger* timing_;
  int32_t time_slice_ = 0;
  bool keep_undelivered_ = true;
  // The lock and what it guards on lines of their own: a push moves them to
  // its core and nothing else, and the owner's delivery of the batch it took
  // does not take them back.
  alignas(64) QueueLock lock_;
  // Outboxes holding messages for this queue.
  std::atomic<int32_t> batched_{0};
  std::deque<Message*> incoming_;
  // The owner thread's.
  alignas(64) std::deque<Message*> processing_;
  int32_t used_time_ = 0;
  int32_t depth_ = 0;
  int32_t processed_count_ = 0;
  HeldMap undelivered_;
  // The messages held on records, in arrival order, null once handed over;
  // each record names its slot. Used only while undelivered_ is empty, so
  // they come before anything held by address.
  std::vector<Message*> on_records_;
  size_t on_records_count_ = 0;
  // The removal count of the manager when last looked at.
  uint64_t removals_seen_ = 0;
  // Whether this is the queue activation hands held messages over from,
  // as of the outermost process call.
  bool holds_on_records_ = false;
  // Nodes of lists handed on, reused by hold: an entity made per resource
  // would cost a map node each time.
  std::vector<HeldMap::node_type> spare_nodes_;
  // Running average delivery time per type, microseconds.
  std::unordered_map<std::string, int32_t, TypeHash, std::equal_to<>> type_averages_;
  Stopwatch stopwatch_;
};
