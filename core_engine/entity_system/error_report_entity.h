#pragma once

#include <memory>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"

// "error_report":0 returns every message it is given to the message's
// sender, as a copy whose type is the message's "__error_description" and
// which names the original type and recipient, and logs the failed
// delivery. The copy keeps the message's network-origin mark, so a bounced
// message is no more trusted than the one it came from.
class ErrorReportEntity : public Entity {
 public:
  static std::unique_ptr<Entity> create();

  // True for every message.
  bool process_message(Message* msg) override;
  // Answers like every entity, except to a returned copy (one that carries
  // "__error_description").
  void shutdown_entity(Message* msg) override;
};
