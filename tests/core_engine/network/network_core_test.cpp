/*
 * Walks NetworkCore through the life of its sockets, mostly over real loopback connections. write
 * and send put bytes into a socket's send queue, and poll_once moves them to the kernel; in the
 * other direction poll_once fills a receive queue that receive and read empty. close clears the
 * caller's handle, but a connected socket stays managed until a later pass has flushed its queue
 * and removed it, so the tests poll again after a close before they expect it gone. The second
 * argument of add_tcp_client picks the kind, 0 for TCP and 1 for UDP.
 */
#include "core_engine/network/network_core.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/network/udp_queue_record.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/network/loopback_sockets.h"

// Unthreaded cores: every pass runs on the test's thread through poll_once,
// so each step of a socket's life can be checked between passes.

namespace {

// 31 is odd, so the bytes run through all 256 values before repeating; a lost or doubled piece
// shows unless its size is a multiple of 256.
std::string pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xff);
  return bytes;
}

std::string unread_text(const GrowableBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.read_data()), buffer.unread());
}

void count_call(void* argument) {
  ++*static_cast<int*>(argument);
}

}  // namespace

TEST(NetworkCore, FirstCoreIsTheProcessInstanceAndIgnoresBrokenPipes) {
  {
    NetworkCore first(1, false);
    NetworkCore second(1, false);
    EXPECT_EQ(NetworkCore::get_instance(), &first);
    // With the default action, writing to a connection whose peer is gone would end the whole
    // process instead of returning EPIPE. Passing nullptr as the new action just reads the current
    // one.
    struct sigaction action {};
    sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
  }
  // Locals die in reverse order, so first goes last, and its end leaves no instance behind.
  EXPECT_EQ(NetworkCore::get_instance(), nullptr);
}

TEST(NetworkCore, NewSocketsGoToTheLeastLoadedWorker) {
  NetworkCore core(2, false);
  std::vector<SocketHandle> handles;
  std::vector<int> descriptors;
  for (int i = 0; i < 6; ++i) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    descriptors.insert(descriptors.end(), {pair[0], pair[1]});
    handles.push_back(core.add_tcp_client(pair[0], 0));
    // Ties go to the lower index: loads of 0 and 0 pick worker 0, 1 and 0 pick worker 1, 1 and 1
    // pick worker 0 again.
    EXPECT_EQ(handles.back().worker, i % 2);
  }
  EXPECT_EQ(core.pick_worker(), 0);  // 3 and 3
  core.close(handles[1]);
  core.poll_once();
  EXPECT_EQ(core.count_sockets(), 5u);
  EXPECT_EQ(core.pick_worker(), 1);  // 3 and 2
  core.close_all();
  for (int d : descriptors) close(d);
}

TEST(NetworkCore, HandlesThatNameNoSocketAreInert) {
  NetworkCore core(1, false);
  loopback::TcpPair pair = loopback::tcp_pair();
  SocketHandle live = core.add_tcp_client(pair.first, 0);
  // close clears the handle it is given, so copies made beforehand still carry the old entry
  // pointer. stale is such a copy: not empty, but naming a socket that is gone.
  SocketHandle stale = live;
  SocketHandle closed = live;
  core.close(closed);
  EXPECT_EQ(closed.worker, live.worker);
  EXPECT_EQ(closed.entry, nullptr);
  core.poll_once();
  ASSERT_EQ(core.count_sockets(), 0u);

  SocketHandle out_of_range = live;
  out_of_range.worker = 1;
  const SocketHandle cases[] = {SocketHandle{}, out_of_range, closed, stale};
  for (const SocketHandle& handle : cases) {
    SCOPED_TRACE(handle.worker);
    GrowableBuffer data;
    ASSERT_TRUE(data.append("x", 1));
    EXPECT_FALSE(core.is_connected(handle));
    EXPECT_FALSE(core.has_data(handle));
    EXPECT_EQ(core.write(handle, "x", 1), -1);
    EXPECT_EQ(core.send(handle, data), -1);
    // send empties the caller's buffer even when it refuses the bytes, so they cannot be sent
    // again from it.
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(core.receive(handle, data), -1);
    char byte;
    EXPECT_EQ(core.read(handle, &byte, 1), -1);
    EXPECT_EQ(core.get_idle_time(handle), 0);
    EXPECT_EQ(core.get_socket_stats(handle).up_total, 0u);
    core.disconnect(handle);
    SocketHandle copy = handle;
    EXPECT_EQ(core.close(copy).worker, -1);
  }
  close(pair.second);
}

