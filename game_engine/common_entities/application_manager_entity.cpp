/*
 * Files application descriptors by category and turns them into running entities, on a direct call
 * or on a launch_application message. The message handler finds the descriptor by name, builds a
 * new init message and goes through launch or launch_as. Both end in create_application, which
 * runs the descriptor's factory, hands over the screen and registers the object with the entity
 * manager. Descriptors stay owned by their categories, while an entity belongs to the entity
 * manager once that has accepted it. An init message passed to a launch is used up whether the
 * launch succeeds or not.
 */
#include "game_engine/common_entities/application_manager_entity.h"

#include <utility>

#include "core_engine/application_system/lua/application_entity.h"
#include "core_engine/application_system/lua/native_app_entity.h"
#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "ApplicationManagerEntity";
constexpr const char* kManagerModule = "Application Manager";
constexpr const char* kEntityManagerModule = "Entity Manager";
constexpr const char* kSource = "game_engine/common_entities/application_manager_entity";
// The entity name of applications whose descriptor names none.
constexpr const char* kDefaultEntityName = "application";

// Takes a message the caller holds, or a new empty one.
Message* or_new(Message* msg) {
  return msg ? msg : new Message;
}

}  // namespace

ApplicationManagerEntity::ApplicationManagerEntity()
    : entity_manager(EntityManager::get_instance()) {}

ApplicationManagerEntity::~ApplicationManagerEntity() = default;

void ApplicationManagerEntity::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("launch_application", &ApplicationManagerEntity::on_launch_application);
}

void ApplicationManagerEntity::register_application(std::unique_ptr<ApplicationInfo> info) {
  if (!info) return;
  // Only a name no category has makes a new one: a name is filed in one
  // category.
  ApplicationCategory* first = nullptr;
  for (auto& category : categories) {
    if (category->name == info->category) {
      first = category.get();
      break;
    }
  }
  if (!first) {
    categories.push_back(std::make_unique<ApplicationCategory>());
    first = categories.back().get();
    first->name = info->category;
  }
  first->applications.push_back(std::move(info));
}

// Searches categories in the order they were made and descriptors in the order they were
// registered, so the first of two equal names wins. The result is borrowed; it stays valid when
// more are registered, because the vectors move the owning pointers and not the descriptors.
ApplicationInfo* ApplicationManagerEntity::find_application(const std::string& name) const {
  for (const auto& category : categories) {
    for (const auto& info : category->applications) {
      if (info->name == name) return info.get();
    }
  }
  return nullptr;
}

// Owns init_msg from the call on, on failure too, so a caller must not touch it afterwards. True
// means that the entity manager now owns the new object.
bool ApplicationManagerEntity::create_application(const ApplicationInfo& info, Message* init_msg,
                                                  const char* name, int32_t instance) {
  std::unique_ptr<Entity> application = info.factory ? info.factory() : nullptr;
  if (!application) {
    Message::destroy(init_msg);
    log_message("The factory of application " + info.name + " made nothing\n", kManagerModule,
                Logger::ERROR_MINOR, kSource, __LINE__);
    return false;
  }
  // Set before registration, so the screen and description are already in place when the entity
  // manager receives the object with its init message. An object of neither type is registered
  // without them.
  if (auto* scripted = dynamic_cast<ApplicationEntity*>(application.get())) {
    scripted->set_screen(screen);
    scripted->set_description(info.name);
  } else if (auto* native = dynamic_cast<NativeAppEntity*>(application.get())) {
    native->set_screen(screen);
  }
  // The pointer taken at construction is null if no entity manager existed then, so the current
  // one is asked for at the time of use.
  EntityManager* manager = entity_manager ? entity_manager : EntityManager::get_instance();
  if (!manager) {
    Message::destroy(init_msg);
    return false;
  }
  // The entity manager takes the init message in every case and leaves a
  // refused object with its caller, which frees it here.
  if (!manager->create_entity(name, instance, application.get(), init_msg)) return false;
  // Ownership is given up only after acceptance: earlier, a refused object would leak; without it,
  // the object would be freed here while the entity manager still holds it.
  application.release();
  return true;
}

