/*
 * Records incoming messages for tests: the type list given at construction becomes one handler per
 * name, and each handler appends a record to a public list that the test reads.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

// An entity that keeps every message of the given types it receives: type,
// sender and payload.
class ReplyProbe : public Entity {
 public:
  struct Reply {
    std::string type;
    std::string sender;
    DynamicDataStruct payload;
  };

  explicit ReplyProbe(std::vector<std::string> types) : types_(std::move(types)) {}

  void register_message_handlers() override {
    Entity::register_message_handlers();
    for (const std::string& type : types_) {
      add_function_handler(type, [](Entity* self, Message* msg) {
        // The handler captures nothing and reaches the probe through self; the cast holds because
        // the handler is added on a ReplyProbe.
        static_cast<ReplyProbe*>(self)->replies.push_back(
            {msg->get_type(), msg->get_sender_name(), DynamicDataStruct(*msg)});
      });
    }
  }

  std::vector<Reply> replies;

 private:
  std::vector<std::string> types_;
};