TEST(NetworkCore, UdpDatagramsArriveAsRecordsInBatchesOfTwentySix) {
  NetworkCore core(1, false);
  const int managed = loopback::udp_socket();
  const int peer = loopback::udp_socket();
  SocketHandle handle = core.add_tcp_client(managed, 1);
  const sockaddr_in to = loopback::local_address(loopback::port_of(managed));
  // All 40 datagrams wait in the kernel before the first pass, so the limit of 26 per pass decides
  // the split: 26, then the remaining 14.
  for (int i = 0; i < 40; ++i) {
    const std::string payload = "datagram " + std::to_string(i);
    ASSERT_EQ(sendto(peer, payload.data(), payload.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(payload.size()));
  }
  const uint8_t loopback_bytes[4] = {127, 0, 0, 1};
  int next = 0;
  for (int expected : {26, 14}) {
    core.poll_once();
    GrowableBuffer received;
    EXPECT_EQ(core.receive(handle, received), 0);
    int count = 0;
    while (!received.empty()) {
      UdpQueueRecord record;
      const size_t used = UdpQueueRecord::read(received.read_data(), received.unread(), record);
      // A size of 0 would consume nothing and loop forever, hence ASSERT.
      ASSERT_GT(used, 0u);
      EXPECT_EQ(std::memcmp(received.read_data(), loopback_bytes, 4), 0);
      EXPECT_EQ(record.port, loopback::port_of(peer));
      EXPECT_EQ(received.read_data()[6], 0);
      EXPECT_EQ(received.read_data()[7], 0);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.payload), record.length),
                "datagram " + std::to_string(next++));
      received.consume(used);
      ++count;
    }
    EXPECT_EQ(count, expected);
  }
  core.close(handle);
  core.poll_once();
  EXPECT_FALSE(loopback::is_open(managed));
  close(peer);
}

TEST(NetworkCore, UdpSendRecordsLeaveAsDatagramsAndAMalformedTailIsDropped) {
  NetworkCore core(1, false);
  const int managed = loopback::udp_socket();
  const int peer = loopback::udp_socket();
  loopback::set_nonblocking(peer);
  SocketHandle handle = core.add_tcp_client(managed, 1);
  GrowableBuffer queue;
  const uint8_t address[4] = {127, 0, 0, 1};
  ASSERT_TRUE(UdpQueueRecord::append(queue, address, loopback::port_of(peer), "first", 5));
  ASSERT_TRUE(UdpQueueRecord::append(queue, address, loopback::port_of(peer), "second", 6));
  // The header announces 100 payload bytes and none follow. send still accepts all 47 bytes; the
  // error comes up in the pass, and the two good records ahead of it leave as datagrams.
  const int32_t too_long = 100;
  uint8_t broken[12] = {127, 0, 0, 1};
  std::memcpy(broken + 8, &too_long, 4);
  ASSERT_TRUE(queue.append(broken, sizeof broken));
  EXPECT_EQ(core.send(handle, queue), 12 + 5 + 12 + 6 + 12);
  testing::internal::CaptureStderr();
  core.poll_once();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("malformed UDP send record, 12 queued bytes dropped"), std::string::npos)
      << printed;
  EXPECT_EQ(core.get_socket_stats(handle).send_queued, 0u);
  char datagram[64];
  for (const char* expected : {"first", "second"}) {
    const ssize_t got = recv(peer, datagram, sizeof datagram, 0);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(datagram, static_cast<size_t>(got)), expected);
  }
  EXPECT_EQ(recv(peer, datagram, sizeof datagram, 0), -1);
  core.close(handle);
  core.poll_once();
  close(peer);
}

