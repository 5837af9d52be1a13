#pragma once

#include <cstdint>
#include <string>

#include <lua.hpp>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"

class LuaEntity;
class MessagePoster;

// Members of the entity packages with behaviour of their own, as free
// functions named like the Lua member (the bindings name them in their
// error texts), and the lending of messages to scripts.

// Message options as global constants of the package.
inline constexpr uint32_t MO_NO_OPTIONS = Message::MO_NO_OPTIONS;
inline constexpr uint32_t MO_RETURN_IF_NO_RECIPIENT = Message::MO_RETURN_IF_NO_RECIPIENT;
inline constexpr uint32_t MO_DROP_IF_NO_RECIPIENT = Message::MO_DROP_IF_NO_RECIPIENT;
inline constexpr uint32_t MO_WAIT_FOR_RECIPIENT = Message::MO_WAIT_FOR_RECIPIENT;
inline constexpr uint32_t MO_DROP_IF_NO_HANDLER = Message::MO_DROP_IF_NO_HANDLER;

// Installs the hook that empties scripts' boxes of a lent message when it is
// freed or sent on. Once per process; later calls do nothing.
void install_message_release_hook();

// Where a message came from is the message system's to say: after the
// entity package opens, assigning is_from_network on a message raises
// "is_from_network is read-only" instead of storing a value in its box.
void guard_message_origin(lua_State* L);
// Lends `msg` to L's scripts: its boxes are emptied when it is freed or sent
// on (or, for a message a handler is given, when the handler returns).
void script_lend_message(lua_State* L, Message* msg);

// Message
void set_sender(Message* self, const std::string& name, int32_t instance);
void set_recipient(Message* self, const std::string& name, int32_t instance);

// Entity
// The notifications and a change of address raise a Lua error on an entity
// registered with the manager: they would close or replace the running
// state, or move the entity behind the manager's back.
void set_info(Entity* self, const char* name, int32_t instance, lua_State* L);
void inner_creation_notify(Entity* self, Message& init_msg, lua_State* L);
void creation_notify(Entity* self, Message& init_msg, lua_State* L);
void inner_deletion_notify(Entity* self, lua_State* L);
void deletion_notify(Entity* self, lua_State* L);
Message* new_msg(const Entity* self, const Message* message_template, lua_State* L);
void delete_msg(const Entity* self, Message& msg, lua_State* L);
void print_message(const Message* msg, const std::string& prefix);

// LuaEntity
std::string run_scripts_in_directory(LuaEntity* self, const std::string& folder);
void lua_info(LuaEntity* self, const char* message, const char* context, const char* module);
void lua_warn(LuaEntity* self, const char* message, const char* context, const char* module);
void lua_err(LuaEntity* self, const char* message, const char* context, const char* module);
const char* get_class_name(const LuaEntity* self);
// Only a class the state knows as a Lua entity class; any other name raises
// the argument error and leaves the class name.
void set_class_name(LuaEntity* self, const char* name, lua_State* L);

// A script's `delete` of a message: a message that sits in a queue is
// refused (the queue still points at it); one being dispatched is released
// from its dispatcher first.
void script_delete(lua_State* L, Message* msg);
