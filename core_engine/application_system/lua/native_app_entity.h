#pragma once

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"

class Screen;

// An application written natively: an entity without a Lua state. The
// applets derive from it and override the three notifications, which do
// nothing here.
class NativeAppEntity : public Entity {
 public:
  NativeAppEntity() = default;
  ~NativeAppEntity() override;

  // Calls on_created with the init message (or none).
  void creation_notify(Message* init_msg) override;
  // Calls on_destroy.
  void deletion_notify() override;

  virtual void on_created(Message* init_msg) {}
  // The screen handed over after creation; not owned, null accepted.
  virtual void set_screen(Screen* screen) {}
  virtual void on_destroy() {}
};
