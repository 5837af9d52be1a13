/*
 * Gives both queues their first block up front: reserve(1) on an empty buffer allocates 1024
 * bytes.
 */
#include "core_engine/network/managed_socket.h"

ManagedSocket::ManagedSocket(int descriptor, int kind, int worker, uint64_t now)
    : descriptor(descriptor), kind(kind), worker(worker), last_activity(now) {
  receive_queue.reserve(1);
  send_queue.reserve(1);
}
