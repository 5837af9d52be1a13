/*
 * Checks the ICMP echo code on three levels: packets built and parsed in plain memory, a request
 * answered by the kernel through a raw socket, and IcmpPinger pinging loopback. The send time
 * travels in the request's payload and comes back in the reply, so read_echo_reply gets the round
 * trip in milliseconds from the reply and the current time, or -1 if the bytes are no answer to
 * the given identifier. The live tests skip themselves where the system refuses the sockets.
 */
#include "core_engine/network/icmp_pinger.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/network/icmp_echo.h"

namespace {

constexpr uint16_t kIdentifier = 0x1234;

// Builds a reply by hand: an optional IP header of ip_header bytes, the 8-byte ICMP header, then
// the payload. Checksum and sequence stay 0, so the accepted cases do not depend on them. A
// payload under 16 bytes gets no send time.
std::vector<uint8_t> reply(uint8_t type, uint16_t identifier, const IcmpSendTime& sent,
                           size_t ip_header, size_t payload = kIcmpSendTimeSize) {
  std::vector<uint8_t> bytes(ip_header + kIcmpHeaderSize + payload, 0);
  // Version 4 goes in the high half and the length in 32-bit words in the low half: 20 bytes gives
  // 0x45, 24 gives 0x46.
  if (ip_header > 0) bytes[0] = static_cast<uint8_t>(0x40 | (ip_header / 4));
  uint8_t* icmp = bytes.data() + ip_header;
  icmp[0] = type;
  std::memcpy(icmp + 4, &identifier, 2);
  if (payload >= 16) {
    std::memcpy(icmp + 8, &sent.seconds, 8);
    std::memcpy(icmp + 16, &sent.microseconds, 4);
  }
  return bytes;
}

bool fd_open(int descriptor) {
  return fcntl(descriptor, F_GETFD) != -1;
}

IcmpSendTime monotonic_now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return {time.tv_sec, static_cast<int32_t>(time.tv_nsec / 1000)};
}

}  // namespace

TEST(IcmpEchoTest, ReplyParserOnCraftedDatagrams) {
  const IcmpSendTime now{1000, 500000};
  const IcmpSendTime five_ms_ago{1000, 495000};
  const IcmpSendTime across_second{999, 999000};  // 501.5 ms ago
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int expected;
  };
  // The parser is not told whether an IP header is present, so it has to tell from the bytes. In
  // the borrow case, 999.999000 to 1000.500000 is 500000 - 999000 + 1000000 = 501000 microseconds,
  // hence 501. With 15 payload bytes the time fields are 0, so without a length check the result
  // would be 1000500 instead of -1.
  std::vector<Case> cases = {
      {"bare reply (ping socket)", reply(0, kIdentifier, five_ms_ago, 0), 5},
      {"reply after an IP header", reply(0, kIdentifier, five_ms_ago, 20), 5},
      {"IP header with options", reply(0, kIdentifier, five_ms_ago, 24), 5},
      {"microsecond borrow", reply(0, kIdentifier, across_second, 0), 501},
      {"longer payload", reply(0, kIdentifier, five_ms_ago, 20, 56), 5},
      {"sent just now", reply(0, kIdentifier, now, 0), 0},
      {"echo request looped back", reply(8, kIdentifier, five_ms_ago, 20), -1},
      {"unreachable", reply(3, kIdentifier, five_ms_ago, 0), -1},
      {"other identifier", reply(0, kIdentifier + 1, five_ms_ago, 0), -1},
      {"no send time", reply(0, kIdentifier, five_ms_ago, 0, 0), -1},
      {"send time cut short", reply(0, kIdentifier, five_ms_ago, 0, 15), -1},
      {"cut short after IP header", reply(0, kIdentifier, five_ms_ago, 20, 15), -1},
      {"IP header length below 20", reply(0, kIdentifier, five_ms_ago, 16), -1},
      {"send time in the future", reply(0, kIdentifier, {1000, 500001}, 0), -1},
      {"microseconds out of range", reply(0, kIdentifier, {999, 1000000}, 0), -1},
      {"negative microseconds", reply(0, kIdentifier, {1000, -1}, 0), -1},
      {"negative seconds", reply(0, kIdentifier, {-5, 0}, 0), -1},
      {"empty", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_echo_reply(c.bytes.data(), c.bytes.size(), kIdentifier, now), c.expected);
  }
  EXPECT_EQ(read_echo_reply(nullptr, 0, kIdentifier, now), -1);
}

