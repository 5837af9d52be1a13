#include "core_engine/misc/utilities/signal_connection_list.h"

SignalConnectionList::~SignalConnectionList() {
  disconnect_all();
}

void SignalConnectionList::disconnect_all() {
  // By position, re-reading the length: a disconnection may add to the list.
  for (size_t i = 0; i < connections.size(); ++i) connections[i].disconnect();
  connections.clear();
}
