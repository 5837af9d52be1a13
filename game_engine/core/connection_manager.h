#pragma once

#include <atomic>
#include <cstdint>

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

  // Records packed so far; the last record sent carries this number.
  uint32_t get_location_sequence() const { return location_sequence_.load(); }

 private:
  // The player's "update_abs_pos" (no "flying_camera", a "msgdata" record
  // with "location_info") leaves with "msgdata" as the 32-byte position
  // record. False when `msg` is not such a message or cannot be packed.
  bool pack_location(const Message& msg, Message& out);

  // Sends come from the connection entity's thread and from the main thread.
  std::atomic<uint32_t> location_sequence_{0};
};
