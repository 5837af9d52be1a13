#include "core_engine/platform/thread_number.h"

#include <unistd.h>

#include <atomic>

#include "core_engine/platform/thread_local.h"

namespace {

struct ThreadNumbering {
  ThreadLocal<int> slot{true};
  int next_number = 0;
};

ThreadNumbering& numbering() {
  static ThreadNumbering n;
  return n;
}

pid_t main_thread_id = 0;

// Runs during static initialisation, on the program's main thread.
struct RecordMainThread {
  RecordMainThread() {
    numbering();
    main_thread_id = gettid();
  }
} record_main_thread;

}  // namespace

int get_thread_number() { return numbering().slot.get(); }

int assign_thread_number() {
  ThreadNumbering& n = numbering();
  if (!n.slot.has_value()) {
    int taken = atomic_increment(&n.next_number) - 1;
    n.slot.get() = taken;
  }
  return n.slot.get();
}

void set_thread_number(int number) { numbering().slot.get() = number; }

bool is_main_thread() { return gettid() == main_thread_id; }

int atomic_increment(int* value) {
  return std::atomic_ref<int>(*value).fetch_add(1) + 1;
}

int atomic_decrement(int* value) {
  return std::atomic_ref<int>(*value).fetch_sub(1) - 1;
}
