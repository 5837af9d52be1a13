// Loopback traffic through the network core against plain blocking sockets:
// throughput of 1 MiB per iteration, the round trip of a 64-byte ping, and
// the delay from queuing a send while the worker waits in its poll to the
// peer's receive (bytes for an idle socket leave on the caller's thread;
// bytes queued behind others wake the worker, not its 50 ms timeout).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/network/network_core.h"

namespace {

// Each benchmark opens its own loopback pair and times one kind of traffic over it, either through
// the descriptors directly with write_all and read_all, or through handles registered with a core,
// where write puts bytes in and take empties the receive queue. An iteration ends only once the
// receiving end has its bytes, so both sides pay for delivery and not just for queuing. The ratio
// lines at the end pair each core benchmark with its plain-socket anchor by name.
constexpr size_t kChunk = 1 << 20;
constexpr size_t kPing = 64;

struct TcpPair {
  int first = -1;
  int second = -1;
};

// The port stays 0 in the zeroed address, so bind lets the kernel pick a free one and getsockname
// reads it back into the address that connect uses. One thread can connect before it accepts
// because the kernel finishes the handshake into the listen backlog. The caller owns both
// descriptors.
TcpPair tcp_pair() {
  TcpPair pair;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  pair.first = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  connect(pair.first, reinterpret_cast<sockaddr*>(&address), sizeof address);
  pair.second = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  // Without TCP_NODELAY a small send could be held back until earlier data is acknowledged, and
  // the ping times would measure that wait. Both ends need it because both ends send.
  const int one = 1;
  setsockopt(pair.first, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(pair.second, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return pair;
}

// A blocking send may take only part of the data, so the loop advances by what was accepted.
// MSG_NOSIGNAL turns a vanished peer into a false return instead of a SIGPIPE that ends the
// process.
bool write_all(int descriptor, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(descriptor, bytes, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// TCP keeps no message borders: a 64-byte ping may arrive as 40 and then 24 bytes, which takes two
// passes. A recv of 0 means the peer has closed and counts as failure.
bool read_all(int descriptor, char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t got = recv(descriptor, bytes, size, 0);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// Takes `size` bytes out of the core's receive queue of `handle`.
bool take(NetworkCore& core, const SocketHandle& handle, GrowableBuffer& scratch, size_t size) {
  size_t got = 0;
  // Receives may bring any amount, so the sizes are summed and the contents dropped by clear. A
  // receive that succeeds with no bytes adds nothing, and the loop yields and polls again.
  while (got < size) {
    if (core.receive(handle, scratch) != 0) return false;
    got += scratch.unread();
    scratch.clear();
    if (got < size) std::this_thread::yield();
  }
  return true;
}

void BM_ThroughputPlainSockets(benchmark::State& state) {
  TcpPair pair = tcp_pair();
  std::atomic<uint64_t> drained{0};
  // The reader needs its own thread: 1 MiB can exceed the socket buffers, and a single thread
  // would block in send with nobody emptying the other end.
  std::thread reader([&] {
    std::string buffer(kChunk, '\0');
    ssize_t got;
    while ((got = recv(pair.second, buffer.data(), buffer.size(), 0)) > 0) {
      drained.fetch_add(static_cast<uint64_t>(got));
    }
  });
  const std::string chunk(kChunk, 'x');
  uint64_t expected = 0;
  for (auto _ : state) {
    if (!write_all(pair.first, chunk.data(), chunk.size())) state.SkipWithError("send failed");
    // A running total that is not reset, like drained: after three iterations both stand at
    // 3,145,728.
    expected += kChunk;
    while (drained.load() < expected) std::this_thread::yield();
  }
  // The shutdown makes the reader's recv return 0 and ends its loop. It must come before the join,
  // and the descriptors are closed only after the reader has stopped using them.
  shutdown(pair.first, SHUT_WR);
  reader.join();
  close(pair.first);
  close(pair.second);
  state.SetBytesProcessed(static_cast<int64_t>(expected));
}
BENCHMARK(BM_ThroughputPlainSockets)->UseRealTime();

void BM_ThroughputNetworkCore(benchmark::State& state) {
  NetworkCore core(1, true);
  TcpPair pair = tcp_pair();
  SocketHandle sender = core.add_tcp_client(pair.first, 0);
  SocketHandle receiver = core.add_tcp_client(pair.second, 0);
  const std::string chunk(kChunk, 'x');
  GrowableBuffer scratch;
  uint64_t moved = 0;
  for (auto _ : state) {
    core.write(sender, chunk.data(), static_cast<uint32_t>(chunk.size()));
    if (!take(core, receiver, scratch, kChunk)) state.SkipWithError("connection lost");
    moved += kChunk;
  }
  core.close_all();
  state.SetBytesProcessed(static_cast<int64_t>(moved));
}
BENCHMARK(BM_ThroughputNetworkCore)->UseRealTime();

void BM_PingPongPlainSockets(benchmark::State& state) {
  TcpPair pair = tcp_pair();
  char ping[kPing] = {};
  for (auto _ : state) {
    // One thread can play both ends because 64 bytes fit in the socket buffer, so a send returns
    // before anybody reads.
    if (!write_all(pair.first, ping, kPing) || !read_all(pair.second, ping, kPing) ||
        !write_all(pair.second, ping, kPing) || !read_all(pair.first, ping, kPing)) {
      state.SkipWithError("connection lost");
    }
  }
  close(pair.first);
  close(pair.second);
}
BENCHMARK(BM_PingPongPlainSockets)->UseRealTime();

void BM_PingPongNetworkCore(benchmark::State& state) {
  NetworkCore core(1, true);
  TcpPair pair = tcp_pair();
  SocketHandle a = core.add_tcp_client(pair.first, 0);
  SocketHandle b = core.add_tcp_client(pair.second, 0);
  char ping[kPing] = {};
  GrowableBuffer scratch;
  for (auto _ : state) {
    core.write(a, ping, kPing);
    bool ok = take(core, b, scratch, kPing);
    core.write(b, ping, kPing);
    ok = ok && take(core, a, scratch, kPing);
    if (!ok) state.SkipWithError("connection lost");
  }
  core.close_all();
}
BENCHMARK(BM_PingPongNetworkCore)->UseRealTime();

// Time from queuing 64 bytes to the peer's blocking receive returning, with
// the sender idle long enough before each send for the worker to sit in its
// poll. The anchor sends the same bytes straight to the socket.
template <bool kThroughCore>
void BM_SendWhileWorkerWaits(benchmark::State& state) {
  NetworkCore core(1, true);
  TcpPair pair = tcp_pair();
  SocketHandle handle = kThroughCore ? core.add_tcp_client(pair.first, 0) : SocketHandle{};
  char ping[kPing] = {};
  for (auto _ : state) {
    // The sleep lies before the start time and is left out of the reported iteration time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto start = std::chrono::steady_clock::now();
    if (kThroughCore) {
      core.write(handle, ping, kPing);
    } else {
      write_all(pair.first, ping, kPing);
    }
    if (!read_all(pair.second, ping, kPing)) state.SkipWithError("connection lost");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (kThroughCore) {
    core.close_all();
  } else {
    close(pair.first);
  }
  // Only the first end is ever given to the core, so the second is closed here in both variants.
  close(pair.second);
}
// The count is fixed because the measured time leaves out the sleep: a count chosen from the short
// manual times could run very long, while 200 iterations sleep about 0.4 s in total.
BENCHMARK_TEMPLATE(BM_SendWhileWorkerWaits, false)->UseManualTime()->Iterations(200);
BENCHMARK_TEMPLATE(BM_SendWhileWorkerWaits, true)->UseManualTime()->Iterations(200);

}  // namespace

ORV_BENCH_RATIO("BM_PingPongNetworkCore", "BM_PingPongPlainSockets", RatioReporter::TIME, 1.5);
ORV_BENCH_RATIO("BM_SendWhileWorkerWaits<true>", "BM_SendWhileWorkerWaits<false>",
                RatioReporter::TIME, 1.5);
ORV_BENCH_RATIO("BM_ThroughputNetworkCore", "BM_ThroughputPlainSockets", RatioReporter::THROUGHPUT,
                0.9);
