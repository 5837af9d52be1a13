#pragma once

#include <cstdint>
#include <optional>

#include <sigc++/sigc++.h>

// One key shortcut: a key with the modifier state it needs, the signal that
// fires on a match and the connection of the owner's handler.
class ConnectionHolder {
 public:
  ConnectionHolder();
  ~ConnectionHolder();
  ConnectionHolder(const ConnectionHolder&) = delete;
  ConnectionHolder& operator=(const ConnectionHolder&) = delete;

  // Keeps a copy in place of the held one; the previous one is forgotten,
  // not disconnected.
  void set(const sigc::connection& connection);
  const std::optional<sigc::connection>& get_connection() const { return handler_connection; }

  // Same code and the same five flags.
  bool operator==(const ConnectionHolder& other) const;

  sigc::signal<void()> activated;
  std::optional<sigc::connection> handler_connection;
  uint16_t code = 0;
  bool shift = false;
  bool alt = false;
  bool control = false;
  bool mode = false;
  // Only told apart when two shortcuts are compared.
  bool extra = false;
};
