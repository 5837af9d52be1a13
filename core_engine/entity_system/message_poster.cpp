#include "core_engine/entity_system/message_poster.h"

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/logging/logger.h"

MessagePoster::~MessagePoster() = default;

void MessagePoster::post(Message* msg, EntityMessageQueue* queue) {
  if (!msg) return;
  // Until the queues exist a posted message has nowhere to go.
  static_cast<void>(queue);
  log_message("No message queue to post " + msg->short_form() + " to; message dropped",
              "MessagePoster", Logger::ERROR_SEVERE, "core_engine/entity_system/message_poster",
              __LINE__);
  Message::destroy(msg);
}
