// The game core's side of the resource groups: the scripts' requests, the
// resource manager's notices and the queue's two signals.
#include <cstdint>
#include <string>

#include "core_engine/entity_system/message.h"
#include "game_engine/core/game_core.h"
#include "game_engine/core/resource_group_callback.h"

namespace {

constexpr int32_t kGroupPriority = 50;

// The notice's id; false when it carries none.
bool notice_id(const Message& msg, int32_t& id) {
  if (!msg.is_var("resource_id") || msg.get_var_type("resource_id") != DynamicDataStruct::T_INT) {
    return false;
  }
  id = msg.get_int_var("resource_id");
  return true;
}

}  // namespace

void GameCore::connect_resource_groups() {
  resource_groups.request_signal.connect(
      [this](const std::string&, const std::vector<int32_t>& ids) {
        auto* request = new Message;
        request->set_int_array_var("id_list", &ids);
        request->set_int_var("priority", kGroupPriority);
        request->set_int_var("dont_fail", 0);
        send_message("request_resource_load", "resource_manager", 0, request);
      });
  resource_groups.progress_signal.connect([this](const std::string& group, int32_t progress,
                                                 int32_t failed, const std::string& callback) {
    call_resource_group_callback(get_current_state(), callback, group, progress, failed);
  });
}

void GameCore::load_resource_group(const std::string& name, const vector_int& ids,
                                   const std::string& callback) {
  resource_groups.load(name, ids, callback);
}

void GameCore::release_resource_group(const std::string& name, bool force) {
  resource_groups.release(name, force);
}

void GameCore::on_resource_loaded(Message* msg) {
  // The notice leads to texture and mesh requests: only local senders.
  int32_t id = 0;
  if (refused_from_network(msg) || !notice_id(*msg, id)) return;
  resource_groups.on_resource_loaded(id);
}

void GameCore::on_resource_load_failed(Message* msg) {
  int32_t id = 0;
  if (refused_from_network(msg) || !notice_id(*msg, id)) return;
  resource_groups.on_resource_failed(id);
}
