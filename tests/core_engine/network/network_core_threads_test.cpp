#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/codecs/md5.h"
#include "core_engine/network/network_core.h"
#include "core_engine/platform/manual_clock.h"
#include "tests/core_engine/network/loopback_sockets.h"

// Threaded cores: the workers run on their own threads; the tests wait for
// results with generous deadlines and never assert speed.

namespace {

std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return names;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(tasks);
  return names;
}

int count_named(const std::string& name) {
  int count = 0;
  for (const std::string& n : thread_names()) count += n == name;
  return count;
}

std::string md5_of(const std::string& bytes) {
  MD5 digest;
  digest.update(reinterpret_cast<const uint8_t*>(bytes.data()),
                static_cast<uint32_t>(bytes.size()));
  digest.finalize();
  return digest.hex_digest().get();
}

void count_call(void* argument) {
  static_cast<std::atomic<int>*>(argument)->fetch_add(1);
}

// Counts activity callbacks and notes whether any ran on the test's thread.
struct WorkerCalls {
  static void record(void* argument) {
    auto* calls = static_cast<WorkerCalls*>(argument);
    if (std::this_thread::get_id() == calls->caller) calls->off_caller = false;
    calls->count.fetch_add(1);
  }
  std::atomic<int> count{0};
  std::atomic<bool> off_caller{true};
  std::thread::id caller = std::this_thread::get_id();
};

}  // namespace

TEST(NetworkCoreThreads, TenMebibytesArriveIntactAndAreCountedAfterOneSecond) {
  ManualClock clock;
  NetworkCore core(1, true);
  loopback::TcpPair pair = loopback::tcp_pair();
  SocketHandle sender = core.add_tcp_client(pair.first, 0);
  SocketHandle receiver = core.add_tcp_client(pair.second, 0);
  const size_t size = 10u << 20;
  std::string sent(size, '\0');
  uint32_t state = 12345;
  for (char& c : sent) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  // Queued in pieces, as a connection would, and taken out while it flows.
  std::string received;
  GrowableBuffer incoming;
  const size_t piece = 100000;
  for (size_t at = 0; at < size; at += piece) {
    const uint32_t length = static_cast<uint32_t>(std::min(piece, size - at));
    ASSERT_GT(core.write(sender, sent.data() + at, length), 0);
  }
  ASSERT_TRUE(loopback::eventually([&] {
    EXPECT_EQ(core.receive(receiver, incoming), 0);
    received.append(reinterpret_cast<const char*>(incoming.read_data()), incoming.unread());
    incoming.clear();
    return received.size() >= size;
  }));
  EXPECT_EQ(received.size(), size);
  EXPECT_EQ(md5_of(received), md5_of(sent));

  EXPECT_EQ(core.get_stats(0).up_total, 0u);
  clock.advance_milliseconds(1000);
  ASSERT_TRUE(loopback::eventually([&] { return core.get_stats(0).up_total != 0; }));
  const TrafficStats stats = core.get_stats(0);
  EXPECT_EQ(stats.up_total, size);
  EXPECT_EQ(stats.down_total, size);
  EXPECT_EQ(stats.up_rate, size);
  EXPECT_EQ(stats.up_average, size / 2);
  EXPECT_EQ(core.get_stats(5).down_total, size);
  EXPECT_EQ(core.get_socket_stats(sender).up_total, size);
  EXPECT_EQ(core.get_socket_stats(receiver).down_total, size);
  core.close(sender);
  core.close(receiver);
  ASSERT_TRUE(loopback::eventually([&] { return core.count_sockets() == 0; }));
}

// A write to an idle socket goes out without waiting for the worker's next
// pass, yet the worker still counts the bytes and runs the callback.
TEST(NetworkCoreThreads, AWriteToAnIdleSocketArrivesCountedWithTheCallbackOnTheWorker) {
  ManualClock clock;
  NetworkCore core(1, true);
  loopback::TcpPair pair = loopback::tcp_pair();
  SocketHandle handle = core.add_tcp_client(pair.first, 0);
  WorkerCalls calls;
  core.set_activity_callback(handle, &WorkerCalls::record, &calls);
  const std::string sent(64, 'p');
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(core.write(handle, sent.data(), static_cast<uint32_t>(sent.size())), 64);
    char got[64];
    ASSERT_EQ(recv(pair.second, got, sizeof got, MSG_WAITALL), 64);
    EXPECT_EQ(std::string(got, sizeof got), sent);
    ASSERT_TRUE(loopback::eventually([&] { return calls.count.load() >= round; }));
  }
  EXPECT_TRUE(calls.off_caller.load());
  clock.advance_milliseconds(1000);
  ASSERT_TRUE(loopback::eventually([&] { return core.get_stats(0).up_total != 0; }));
  EXPECT_EQ(core.get_stats(0).up_total, 3u * 64u);
  EXPECT_EQ(core.get_socket_stats(handle).send_queued, 0u);
  core.close(handle);
  ASSERT_TRUE(loopback::eventually([&] { return core.count_sockets() == 0; }));
  close(pair.second);
}

