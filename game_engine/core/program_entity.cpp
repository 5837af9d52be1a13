/*
 * Turns two messages into atomic flags for other code to poll; neither handler stops anything
 * itself.
 */
#include "game_engine/core/program_entity.h"

#include "core_engine/entity_system/message.h"

void ProgramEntity::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("request_quit", &ProgramEntity::on_request_quit);
  add_message_handler("request_restart", &ProgramEntity::on_request_restart);
}

void ProgramEntity::on_request_quit(Message*) {
  quit_requested_.store(true);
}

void ProgramEntity::on_request_restart(Message*) {
  // Stored before the quit flag, so a reader that sees quit also sees the restart.
  restart_requested_.store(true);
  quit_requested_.store(true);
}

std::unique_ptr<Entity> make_program_entity() {
  return std::make_unique<ProgramEntity>();
}