TEST(NetworkCore, CloseWithQueuedDataDeliversEveryByteBeforeEof) {
  NetworkCore core(1, false);
  loopback::TcpPair pair = loopback::tcp_pair();
  loopback::set_nonblocking(pair.second);
  SocketHandle handle = core.add_tcp_client(pair.first, 0);
  int callbacks = 0;
  core.set_activity_callback(handle, &count_call, &callbacks);
  const std::string sent = pattern(4 << 20, 7);
  ASSERT_EQ(core.write(handle, sent.data(), static_cast<uint32_t>(sent.size())),
            static_cast<int>(sent.size()));
  core.close(handle);
  EXPECT_EQ(handle.entry, nullptr);
  // Nobody reads yet: the kernel's buffers fill and the rest stays queued, so
  // the descriptor stays open.
  for (int i = 0; i < 5; ++i) core.poll_once();
  EXPECT_EQ(core.count_sockets(), 1u);
  EXPECT_TRUE(loopback::is_open(pair.first));

  std::string received;
  bool eof = false;
  int callbacks_at_close = -1;
  for (int pass = 0; pass < 100000 && !eof; ++pass) {
    char chunk[65536];
    ssize_t got;
    while ((got = recv(pair.second, chunk, sizeof chunk, 0)) > 0) received.append(chunk, got);
    // 0 is the end of the stream. -1 means no bytes yet, so another pass is needed to push more
    // out of the queue.
    if (got == 0) {
      eof = true;
      break;
    }
    core.poll_once();
    // Takes the callback count in the pass in which the socket disappears. The descriptor closes
    // in that pass too, so this has run before recv can report the end of the stream.
    if (callbacks_at_close < 0 && core.count_sockets() == 0) callbacks_at_close = callbacks;
  }
  ASSERT_TRUE(eof);
  EXPECT_EQ(received.size(), sent.size());
  // Compared with == so that a mismatch does not print 4 MiB twice.
  EXPECT_TRUE(received == sent);
  EXPECT_EQ(core.count_sockets(), 0u);
  EXPECT_FALSE(loopback::is_open(pair.first));
  EXPECT_GE(callbacks_at_close, 1);
  close(pair.second);
}

TEST(NetworkCore, PeerCloseEndsTheConnectionAfterTheBytesQueuedBeforeIt) {
  NetworkCore core(1, false);
  loopback::TcpPair pair = loopback::tcp_pair();
  SocketHandle handle = core.add_tcp_client(pair.first, 0);
  ASSERT_EQ(::write(pair.second, "last words", 10), 10);
  close(pair.second);
  // The first pass takes the 10 bytes and the second meets the end of the stream, so the
  // connection still counts as up in between.
  core.poll_once();
  EXPECT_TRUE(core.is_connected(handle));
  EXPECT_TRUE(core.has_data(handle));
  core.poll_once();
  EXPECT_FALSE(core.is_connected(handle));
  EXPECT_EQ(core.write(handle, "x", 1), -1);
  GrowableBuffer received;
  // -1 reports the lost connection, yet the queued bytes are still handed over. The next call adds
  // nothing: unread stays at 10.
  EXPECT_EQ(core.receive(handle, received), -1);
  EXPECT_EQ(unread_text(received), "last words");
  EXPECT_EQ(core.receive(handle, received), -1);
  EXPECT_EQ(received.unread(), 10u);
  core.close(handle);
  core.poll_once();
  EXPECT_EQ(core.count_sockets(), 0u);
}

TEST(NetworkCore, ReceiveTakesOverTheQueueOfAnEmptyBufferAndReadConsumes) {
  NetworkCore core(1, false);
  loopback::TcpPair pair = loopback::tcp_pair();
  SocketHandle handle = core.add_tcp_client(pair.first, 0);
  ASSERT_EQ(::write(pair.second, "0123456789", 10), 10);
  core.poll_once();
  char bytes[4];
  EXPECT_EQ(core.read(handle, bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), "0123");
  GrowableBuffer empty;
  // Gives the buffer storage while it holds no bytes, so the takeover is tried on an empty buffer
  // that is not a fresh one.
  ASSERT_TRUE(empty.reserve(1));
  EXPECT_EQ(core.receive(handle, empty), 0);
  EXPECT_EQ(unread_text(empty), "456789");
  EXPECT_EQ(core.read(handle, bytes, 4), 0);

  ASSERT_EQ(::write(pair.second, "abc", 3), 3);
  core.poll_once();
  const uint8_t* storage = empty.data();
  EXPECT_EQ(core.receive(handle, empty), 0);
  // The buffer already holds 456789, so the three new bytes are copied behind them and its own
  // storage stays.
  EXPECT_EQ(empty.data(), storage);
  EXPECT_EQ(unread_text(empty), "456789abc");

  GrowableBuffer fresh;
  ASSERT_EQ(::write(pair.second, "zz", 2), 2);
  core.poll_once();
  EXPECT_EQ(core.receive(handle, fresh), 0);
  EXPECT_EQ(unread_text(fresh), "zz");
  core.close(handle);
  core.poll_once();
  close(pair.second);
}

