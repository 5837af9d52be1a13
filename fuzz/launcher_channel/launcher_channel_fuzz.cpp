#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game_engine/core/credential_block.h"
#include "games/orvane_online/lib/client/launcher_channel.h"

// Input: what a launcher channel delivers, and the same bytes as the
// channel's argument. A block is taken only at exactly 64 bytes, each field
// comes back at most 32 bytes long without a NUL, and encoding the fields
// again gives a block that decodes to them. A descriptor is taken only
// from decimal digits, above 2.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name = "unchanged", password = "unchanged";
  const bool taken = CredentialBlock::decode(data, size, name, password);
  if (taken != (size == CredentialBlock::kSize)) std::abort();
  if (taken) {
    for (const std::string* field : {&name, &password}) {
      if (field->size() > CredentialBlock::kFieldSize) std::abort();
      if (field->find('\0') != std::string::npos) std::abort();
    }
    const std::string again = CredentialBlock::encode(name, password);
    std::string name2, password2;
    if (!CredentialBlock::decode(reinterpret_cast<const uint8_t*>(again.data()), again.size(),
                                 name2, password2) ||
        name2 != name || password2 != password) {
      std::abort();
    }
  } else if (name != "unchanged" || password != "unchanged") {
    std::abort();
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  const int descriptor = LauncherChannel::parse_descriptor(text.c_str());
  if (descriptor != -1) {
    if (descriptor < 3 || text.empty() || std::strlen(text.c_str()) != text.size()) std::abort();
    for (char c : text) {
      if (c < '0' || c > '9') std::abort();
    }
  }
  return 0;
}