bool ApplicationManagerEntity::launch(const ApplicationInfo& info, Message* init_msg) {
  init_msg = or_new(init_msg);
  bool made = false;
  // Unnamed applications share one entity name and are told apart by launch_counter; a named one
  // gets instance 0.
  if (info.entity_name.empty()) {
    made = create_application(info, init_msg, kDefaultEntityName, launch_counter);
  } else {
    made = create_application(info, init_msg, info.entity_name.c_str(), 0);
  }
  // Counts failed and named launches too, so instance numbers can have gaps: with the counter at
  // 5, a named launch takes instance 0 and the next unnamed one becomes application:6.
  ++launch_counter;
  return made;
}

// A given identity overrides the descriptor's entity_name and leaves launch_counter alone.
bool ApplicationManagerEntity::launch_as(const ApplicationInfo& info, Message* init_msg,
                                         const EntityInfo* identity) {
  if (!identity) return launch(info, init_msg);
  return create_application(info, init_msg, identity->name, identity->instance);
}

bool ApplicationManagerEntity::add_applet(std::unique_ptr<NativeAppEntity> applet,
                                          const std::string& name, Message* init_msg,
                                          Screen* applet_screen) {
  EntityManager* manager = entity_manager ? entity_manager : EntityManager::get_instance();
  if (!applet || !manager) {
    Message::destroy(init_msg);
    return false;
  }
  // Kept because applet is empty after release(), while the screen is set after registration. A
  // null applet_screen leaves the applet's screen as it is.
  NativeAppEntity* registered = applet.get();
  if (!manager->create_entity(name.c_str(), 0, registered, init_msg)) return false;
  applet.release();
  if (applet_screen) registered->set_screen(applet_screen);
  return true;
}

void ApplicationManagerEntity::kill_application(const std::string& name, int32_t instance) {
  EntityManager* manager = entity_manager ? entity_manager : EntityManager::get_instance();
  if (!manager || !manager->get_entity(name.c_str(), instance)) {
    log_message(
        "Trying to kill a non existing entity " + name + ":" + std::to_string(instance) + "\n",
        kEntityManagerModule, Logger::WARNING, kSource, __LINE__);
    return;
  }
  manager->kill_entity(name.c_str(), instance);
}

void ApplicationManagerEntity::on_launch_application(Message* msg) {
  // The server must not start local applications, nor hand one a Lua state.
  if (refused_from_network(msg)) return;
  if (!msg->is_var("app_name")) {
    log_message("launch_application: No application name specified!\n", kModule,
                Logger::ERROR_MINOR, kSource, __LINE__);
    return;
  }
  const std::string name = msg->get_str_var("app_name");
  const ApplicationInfo* info = find_application(name);
  if (!info) {
    log_message("Trying to launch unregistered application!: " + name + "\n", kManagerModule,
                Logger::ERROR_MINOR, kSource, __LINE__);
    return;
  }

  // The checks that can refuse the request come before this allocation, so their early returns
  // have nothing to free.
  Message* init = nullptr;
  if (msg->is_var("init_msg")) {
    // The nested data is copied into a message of its own, which carries the requester as sender,
    // so the new entity can tell who asked for it. Without init_msg_type its type is empty.
    init = new Message(msg->get_dynamic_data_struct_var("init_msg"));
    init->set_sender(msg->get_sender_name(), msg->get_sender_instance());
    init->set_type(msg->is_var("init_msg_type") ? msg->get_str_var("init_msg_type").c_str() : "");
  } else {
    init = new Message;
  }
  init->metadata = msg->metadata;
  // A null state adds no variable, so the new entity finds lua_state only when there is a pointer
  // in it.
  if (msg->is_var("lua_state")) {
    if (void* state = msg->get_pointer_var("lua_state")) init->set_pointer_var("lua_state", state);
  }

  // A name in the request decides the identity, with instance 0 if none is given: "chat" alone
  // becomes chat:0. Otherwise launch picks it from the descriptor.
  if (msg->is_var("entity_name")) {
    const EntityInfo identity(
        msg->get_str_var("entity_name").c_str(),
        msg->is_var("entity_instance") ? msg->get_int_var("entity_instance") : 0);
    launch_as(*info, init, &identity);
  } else {
    launch(*info, init);
  }
}

std::unique_ptr<Entity> make_application_manager_entity() {
  return std::make_unique<ApplicationManagerEntity>();
}
