#pragma once

#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"

// Stands in for a queue: keeps what is posted, in order, and frees what is
// left when destroyed, as a queue's clear would.
class CountingPoster : public MessagePoster {
 public:
  ~CountingPoster() override { clear(); }

  void post(Message* msg, EntityMessageQueue* queue = nullptr) override {
    static_cast<void>(queue);
    posted.push_back(msg);
  }

  void clear() {
    for (Message* msg : posted) Message::destroy(msg);
    posted.clear();
  }

  std::vector<Message*> posted;
};
