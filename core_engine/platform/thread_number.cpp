#include "core_engine/platform/thread_number.h"

#include <unistd.h>

#include <atomic>

#include "core_engine/platform/thread_local.h"

namespace {

// A slot read before any number was given reads 0 but is not an assignment:
// a thread that merely asked takes its own number from the counter later.
struct NumberSlot {
  int number = 0;
  bool assigned = false;
};

struct ThreadNumbering {
  // The first use comes from static initialisation, on the main thread
  // (record_main_thread makes sure there is one): that thread keeps 0.
  ThreadNumbering() : main_thread_id(gettid()) { slot.get() = NumberSlot{0, true}; }

  ThreadLocal<NumberSlot> slot{true};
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

int get_thread_number() {
  return numbering().slot.get().number;
}

int assign_thread_number() {
  ThreadNumbering& n = numbering();
  NumberSlot& s = n.slot.get();
  if (!s.assigned) {
    s.number = atomic_increment(&n.next_number) - 1;
    s.assigned = true;
  }
  return s.number;
}

void set_thread_number(int number) {
  NumberSlot& s = numbering().slot.get();
  s.number = number;
  s.assigned = true;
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
