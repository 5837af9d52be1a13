#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

// Measures round trips to one host with ICMP echo requests over a Linux ping
// socket (an unprivileged ICMP datagram socket). The kernel owns the
// identifier of such a socket and hands back replies without their IP
// header. Where ping sockets are refused (net.ipv4.ping_group_range), the
// pinger says so once and stays without a socket: sends do nothing and no
// reply ever arrives. Diagnostics go to standard error.
class IcmpPinger {
 public:
  // Bytes after the 8-byte header: the send time and zero padding.
  static constexpr uint32_t kPayloadLength = 56;
  static constexpr uint32_t kReceiveSize = 4096;

  // No host and no socket; the identifier is (pid & 0xFFFF) plus a process
  // counter plus one.
  IcmpPinger();
  // Resolves `host` (dotted text or a name) and opens the socket.
  explicit IcmpPinger(const char* host);
  // Closes the socket.
  ~IcmpPinger();
  // A pinger replaced by another closes its own socket first.
  IcmpPinger(IcmpPinger&& other) noexcept;
  IcmpPinger& operator=(IcmpPinger&& other) noexcept;
  IcmpPinger(const IcmpPinger&) = delete;
  IcmpPinger& operator=(const IcmpPinger&) = delete;

  // Sends one echo request carrying the current time; nothing without a
  // socket.
  void send_echo();
  // The round trip in milliseconds of one waiting reply, or -1 when none is
  // waiting or the datagram is not an answer (other identifier or sender,
  // short, other type).
  int receive_reply();

  bool has_socket() const { return descriptor_ >= 0; }
  int get_descriptor() const { return descriptor_; }
  // The given or canonical host name; empty when the host did not resolve.
  const std::string& get_name() const { return name_; }
  uint32_t get_identifier() const { return identifier_; }
  int32_t get_sequence() const { return sequence_; }
  int32_t get_smallest() const { return smallest_; }
  int32_t get_largest() const { return largest_; }
  int64_t get_sum() const { return sum_; }

 private:
  void close_socket();

  sockaddr_in address_{};
  int descriptor_ = -1;
  std::string name_;
  int32_t sequence_ = 0;
  uint32_t identifier_ = 0;
  uint32_t payload_length_ = kPayloadLength;
  int32_t smallest_ = INT32_MAX;
  int32_t largest_ = 0;
  int64_t sum_ = 0;
};
