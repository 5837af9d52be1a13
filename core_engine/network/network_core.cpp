/*
 * Moves bytes between sockets and their queues on a set of workers, each with its own socket
 * table. A worker pass polls the sockets, transfers what is ready, runs callbacks and removes
 * closed entries; with threads on, callers may also send and receive TCP bytes directly and leave
 * the callback to the worker. A table lock keeps entries alive while they are used, and a mutex in
 * each socket guards its fields. Locks are taken in the order table, socket, statistics. Callers
 * and workers meet through the wake descriptor, the waiting flag and the skip mark.
 */
#include "core_engine/network/network_core.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <shared_mutex>

#include "core_engine/network/system_utilities.h"
#include "core_engine/network/udp_queue_record.h"
#include "core_engine/platform/clock_source.h"

namespace {

// The first core constructed claims this; further cores work the same but are not found through
// get_instance.
std::atomic<NetworkCore*> process_instance{nullptr};

constexpr uint64_t kStatsPeriodMs = 1000;

// Saturates instead of wrapping: 4294967296 becomes 4294967295, not 0.
uint32_t clamp_u32(uint64_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

int clamp_int(uint64_t value) {
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The socket stays in the table until it is closed; only its traffic ends.
void end_connection(ManagedSocket& socket) {
  socket.connected = false;
  // Unsent bytes are dropped, but the receive queue is left alone, so a caller can still take what
  // arrived before the end.
  socket.send_queue.clear();
  socket.readable = false;
  socket.writable = false;
}

// A failed recv or send. Transient numbers change nothing; the expected ends
// of a connection end it quietly; anything else is reported first.
void tcp_failure(ManagedSocket& socket, int error_number, const char* report) {
  switch (error_number) {
    case 0:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two numbers differ, because equal case labels would not build.
    case EWOULDBLOCK:
#endif
    case EINTR:
      return;
    case ECONNRESET:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case EBADF:
      break;
    default:
      std::fprintf(stderr, "%s%d\n", report, error_number);
      break;
  }
  // Tells the calling transfer that the connection failed. tcp_transfer turns the flag into
  // activity, and caller_failure turns it into a pending callback.
  socket.error = true;
  socket.last_error = error_number;
  end_connection(socket);
}

// A send or receive on a caller's thread that failed, handled as the
// worker's would be; the worker still owes the callback of a connection it
// ended.
void caller_failure(ManagedSocket& socket, int error_number, const char* report) {
  // Not a socket: left to the worker, whose receive reports it.
  if (error_number == ENOTSOCK) return;
  tcp_failure(socket, error_number, report);
  // Still clear after a transient number such as EAGAIN, in which case the connection goes on and
  // no callback is owed.
  if (!socket.error) return;
  socket.error = false;
  socket.activity_pending = true;
}

void add_pending(TrafficStats& record, uint32_t up, uint32_t down) {
  record.up_pending += up;
  record.down_pending += down;
}

// Closes the current second of a record: pending becomes the rate.
void roll_record(TrafficStats& record) {
  // With 3000 bytes pending and an average of 1000, the total grows by 3000, the rate becomes 3000
  // and the average (1000 + 3000) / 2 = 2000. The average is summed in 64 bits, since two large
  // 32-bit values could wrap.
  record.up_total += record.up_pending;
  record.down_total += record.down_pending;
  record.up_rate = record.up_pending;
  record.down_rate = record.down_pending;
  record.up_pending = 0;
  record.down_pending = 0;
  record.up_average = static_cast<uint32_t>((uint64_t{record.up_average} + record.up_rate) / 2);
  record.down_average =
      static_cast<uint32_t>((uint64_t{record.down_average} + record.down_rate) / 2);
}

// The worker's hold on one of its sockets during a pass, taken only when
// free: a socket a caller holds (for its own send or receive, tens of
// microseconds) is passed over and marked, and that caller wakes the worker
// when it lets go, so the worker goes on with its other sockets instead of
// sleeping on the caller. Both sides exchange the mark, so one of them sees
// the other: either the worker's second try finds the mutex free, or the
// holder finds the mark.
bool worker_try_lock(ManagedSocket& socket) {
  if (socket.mutex.try_lock()) return true;
  socket.worker_skipped.exchange(true);
  // The holder may have let go before it could see the mark.
  if (!socket.mutex.try_lock()) return false;
  // The worker has the mutex after all, so nobody needs to wake it. A holder that took the mark in
  // between causes just one extra wake.
  socket.worker_skipped.store(false, std::memory_order_relaxed);
  return true;
}

// After a hold outside the worker's pass ends: wakes the worker when it
// passed the socket over meanwhile.
void wake_if_skipped(ManagedSocket& socket, NetworkWorker& worker) {
  // Call this after the mutex is released; a worker woken earlier could find the socket still held
  // and pass it over again. The exchange clears the mark, so one skip gives at most one wake from
  // here.
  if (socket.worker_skipped.exchange(false)) worker.wake();
}

}  // namespace

// Creates the workers but starts no thread; start does that, and add_tcp_client calls it.
NetworkCore::NetworkCore(uint32_t worker_count, bool threaded) : threaded_(threaded) {
  NetworkCore* none = nullptr;
  if (process_instance.compare_exchange_strong(none, this)) {
    // A peer that goes away must show up as EPIPE, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
  }
  workers_.reserve(worker_count);
  for (uint32_t i = 0; i < worker_count; ++i) {
    auto worker = std::make_unique<NetworkWorker>(static_cast<int>(i), threaded);
    NetworkWorker* w = worker.get();
    // The raw pointer stays valid because the worker lives on the heap: moving its unique_ptr into
    // the vector does not move the object.
    worker->thread.signal_run.connect([this, w] { worker_loop(*w, true); });
    workers_.push_back(std::move(worker));
  }
}

NetworkCore::~NetworkCore() {
  // Every core stops its own threads: they run on the workers freed below.
  stop();
  // Clears the process-wide pointer only if it is this core; the exchange fails and changes
  // nothing when another core holds it.
  NetworkCore* self = this;
  process_instance.compare_exchange_strong(self, nullptr);
  workers_.clear();
}

NetworkCore* NetworkCore::get_instance() {
  return process_instance.load();
}

void NetworkCore::stop_instance() {
  if (NetworkCore* core = process_instance.load()) core->stop();
}

void NetworkCore::start() {
  if (!threaded_) return;
  std::lock_guard<std::mutex> hold(lifecycle_mutex_);
  if (running_.load()) return;
  // Set before the threads start, because worker_loop tests it after each pass and would end after
  // the first one if it were still false.
  running_.store(true);
  for (auto& worker : workers_) {
    char name[32];
    std::snprintf(name, sizeof name, "network core %d", worker->index);
    const int error = worker->thread.start(name);
    if (error != 0) std::fprintf(stderr, "Network core: cannot start %s, error %d\n", name, error);
  }
}

void NetworkCore::stop() {
  std::lock_guard<std::mutex> hold(lifecycle_mutex_);
  if (!running_.load()) return;
  running_.store(false);
  // All workers are woken before the first join, so they finish their last passes side by side
  // instead of one after the other.
  for (auto& worker : workers_) worker->wake();
  for (auto& worker : workers_) worker->thread.join();
}

// Runs one pass per worker on the calling thread. A threaded core ignores it, since its own
// threads already run these loops.
void NetworkCore::poll_once() {
  if (threaded_) return;
  for (auto& worker : workers_) worker_loop(*worker, false);
}

// Takes the worker with the fewest sockets, the lowest index winning a tie: counts 3, 1, 1 give 1.
// Returns -1 when there are no workers. The counts are read without the table locks, so the choice
// is a balance hint and not a guarantee.
int NetworkCore::pick_worker() const {
  int best = -1;
  int32_t best_count = 0;
  for (const auto& worker : workers_) {
    const int32_t count = worker->socket_count.load();
    if (best < 0 || count < best_count) {
      best = worker->index;
      best_count = count;
    }
  }
  return best;
}

// Puts the descriptor into the picked worker's table and returns a handle to its entry. If that
// table already has a live entry for the number, the handle refers to the existing one. A negative
// descriptor or a core without workers gives an empty handle.
SocketHandle NetworkCore::add_tcp_client(int descriptor, int kind) {
  if (descriptor < 0) return {};
  const int index = pick_worker();
  if (index < 0) return {};
  NetworkWorker& worker = *workers_[index];
  SocketHandle handle;
  {
    // Exclusive, so no caller or worker pass is inside an entry while it is replaced or the map
    // changes.
    std::unique_lock<ReadWriteLock> table(worker.table_lock);
    auto found = worker.sockets.find(descriptor);
    bool reuse = false;
    if (found != worker.sockets.end()) {
      ManagedSocket& existing = *found->second;
      // Released at the end of this block, before the erase below can destroy the entry and the
      // mutex with it.
      MutexLock hold(existing.mutex);
      // close_all closed that descriptor: this number is a new socket.
      reuse = !existing.descriptor_closed;
    }
    if (reuse) {
      handle = {index, found->second.get(), descriptor};
    } else {
      if (found != worker.sockets.end()) worker.sockets.erase(found);
      auto socket =
          std::make_unique<ManagedSocket>(descriptor, kind, index, worker.clock_ms.load());
      // The pointer is taken before the unique_ptr is moved into the map; the object itself stays
      // where it is.
      handle = {index, socket.get(), descriptor};
      worker.sockets.emplace(descriptor, std::move(socket));
      // Kept beside the map so pick_worker and wait_step can read the size without the table lock.
      worker.socket_count.store(static_cast<int32_t>(worker.sockets.size()));
    }
  }
  // A worker waiting on its other sockets takes the new one in at once.
  worker.wake();
  start();
  return handle;
}

// Runs body on the handle's socket with its mutex held, or returns neutral when the handle is
// empty or stale. The table lock is held shared throughout, so the entry cannot be erased under
// body, while callers on other sockets go on in parallel.
template <typename Result, typename Body>
Result NetworkCore::with_socket(const SocketHandle& handle, Result neutral, Body body) {
  if (handle.worker < 0 || handle.worker >= worker_count() || !handle.entry) return neutral;
  NetworkWorker& worker = *workers_[handle.worker];
  std::shared_lock<ReadWriteLock> table(worker.table_lock);
  auto found = worker.sockets.find(handle.descriptor);
  // The number alone is not enough, since the system hands closed numbers out again; the pointer
  // turns away a handle whose number now belongs to an entry at another address.
  if (found == worker.sockets.end() || found->second.get() != handle.entry) return neutral;
  ManagedSocket& socket = *handle.entry;
  // The inner scope frees the mutex before the skip mark is looked at. The table lock is still
  // held there, so the socket still exists.
  const Result result = [&] {
    MutexLock hold(socket.mutex);
    return body(socket, worker);
  }();
  wake_if_skipped(socket, worker);
  return result;
}

// Only marks the socket; process_step removes the entry and closes the descriptor later. The
// caller's handle loses its entry, so further calls with it get the neutral result.
SocketHandle NetworkCore::close(SocketHandle& handle) {
  const bool marked = with_socket(handle, false, [](ManagedSocket& socket, NetworkWorker&) {
    socket.close_requested = true;
    return true;
  });
  if (marked) workers_[handle.worker]->wake();
  handle.entry = nullptr;
  return {};
}

// Ends the traffic but keeps the entry, its descriptor and the bytes already received. wait_step
// stops polling the socket, and close is still needed to remove it.
void NetworkCore::disconnect(const SocketHandle& handle) {
  with_socket(handle, false, [](ManagedSocket& socket, NetworkWorker&) {
    socket.connected = false;
    socket.send_queue.clear();
    return true;
  });
}

bool NetworkCore::is_connected(const SocketHandle& handle) {
  return with_socket(handle, false,
                     [](ManagedSocket& socket, NetworkWorker&) { return socket.connected; });
}

// Shared path of has_data, receive and read: first tries to take bytes straight from the socket,
// then lets body use the queue. body therefore sees bytes that no worker pass has touched yet.
template <typename Result, typename Body>
Result NetworkCore::with_received(const SocketHandle& handle, bool taking_all, Result neutral,
                                  Body body) {
  bool wake = false;
  const Result result =
      with_socket(handle, neutral, [&](ManagedSocket& socket, NetworkWorker& worker) {
        receive_at_once(worker, socket, taking_all);
        // Noted under the mutex but acted on after both locks are released, so the woken worker
        // does not run into them.
        wake = socket.activity_pending && socket.callback;
        const Result handed = body(socket);
        // What the caller took is no longer waiting.
        socket.stats.receive_queued = clamp_u32(socket.receive_queue.unread());
        return handed;
      });
  if (wake) wake_if_waiting(handle.worker);
  return result;
}

// Not a plain look at the queue: through with_received it may pull bytes out of the socket and may
// notice that the connection has ended.
bool NetworkCore::has_data(const SocketHandle& handle) {
  return with_received(handle, false, false,
                       [](ManagedSocket& socket) { return !socket.receive_queue.empty(); });
}

int NetworkCore::receive(const SocketHandle& handle, GrowableBuffer& out) {
  return with_received(handle, true, -1, [&out](ManagedSocket& socket) {
    if (!socket.receive_queue.empty() && !out.append_buffer(socket.receive_queue)) {
      std::fprintf(stderr, "Network core: no room to hand over %llu received bytes\n",
                   static_cast<unsigned long long>(socket.receive_queue.unread()));
    }
    // Reports the connection and not the bytes: -1 can come together with the last bytes, so a
    // caller must look at out as well.
    return socket.connected ? 0 : -1;
  });
}

// Returns the count copied, 0 when nothing is there yet, or -1 when nothing is there and the
// connection is over. With 10 bytes queued, no more arriving and a maximum of 4, calls give 4, 4,
// 2 and then 0 or -1, so queued bytes are still delivered after a disconnect.
int NetworkCore::read(const SocketHandle& handle, void* destination, uint32_t maximum) {
  return with_received(handle, false, -1, [&](ManagedSocket& socket) {
    const uint64_t count = std::min<uint64_t>(maximum, socket.receive_queue.unread());
    if (count == 0) return socket.connected ? 0 : -1;
    std::memcpy(destination, socket.receive_queue.read_data(), count);
    socket.receive_queue.consume(count);
    return static_cast<int>(count);
  });
}

// Skips the wake when the worker is not about to sleep: it sets waiting before it looks at the
// queues, so a worker with the flag clear will look at them before its next poll.
void NetworkCore::wake_if_waiting(int index) {
  if (workers_[index]->waiting.load()) workers_[index]->wake();
}

void NetworkCore::receive_at_once(NetworkWorker& worker, ManagedSocket& socket, bool taking_all) {
  if (!threaded_ || socket.kind != ManagedSocket::kTcp || !socket.connected) return;
  // Renewed by each call. Until it runs out, wait_step does not ask for arrivals on this socket,
  // unless a callback is set, because then the worker has to notice them.
  socket.caller_reads_until = worker.clock_ms.load() + kCallerReadWindowMs;
  GrowableBuffer& queue = socket.receive_queue;
  // Bytes the worker queued come first, and a queue the caller leaves full
  // stays unread as the worker leaves it; a caller that takes the whole
  // queue may add what follows them.
  const uint64_t most = !queue.empty() ? (taking_all ? kDirectReceiveLimit : 0)
                                       : (taking_all ? kDirectReceiveLimit : kTransferSize);
  // Compared with the limit between receives only, so the last receive may carry the total past
  // it.
  uint64_t taken = 0;
  while (taken < most) {
    // Compacting costs no allocation, so it is tried first. The reserve asks for the write
    // position plus the wanted room, which leaves at least kDirectReceiveSize free after it. If
    // growth fails, the bytes stay in the kernel.
    if (queue.room() < kDirectReceiveSize) {
      queue.compact();
      if (queue.room() < kDirectReceiveSize &&
          !queue.reserve(queue.write_pos() + kDirectReceiveSize)) {
        break;
      }
    }
    const size_t asked = static_cast<size_t>(std::min<uint64_t>(queue.room(), kTransferSize));
    const ssize_t got = ::recv(socket.descriptor, queue.write_data(), asked, MSG_DONTWAIT);
    if (got < 0) {
      // Also reached when nothing is waiting: EAGAIN passes through without effect and just ends
      // the loop.
      caller_failure(socket, errno, "Error receiving TCP data, err code ");
      break;
    }
    // Set before the test for 0, so the peer's orderly end owes the callback just as arriving
    // bytes do.
    socket.activity_pending = true;
    if (got == 0) {
      end_connection(socket);
      break;
    }
    queue.commit(static_cast<uint64_t>(got));
    socket.stats.down_pending += static_cast<uint32_t>(got);
    socket.stats.receive_queued = clamp_u32(queue.unread());
    socket.last_activity = worker.clock_ms.load();
    taken += static_cast<uint64_t>(got);
    // Short: the socket is drained.
    if (static_cast<size_t>(got) < asked) break;
  }
}

// Empties data whatever the outcome. The result counts the bytes sent now plus all that is queued:
// if the socket takes 6000 of 10000, it is 4000 + 6000 = 10000, and sending 500 more while those
// 4000 still wait gives 4500. It is -1 for a stale handle, an ended connection or a queue that
// cannot grow.
int NetworkCore::send(const SocketHandle& handle, GrowableBuffer& data) {
  bool wake = false;
  const int result = with_socket(handle, -1, [&](ManagedSocket& socket, NetworkWorker& worker) {
    if (!socket.connected) return -1;
    const uint64_t length = data.unread();
    // The direct send is tried only with an empty queue; otherwise the new bytes would overtake
    // the queued ones in the stream.
    const uint64_t sent =
        socket.send_queue.empty() ? send_at_once(worker, socket, data.read_data(), length) : 0;
    if (!socket.connected) {
      // The attempt ended the connection: the bytes are dropped as the
      // worker would have dropped them.
      wake = socket.callback != nullptr;
      return clamp_int(length);
    }
    // Drops the part the socket took, so that only the remainder goes into the queue. With an
    // empty queue the two buffers swap storage and nothing is copied.
    data.consume(sent);
    if (!socket.send_queue.append_buffer(data)) {
      std::fprintf(stderr, "Network core: send queue cannot take %llu more bytes\n",
                   static_cast<unsigned long long>(data.unread()));
      return -1;
    }
    if (sent > 0) socket.stats.send_queued = clamp_u32(socket.send_queue.unread());
    // Left-over bytes need the worker to poll for room to write, and an owed callback needs it to
    // make the call. Otherwise it can go on sleeping.
    wake = !socket.send_queue.empty() || (socket.activity_pending && socket.callback);
    return clamp_int(socket.send_queue.unread() + sent);
  });
  data.clear();
  if (wake) wake_if_waiting(handle.worker);
  return result;
}

// Like send, but for bytes the caller keeps: what the socket does not take at once is copied into
// the queue.
int NetworkCore::write(const SocketHandle& handle, const void* bytes, uint32_t length) {
  bool wake = false;
  const int result = with_socket(handle, -1, [&](ManagedSocket& socket, NetworkWorker& worker) {
    if (!socket.connected) return -1;
    uint64_t sent = 0;
    if (socket.send_queue.empty() && length > 0) {
      // Room for all of it first, so the part the socket does not take can
      // always be queued behind the part it did.
      if (!socket.send_queue.reserve(length)) {
        std::fprintf(stderr, "Network core: send queue cannot take %u more bytes\n", length);
        return -1;
      }
      sent = send_at_once(worker, socket, static_cast<const uint8_t*>(bytes), length);
      if (!socket.connected) {
        wake = socket.callback != nullptr;
        return clamp_int(length);
      }
    }
    // sent is still 0 when older bytes were queued, so then the whole input goes in behind them.
    if (!socket.send_queue.append(static_cast<const uint8_t*>(bytes) + sent, length - sent)) {
      std::fprintf(stderr, "Network core: send queue cannot take %u more bytes\n", length);
      return -1;
    }
    if (sent > 0) socket.stats.send_queued = clamp_u32(socket.send_queue.unread());
    wake = !socket.send_queue.empty() || (socket.activity_pending && socket.callback);
    return clamp_int(socket.send_queue.unread() + sent);
  });
  if (wake) wake_if_waiting(handle.worker);
  return result;
}

// Returns how many bytes the socket took, with 0 also covering a failure. The caller must check
// connected afterwards to tell a full socket, whose bytes should be queued, from an ended
// connection.
uint64_t NetworkCore::send_at_once(NetworkWorker& worker, ManagedSocket& socket,
                                   const uint8_t* bytes, uint64_t length) {
  // Unthreaded cores move bytes only in poll_once, where their owner expects
  // them to move.
  if (!threaded_ || socket.kind != ManagedSocket::kTcp || length == 0) return 0;
  // As much as the socket's send buffer takes, so that only what it does
  // not take is copied into the queue: the worker passes this socket over
  // meanwhile instead of waiting for it.
  const ssize_t sent =
      ::send(socket.descriptor, bytes, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) {
    caller_failure(socket, errno, "Error sending TCP data, err code ");
    return 0;
  }
  if (sent == 0) return 0;
  socket.stats.up_pending += static_cast<uint32_t>(sent);
  if (static_cast<uint64_t>(sent) < length) {
    uint32_t& average = socket.stats.partial_send_average;
    // 0 stands for no sample yet: a first partial send of 4000 sets 4000, and a next one of 2000
    // gives 3000.
    average = average == 0 ? static_cast<uint32_t>(sent)
                           : static_cast<uint32_t>((uint64_t{average} + sent) / 2);
  }
  socket.last_activity = worker.clock_ms.load();
  socket.stats.receive_queued = clamp_u32(socket.receive_queue.unread());
  // The callback is left to the worker, so it does not run on the caller's thread while the
  // socket's mutex is held.
  socket.activity_pending = true;
  return static_cast<uint64_t>(sent);
}

// Measured on the worker clock, which moves once per pass, so the value is as coarse as the passes
// are long. A stale handle gives 0, the same as a socket that was active just now.
int NetworkCore::get_idle_time(const SocketHandle& handle) {
  return with_socket(handle, 0, [](ManagedSocket& socket, NetworkWorker& worker) {
    const uint64_t now = worker.clock_ms.load();
    return now > socket.last_activity ? clamp_int(now - socket.last_activity) : 0;
  });
}

// process_step copies the pair under the mutex and calls it after unlocking, so a call already
// under way may still use the old callback and argument when this returns.
void NetworkCore::set_activity_callback(const SocketHandle& handle,
                                        ManagedSocket::ActivityCallback callback, void* argument) {
  with_socket(handle, false, [&](ManagedSocket& socket, NetworkWorker&) {
    socket.callback = callback;
    socket.callback_argument = argument;
    return true;
  });
}

TrafficStats NetworkCore::get_socket_stats(const SocketHandle& handle) {
  return with_socket(handle, TrafficStats{},
                     [](ManagedSocket& socket, NetworkWorker&) { return socket.stats; });
}

// Any kind other than the two gives the sum over both.
TrafficStats NetworkCore::get_stats(int kind) {
  std::lock_guard<std::mutex> hold(stats_mutex_);
  if (kind == ManagedSocket::kTcp) return tcp_stats_;
  if (kind == ManagedSocket::kUdp) return udp_stats_;
  return total_stats_;
}

// Tables are read one after another, so sockets added or removed meanwhile may or may not be
// counted.
uint64_t NetworkCore::count_sockets() {
  uint64_t count = 0;
  for (auto& worker : workers_) {
    std::shared_lock<ReadWriteLock> table(worker->table_lock);
    count += worker->sockets.size();
  }
  return count;
}

// Closes the descriptors at once, without waiting for queued bytes. The entries stay in the
// tables, so handles remain valid and report a lost connection.
void NetworkCore::close_all() {
  for (auto& worker : workers_) {
    {
      std::shared_lock<ReadWriteLock> table(worker->table_lock);
      for (auto& [descriptor, socket] : worker->sockets) {
        MutexLock hold(socket->mutex);
        if (!socket->descriptor_closed) ::close(descriptor);
        // Keeps process_step from closing the number a second time, when it may already belong to
        // a new socket, and lets add_tcp_client recognise the entry as outdated.
        socket->descriptor_closed = true;
        socket->connected = false;
      }
    }
    worker->wake();
  }
}

// Each round waits, processes, takes the sample when a second has passed and then advances the
// worker clock. Without until_stopped it makes one round, which is how poll_once drives it.
void NetworkCore::worker_loop(NetworkWorker& worker, bool until_stopped) {
  do {
    wait_step(worker);
    process_step(worker);
    if (worker.since_sample_ms >= kStatsPeriodMs) {
      worker.since_sample_ms = 0;
      worker.cpu_usage.store(get_thread_cpu_usage());
      // Left to one worker, since update_stats covers the sockets of all workers and closes their
      // second; more callers would close it several times.
      if (worker.index == 0) update_stats();
    }
    const int32_t delay = artificial_delay.load();
    // A delay of 5 sleeps 0 to 4 milliseconds.
    if (delay > 0) sleep_ms(std::rand() % delay);
    // The monotonic clock (or a test's manual one): a wall-clock step must
    // not move the worker clock or the statistics second.
    const int64_t now = ClockSource::milliseconds();
    // Never negative, so the worker clock cannot run backwards: a previous stamp of 5000 and a new
    // one of 5012 add 12, and a smaller new stamp adds 0.
    const int64_t passed = std::max<int64_t>(0, now - worker.previous_stamp_ms);
    worker.clock_ms.fetch_add(static_cast<uint64_t>(passed));
    worker.since_sample_ms += static_cast<uint64_t>(passed);
    worker.previous_stamp_ms = now;
  } while (until_stopped && running_.load());
}

// Collects the connected sockets to poll, sleeps until one is ready or a wake arrives, and notes
// the result in readable and writable for process_step. The table lock is not held during the
// sleep, so sockets can be added meanwhile.
void NetworkCore::wait_step(NetworkWorker& worker) {
  // A worker without sockets does not poll, so its first socket is picked up on a following pass.
  if (worker.socket_count.load() == 0) {
    sleep_us(1);
    return;
  }
  // Announced before the queues are looked at, so a send queued after the
  // look is sure to see it and wake the poll.
  worker.waiting.store(true);
  worker.poll_set.clear();
  // A callback owed for a caller's send must not wait for the timeout.
  bool owed = false;
  {
    std::shared_lock<ReadWriteLock> table(worker.table_lock);
    for (auto& [descriptor, socket] : worker.sockets) {
      // A socket a caller holds is missing from this poll; its holder finds the mark on release
      // and the wake ends the poll early.
      if (!worker_try_lock(*socket)) continue;
      owed = owed || (socket->activity_pending && socket->callback);
      if (!socket->connected) {
        socket->mutex.unlock();
        continue;
      }
      const bool sending = !socket->send_queue.empty();
      // With nothing queued the socket counts as writable, so bytes queued before process_step are
      // tried without a poll. With bytes queued it must first be reported ready by POLLOUT.
      socket->writable = !sending;
      socket->readable = false;
      socket->error = false;
      short events = 0;
      // A receive queue the caller does not drain stops being filled.
      const bool caller_reads =
          !socket->callback && worker.clock_ms.load() < socket->caller_reads_until;
      if (!caller_reads && socket->receive_queue.unread() < kReceiveQueueLimit) events |= POLLIN;
      if (sending) events |= POLLOUT;
      socket->mutex.unlock();
      // Left out altogether when nothing is asked, because poll reports hang-ups even then and
      // would keep returning at once for a socket nobody is to read.
      if (events != 0) worker.poll_set.push_back({descriptor, events, 0});
    }
  }
  // Goes in last, so it can be tested with back and removed with pop_back before the loop over the
  // sockets.
  worker.poll_set.push_back({worker.wake_descriptor(), POLLIN, 0});
  const int ready = poll(worker.poll_set.data(), static_cast<nfds_t>(worker.poll_set.size()),
                         owed ? 0 : kWaitTimeoutMs);
  worker.waiting.store(false);
  // A failed poll counts as nothing ready.
  if (ready <= 0) return;
  // Must be emptied, or the descriptor would stay readable and the next poll would return at once.
  if (worker.poll_set.back().revents != 0) worker.drain_wake();
  worker.poll_set.pop_back();
  std::shared_lock<ReadWriteLock> table(worker.table_lock);
  for (const pollfd& entry : worker.poll_set) {
    if (entry.revents == 0) continue;
    // Looked up again by number, since the table was unlocked during the poll and the entry may be
    // gone or replaced.
    auto found = worker.sockets.find(entry.fd);
    if (found == worker.sockets.end()) continue;
    ManagedSocket& socket = *found->second;
    // Passed over: the next poll sees the same readiness again.
    if (!worker_try_lock(socket)) continue;
    // Hang-up and error count as readable: the receive call reports them.
    if (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) socket.readable = true;
    if (entry.revents & POLLOUT) socket.writable = true;
    socket.mutex.unlock();
  }
}

// Transfers bytes on the ready sockets, runs callbacks and carries out requested closes. The first
// part holds the table lock shared so callers can go on; entries to remove are collected and
// erased afterwards under the exclusive lock.
void NetworkCore::process_step(NetworkWorker& worker) {
  struct Removal {
    int descriptor;
    const ManagedSocket* socket;
    bool close_descriptor;
  };
  std::vector<Removal> removals;
  {
    std::shared_lock<ReadWriteLock> table(worker.table_lock);
    for (auto& [descriptor, entry] : worker.sockets) {
      ManagedSocket& socket = *entry;
      if (!worker_try_lock(socket)) continue;
      // Nothing to do here. An ended connection still gets past this while a callback is owed or a
      // close is requested.
      if (!socket.close_requested && !socket.readable && !socket.writable &&
          !socket.activity_pending) {
        socket.mutex.unlock();
        continue;
      }
      bool activity = false;
      if (socket.connected &&
          (socket.readable || (socket.writable && !socket.send_queue.empty()))) {
        if (socket.kind == ManagedSocket::kTcp) {
          activity = tcp_transfer(worker, socket);
        } else if (socket.kind == ManagedSocket::kUdp) {
          activity = udp_transfer(worker, socket);
        }
        socket.stats.send_queued = clamp_u32(socket.send_queue.unread());
        socket.stats.receive_queued = clamp_u32(socket.receive_queue.unread());
        if (activity) socket.last_activity = worker.clock_ms.load();
      }
      // Joins the worker's own transfer with what callers did since the last pass, so several
      // direct sends can end in a single callback.
      activity = activity || socket.activity_pending;
      socket.activity_pending = false;
      // Copied while the mutex is held, so the pair belongs together. The call comes after the
      // unlock and may use this socket again; the table lock is still held shared during it.
      const ManagedSocket::ActivityCallback callback = socket.callback;
      void* const argument = socket.callback_argument;
      // A TCP socket keeps its entry until the queue is empty, so bytes queued before the close
      // are still sent. An ended connection has its queue cleared and goes at once.
      if (socket.close_requested && socket.send_queue.empty()) {
        // Noted before descriptor_closed is set, so a number close_all already closed is not
        // closed again.
        const bool close_descriptor = !socket.descriptor_closed;
        socket.descriptor_closed = true;
        socket.connected = false;
        socket.close_requested = false;
        {
          // Hands over the bytes moved since the last statistics second, which would otherwise be
          // lost with the entry.
          std::lock_guard<std::mutex> hold(stats_mutex_);
          add_pending(total_stats_, socket.stats.up_pending, socket.stats.down_pending);
          if (socket.kind == ManagedSocket::kTcp) {
            add_pending(tcp_stats_, socket.stats.up_pending, socket.stats.down_pending);
          } else if (socket.kind == ManagedSocket::kUdp) {
            add_pending(udp_stats_, socket.stats.up_pending, socket.stats.down_pending);
          }
        }
        socket.mutex.unlock();
        removals.push_back({descriptor, &socket, close_descriptor});
        // Called for a close even when no bytes moved in this pass.
        if (callback) callback(argument);
      } else {
        socket.mutex.unlock();
        if (activity && callback) callback(argument);
      }
    }
  }
  if (removals.empty()) return;
  // Waits until callers inside with_socket have left, since the erase below destroys the sockets
  // they might be using.
  std::unique_lock<ReadWriteLock> table(worker.table_lock);
  for (const Removal& removal : removals) {
    auto found = worker.sockets.find(removal.descriptor);
    // Between the two locks add_tcp_client may have put a new socket under this number; the
    // pointer check leaves that one in place.
    if (found != worker.sockets.end() && found->second.get() == removal.socket) {
      worker.sockets.erase(found);
    }
    // Closed only once the entry is gone, so a new socket that gets the
    // same number never meets the old entry.
    if (removal.close_descriptor) ::close(removal.descriptor);
  }
  worker.socket_count.store(static_cast<int32_t>(worker.sockets.size()));
}

// Makes at most one receive and one send of up to kTransferSize bytes each, so a busy connection
// cannot keep the worker from its other sockets. Returns whether the callback is due. The caller
// holds the socket's mutex.
bool NetworkCore::tcp_transfer(NetworkWorker& worker, ManagedSocket& socket) {
  bool activity = false;
  if (worker.scratch.size() < kTransferSize) worker.scratch.resize(kTransferSize);
  if (socket.readable && socket.receive_queue.unread() < kReceiveQueueLimit) {
    // Straight into the free end of the receive queue; only what does not
    // fit there passes through the scratch space.
    GrowableBuffer& queue = socket.receive_queue;
    iovec parts[2];
    parts[0].iov_base = queue.write_data();
    // With 1000 bytes free in the queue, the first part takes 1000 and the scratch space offers
    // the remaining kTransferSize - 1000, so one call can always ask for the full size without
    // growing the queue first.
    parts[0].iov_len = static_cast<size_t>(std::min<uint64_t>(queue.room(), kTransferSize));
    parts[1].iov_base = worker.scratch.data();
    parts[1].iov_len = kTransferSize - parts[0].iov_len;
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    // MSG_DONTWAIT: a descriptor handed over in blocking mode must not stall
    // the worker.
    const ssize_t got = recvmsg(socket.descriptor, &message, MSG_DONTWAIT);
    if (got > 0) {
      const uint64_t in_place = std::min<uint64_t>(static_cast<uint64_t>(got), parts[0].iov_len);
      queue.commit(in_place);
      const uint64_t rest = static_cast<uint64_t>(got) - in_place;
      // Appended after the commit, so the rest lands right behind the part received in place. The
      // append may compact or grow the queue, which is why this comes after recvmsg is done with
      // the pointer.
      if (rest == 0 || queue.append(worker.scratch.data(), rest)) {
        socket.stats.down_pending += static_cast<uint32_t>(got);
        socket.readable = false;
        activity = true;
      } else {
        // Takes the in-place part back too, so the queue does not end with a piece of a receive
        // whose remainder was lost.
        queue.uncommit(in_place);
        std::fprintf(stderr, "Network core: receive queue full, connection dropped\n");
        socket.error = true;
        socket.last_error = ENOMEM;
        end_connection(socket);
      }
    } else if (got == 0) {
      end_connection(socket);
    } else {
      tcp_failure(socket, errno, "Error receiving TCP data, err code ");
    }
  }
  if (socket.writable && !socket.send_queue.empty()) {
    const uint64_t queued = socket.send_queue.unread();
    const size_t count = static_cast<size_t>(std::min<uint64_t>(queued, kTransferSize));
    const ssize_t sent = ::send(socket.descriptor, socket.send_queue.read_data(), count,
                                MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      socket.stats.up_pending += static_cast<uint32_t>(sent);
      // Compared with all that was queued, not with count: a queue longer than kTransferSize stays
      // partly filled even when the socket took everything offered.
      if (static_cast<uint64_t>(sent) == queued) {
        socket.send_queue.clear();
      } else {
        uint32_t& average = socket.stats.partial_send_average;
        average = average == 0 ? static_cast<uint32_t>(sent)
                               : static_cast<uint32_t>((uint64_t{average} + sent) / 2);
        socket.send_queue.consume(static_cast<uint64_t>(sent));
      }
      activity = true;
    } else if (sent < 0) {
      tcp_failure(socket, errno, "Error sending TCP data, err code ");
    }
  }
  // Set by tcp_failure or the full-queue case above. It becomes activity here, so the callback
  // runs and the owner learns of the end.
  if (socket.error) {
    socket.error = false;
    end_connection(socket);
    activity = true;
  }
  return activity;
}

// Moves whole datagrams, which are kept in the queues as UdpQueueRecord entries so that sender,
// port and boundaries survive. The caller holds the socket's mutex.
bool NetworkCore::udp_transfer(NetworkWorker& worker, ManagedSocket& socket) {
  bool activity = false;
  if (worker.scratch.size() < kTransferSize) worker.scratch.resize(kTransferSize);
  if (socket.readable && !socket.close_requested) {
    int stored = 0;
    // The count bounds the time one busy socket can take; datagrams beyond it stay in the kernel
    // for the next pass.
    while (stored < kMaxDatagramsPerPass && socket.receive_queue.unread() < kReceiveQueueLimit) {
      sockaddr_in from{};
      socklen_t from_size = sizeof from;
      const ssize_t got = recvfrom(socket.descriptor, worker.scratch.data(), kTransferSize,
                                   MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_size);
      // Nothing waiting, a failure and an empty datagram all end the loop for this pass.
      if (got <= 0) break;
      uint8_t address[4];
      // The address keeps its network byte order, while the port is stored in host order; the send
      // path below reverses exactly that.
      std::memcpy(address, &from.sin_addr.s_addr, sizeof address);
      if (!UdpQueueRecord::append(socket.receive_queue, address, ntohs(from.sin_port),
                                  worker.scratch.data(), static_cast<int32_t>(got))) {
        std::fprintf(stderr, "Network core: UDP datagram of %zd bytes dropped\n", got);
        // recvfrom has already taken this datagram from the kernel, so it cannot be fetched again.
        break;
      }
      socket.stats.down_pending += static_cast<uint32_t>(got);
      ++stored;
    }
    if (stored > 0) activity = true;
  }
  if (socket.writable && !socket.send_queue.empty() && !socket.close_requested) {
    const uint8_t* at = socket.send_queue.read_data();
    size_t left = static_cast<size_t>(socket.send_queue.unread());
    while (left > 0) {
      UdpQueueRecord record;
      const size_t used = UdpQueueRecord::read(at, left, record);
      // Without a valid length the start of the next record is unknown, so the rest of the queue
      // is given up.
      if (used == 0) {
        std::fprintf(stderr, "Network core: malformed UDP send record, %zu queued bytes dropped\n",
                     left);
        break;
      }
      sockaddr_in to{};
      to.sin_family = AF_INET;
      std::memcpy(&to.sin_addr.s_addr, record.address, sizeof record.address);
      to.sin_port = htons(record.port);
      sendto(socket.descriptor, record.payload, static_cast<size_t>(record.length),
             MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      socket.stats.up_pending += static_cast<uint32_t>(record.length);
      // used covers the whole record, not just its payload, so this lands on the next one.
      at += used;
      left -= used;
    }
    socket.send_queue.clear();
    activity = true;
  }
  if (socket.error) {
    socket.error = false;
    end_connection(socket);
    activity = true;
  }
  return activity;
}

// Closes the statistics second for the sockets and for the three core-wide records. Socket figures
// are summed first and added under the statistics mutex once, so that mutex is not taken for each
// socket.
void NetworkCore::update_stats() {
  int64_t cpu_sum = 0;
  uint64_t allocated = 0;
  uint64_t queued = 0;
  uint64_t managed = 0;
  TrafficStats total_add;
  TrafficStats tcp_add;
  TrafficStats udp_add;
  for (auto& worker : workers_) {
    std::shared_lock<ReadWriteLock> table(worker->table_lock);
    cpu_sum += worker->cpu_usage.load();
    for (auto& [descriptor, socket] : worker->sockets) {
      // Waits for the mutex instead of passing the socket over, since a skipped socket would miss
      // the end of its second.
      socket->mutex.lock();
      TrafficStats& stats = socket->stats;
      const uint32_t up = stats.up_pending;
      const uint32_t down = stats.down_pending;
      add_pending(total_add, up, down);
      if (socket->kind == ManagedSocket::kTcp) add_pending(tcp_add, up, down);
      if (socket->kind == ManagedSocket::kUdp) add_pending(udp_add, up, down);
      roll_record(stats);
      allocated += socket->receive_queue.capacity() + socket->send_queue.capacity();
      queued += socket->receive_queue.unread() + socket->send_queue.unread();
      socket->mutex.unlock();
      // This hold may cover another worker's socket in the middle of that worker's pass, so it
      // owes the same wake as a caller.
      wake_if_skipped(*socket, *worker);
    }
    managed += worker->sockets.size();
  }
  TrafficStats total_now;
  {
    std::lock_guard<std::mutex> hold(stats_mutex_);
    // Added to what is there, because process_step may have left the bytes of removed sockets in
    // these records.
    add_pending(total_stats_, total_add.up_pending, total_add.down_pending);
    add_pending(tcp_stats_, tcp_add.up_pending, tcp_add.down_pending);
    add_pending(udp_stats_, udp_add.up_pending, udp_add.down_pending);
    roll_record(total_stats_);
    roll_record(tcp_stats_);
    roll_record(udp_stats_);
    // Copied so that printing happens after the mutex is released.
    total_now = total_stats_;
  }
  if (!print_stats.load()) return;
  // At least 1, so the average below cannot divide by zero.
  const int64_t workers = std::max<int64_t>(1, worker_count());
  std::fprintf(stderr,
               "Network Core stats: \n--------------------\nCPU usage: %lld%%\n"
               "Allocated memory: %llu\nQueued data: %llu\nManaged sockets: %llu\n"
               "Up/s: %u\nDown/s: %u\n",
               static_cast<long long>(cpu_sum / workers),
               static_cast<unsigned long long>(allocated), static_cast<unsigned long long>(queued),
               static_cast<unsigned long long>(managed), total_now.up_rate, total_now.down_rate);
}
