#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

// A polymorphic OS thread. Either connect work to signal_run before start, or
// override run. The destructor neither stops nor joins: owners join first.
class Thread {
 public:
  Thread();
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  virtual void run();

  // Returns the OS error code of thread creation, 0 when started.
  int start(const char* name = nullptr);
  int join();
  void cancel();
  // Level 0 → nice -5, 1 → 0, 2 → +5, anything else → 0, under SCHED_OTHER.
  void set_priority(int level);
  static int priority_nice_value(int level);

  const std::string& get_name() const { return name; }
  pthread_t get_handle() const { return handle; }
  // Kernel thread id once running, 0 before.
  pid_t get_os_id() const { return os_id_.load(); }

  uint32_t state = 1;
  std::string name;
  // Published by the default run; 0 leaves the choice to the counter.
  int number = 0;
  pthread_t handle = 0;
  sigc::signal<void> signal_run;

 private:
  static void* entry(void* self);
  void apply_priority(pid_t tid);

  pthread_attr_t attr_;
  std::atomic<pid_t> os_id_{0};
  std::atomic<int> nice_value_{0};
  std::atomic<bool> priority_set_{false};
};
