#include "game_engine/core/credential_block.h"

#include <algorithm>
#include <cstring>

namespace {
// A field's text: up to its first NUL, else all of it.
std::string field_text(const uint8_t* field) {
  const void* nul = std::memchr(field, 0, CredentialBlock::kFieldSize);
  const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field)
                            : CredentialBlock::kFieldSize;
  return std::string(reinterpret_cast<const char*>(field), length);
}
}  // namespace

std::string CredentialBlock::encode(const std::string& account_name, const std::string& password) {
  std::string block(kSize, '\0');
  std::memcpy(block.data(), account_name.data(), std::min(account_name.size(), kFieldSize));
  std::memcpy(block.data() + kFieldSize, password.data(), std::min(password.size(), kFieldSize));
  return block;
}

bool CredentialBlock::decode(const uint8_t* bytes, size_t size, std::string& account_name,
                             std::string& password) {
  if (!bytes || size != kSize) return false;
  account_name = field_text(bytes);
  password = field_text(bytes + kFieldSize);
  return true;
}
