#include "core_engine/platform/thread_number.h"

#include <unistd.h>

#include <atomic>

#include "core_engine/platform/thread_local.h"

namespace {

// A slot read before any number was given reads 0 but is not an assignment:
// otherwise a main thread that merely asked would keep 0 without taking it
// from the counter, and the first worker would get 0 as well.
struct NumberSlot {
  int number = 0;
  bool assigned = false;
};

struct ThreadNumbering {
  ThreadLocal<NumberSlot> slot{true};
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
  return gettid() == main_thread_id;
}

int atomic_increment(int* value) {
  return std::atomic_ref<int>(*value).fetch_add(1) + 1;
}

int atomic_decrement(int* value) {
  return std::atomic_ref<int>(*value).fetch_sub(1) - 1;
}
