#include "core_engine/platform/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core_engine/platform/thread_number.h"

Thread::Thread() {
  pthread_attr_init(&attr_);
}

Thread::~Thread() {
  pthread_attr_destroy(&attr_);
}

void* Thread::entry(void* self) {
  auto* t = static_cast<Thread*>(self);
  pid_t tid = gettid();
  t->os_id_.store(tid);
  if (!t->name.empty()) {
    // The kernel keeps 15 bytes of a thread name; glibc refuses longer ones.
    pthread_setname_np(pthread_self(), t->name.substr(0, 15).c_str());
  }
  if (t->priority_set_.load()) t->apply_priority(tid);
  t->state = 0;
  t->run();
  return nullptr;
}

void Thread::run() {
  // 0 is the main thread's: a thread its creator left unnumbered counts on.
  if (number != 0) {
    set_thread_number(number);
  } else {
    assign_thread_number();
  }
  signal_run.emit();
}

int Thread::start(const char* thread_name) {
  if (thread_name) name = thread_name;
  handle = 0;
  os_id_.store(0);
  return pthread_create(&handle, nullptr, &Thread::entry, this);
}

int Thread::join() {
  return pthread_join(handle, nullptr);
}

void Thread::cancel() {
  pthread_cancel(handle);
}

int Thread::priority_nice_value(int level) {
  switch (level) {
    case 0:
      return -5;
    case 2:
      return 5;
    default:
      return 0;
  }
}

void Thread::set_priority(int level) {
  nice_value_.store(priority_nice_value(level));
  priority_set_.store(true);
  pid_t tid = os_id_.load();
  if (tid != 0) apply_priority(tid);
}

void Thread::apply_priority(pid_t tid) {
  // Linux accepts only priority 0 under SCHED_OTHER; the level becomes the
  // thread's nice value instead. Failures (no privilege for -5) are ignored.
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(handle, SCHED_OTHER, &param);
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value_.load());
}
