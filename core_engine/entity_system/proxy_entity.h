#pragma once

#include <memory>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"

// Stands in for another entity: whatever reaches the proxy's address is
// handed to the destination named in the init message ("destination_name",
// "destination_instance"), and kept coming back to the proxy until the
// destination exists. Registered as the type "proxy_entity".
class ProxyEntity : public Entity {
 public:
  // Nested proxies (a proxy whose destination is a proxy) deeper than this
  // are taken for a loop.
  static constexpr int kMaxChainDepth = 16;

  static std::unique_ptr<Entity> create();

  void inner_creation_notify(Message* init_msg) override;
  // Always true: the proxy takes every message.
  bool process_message(Message* msg) override;

  const EntityInfo& get_destination() const { return destination_; }

 private:
  EntityInfo destination_;
};