TEST(NetworkCoreThreads, TheFirstClientStartsTheWorkerThreadsAndASecondDoesNot) {
  NetworkCore core(2, true);
  EXPECT_EQ(count_named("network core 0"), 0);
  EXPECT_FALSE(core.is_running());
  loopback::TcpPair first = loopback::tcp_pair();
  loopback::TcpPair second = loopback::tcp_pair();
  SocketHandle a = core.add_tcp_client(first.first, 0);
  EXPECT_TRUE(core.is_running());
  ASSERT_TRUE(loopback::eventually(
      [] { return count_named("network core 0") == 1 && count_named("network core 1") == 1; }));
  const size_t threads = thread_names().size();
  SocketHandle b = core.add_tcp_client(second.first, 0);
  EXPECT_EQ(b.worker, 1);
  EXPECT_EQ(thread_names().size(), threads);
  EXPECT_EQ(count_named("network core 0"), 1);
  EXPECT_EQ(count_named("network core 1"), 1);
  core.close(a);
  core.close(b);
  ASSERT_TRUE(loopback::eventually([&] { return core.count_sockets() == 0; }));
  core.stop();
  EXPECT_FALSE(core.is_running());
  EXPECT_EQ(count_named("network core 0"), 0);
  close(first.second);
  close(second.second);
}

TEST(NetworkCoreThreads, CloseWithQueuedDataDeliversEverythingThenCallsBackAndForgets) {
  NetworkCore core(1, true);
  loopback::TcpPair pair = loopback::tcp_pair();
  SocketHandle handle = core.add_tcp_client(pair.first, 0);
  std::atomic<int> callbacks{0};
  core.set_activity_callback(handle, &count_call, &callbacks);
  const std::string sent(3 << 20, 'q');
  ASSERT_EQ(core.write(handle, sent.data(), static_cast<uint32_t>(sent.size())),
            static_cast<int>(sent.size()));
  core.close(handle);
  EXPECT_EQ(handle.entry, nullptr);
  EXPECT_EQ(handle.worker, 0);
  std::string received;
  char chunk[65536];
  ssize_t got;
  while ((got = recv(pair.second, chunk, sizeof chunk, 0)) > 0) received.append(chunk, got);
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(received == sent);
  ASSERT_TRUE(loopback::eventually([&] { return core.count_sockets() == 0; }));
  EXPECT_GE(callbacks.load(), 1);
  close(pair.second);
}

TEST(NetworkCoreThreads, SendersOnSeveralThreadsShareOneSocket) {
  NetworkCore core(1, true);
  loopback::TcpPair pair = loopback::tcp_pair();
  SocketHandle sender = core.add_tcp_client(pair.first, 0);
  SocketHandle receiver = core.add_tcp_client(pair.second, 0);
  const int kThreads = 4;
  const int kMessages = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&core, sender, t] {
      for (int i = 0; i < kMessages; ++i) {
        const std::string record(16, static_cast<char>('a' + t));
        GrowableBuffer data;
        data.append(record.data(), record.size());
        core.send(sender, data);
        core.is_connected(sender);
        core.get_socket_stats(sender);
      }
    });
  }
  std::string received;
  GrowableBuffer incoming;
  const bool complete = loopback::eventually([&] {
    core.receive(receiver, incoming);
    received.append(reinterpret_cast<const char*>(incoming.read_data()), incoming.unread());
    incoming.clear();
    return received.size() >= size_t{kThreads * kMessages * 16};
  });
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(complete);
  // Each queued record arrives whole.
  for (size_t at = 0; at < received.size(); at += 16) {
    ASSERT_EQ(received.substr(at, 16), std::string(16, received[at])) << at;
  }
  core.close_all();
  core.close(sender);
  core.close(receiver);
  ASSERT_TRUE(loopback::eventually([&] { return core.count_sockets() == 0; }));
}

