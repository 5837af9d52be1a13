#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core_engine/network/managed_socket.h"
#include "core_engine/network/read_write_lock.h"
#include "core_engine/platform/thread.h"

// One worker of the network core: a socket table served by one thread (or by
// NetworkCore::poll_once). The table lock guards the table's shape; each
// socket's own mutex guards its contents.
class NetworkWorker {
 public:
  NetworkWorker(int index, bool threaded);
  ~NetworkWorker();
  NetworkWorker(const NetworkWorker&) = delete;
  NetworkWorker& operator=(const NetworkWorker&) = delete;

  // Ends a wait in progress (or the next one) at once.
  void wake();
  // Takes back the wake-ups that arrived.
  void drain_wake();
  int wake_descriptor() const { return wake_fd_; }

  const int index;
  const bool threaded;
  ReadWriteLock table_lock{"network_worker_table_lock"};
  Thread thread;
  // A copy of the table size for worker selection, read without the lock.
  std::atomic<int32_t> socket_count{0};
  std::unordered_map<int, std::unique_ptr<ManagedSocket>> sockets;
  std::atomic<int32_t> cpu_usage{0};
  // Worker-loop state, touched only by the thread that runs the passes.
  uint64_t since_sample_ms = 0;
  int64_t previous_stamp_ms = 0;
  std::atomic<uint64_t> clock_ms{0};
  // True while the worker is in (or about to enter) its poll.
  std::atomic<bool> waiting{false};
  // Scratch space of the passes, kept between them.
  std::vector<pollfd> poll_set;
  std::vector<uint8_t> scratch;

 private:
  int wake_fd_ = -1;
};
