#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/application_system/lua/application_info.h"
#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"
#include "game_engine/common_entities/application_category.h"

class EntityManager;
class NativeAppEntity;
class Screen;

// The entity "application_manager":0: the registry of application
// descriptors by category, and the launcher of the applications they
// describe. Main thread only.
//
// Message "launch_application" {"app_name"; optional "init_msg" (record),
// "init_msg_type", "lua_state" (pointer), "entity_name" (cut to 59
// characters), "entity_instance"}: launches the first descriptor of that
// name; the application's init message carries the "init_msg" record as its
// payload, "init_msg_type" as its type and the launch's sender (when
// "init_msg" is there), the launch's metadata and "lua_state". No answer. A
// launch from the network is refused with a log line.
class ApplicationManagerEntity : public Entity {
 public:
  // Takes the entity manager there is now.
  ApplicationManagerEntity();
  ~ApplicationManagerEntity() override;

  void register_message_handlers() override;

  // Files the descriptor under the category of its category name, or a new
  // category at the end; the manager owns it from now on.
  void register_application(std::unique_ptr<ApplicationInfo> info);
  // The first descriptor of that exact name, categories and descriptors in
  // their order; null when there is none.
  ApplicationInfo* find_application(const std::string& name) const;
  // The screen handed to every application launched from now on; not owned.
  void set_screen(Screen* new_screen) { screen = new_screen; }
  Screen* get_screen() const { return screen; }

  // Makes the application, gives it the screen and the descriptor's name as
  // its description, and registers it as the descriptor's entity name,
  // instance 0, or without one as "application" at the launch counter,
  // which grows by one either way. The init message (a new empty one when
  // null) passes to the entity manager. False when the entity manager
  // refuses the address; the application is freed then.
  bool launch(const ApplicationInfo& info, Message* init_msg);
  // launch under the given address; the launch counter stays. A null
  // identity is launch.
  bool launch_as(const ApplicationInfo& info, Message* init_msg, const EntityInfo* identity);
  // Registers a built applet as name:0 with the init message (may be null),
  // then hands it the screen, when given, through set_screen. False when the
  // address is taken; the applet is freed then.
  bool add_applet(std::unique_ptr<NativeAppEntity> applet, const std::string& name,
                  Message* init_msg, Screen* applet_screen);
  // Kills name:instance; a missing one is logged.
  void kill_application(const std::string& name, int32_t instance);

  const std::vector<std::unique_ptr<ApplicationCategory>>& get_categories() const {
    return categories;
  }
  int32_t get_launch_count() const { return launch_counter; }

 private:
  void on_launch_application(Message* msg);
  // Gives a made application the screen and its description, then registers
  // it; frees it when refused.
  bool create_application(const ApplicationInfo& info, Message* init_msg, const char* name,
                          int32_t instance);

  std::vector<std::unique_ptr<ApplicationCategory>> categories;
  int32_t launch_counter = 0;
  Screen* screen = nullptr;
  EntityManager* entity_manager = nullptr;
};

// The factory of the entity type "application_manager".
std::unique_ptr<Entity> make_application_manager_entity();
