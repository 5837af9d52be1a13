#include "core_engine/platform/thread_number.h"

#include <unistd.h>

#include <atomic>

namespace {

// A slot read before any number was given reads 0 but is not an assignment:
// a thread that merely asked takes its own number from the counter later.
struct NumberSlot {
  int number = 0;
  bool assigned = false;
};

// Lives and dies with its thread: threads that come and go (an entity's
// thread restarts after every immediate load) leave nothing behind.
thread_local NumberSlot slot;

struct ThreadNumbering {
  // The first use comes from static initialisation, on the main thread
  // (record_main_thread makes sure there is one): that thread keeps 0.
  ThreadNumbering() : main_thread_id(gettid()) { slot = NumberSlot{0, true}; }

  // 0 is the main thread's.
  int next_number = 1;
  pid_t main_thread_id;
};

ThreadNumbering& numbering() {
  static ThreadNumbering n;
  return n;
}

struct RecordMainThread {
  RecordMainThread() { numbering(); }
} record_main_thread;

}  // namespace

// Each entry makes sure the main thread holds 0 before anything else runs.
int get_thread_number() {
  numbering();
  return slot.number;
}

int assign_thread_number() {
  ThreadNumbering& n = numbering();
  if (!slot.assigned) {
    slot.number = atomic_increment(&n.next_number) - 1;
    slot.assigned = true;
  }
  return slot.number;
}

void set_thread_number(int number) {
  numbering();
  slot.number = number;
  slot.assigned = true;
}

bool is_main_thread() {
  return gettid() == numbering().main_thread_id;
}

int atomic_increment(int* value) {
  return std::atomic_ref<int>(*value).fetch_add(1) + 1;
}

int atomic_decrement(int* value) {
  return std::atomic_ref<int>(*value).fetch_sub(1) - 1;
}
