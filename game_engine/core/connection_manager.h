#pragma once

#include "core_engine/entity_system/connection_manager_base.h"

class Message;

// The client's connection manager: sends messages for server entities with
// name codes, the "packed_message" fall-back, the packet header and the
// scrambling of outgoing bodies.
class ConnectionManager : public ConnectionManagerBase {
 public:
  ConnectionManager() = default;

  // Before the first connect the message is lost with a warning; while not
  // connected it is dropped; while not ready a copy waits in the queue.
  void send_message(const Message& msg) override;
};
