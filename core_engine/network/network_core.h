#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core_engine/network/growable_buffer.h"
#include "core_engine/network/managed_socket.h"
#include "core_engine/network/network_worker.h"
#include "core_engine/network/socket_handle.h"
#include "core_engine/network/traffic_stats.h"

// Owns the process's sockets and moves bytes between each socket and its
// receive and send queues on worker threads ("network core N"), or on the
// caller's thread through poll_once when built unthreaded. Callers only queue
// bytes, take received bytes and ask whether a socket is connected. A
// waiting worker is woken when bytes are queued, so a send never sits out the
// 50 ms poll timeout. Diagnostics go to standard error.
class NetworkCore {
 public:
  // The most a receive queue holds before its socket is no longer read (the
  // peer then waits on its own send buffer).
  static constexpr uint64_t kReceiveQueueLimit = uint64_t{64} << 20;
  // Bytes moved per socket and direction in one pass.
  static constexpr size_t kTransferSize = 262144;
  // Room made in the receive queue before each of a caller's own receives.
  static constexpr uint64_t kDirectReceiveSize = kTransferSize;
  // The most a caller's receive takes from the socket itself, as the
  // worker's passes would in turn: a bulk stream needs no round per transfer.
  static constexpr uint64_t kDirectReceiveLimit = 4 * kTransferSize;
  // How long after a caller's own receive the worker stops reading the
  // socket for it (sockets with an activity callback are always read by the
  // worker, which owes the callback on arrival).
  static constexpr uint64_t kCallerReadWindowMs = 100;
  static constexpr int kWaitTimeoutMs = 50;
  static constexpr int kMaxDatagramsPerPass = 26;

  // The first core made while none exists becomes the process instance and
  // makes the process ignore SIGPIPE. No thread starts yet.
  NetworkCore(uint32_t worker_count, bool threaded);
  // Stops and joins the workers and frees every socket record; descriptors
  // stay open.
  ~NetworkCore();
  NetworkCore(const NetworkCore&) = delete;
  NetworkCore& operator=(const NetworkCore&) = delete;

  static NetworkCore* get_instance();
  // stop() on the process instance, when there is one.
  static void stop_instance();

  // Threaded and not running: starts every worker thread.
  void start();
  // Running: ends the workers after their current pass and joins them.
  void stop();
  // Unthreaded only: one pass of every worker on the calling thread.
  void poll_once();

  // Manages a connected (or connecting) descriptor of kind 0 (TCP) or 1
  // (UDP) on the least loaded worker, and starts the workers. A descriptor
  // already managed by that worker gives its existing handle.
  SocketHandle add_tcp_client(int descriptor, int kind);
  // Asks the worker to close the socket once its send queue is empty, and
  // empties the handle's entry; returns an empty handle.
  SocketHandle close(SocketHandle& handle);
  // Marks the socket disconnected and drops its send queue.
  void disconnect(const SocketHandle& handle);
  bool is_connected(const SocketHandle& handle);
  // has_data, receive and read first take what a threaded TCP socket holds
  // when its receive queue is empty, on the calling thread, as the worker
  // would have taken it on its next pass.
  bool has_data(const SocketHandle& handle);
  // Moves every received byte to the end of `out`; 0 while connected, -1
  // after.
  int receive(const SocketHandle& handle, GrowableBuffer& out);
  // Copies up to `maximum` received bytes; the count, or when none: 0 while
  // connected, -1 after.
  int read(const SocketHandle& handle, void* destination, uint32_t maximum);
  // Queues the unread bytes of `data` (emptied either way); the bytes now
  // queued, or -1 when not connected or the queue cannot hold them. On a
  // threaded TCP socket with nothing queued, the bytes the socket takes at
  // once are sent on the calling thread instead of waking the worker for
  // them; they still count in the result, as if queued and then sent.
  int send(const SocketHandle& handle, GrowableBuffer& data);
  int write(const SocketHandle& handle, const void* bytes, uint32_t length);
  // Worker clock minus the socket's last transfer, milliseconds.
  int get_idle_time(const SocketHandle& handle);
  // Called by the worker after a transfer that moved bytes and when the
  // socket is closed, with the worker's table read lock held: it must not
  // add sockets to, or remove them from, the core.
  void set_activity_callback(const SocketHandle& handle, ManagedSocket::ActivityCallback callback,
                             void* argument);
  TrafficStats get_socket_stats(const SocketHandle& handle);
  // Kind 0: TCP, 1: UDP, anything else: all sockets.
  TrafficStats get_stats(int kind);
  uint64_t count_sockets();
  // Closes every managed descriptor and marks it disconnected; the records
  // stay until closed through their handles.
  void close_all();

  // The worker with the fewest sockets, the lowest index among equals.
  int pick_worker() const;
  int worker_count() const { return static_cast<int>(workers_.size()); }
  bool is_running() const { return running_.load(); }
  bool is_threaded() const { return threaded_; }

  // Milliseconds of random sleep added to each pass (0: none), set by the
  // owner from net_fake_lag.
  std::atomic<int32_t> artificial_delay{0};
  // Writes the statistics to standard error once a second.
  std::atomic<bool> print_stats{false};

 private:
  void worker_loop(NetworkWorker& worker, bool until_stopped);
  void wait_step(NetworkWorker& worker);
  void process_step(NetworkWorker& worker);
  // Both run with the socket's mutex held; true when bytes moved.
  bool tcp_transfer(NetworkWorker& worker, ManagedSocket& socket);
  bool udp_transfer(NetworkWorker& worker, ManagedSocket& socket);
  // With the socket's mutex held and its send queue empty: sends what the
  // socket takes of `bytes` without waiting, when the core is threaded and
  // the socket is TCP; returns the count sent. A failure is handled as the
  // worker's send would handle it.
  uint64_t send_at_once(NetworkWorker& worker, ManagedSocket& socket, const uint8_t* bytes,
                        uint64_t length);
  // With the socket's mutex held: fills an empty receive queue of a threaded
  // TCP socket with what the socket holds (one transfer), without waiting;
  // `taking_all` (the caller then takes the whole queue) also reads behind
  // bytes already queued, up to kDirectReceiveLimit in transfers while each
  // comes back full. The end of the stream and a failure are handled as the
  // worker's receive would handle them; the worker then owes the activity
  // callback.
  void receive_at_once(NetworkWorker& worker, ManagedSocket& socket, bool taking_all);
  // with_socket for the calls that hand received bytes over: receive_at_once
  // first, and the worker woken when it owes a callback.
  template <typename Result, typename Body>
  Result with_received(const SocketHandle& handle, bool taking_all, Result neutral, Body body);
  void wake_if_waiting(int index);
  void update_stats();

  // Runs `body` on the handle's socket with the table read lock and the
  // socket's mutex held; `neutral` when the handle names no live socket.
  template <typename Result, typename Body>
  Result with_socket(const SocketHandle& handle, Result neutral, Body body);

  TrafficStats total_stats_;
  TrafficStats tcp_stats_;
  TrafficStats udp_stats_;
  std::mutex stats_mutex_;
  std::vector<std::unique_ptr<NetworkWorker>> workers_;
  std::atomic<bool> running_{false};
  const bool threaded_;
  // Serialises start and stop.
  std::mutex lifecycle_mutex_;
};
