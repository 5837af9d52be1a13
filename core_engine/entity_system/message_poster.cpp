/*
 * Hands messages to an EntityMessageQueue, the one the caller names or else the one the poster
 * holds, and passes requests about undelivered messages to the held queue. Constructing with a
 * queue, replacing it and destroying the poster each clear RouteCache, because routes learned from
 * earlier pushes may no longer hold. The poster does not own its queue, and without one the
 * undelivered calls do nothing.
 */
#include "core_engine/entity_system/message_poster.h"

#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/route_cache.h"
#include "core_engine/misc/logging/logger.h"

MessagePoster::MessagePoster(EntityMessageQueue* queue) : queue_(queue) {
  RouteCache::forget_all();
}

MessagePoster::~MessagePoster() {
  RouteCache::forget_all();
}

// Pushes remember where an address's messages go: they must ask again.
void MessagePoster::set_queue(EntityMessageQueue* queue) {
  queue_ = queue;
  RouteCache::forget_all();
}

namespace {
// Out of the way of post, which then keeps no frame of its own.
[[gnu::noinline]] void drop_unqueued(Message* msg) {
  // The text is built from the message, so logging has to come before the destroy.
  log_message("No message queue to post " + msg->short_form() + " to; message dropped",
              "MessagePoster", Logger::ERROR_SEVERE, "core_engine/entity_system/message_poster",
              __LINE__);
  Message::destroy(msg);
}
}  // namespace

void MessagePoster::post(Message* msg, EntityMessageQueue* queue) {
  if (!msg) return;
  EntityMessageQueue* target = queue ? queue : queue_;
  if (!target) {
    drop_unqueued(msg);
    return;
  }
  target->push(msg);
}

void MessagePoster::free_message(Message* msg) {
  // Goes through the class and not queue_, so a poster without a queue can still free messages.
  EntityMessageQueue::free_message(msg);
}

void MessagePoster::deliver_undelivered(const char* name, int32_t instance) {
  if (queue_) queue_->deliver_undelivered(name, instance);
}

void MessagePoster::deliver_undelivered(const EntityInfo& address, const EntityManager* manager,
                                        EntityMessageQueue* own, EntityRecord* record) {
  if (queue_) queue_->deliver_undelivered(address, manager, own, record);
}

void MessagePoster::discard_undelivered(const char* name, int32_t instance) {
  if (queue_) queue_->discard_undelivered(name, instance);
}
