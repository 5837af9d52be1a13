/*
 * Ties a sigc connection to the object Lua holds for it, so that either side may go first. The
 * object registers with its signal when built; its destructor cuts the connection and unregisters,
 * while a dying signal clears the pointer and a listed object's table entry.
 */
#include "core_engine/misc/lua/lua_connection.h"

#include <utility>

lua_connection::lua_connection(lua_State* L, sigc::signal_base* signal,
                               std::unique_ptr<sigc::connection> connection)
    : L(L), signal(signal), connection(std::move(connection)) {
  // disconnect() dereferences the pointer without a check, so null becomes an empty connection.
  if (!this->connection) this->connection = std::make_unique<sigc::connection>();
  if (signal) signal->add_destroy_notify_callback(this, &lua_connection::on_signal_destroyed);
}

lua_connection::lua_connection(sigc::signal_base* signal, sigc::connection* connection,
                               lua_State* L)
    : lua_connection(L, signal,
                     connection ? std::make_unique<sigc::connection>(*connection)
                                : std::make_unique<sigc::connection>()) {}

lua_connection::~lua_connection() {
  disconnect();
  release_signal();
}

void lua_connection::disconnect() {
  if (connection->connected()) connection->disconnect();
}

void lua_connection::release_signal() {
  // Otherwise the signal would later call back into a freed object.
  if (signal) signal->remove_destroy_notify_callback(this);
  signal = nullptr;
}

// The signal's slots die with it; the table entry goes too, and Lua's
// collector frees this object once no script holds it.
void* lua_connection::on_signal_destroyed(void* data) {
  lua_connection* self = static_cast<lua_connection*>(data);
  self->signal = nullptr;
  lua_State* L = self->L;
  if (!L || !self->listed) return nullptr;
  lua_getglobal(L, LUA_CONNECTIONS_TABLE);
  if (lua_istable(L, -1)) {
    lua_pushlightuserdata(L, self->connection.get());
    // Storing nil under a key removes its entry.
    lua_pushnil(L);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
  return nullptr;
}
