#pragma once

#include <atomic>
#include <memory>

#include "core_engine/entity_system/entity.h"

class Message;

// "program":0, which carries the program's quit and restart requests. Anyone
// may send "request_quit" (quit) or "request_restart" (quit, then start
// again); neither reads a payload, and a flag once set stays set.
class ProgramEntity : public Entity {
 public:
  void register_message_handlers() override;

  bool is_quit_requested() const { return quit_requested_.load(); }
  bool is_restart_requested() const { return restart_requested_.load(); }

 private:
  void on_request_quit(Message* msg);
  void on_request_restart(Message* msg);

  std::atomic<bool> quit_requested_{false};
  std::atomic<bool> restart_requested_{false};
};

// The factory of the entity type "program".
std::unique_ptr<Entity> make_program_entity();
