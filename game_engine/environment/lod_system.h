#pragma once

#include <memory>

#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include "core_engine/entity_system/entity.h"

class Message;

// The entity "lod_system": the level-of-detail factor of the world's
// cluster objects, derived from the configuration, set by message and
// announced by `factor_changed`. The cluster-object system reads it through
// the process-wide instance.
class LodSystem : public Entity {
 public:
  LodSystem();
  ~LodSystem() override;

  // The newest LodSystem alive, or null.
  static LodSystem* get_instance() { return instance; }

  void register_message_handlers() override;

  // From the configuration; announces nothing.
  void update_from_settings();
  float get_factor() const { return factor; }

  float factor = 1.0f;
  sigc::signal<void, float&> factor_changed;

 private:
  void on_set_lod(Message* msg);

  static LodSystem* instance;
  sigc::connection factor_connection;
  sigc::connection enabled_connection;
};

// The factory of the entity type "lod_system".
std::unique_ptr<Entity> make_lod_system();
