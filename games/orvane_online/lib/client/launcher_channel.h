#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game_engine/core/credential_block.h"

class NetworkCore;

// The socket a launcher hands the client its account on: the descriptor's
// decimal number is the only argument after the program name, and the peer
// sends one CredentialBlock, then closes its end.
class LauncherChannel {
 public:
  // How long the peer has to send its block and close.
  static constexpr int64_t kTimeoutMs = 10000;
  // Reading stops here: one byte past a block is enough to refuse it.
  static constexpr size_t kReadLimit = CredentialBlock::kSize + 1;

  // The descriptor that `text` names: decimal digits only, above 2 (the
  // standard streams), within int. -1 for anything else.
  static int parse_descriptor(const char* text);

  // Adopts the stream socket `argument` names in the core and reads it
  // until the peer closes it, kReadLimit bytes have come or kTimeoutMs (on
  // the clock source) have passed, then closes it. True, with the name and
  // the password, only when the peer sent exactly one block and closed.
  // Every failure is logged; nothing secret is.
  static bool read_credentials(NetworkCore& core, const char* argument, std::string& account_name,
                               std::string& password);
};
