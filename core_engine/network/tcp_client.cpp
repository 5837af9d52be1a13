/*
 * Carries one outgoing TCP connection from resolving the host to the close. connect opens the
 * socket and, once the connection stands, register_with_core hands the descriptor to the network
 * core, through which sending, receiving and closing then go by handle_. An unfinished connect
 * stays outside the core until get_state sees it end, so the caller has to keep asking for the
 * state. The phase is told by three fields: a descriptor_ of -1 means no connection, connecting_ a
 * pending one, and a valid handle_ one that the core carries.
 */
#include "core_engine/network/tcp_client.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core_engine/network/managed_socket.h"
#include "core_engine/network/network_core.h"
#include "core_engine/network/network_interfaces.h"
#include "core_engine/platform/net_address.h"

namespace {

bool set_nonblocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

TcpClient::TcpClient() {
  new_sequence_values();
  buffer_.reserve(1);
  refresh_network_interfaces();
}

TcpClient::~TcpClient() {
  // Closes without running the disconnect callback.
  close_descriptor();
}

void TcpClient::new_sequence_values() {
  expected_sequence_ = 0;
  previous_outgoing_ = 0;
  // The cast keeps the low 16 bits of the random number: 70000 becomes 4464.
  current_outgoing_ = static_cast<uint16_t>(std::rand());
}

void TcpClient::connect(const char* host, uint16_t port, int mode) {
  // A connect already under way is left alone and goes on towards its first host.
  if (connecting_) return;
  if (descriptor_ >= 0) {
    std::fprintf(stderr, "Trying to connect when already connected\n");
    return;
  }
  const char* name = host != nullptr ? host : "";
  std::snprintf(host_, sizeof host_, "%s", name);
  uint8_t address[4];
  const int error = NetAddress::resolve(name, address);
  if (error != 0) {
    std::fprintf(stderr, "gethostbyname(%s) failed, error code %d\n", name, error);
    return;
  }
  descriptor_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor_ < 0) {
    std::fprintf(stderr, "Socket creation failed, error code %d\n", errno);
    descriptor_ = -1;
    return;
  }
  remote_ = {};
  remote_.sin_family = AF_INET;
  remote_.sin_port = htons(port);
  // The address bytes are copied as they stand, without a swap, while the port above is converted
  // to network order.
  std::memcpy(&remote_.sin_addr.s_addr, address, 4);
  const bool asynchronous = mode == kAsynchronous;
  const int on = 1;
  // An asynchronous connect needs the non-blocking flag beforehand, or the call below would wait.
  // A blocking one gets the flag only after the connect, so that it can wait there.
  if ((asynchronous && !set_nonblocking(descriptor_)) ||
      setsockopt(descriptor_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    std::fprintf(stderr, "Error configuring socket\n");
    ::close(descriptor_);
    descriptor_ = -1;
    return;
  }
  if (::connect(descriptor_, reinterpret_cast<const sockaddr*>(&remote_), sizeof remote_) != 0) {
    // An interrupted blocking connect goes on in the background, like an
    // asynchronous one: get_state sees it end.
    if (errno != EINPROGRESS && errno != EINTR) {
      std::fprintf(stderr, "Connection to remote host '%s' failed (%s)\n", name,
                   std::strerror(errno));
      ::close(descriptor_);
      descriptor_ = -1;
      return;
    }
    connecting_ = true;
  }
  if (!asynchronous && !set_nonblocking(descriptor_)) {
    std::fprintf(stderr, "Error configuring socket\n");
    ::close(descriptor_);
    descriptor_ = -1;
    return;
  }
  if (!connecting_) register_with_core();
  new_sequence_values();
}

bool TcpClient::register_with_core() {
  NetworkCore* core = NetworkCore::get_instance();
  if (core == nullptr) {
    std::fprintf(stderr, "No network core to carry the connection to '%s'\n", host_);
    ::close(descriptor_);
    descriptor_ = -1;
    return false;
  }
  handle_ = core->add_tcp_client(descriptor_, ManagedSocket::kTcp);
  return true;
}

void TcpClient::close_descriptor() {
  if (descriptor_ < 0) return;
  // Until registration the descriptor belongs to this object alone. Afterwards the core has a
  // table entry for it, so the core has to do the closing.
  if (connecting_ || !handle_.valid()) {
    ::close(descriptor_);
  } else if (NetworkCore* core = NetworkCore::get_instance()) {
    core->close(handle_);
  } else {
    // The core is gone and closes nothing any more.
    ::close(descriptor_);
  }
  handle_ = {};
  connecting_ = false;
  descriptor_ = -1;
}

void TcpClient::send(const void* bytes, uint32_t length) {
  if (descriptor_ < 0) return;
  if (NetworkCore* core = NetworkCore::get_instance()) core->write(handle_, bytes, length);
  previous_outgoing_ = current_outgoing_;
  current_outgoing_ = static_cast<uint16_t>(std::rand());
}

void TcpClient::disconnect() {
  if (descriptor_ < 0) return;
  close_descriptor();
  // Runs last, when the descriptor and the handle are already cleared, so the callback can start a
  // new connect from within.
  if (disconnect_callback_ != nullptr) disconnect_callback_(disconnect_argument_);
}

bool TcpClient::has_data() {
  if (descriptor_ < 0) return false;
  NetworkCore* core = NetworkCore::get_instance();
  return core != nullptr && core->has_data(handle_);
}

int TcpClient::poll() {
  if (descriptor_ < 0) {
    std::fprintf(stderr, "Trying to poll when not connected\n");
    return 0;
  }
  if (!connecting_ && has_data()) {
    // has_data gives true only when there is a core, so the instance is used without a check of
    // its own.
    NetworkCore::get_instance()->receive(handle_, buffer_);
    return 1;
  }
  if (get_state() != kConnected && descriptor_ >= 0) disconnect();
  return 0;
}

// More than a query: it completes a pending connect, and on a lost connection it runs disconnect
// and with it the callback. A failed connect closes the descriptor without the callback and
// reports kConnectFailed once; the next call gives kNotConnected.
int TcpClient::get_state() {
  if (!connecting_) {
    if (descriptor_ < 0) return kNotConnected;
    NetworkCore* core = NetworkCore::get_instance();
    if (core != nullptr && core->is_connected(handle_)) return kConnected;
    // Bytes that arrived before the peer left are still handed over.
    if (core != nullptr && core->has_data(handle_)) core->receive(handle_, buffer_);
    disconnect();
    return kNotConnected;
  }
  pollfd waiting{descriptor_, POLLOUT, 0};
  // The zero timeout makes this a look and not a wait.
  if (::poll(&waiting, 1, 0) <= 0 || waiting.revents == 0) return kConnecting;
  // Writable alone does not mean connected: a refused connect is writable
  // too, and only SO_ERROR tells them apart.
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so the outcome is fetched once and kept in error. If the
  // query itself fails, its own errno stands for the outcome.
  if (getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error == 0 && (waiting.revents & POLLOUT) != 0) {
    connecting_ = false;
    return register_with_core() ? kConnected : kConnectFailed;
  }
  // Hung up without an error number: refused all the same.
  if (error == 0) error = ECONNREFUSED;
  std::fprintf(stderr, "Connection to remote host '%s' failed (%s)\n", host_, std::strerror(error));
  connecting_ = false;
  ::close(descriptor_);
  descriptor_ = -1;
  return kConnectFailed;
}

uint16_t TcpClient::get_local_port() const {
  if (descriptor_ < 0) return 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // Asks the system, since connect binds no port itself and the system picks one.
  if (getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

TrafficStats TcpClient::get_stats() {
  // May close a lost connection on the way. Both paths to kConnected have found a core, so the
  // next line uses the instance directly.
  if (get_state() != kConnected) return {};
  return NetworkCore::get_instance()->get_socket_stats(handle_);
}

void TcpClient::reset_counters() {
  // The counters start afresh even when no socket is open; unlike disconnect, the close that
  // follows runs no callback.
  new_sequence_values();
  // A socket still open is closed, not forgotten: forgetting it would leave
  // it open and registered with the network core.
  close_descriptor();
}
