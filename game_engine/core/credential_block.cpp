/*
 * Packs an account name and a password into one fixed 64-byte block, unpacks it again, and hands
 * it to another process through a socket descriptor. The channel maker encodes the block, writes
 * it into one end of a socket pair, wipes its copy and returns the other end, from which the
 * holder can read and decode it.
 */
#include "game_engine/core/credential_block.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  // The block starts as all NULs, so padding is whatever the copy leaves: a 5-byte name fills
  // bytes 0-4 and bytes 5-31 stay zero.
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

namespace {

// 0 to 2 are the standard streams.
constexpr int kFirstChannelDescriptor = 3;

bool write_all(int descriptor, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    // A signal can interrupt a write before it takes a byte, so EINTR tries again; a short write
    // goes on from `written`.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int CredentialBlock::make_channel(const std::string& account_name, const std::string& password) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  std::string block = encode(account_name, password);
  // 64 bytes fit the socket's buffer: the peer reads them after the exec.
  const bool sent = write_all(ends[0], block);
  explicit_bzero(block.data(), block.size());
  ::close(ends[0]);
  // A copy without the close-on-exec flag.
  const int kept = sent ? ::fcntl(ends[1], F_DUPFD, kFirstChannelDescriptor) : -1;
  // close can overwrite errno, so the value is kept across it for the caller.
  const int error = errno;
  ::close(ends[1]);
  errno = error;
  return kept;
}
