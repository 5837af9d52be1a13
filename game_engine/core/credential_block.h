#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The 64 bytes a launcher channel carries: the account name in bytes 0-31
// and the password in bytes 32-63, each padded with NUL bytes. A field
// without a NUL is taken whole, so a 32-byte name needs no terminator.
class CredentialBlock {
 public:
  static constexpr size_t kFieldSize = 32;
  static constexpr size_t kSize = 2 * kFieldSize;

  // The block for a name and a password; each keeps its first 32 bytes.
  static std::string encode(const std::string& account_name, const std::string& password);
  // False, leaving both outputs alone, unless `size` is exactly kSize.
  static bool decode(const uint8_t* bytes, size_t size, std::string& account_name,
                     std::string& password);
  // A socket whose peer has sent the block and gone, kept open across exec
  // and above the standard streams even when one of them is closed; -1,
  // with errno, when it cannot be made. The block's copy is wiped.
  static int make_channel(const std::string& account_name, const std::string& password);
};
