#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/entity_message_queue.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/message_poster.h"

// An entity that records every message it is given ("name:instance type n",
// n being the message's "n" variable) and can act inside its handling.
class Recorder : public Entity {
 public:
  explicit Recorder(std::vector<std::string>* journal) : journal_(journal) {}

  bool process_message(Message* msg) override {
    note(msg);
    if (action) action(*this, msg);
    return true;
  }
  void recipient_not_available(Message* msg) override {
    note(msg);
    returned.push_back(*msg);
  }

  std::function<void(Recorder&, Message*)> action;
  // Copies of the "recipient_not_available" messages received.
  std::vector<Message> returned;

 private:
  void note(Message* msg) {
    std::string line = get_info().to_string() + " " + msg->get_type();
    if (msg->is_var("n")) line += " " + std::to_string(msg->get_int_var("n"));
    journal_->push_back(line);
  }

  std::vector<std::string>* journal_;
};

// A heap message as a sender hands it over: one life, from "tester":1.
inline Message* make_message(const char* type, const char* to_name, int32_t to_instance,
                             int32_t n = 0, int32_t priority = Message::NORMAL,
                             uint32_t options = Message::MO_NO_OPTIONS) {
  auto* msg = std::make_unique<Message>().release();
  msg->set_type(type);
  msg->set_sender("tester", 1);
  msg->set_recipient(to_name, to_instance);
  msg->set_int_var("n", n);
  msg->priority = priority;
  msg->options = options;
  msg->life = 1;
  return msg;
}

// A manager, its main queue and poster, and the "recorder" type that writes
// into `journal`.
struct QueueWorld {
  QueueWorld() {
    manager.set_message_poster(&poster);
    manager.register_entity_type("recorder",
                                 [this] { return std::make_unique<Recorder>(&journal); });
  }
  ~QueueWorld() {
    manager.destroy_entities();
    manager.delete_destroyed_entities();
    queue.clear();
  }

  // Registers and activates a recorder.
  Recorder* add(const char* name, int32_t instance) {
    const int32_t made = manager.initialize_entity(name, instance, "recorder", nullptr);
    manager.activate_new_entities();
    return static_cast<Recorder*>(manager.get_entity(name, made));
  }

  std::vector<std::string> take_journal() {
    std::vector<std::string> out;
    out.swap(journal);
    return out;
  }

  std::vector<std::string> journal;
  EntityManager manager;
  EntityMessageQueue queue;
  MessagePoster poster{&queue};
};
