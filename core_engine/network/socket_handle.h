#pragma once

#include <cstdint>

struct ManagedSocket;

// Names one socket of the network core: its worker and its table entry. The
// descriptor lets the core check that the entry is still the one in the
// table before using it, so a copy kept past NetworkCore::close is inert.
struct SocketHandle {
  int32_t worker = -1;
  ManagedSocket* entry = nullptr;
  int descriptor = -1;

  bool valid() const { return worker >= 0 && entry != nullptr; }
};