TEST(IcmpEchoTest, RequestLayoutAndChecksum) {
  uint8_t packet[64];
  const IcmpSendTime sent{0x0102030405060708, 123456};
  EXPECT_EQ(build_echo_request(packet, sizeof packet, 0xBEEF, 7, sent, 56), 64u);
  EXPECT_EQ(packet[0], 8);
  EXPECT_EQ(packet[1], 0);
  uint16_t identifier, sequence;
  std::memcpy(&identifier, packet + 4, 2);
  std::memcpy(&sequence, packet + 6, 2);
  EXPECT_EQ(identifier, 0xBEEF);
  EXPECT_EQ(sequence, 7);
  int64_t seconds;
  int32_t microseconds;
  std::memcpy(&seconds, packet + 8, 8);
  std::memcpy(&microseconds, packet + 16, 4);
  EXPECT_EQ(seconds, sent.seconds);
  EXPECT_EQ(microseconds, sent.microseconds);
  // 8 header bytes, 8 of seconds and 4 of microseconds end at offset 20. The array starts
  // uninitialized, so the zeros must come from the builder.
  for (size_t i = 20; i < 64; ++i) EXPECT_EQ(packet[i], 0) << i;
  // A correct checksum makes the sum over the whole packet come out as 0.
  EXPECT_EQ(icmp_checksum(packet, 64), 0);
  EXPECT_EQ(build_echo_request(packet, 63, 1, 1, sent, 56), 0u);
  // A payload of 0 is raised to the 16 bytes of the send time: 8 + 16 = 24.
  EXPECT_EQ(build_echo_request(packet, sizeof packet, 1, 1, sent, 0), 24u);

  // RFC 1071's example, summed as little-endian words: an odd last byte
  // counts as its own value.
  const uint8_t example[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  // 0x0100 + 0x03f2 + 0xf5f4 + 0xf7f6 = 0x1f2dc; the carry folds back in as 0xf2dc + 1 = 0xf2dd,
  // and the result is its complement.
  EXPECT_EQ(icmp_checksum(example, sizeof example), static_cast<uint16_t>(~0xf2dd));
  const uint8_t odd[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(icmp_checksum(odd, sizeof odd), static_cast<uint16_t>(~(0x0201 + 0x03)));
}

TEST(IcmpEchoTest, TypeNames) {
  EXPECT_STREQ(icmp_type_name(0), "Echo Reply");
  EXPECT_STREQ(icmp_type_name(3), "Dest Unreachable");
  EXPECT_STREQ(icmp_type_name(8), "Echo");
  EXPECT_STREQ(icmp_type_name(11), "Time Exceeded");
  EXPECT_STREQ(icmp_type_name(16), "Info Reply");
  EXPECT_STREQ(icmp_type_name(17), "OUT-OF-RANGE");
  EXPECT_STREQ(icmp_type_name(255), "OUT-OF-RANGE");
}

TEST(IcmpEchoTest, LoopbackAnswersARequestThroughARawSocket) {
  // The kernel answers only a request whose checksum holds; a raw socket
  // also sees the request itself come back, which is not an answer.
  const int raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (raw < 0) GTEST_SKIP() << "raw ICMP sockets are refused here: " << std::strerror(errno);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Takes the low 14 bits of the process id and sets 0x4000, so that runs side by side are
  // unlikely to share an identifier: process 0x12345 gets 0x6345.
  const uint16_t identifier = static_cast<uint16_t>(0x4000 | (getpid() & 0x3FFF));
  uint8_t request[64];
  const size_t size =
      build_echo_request(request, sizeof request, identifier, 1, monotonic_now(), 56);
  ASSERT_EQ(sendto(raw, request, size, 0, reinterpret_cast<sockaddr*>(&target), sizeof target),
            static_cast<ssize_t>(size));
  bool saw_request = false;
  int round_trip = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Both packets have to be seen, in whichever order they arrive. The short poll below lets the
  // deadline be checked even when nothing comes.
  while ((round_trip < 0 || !saw_request) && std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{raw, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    uint8_t datagram[4096];
    const ssize_t got = recv(raw, datagram, sizeof datagram, 0);
    // Anything shorter than the smallest IP header (20) plus the ICMP header (8) has no complete
    // type and identifier to look at.
    if (got < 28) continue;
    // Raw IPv4 sockets deliver the IP header too; its low half-byte counts 32-bit words, so 0x45
    // means 5 * 4 = 20.
    const size_t header = static_cast<size_t>(datagram[0] & 0x0F) * 4;
    uint16_t id;
    std::memcpy(&id, datagram + header + 4, 2);
    if (id != identifier) continue;  // some other program's ping
    const int result =
        read_echo_reply(datagram, static_cast<size_t>(got), identifier, monotonic_now());
    if (datagram[header] == 8) {
      saw_request = true;
      EXPECT_EQ(result, -1);
    } else if (datagram[header] == 0) {
      round_trip = result;
    }
  }
  close(raw);
  EXPECT_TRUE(saw_request);
  EXPECT_GE(round_trip, 0);
}

TEST(IcmpPingerTest, DefaultPingerHasNoHostAndNoSocket) {
  IcmpPinger first;
  IcmpPinger second;
  EXPECT_FALSE(first.has_socket());
  EXPECT_EQ(first.get_name(), "");
  EXPECT_EQ(first.get_sequence(), 0);
  EXPECT_EQ(second.get_identifier(), first.get_identifier() + 1);
  EXPECT_EQ(first.get_identifier() & ~0x1FFFFu, 0u);
  // Without a socket nothing is sent, so the sequence must not advance.
  first.send_echo();
  EXPECT_EQ(first.get_sequence(), 0);
  EXPECT_EQ(first.receive_reply(), -1);
}

TEST(IcmpPingerTest, UnknownHostIsReportedAndLeftWithoutSocket) {
  testing::internal::CaptureStderr();
  IcmpPinger pinger("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "pinger: unknown host \n");
  EXPECT_FALSE(pinger.has_socket());
  EXPECT_EQ(pinger.get_name(), "");
  EXPECT_EQ(pinger.receive_reply(), -1);
}

TEST(IcmpPingerTest, LivePingOfLoopback) {
  testing::internal::CaptureStderr();
  IcmpPinger pinger("127.0.0.1");
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pinger.get_name(), "127.0.0.1");
  if (!pinger.has_socket()) {
    // The refusal is reported and the pinger carries on without a socket.
    EXPECT_NE(errors.find("pinger: no ICMP socket ("), std::string::npos) << errors;
    pinger.send_echo();
    EXPECT_EQ(pinger.receive_reply(), -1);
    GTEST_SKIP() << "ping sockets are refused here (net.ipv4.ping_group_range): " << errors;
  }
  EXPECT_EQ(errors, "");
  const int descriptor = pinger.get_descriptor();
  int round_trip = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Sends again on each pass and stops at the first accepted reply. With one round trip counted,
  // smallest, largest and sum must all equal it, so refused replies may not enter the statistics.
  while (round_trip < 0 && std::chrono::steady_clock::now() < deadline) {
    pinger.send_echo();
    pollfd waiting{descriptor, POLLIN, 0};
    if (poll(&waiting, 1, 200) > 0) round_trip = pinger.receive_reply();
  }
  EXPECT_GE(round_trip, 0);
  EXPECT_GE(pinger.get_sequence(), 1);
  EXPECT_EQ(pinger.get_smallest(), round_trip);
  EXPECT_EQ(pinger.get_largest(), round_trip);
  EXPECT_EQ(pinger.get_sum(), round_trip);

  // Replaced and destroyed pingers close their sockets.
  IcmpPinger other("127.0.0.1");
  const int replaced = other.get_descriptor();
  ASSERT_GE(replaced, 0);
  other = std::move(pinger);
  // The assignment closes the socket that other held and takes over pinger's; otherwise the old
  // descriptor would leak.
  EXPECT_FALSE(fd_open(replaced));
  EXPECT_EQ(other.get_descriptor(), descriptor);
  { IcmpPinger last(std::move(other)); }
  // pinger and other still exist here, so it was the destructor of last, which had taken over the
  // descriptor, that closed it.
  EXPECT_FALSE(fd_open(descriptor));
}
