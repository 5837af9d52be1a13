/*
 * Opens a ping socket to one host, sends echo requests on it and keeps the smallest, largest and
 * summed round trip of the accepted replies. The host constructor does the setup in order:
 * address, protocol number, socket, bind, then the identifier the kernel chose. A failure at one
 * of these steps leaves the descriptor at -1, which send_echo and receive_reply test first. The
 * packets themselves are built and read by the icmp_echo functions.
 */
#include "core_engine/network/icmp_pinger.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "core_engine/network/icmp_echo.h"
#include "core_engine/platform/net_address.h"

namespace {

// Atomic, so pingers constructed on different threads still draw different counts.
std::atomic<uint32_t> pinger_count{0};

// The send time is only ever compared with our own clock, so the monotonic
// clock serves: a step of the wall clock cannot fake a round trip.
IcmpSendTime now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return {time.tv_sec, static_cast<int32_t>(time.tv_nsec / 1000)};
}

// Looks the number up in the system's protocol table through the reentrant call, which keeps its
// strings in the local scratch buffer. Returns -1 when there is no entry.
int icmp_protocol() {
  protoent entry{};
  protoent* found = nullptr;
  char scratch[1024];
  if (getprotobyname_r("icmp", &entry, scratch, sizeof scratch, &found) != 0 || found == nullptr) {
    return -1;
  }
  return found->p_proto;
}

}  // namespace

// With pid 70000 the first pinger gets 4464 + 0 + 1 = 4465. The sum may pass 16 bits; send_echo
// and receive_reply both cut it to the low 16, so they still agree.
IcmpPinger::IcmpPinger()
    : identifier_((static_cast<uint32_t>(getpid()) & 0xFFFF) + pinger_count.fetch_add(1) + 1) {}

IcmpPinger::IcmpPinger(const char* host) : IcmpPinger() {
  address_.sin_family = AF_INET;
  const char* text = host != nullptr ? host : "";
  in_addr parsed{};
  // Dotted text is taken as it stands and becomes the name; other text goes through the resolver,
  // which also fills in the name.
  if (inet_pton(AF_INET, text, &parsed) == 1) {
    address_.sin_addr = parsed;
    name_ = text;
  } else {
    uint8_t bytes[4];
    if (NetAddress::resolve(text, bytes, &name_) != 0) {
      std::fprintf(stderr, "pinger: unknown host %s\n", text);
      // Pinging 0.0.0.0 would answer from this machine: no socket at all.
      return;
    }
    std::memcpy(&address_.sin_addr.s_addr, bytes, 4);
  }
  const int protocol = icmp_protocol();
  if (protocol < 0) {
    std::fprintf(stderr, "icmp: unknown protocol\n");
    return;
  }
  // Non-blocking, so a send or receive returns at once, and closed on exec, so a child program
  // does not inherit it.
  descriptor_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (descriptor_ < 0) {
    std::fprintf(stderr, "pinger: no ICMP socket (%s); round trips to %s are not measured\n",
                 std::strerror(errno), name_.c_str());
    return;
  }
  // The kernel picks the identifier of a ping socket at bind; replies are
  // matched against that one, not against ours.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  socklen_t length = sizeof local;
  if (bind(descriptor_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    std::fprintf(stderr, "pinger: cannot bind the ICMP socket (%s)\n", std::strerror(errno));
    // Puts the descriptor back to -1, so has_socket reports false and later calls do nothing.
    close_socket();
    return;
  }
  // The kernel writes the port's bytes into the header as they stand.
  uint16_t kernel_identifier;
  std::memcpy(&kernel_identifier, &local.sin_port, 2);
  identifier_ = kernel_identifier;
}

IcmpPinger::~IcmpPinger() {
  close_socket();
}

// The source is left with descriptor -1, so its destructor does not close the socket that now
// belongs here.
IcmpPinger::IcmpPinger(IcmpPinger&& other) noexcept
    : address_(other.address_),
      descriptor_(std::exchange(other.descriptor_, -1)),
      name_(std::move(other.name_)),
      sequence_(other.sequence_),
      identifier_(other.identifier_),
      payload_length_(other.payload_length_),
      smallest_(other.smallest_),
      largest_(other.largest_),
      sum_(other.sum_) {}

IcmpPinger& IcmpPinger::operator=(IcmpPinger&& other) noexcept {
  if (this == &other) return *this;
  // Must come before the descriptor is overwritten, or the old socket would stay open with nothing
  // left to close it.
  close_socket();
  address_ = other.address_;
  descriptor_ = std::exchange(other.descriptor_, -1);
  name_ = std::move(other.name_);
  sequence_ = other.sequence_;
  identifier_ = other.identifier_;
  payload_length_ = other.payload_length_;
  smallest_ = other.smallest_;
  largest_ = other.largest_;
  sum_ = other.sum_;
  return *this;
}

void IcmpPinger::close_socket() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

void IcmpPinger::send_echo() {
  if (descriptor_ < 0) return;
  uint8_t packet[kIcmpHeaderSize + kPayloadLength];
  const size_t size = build_echo_request(packet, sizeof packet, static_cast<uint16_t>(identifier_),
                                         static_cast<uint16_t>(sequence_), now(), payload_length_);
  // Advances even when no packet could be built or the send fails, so a number is not used twice
  // in a row.
  ++sequence_;
  if (size == 0) return;
  if (sendto(descriptor_, packet, size, 0, reinterpret_cast<const sockaddr*>(&address_),
             sizeof address_) < 0) {
    std::perror("sendto");
  }
}

int IcmpPinger::receive_reply() {
  if (descriptor_ < 0) return -1;
  uint8_t packet[kReceiveSize];
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  const ssize_t received = recvfrom(descriptor_, packet, sizeof packet, MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &from_length);
  if (received <= 0) return -1;
  // Only the pinged host answers for itself.
  if (from_length < sizeof from || from.sin_family != AF_INET ||
      from.sin_addr.s_addr != address_.sin_addr.s_addr) {
    return -1;
  }
  // The clock is read after the datagram has been taken, so time it spent waiting in the socket
  // counts toward the round trip.
  const int round_trip = read_echo_reply(packet, static_cast<size_t>(received),
                                         static_cast<uint16_t>(identifier_), now());
  if (round_trip < 0) return -1;
  // Reached only by accepted replies, so strays leave the statistics alone. Until the first one,
  // smallest_ is INT32_MAX and largest_ is 0.
  sum_ += round_trip;
  if (round_trip < smallest_) smallest_ = round_trip;
  if (round_trip > largest_) largest_ = round_trip;
  return round_trip;
}
