#pragma once

#include <vector>

#include <sigc++/sigc++.h>

// The connections an object made to other objects' signals, cut all at once
// on reset and, at the latest, on destruction.
class SignalConnectionList {
 public:
  SignalConnectionList() = default;
  ~SignalConnectionList();
  SignalConnectionList(const SignalConnectionList&) = delete;
  SignalConnectionList& operator=(const SignalConnectionList&) = delete;

  void add(const sigc::connection& connection) { connections.push_back(connection); }
  // Disconnects in order of addition (also connections added meanwhile by
  // the disconnections), then empties the list, keeping its storage.
  void disconnect_all();
  size_t size() const { return connections.size(); }

 private:
  std::vector<sigc::connection> connections;
};
