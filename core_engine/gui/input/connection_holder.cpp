/*
 * Equality looks at the key and flags alone, so two holders with different signals or connections
 * can still compare equal.
 */
#include "core_engine/gui/input/connection_holder.h"

ConnectionHolder::ConnectionHolder() = default;

ConnectionHolder::~ConnectionHolder() = default;

void ConnectionHolder::set(const sigc::connection& connection) {
  handler_connection = connection;
}

bool ConnectionHolder::operator==(const ConnectionHolder& other) const {
  return code == other.code && shift == other.shift && alt == other.alt &&
         control == other.control && mode == other.mode && extra == other.extra;
}
