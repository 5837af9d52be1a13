#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/sigc++.h>

class EntityManager;
class EntityManagerEntity;
class EntityMessageQueue;
class Message;
class MessagePoster;

// Brings the message system up and takes it down. Owns the entity manager,
// the main queue (processed on the main thread) and the main poster that
// every entity the manager makes receives, and creates the two built-in
// entities, "entity_manager":0 and "error_report":0. The program makes one
// at start-up, calls update once per frame and shutdown at the end, all on
// the main thread.
class EntitySystem {
 public:
  // The shutdown gives up on entities that have not answered this long
  // after the last answer.
  static constexpr int64_t kShutdownWaitMs = 60001;

  // The first one becomes the process-wide instance; a later one is logged,
  // creates nothing and reports false from is_initialized.
  EntitySystem();
  // Runs shutdown when it has not finished yet.
  ~EntitySystem();
  EntitySystem(const EntitySystem&) = delete;
  EntitySystem& operator=(const EntitySystem&) = delete;

  static EntitySystem* get_instance();
  bool is_initialized() const { return manager_ != nullptr; }

  // The frame step: the main queue, the activation of new entities, then
  // the frame-processed signal. True.
  bool update();
  // Asks every entity to shut down and runs frames (queue, activation,
  // signal, central timer) until all have answered or none has for
  // kShutdownWaitMs, then notifies and deletes every entity. Needs the
  // central timer to measure the wait.
  void shutdown();

  // For code outside any entity: sends `msg`, or a new message, as `type`
  // through the main queue. The sender is set only when a name is given.
  void post_message(const char* type, const char* recipient_name, int32_t recipient_instance,
                    Message* msg = nullptr, const char* sender_name = nullptr,
                    int32_t sender_instance = 0);
  void post_message(const std::string& type, const std::string& recipient_name,
                    int32_t recipient_instance, Message* msg = nullptr,
                    const std::string& sender_name = std::string(), int32_t sender_instance = 0);

  EntityManager* get_entity_manager() const { return manager_.get(); }
  EntityMessageQueue* get_main_queue() const { return main_queue_.get(); }
  MessagePoster* get_message_poster() const { return main_poster_.get(); }
  // Null once shutdown has finished waiting.
  EntityManagerEntity* get_entity_manager_entity() const { return manager_entity_.load(); }
  // Emitted after every update and in every pass of the shutdown.
  sigc::signal<void>& frame_processed_signal() { return frame_processed_; }

 private:
  sigc::signal<void> frame_processed_;
  // Owned by the manager; cleared if it removes the entity early.
  std::atomic<EntityManagerEntity*> manager_entity_{nullptr};
  std::atomic<bool> all_ready_{false};
  std::unique_ptr<EntityManager> manager_;
  std::unique_ptr<EntityMessageQueue> main_queue_;
  std::unique_ptr<MessagePoster> main_poster_;
};
