#pragma once

#include <cstdint>

class EntityInfo;
class EntityManager;
class EntityMessageQueue;
class EntityRecord;
class Message;

// The handle through which entities reach a queue: one queue reference, not
// owned. Entities post every message they send through their poster.
class MessagePoster {
 public:
  MessagePoster() = default;
  explicit MessagePoster(EntityMessageQueue* queue);
  virtual ~MessagePoster();
  MessagePoster(const MessagePoster&) = delete;
  MessagePoster& operator=(const MessagePoster&) = delete;

  void set_queue(EntityMessageQueue* queue);
  EntityMessageQueue* get_queue() const { return queue_; }

  // Hands the message, and its holder's life, to `queue`, or to this
  // poster's queue when none is given (EntityMessageQueue::push). A message
  // with no queue to go to is logged and freed. Virtual so that a poster can
  // route elsewhere.
  virtual void post(Message* msg, EntityMessageQueue* queue = nullptr);
  // Life 0, then destroyed; null is ignored.
  void free_message(Message* msg);
  // The poster's queue's handling of messages held for an address.
  void deliver_undelivered(const char* name, int32_t instance);
  // For an entity `manager` activates, with its queue (or null) and record.
  void deliver_undelivered(const EntityInfo& address, const EntityManager* manager,
                           EntityMessageQueue* own, EntityRecord* record);
  void discard_undelivered(const char* name, int32_t instance);

 private:
  EntityMessageQueue* queue_ = nullptr;
};
