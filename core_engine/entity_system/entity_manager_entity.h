#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/timers/chronometer.h"

// "entity_manager":0, the entity manager's message interface: creates and
// kills entities on request and runs the shutdown handshake, in which every
// registered entity is asked to shut down and counted once it answers
// "ready_to_shutdown", kills itself or is removed.
//
// Its handlers refuse messages from the network: the server must not
// create, kill or count local entities. Answers may arrive from any thread
// (an entity removed by another thread's queue), so the handshake's state
// is kept under a mutex of its own.
class EntityManagerEntity : public Entity {
 public:
  EntityManagerEntity();
  ~EntityManagerEntity() override;

  static std::unique_ptr<Entity> create();

  void register_message_handlers() override;
  // Answers as every entity does, then unblocks itself to hear the others.
  void shutdown_entity(Message* msg) override;

  void set_entity_manager(EntityManager* manager) { manager_ = manager; }
  EntityManager* get_entity_manager() const { return manager_; }

  // Starts the handshake.
  void shutdown_entities();
  // Counts one answer; addresses not waited for are ignored.
  void entity_ready(const std::string& name, int32_t instance);
  // Logs the addresses still waited for.
  void report_unresponsive_entities();

  // Milliseconds of the central timer since the handshake began or the last
  // answer came.
  int64_t get_answer_time();
  int32_t get_waiting_count();
  bool is_shutting_down() const { return shutting_down_.load(); }
  // Emitted once, when the last awaited answer has come.
  sigc::signal<void>& all_ready_signal() { return all_ready_; }

  // "initialize_entity": "name", "instance", "initial_message" (a Message
  // the manager takes over).
  void handle_initialize_entity(Message* msg);
  // "destroy_entity": "name", "instance".
  void handle_destroy_entity(Message* msg);
  // "ready_to_shutdown": an answer while shutting down, else the sender asks
  // for its own destruction.
  void handle_ready_to_shutdown(Message* msg);

 private:
  // True, with a log line, for a message from the network.
  bool refused(const Message* msg);
  // True, with a log line, when the address is this entity's own: it must
  // not be deleted inside its own handler.
  bool refuses_own_destruction(const std::string& name, int32_t instance);
  // Under state_mutex_: the count reached 0 for the first time.
  bool take_all_ready();

  EntityManager* manager_ = nullptr;
  std::atomic<bool> shutting_down_{false};
  std::mutex state_mutex_;
  int32_t waiting_count_ = 0;
  bool all_ready_emitted_ = false;
  EntityManager::AddressMap waiting_;
  Chronometer answer_clock_{true};
  sigc::signal<void> all_ready_;
  // Links the entities' deletion and removal signals to entity_ready during
  // the handshake.
  Entity::AddressSignal forwarding_;
};