TEST(NetworkCore, StatisticsRollOverEachSecondOfWorkerTime) {
  ManualClock clock;
  NetworkCore core(1, false);
  loopback::TcpPair pair = loopback::tcp_pair();
  const int managed_udp = loopback::udp_socket();
  const int peer_udp = loopback::udp_socket();
  SocketHandle tcp = core.add_tcp_client(pair.first, 0);
  SocketHandle udp = core.add_tcp_client(managed_udp, 1);
  const std::string bytes = pattern(3000, 1);
  ASSERT_EQ(core.write(tcp, bytes.data(), 3000), 3000);
  ASSERT_EQ(::write(pair.second, bytes.data(), 1000), 1000);
  const sockaddr_in to = loopback::local_address(loopback::port_of(managed_udp));
  ASSERT_EQ(
      sendto(peer_udp, bytes.data(), 200, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
      200);
  core.poll_once();
  core.poll_once();
  // Totals are published when a second rolls over; until then the 3000 sent bytes show as
  // up_pending.
  EXPECT_EQ(core.get_stats(0).up_total, 0u);
  EXPECT_EQ(core.get_socket_stats(tcp).up_pending, 3000u);

  clock.advance_milliseconds(999);
  core.poll_once();
  core.poll_once();
  EXPECT_EQ(core.get_stats(0).up_total, 0u);
  clock.advance_milliseconds(1);
  core.poll_once();  // adds the last millisecond
  core.poll_once();  // rolls the second over
  struct Case {
    int kind;
    uint64_t up;
    uint64_t down;
  };
  // Kind 0 is TCP, 1 is UDP, and 5 and -1 give the sum of both: 1000 + 200 = 1200 down. UDP counts
  // the payload, without the 12-byte record header.
  const Case cases[] = {{0, 3000, 1000}, {1, 0, 200}, {5, 3000, 1200}, {-1, 3000, 1200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const TrafficStats stats = core.get_stats(c.kind);
    EXPECT_EQ(stats.up_total, c.up);
    EXPECT_EQ(stats.down_total, c.down);
    EXPECT_EQ(stats.up_rate, c.up);
    EXPECT_EQ(stats.down_rate, c.down);
    // The average is the mean of the old average and the new rate: (0 + 3000) / 2 = 1500.
    EXPECT_EQ(stats.up_average, c.up / 2);
    EXPECT_EQ(stats.up_pending, 0u);
  }
  const TrafficStats socket_stats = core.get_socket_stats(tcp);
  EXPECT_EQ(socket_stats.up_total, 3000u);
  EXPECT_EQ(socket_stats.up_rate, 3000u);
  EXPECT_EQ(socket_stats.down_average, 500u);
  // The bytes moved before the clock did, so the idle time is the full 999 + 1 milliseconds.
  EXPECT_EQ(core.get_idle_time(tcp), 1000);
  EXPECT_EQ(core.get_socket_stats(udp).down_total, 200u);

  // The next second: 1000 more bytes up; the average halves toward the rate.
  ASSERT_EQ(core.write(tcp, bytes.data(), 1000), 1000);
  // Sends before the clock moves, so that the bytes fall into the second that is about to end.
  core.poll_once();
  clock.advance_milliseconds(1000);
  core.print_stats.store(true);
  testing::internal::CaptureStderr();
  core.poll_once();
  core.poll_once();
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(report.rfind("Network Core stats: \n--------------------\nCPU usage: 0%\n", 0), 0u)
      << report;
  for (const char* line : {"\nManaged sockets: 2\n", "\nUp/s: 1000\n", "\nDown/s: 0\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line;
  }
  const TrafficStats tcp_stats = core.get_stats(0);
  EXPECT_EQ(tcp_stats.up_total, 4000u);
  EXPECT_EQ(tcp_stats.up_rate, 1000u);
  EXPECT_EQ(tcp_stats.up_average, (1500u + 1000u) / 2);
  EXPECT_EQ(tcp_stats.down_rate, 0u);
  core.close_all();
  close(pair.second);
  close(peer_udp);
}

TEST(NetworkCore, SendsThatWouldBlockKeepTheQueueAndPrintNothing) {
  NetworkCore core(1, false);
  loopback::TcpPair pair = loopback::tcp_pair();
  const int small = 4096;
  // With small kernel buffers and a peer that does not read, 8 MiB cannot fit, so part of the
  // queue has to stay behind.
  setsockopt(pair.first, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair.second, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  SocketHandle handle = core.add_tcp_client(pair.first, 0);
  const std::string bytes = pattern(8 << 20, 3);
  ASSERT_GT(core.write(handle, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 20; ++i) core.poll_once();
  const uint32_t queued = core.get_socket_stats(handle).send_queued;
  for (int i = 0; i < 3; ++i) core.poll_once();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GT(queued, 0u);
  // The 20 passes have filled the kernel's buffers; three more must neither lose nor send a byte.
  // A send that would block is normal here, so nothing goes to standard error.
  EXPECT_EQ(core.get_socket_stats(handle).send_queued, queued);
  EXPECT_TRUE(core.is_connected(handle));
  EXPECT_GT(core.get_socket_stats(handle).partial_send_average, 0u);
  core.disconnect(handle);
  EXPECT_FALSE(core.is_connected(handle));
  EXPECT_EQ(core.write(handle, "x", 1), -1);
  // After disconnect the unsent bytes no longer hold the socket back: one pass removes it, where a
  // plain close would wait for the queue to drain.
  core.close(handle);
  core.poll_once();
  EXPECT_EQ(core.count_sockets(), 0u);
  close(pair.second);
}

TEST(NetworkCore, ADescriptorThatIsNoSocketIsReportedAndDisconnected) {
  NetworkCore core(1, false);
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  SocketHandle handle = core.add_tcp_client(pipe_ends[0], 0);
  // The waiting byte makes the pipe readable, so the pass tries a socket receive on it, which
  // fails with ENOTSOCK.
  ASSERT_EQ(::write(pipe_ends[1], "x", 1), 1);
  testing::internal::CaptureStderr();
  core.poll_once();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error receiving TCP data, err code " + std::to_string(ENOTSOCK) + "\n");
  EXPECT_FALSE(core.is_connected(handle));
  core.close(handle);
  core.poll_once();
  close(pipe_ends[1]);
}

TEST(NetworkCore, CloseAllClosesDescriptorsAndTheirNumbersComeBackFresh) {
  NetworkCore core(1, false);
  loopback::TcpPair pair = loopback::tcp_pair();
  SocketHandle old_handle = core.add_tcp_client(pair.first, 0);
  core.close_all();
  EXPECT_FALSE(loopback::is_open(pair.first));
  EXPECT_FALSE(core.is_connected(old_handle));
  // close_all closes the descriptor at once, but the entry stays until a pass removes it.
  EXPECT_EQ(core.count_sockets(), 1u);
  // The lowest free number is the one just closed.
  loopback::TcpPair next = loopback::tcp_pair();
  // For example, if the first pair used 5 for its listener and 6 and 7 for its ends, then 5 and 6
  // are free again: the new listener takes 5 and next.first gets 6.
  ASSERT_EQ(next.first, pair.first);
  SocketHandle handle = core.add_tcp_client(next.first, 0);
  // The old entry is still held, so the new socket needs its own. A handle names the entry rather
  // than the descriptor number, so old_handle does not come alive when the number is reused.
  EXPECT_NE(handle.entry, old_handle.entry);
  EXPECT_TRUE(core.is_connected(handle));
  EXPECT_FALSE(core.is_connected(old_handle));
  ASSERT_EQ(::write(next.second, "hi", 2), 2);
  core.poll_once();
  EXPECT_TRUE(core.has_data(handle));
  core.close(old_handle);
  core.close(handle);
  core.poll_once();
  EXPECT_EQ(core.count_sockets(), 0u);
  EXPECT_FALSE(loopback::is_open(next.first));
  close(pair.second);
  close(next.second);
}
