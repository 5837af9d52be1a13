#pragma once

#include <atomic>
#include <cstdint>

#include "core_engine/network/growable_buffer.h"
#include "core_engine/network/traffic_stats.h"
#include "core_engine/platform/mutex.h"

// One socket of the network core with its two queues. Every field below the
// mutex but the skip mark is read and written with the mutex held.
struct ManagedSocket {
  using ActivityCallback = void (*)(void* argument);

  enum Kind { kTcp = 0, kUdp = 1 };

  ManagedSocket(int descriptor, int kind, int worker, uint64_t now);
  ManagedSocket(const ManagedSocket&) = delete;
  ManagedSocket& operator=(const ManagedSocket&) = delete;

  Mutex mutex{nullptr, true};
  // Set (outside the mutex) by the worker when it passed this socket over
  // because a caller held the mutex; that caller wakes the worker on release.
  std::atomic<bool> worker_skipped{false};
  const int descriptor;
  const int kind;
  bool readable = false;
  bool writable = true;
  bool error = false;
  bool connected = true;
  bool close_requested = false;
  // Set by NetworkCore::close_all, which closes the descriptor itself.
  bool descriptor_closed = false;
  int last_error = 0;
  const int worker;
  TrafficStats stats;
  // Worker clock (milliseconds) at the last transfer that moved bytes.
  uint64_t last_activity = 0;
  // A transfer made on a caller's thread whose activity callback the worker
  // still owes.
  bool activity_pending = false;
  // Worker clock until which the caller takes this socket's bytes itself:
  // the worker leaves them to it instead of racing it for each arrival.
  uint64_t caller_reads_until = 0;
  GrowableBuffer receive_queue;
  GrowableBuffer send_queue;
  ActivityCallback callback = nullptr;
  void* callback_argument = nullptr;
};
