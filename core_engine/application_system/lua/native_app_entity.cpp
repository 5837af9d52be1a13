/*
 * Forwards an entity's creation and deletion to overridable hooks, with on_created after the
 * base's work and on_destroy before it.
 */
#include "core_engine/application_system/lua/native_app_entity.h"

NativeAppEntity::~NativeAppEntity() = default;

void NativeAppEntity::creation_notify(Message* init_msg) {
  Entity::creation_notify(init_msg);
  on_created(init_msg);
}

void NativeAppEntity::deletion_notify() {
  on_destroy();
  Entity::deletion_notify();
}
