/*
 * Receives an account name and password from a launcher over an already open stream socket whose
 * descriptor number arrives as text. The text is parsed and the socket type checked before the
 * network core is given the descriptor; the bytes are then collected until the peer closes, and
 * only a complete block is decoded. Each failure is logged and returns false.
 */
#include "games/orvane_online/lib/client/launcher_channel.h"

#include <sys/socket.h>

#include <chrono>
#include <climits>
#include <thread>

#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/network_core.h"
#include "core_engine/platform/clock_source.h"

namespace {
const char* const kModule = "GameClient";
const char* const kSource = "games/orvane_online/lib/client/launcher_channel";
constexpr int kFirstDescriptor = 3;

void log_failure(const std::string& text, int line) {
  log_message("Launcher channel: " + text, kModule, Logger::ERROR_SEVERE, kSource, line);
}

bool is_stream_socket(int descriptor) {
  int type = 0;
  socklen_t length = sizeof(type);
  return ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}
}  // namespace

// Returns -1 for null, empty, signed or non-digit text and for 0 to 2, the standard streams; "007"
// gives 7.
int LauncherChannel::parse_descriptor(const char* text) {
  if (!text || !*text) return -1;
  long long value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    // Checked after each digit so that long input cannot overflow value: "2147483648" is rejected
    // at its tenth digit.
    if (value > INT_MAX) return -1;
  }
  return value >= kFirstDescriptor ? static_cast<int>(value) : -1;
}

bool LauncherChannel::read_credentials(NetworkCore& core, const char* argument,
                                       std::string& account_name, std::string& password) {
  const int descriptor = parse_descriptor(argument);
  if (descriptor < 0) {
    log_failure("the argument is not a descriptor number above 2", __LINE__);
    return false;
  }
  if (!is_stream_socket(descriptor)) {
    log_failure("descriptor " + std::to_string(descriptor) + " is not a stream socket", __LINE__);
    return false;
  }
  SocketHandle handle = core.add_tcp_client(descriptor, 0);
  if (!handle.valid()) {
    log_failure("the network core did not take descriptor " + std::to_string(descriptor), __LINE__);
    return false;
  }

  std::string bytes;
  bool closed = false;
  const int64_t deadline = ClockSource::milliseconds() + kTimeoutMs;
  uint8_t chunk[kReadLimit];
  // The close marks the end of the block, so reaching kReadLimit first leaves closed false and
  // counts as too much data.
  while (bytes.size() < kReadLimit) {
    const int got = core.read(handle, chunk, static_cast<uint32_t>(kReadLimit - bytes.size()));
    if (got > 0) {
      bytes.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
      continue;
    }
    if (got < 0) {
      closed = true;
      break;
    }
    // Reached only when a read brought nothing, so the deadline ends a silent wait, not a read
    // that delivers bytes.
    if (ClockSource::milliseconds() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Closed before the checks below, so their early returns need no cleanup.
  core.close(handle);

  if (!closed) {
    log_failure(bytes.size() >= kReadLimit ? "the launcher sent more than a credential block"
                                           : "the launcher did not close the channel in time",
                __LINE__);
    return false;
  }
  if (!CredentialBlock::decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                               account_name, password)) {
    log_failure("the launcher sent " + std::to_string(bytes.size()) + " bytes, not " +
                    std::to_string(CredentialBlock::kSize),
                __LINE__);
    return false;
  }
  return true;
}