// Callers take bytes straight from the socket when their queue is empty while
// the worker takes them on its passes: whichever gets them, the stream comes
// out whole and in order, counted once, with the callbacks on the worker and
// the peer's end reported only after its last byte.
TEST(NetworkCoreThreads, CallersAndTheWorkerTakingTurnsKeepTheStreamWholeAndInOrder) {
  ManualClock clock;
  NetworkCore core(1, true);
  loopback::TcpPair pair = loopback::tcp_pair();
  SocketHandle handle = core.add_tcp_client(pair.second, 0);
  WorkerCalls calls;
  core.set_activity_callback(handle, &WorkerCalls::record, &calls);
  const size_t size = 3u << 20;
  std::string sent(size, '\0');
  uint32_t state = 777;
  for (char& c : sent) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  // Pieces from 1 byte to 100 KB with pauses, so the receiving side is found
  // both empty and full.
  std::thread peer([&] {
    uint32_t seed = 99;
    size_t at = 0;
    while (at < size) {
      seed = seed * 1103515245u + 12345u;
      const size_t piece = std::min<size_t>(size - at, 1 + (seed >> 8) % 100000);
      ASSERT_EQ(send(pair.first, sent.data() + at, piece, MSG_NOSIGNAL),
                static_cast<ssize_t>(piece));
      at += piece;
      if ((seed & 7) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    shutdown(pair.first, SHUT_WR);
  });
  std::string received;
  GrowableBuffer incoming;
  char chunk[4096];
  int turn = 0;
  int last = 0;
  const bool ended = loopback::eventually([&] {
    switch (turn++ % 3) {
      case 0:
        core.has_data(handle);
        last = core.is_connected(handle) ? 0 : -1;
        break;
      case 1: {
        last = core.receive(handle, incoming);
        received.append(reinterpret_cast<const char*>(incoming.read_data()), incoming.unread());
        incoming.clear();
        break;
      }
      default: {
        const int got = core.read(handle, chunk, 1 + turn % sizeof chunk);
        if (got > 0) received.append(chunk, static_cast<size_t>(got));
        last = got > 0 ? 0 : got;
        break;
      }
    }
    // Only an empty, disconnected socket has nothing more to give.
    return last < 0 && !core.has_data(handle);
  });
  peer.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(core.receive(handle, incoming), -1);
  EXPECT_EQ(incoming.unread(), 0u);
  ASSERT_EQ(received.size(), size);
  EXPECT_EQ(md5_of(received), md5_of(sent));
  ASSERT_TRUE(loopback::eventually([&] { return calls.count.load() >= 1; }));
  EXPECT_TRUE(calls.off_caller.load());
  clock.advance_milliseconds(1000);
  ASSERT_TRUE(loopback::eventually([&] { return core.get_stats(0).down_total != 0; }));
  EXPECT_EQ(core.get_stats(0).down_total, size);
  EXPECT_EQ(core.get_socket_stats(handle).down_total, size);
  core.close(handle);
  ASSERT_TRUE(loopback::eventually([&] { return core.count_sockets() == 0; }));
  close(pair.first);
}

// A reset seen by whichever side reads first ends the connection once: the
// bytes before it are kept and the worker calls back.
TEST(NetworkCoreThreads, APeerResetEndsTheConnectionAfterTheBytesBeforeIt) {
  NetworkCore core(1, true);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    loopback::TcpPair pair = loopback::tcp_pair();
    SocketHandle handle = core.add_tcp_client(pair.second, 0);
    std::atomic<int> callbacks{0};
    core.set_activity_callback(handle, &count_call, &callbacks);
    ASSERT_EQ(send(pair.first, "ping", 4, MSG_NOSIGNAL), 4);
    char got[8];
    ASSERT_TRUE(loopback::eventually([&] { return core.read(handle, got, sizeof got) == 4; }));
    EXPECT_EQ(std::string(got, 4), "ping");
    // Unread bytes on the peer's side make its close a reset.
    ASSERT_EQ(core.write(handle, "pong", 4), 4);
    ASSERT_TRUE(loopback::eventually([&] {
      char peek;
      return recv(pair.first, &peek, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    }));
    close(pair.first);
    GrowableBuffer incoming;
    ASSERT_TRUE(loopback::eventually([&] { return core.receive(handle, incoming) == -1; }));
    EXPECT_EQ(incoming.unread(), 0u);
    EXPECT_FALSE(core.is_connected(handle));
    EXPECT_EQ(core.write(handle, "late", 4), -1);
    ASSERT_TRUE(loopback::eventually([&] { return callbacks.load() >= 1; }));
    core.close(handle);
    ASSERT_TRUE(loopback::eventually([&] { return core.count_sockets() == 0; }));
  }
}

// A caller that takes its bytes itself keeps the worker off the socket until
// it stops for longer than the window; a socket with a callback is read by
// the worker as bytes arrive, since it owes the callback then.
TEST(NetworkCoreThreads, TheWorkerReadsForACallerThatStoppedOrThatWaitsForCallbacks) {
  struct Case {
    bool callback;
    bool worker_reads_before_the_window_ends;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.callback);
    ManualClock clock;
    NetworkCore core(1, true);
    loopback::TcpPair pair = loopback::tcp_pair();
    SocketHandle handle = core.add_tcp_client(pair.second, 0);
    std::atomic<int> callbacks{0};
    if (c.callback) core.set_activity_callback(handle, &count_call, &callbacks);
    char got[16];
    EXPECT_EQ(core.read(handle, got, sizeof got), 0);
    // The worker's poll that began before the read still watches the
    // socket; its 50 ms timeout ends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(send(pair.first, "0123456789", 10, MSG_NOSIGNAL), 10);
    const auto queued = [&] { return core.get_socket_stats(handle).receive_queued == 10; };
    if (c.worker_reads_before_the_window_ends) {
      ASSERT_TRUE(loopback::eventually(queued));
      ASSERT_TRUE(loopback::eventually([&] { return callbacks.load() >= 1; }));
    } else {
      // Several of the worker's 50 ms waits pass on a frozen worker clock.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(core.get_socket_stats(handle).receive_queued, 0u);
      clock.advance_milliseconds(NetworkCore::kCallerReadWindowMs);
      ASSERT_TRUE(loopback::eventually(queued));
    }
    ASSERT_EQ(core.read(handle, got, sizeof got), 10);
    EXPECT_EQ(std::string(got, 10), "0123456789");
    core.close(handle);
    ASSERT_TRUE(loopback::eventually([&] { return core.count_sockets() == 0; }));
    close(pair.first);
  }
}

namespace {

std::string patterned(size_t size, uint32_t state) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

int bytes_waiting(int descriptor) {
  int count = 0;
  return ioctl(descriptor, FIONREAD, &count) == 0 ? count : -1;
}

void set_buffer(int descriptor, int option, int size) {
  ASSERT_EQ(setsockopt(descriptor, SOL_SOCKET, option, &size, sizeof size), 0);
}

}  // namespace

// With the worker stopped only the caller moves bytes: a write goes out
// whole when the socket's send buffer takes it, and a receive takes at most
// kDirectReceiveLimit of what the socket holds, the rest on the next call.
TEST(NetworkCoreThreads, ACallersOwnTransfersGoAsFarAsTheSocketAndTheLimitAllow) {
  NetworkCore core(1, true);
  loopback::TcpPair pair = loopback::tcp_pair();
  set_buffer(pair.first, SO_SNDBUF, 4 << 20);
  set_buffer(pair.second, SO_RCVBUF, 4 << 20);
  SocketHandle sender = core.add_tcp_client(pair.first, 0);
  SocketHandle receiver = core.add_tcp_client(pair.second, 0);
  core.stop();
  const size_t size = NetworkCore::kDirectReceiveLimit + NetworkCore::kTransferSize / 2;
  const std::string sent = patterned(size, 5);
  ASSERT_EQ(core.write(sender, sent.data(), static_cast<uint32_t>(size)), static_cast<int>(size));
  EXPECT_EQ(core.get_socket_stats(sender).send_queued, 0u);
  ASSERT_TRUE(loopback::eventually([&] { return bytes_waiting(pair.second) == int(size); }));
  GrowableBuffer incoming;
  ASSERT_EQ(core.receive(receiver, incoming), 0);
  EXPECT_EQ(incoming.unread(), NetworkCore::kDirectReceiveLimit);
  ASSERT_EQ(core.receive(receiver, incoming), 0);
  ASSERT_EQ(incoming.unread(), size);
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(incoming.read_data()), size) == sent);
  EXPECT_EQ(core.get_socket_stats(receiver).receive_queued, 0u);
  core.close_all();
}

