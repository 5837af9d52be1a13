#include "core_engine/entity_system/proxy_entity.h"

#include <string>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"

namespace {
// Proxy deliveries nested on this thread.
thread_local int chain_depth = 0;
}  // namespace

std::unique_ptr<Entity> ProxyEntity::create() {
  return std::make_unique<ProxyEntity>();
}

void ProxyEntity::inner_creation_notify(Message* init_msg) {
  Entity::inner_creation_notify(init_msg);
  if (init_msg) {
    if (init_msg->is_var("destination_name") &&
        init_msg->get_var_type("destination_name") == DynamicDataStruct::T_STRING) {
      destination_.set_name(init_msg->get_str_var("destination_name"));
    }
    if (init_msg->is_var("destination_instance")) {
      destination_.instance = init_msg->get_int_var("destination_instance");
    }
  }
  // "shutdown_entity" included, everything comes to process_message.
  set_handlers_enabled(false);
}

bool ProxyEntity::process_message(Message* msg) {
  if (!msg) return true;
  if (msg->is_type("shutdown_entity")) {
    // The proxy's own shutdown, never passed on: a server's is refused.
    if (!refused_from_network(msg)) shutdown_entity(msg);
    return true;
  }
  EntityManager* manager = EntityManager::get_instance();
  Entity* destination = manager ? manager->get_entity(destination_) : nullptr;
  if (!destination) {
    // Round again through the queue, from the original sender, until the
    // destination exists.
    send_message(msg->get_type(), get_name(), get_instance(), msg, msg->get_sender_name(),
                 msg->get_sender_instance());
    return true;
  }
  if (chain_depth >= kMaxChainDepth) {
    log_message(log_prefix() + "Proxies lead in a loop, message dropped: " + msg->short_form(),
                "ProxyEntity", Logger::WARNING, "core_engine/entity_system/proxy_entity", __LINE__);
    return true;
  }
  Message* copy = new_msg(msg);
  // The proxy's hold: a destination that re-sends the copy passes it on.
  copy->life = 1;
  ++chain_depth;
  const bool consumed = destination->input_message(copy);
  --chain_depth;
  if (!consumed) delete_msg(copy);
  return true;
}
