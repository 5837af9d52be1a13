/*
 * Sets up a worker's socket table and the event descriptor that ends its wait: wake adds to the
 * descriptor's counter and drain_wake clears it.
 */
#include "core_engine/network/network_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>

#include "core_engine/platform/clock_source.h"

NetworkWorker::NetworkWorker(int index, bool threaded) : index(index), threaded(threaded) {
  sockets.max_load_factor(1.0f);
  sockets.rehash(1024);
  previous_stamp_ms = ClockSource::milliseconds();
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) std::fprintf(stderr, "Network core: no wake-up descriptor, waits run out\n");
}

NetworkWorker::~NetworkWorker() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void NetworkWorker::wake() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

void NetworkWorker::drain_wake() {
  if (wake_fd_ < 0) return;
  uint64_t count = 0;
  // One read returns the whole count and resets it, so five wakes need a single drain; with none
  // pending, the non-blocking read fails at once.
  [[maybe_unused]] ssize_t got = ::read(wake_fd_, &count, sizeof count);
}