// The worker passes over a socket another thread holds and comes back to it
// when that thread lets go: queued bytes still all leave in order and a
// close still completes while a thread keeps asking about the socket.
TEST(NetworkCoreThreads, ASocketCallersKeepBusyStillSendsAndCloses) {
  NetworkCore core(1, true);
  loopback::TcpPair pair = loopback::tcp_pair();
  set_buffer(pair.first, SO_SNDBUF, 16384);
  SocketHandle handle = core.add_tcp_client(pair.first, 0);
  std::atomic<bool> done{false};
  std::vector<std::thread> askers;
  for (int t = 0; t < 2; ++t) {
    askers.emplace_back([&] {
      while (!done.load()) {
        core.has_data(handle);
        core.get_socket_stats(handle);
      }
    });
  }
  const std::string sent = patterned(2u << 20, 23);
  for (size_t at = 0; at < sent.size(); at += 65536) {
    ASSERT_GE(core.write(handle, sent.data() + at, 65536), 0);
  }
  std::string received;
  char chunk[65536];
  while (received.size() < sent.size()) {
    const ssize_t got = recv(pair.second, chunk, sizeof chunk, 0);
    ASSERT_GT(got, 0);
    received.append(chunk, static_cast<size_t>(got));
  }
  EXPECT_TRUE(received == sent);
  SocketHandle closing = handle;
  core.close(closing);
  EXPECT_EQ(recv(pair.second, chunk, sizeof chunk, 0), 0);
  ASSERT_TRUE(loopback::eventually([&] { return core.count_sockets() == 0; }));
  done.store(true);
  for (std::thread& t : askers) t.join();
  close(pair.second);
}
