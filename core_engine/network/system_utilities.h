#pragma once

#include <cstdint>
#include <string>

#include "core_engine/network/os_version_record.h"
#include "core_engine/network/thread_record.h"
#include "core_engine/platform/system_utilities.h"

// Small operating-system services of the network core, the connection code,
// the entity manager and the client application. The process-wide values
// (extra sleep, path override, process CPU record) may be set on one thread
// and read on any other.

// ---- sleeping and time ----

// Microseconds added to every sleep_us; the client sets it from
// cl_cpu_idle_time.
void set_extra_sleep(int32_t microseconds);
int32_t get_extra_sleep();
// Sleeps the argument plus the extra sleep; returns at once when both are 0.
// A sum of 0 or less still yields the processor (one nanosecond).
void sleep_us(int64_t microseconds);
// Sleeps that many milliseconds, without the extra sleep.
void sleep_ms(int64_t milliseconds);
// Time since `start` (a read_cycle_counter value) in units of which
// `units_per_second` make a second. The first call calibrates the counter
// rate by sleeping one second.
int64_t get_cycle_elapsed(uint64_t start, int64_t units_per_second);
// Counter ticks per second, calibrated on first use.
uint64_t get_cycle_counter_rate();
// A placeholder that other parts call.
void do_nothing();

// ---- processor and memory ----

// The calling thread's record, made on first use and kept to the end of the
// process.
ThreadRecord* get_thread_record();
// The calling thread's record's usage figure.
int32_t get_thread_cpu_usage();
// Records made so far, all threads together.
int32_t get_thread_record_count();
// CPU time of the process against wall-clock time, 0 to 100 (100: one
// processor fully used), computed again at most once a second.
int32_t get_process_cpu_usage();
// Resident memory of the process in bytes, from /proc/self/statm; 0 when it
// cannot be read.
uint64_t get_resident_memory();
// Not determined on this platform: 0.
uint64_t get_physical_memory();

// ---- operating system ----

// Name "Linux", the kernel's version numbers and their "%d.%d.%d" text.
void get_os_version_string(OsVersionRecord& record);
// The name, then " " and the version text when there is one.
std::string get_os_info_text(const OsVersionRecord& record);
// Runs the program again in this process (/proc/self/exe) with `arguments`
// (ending with a null entry) as its argument list. Returns false only when
// that failed (or there is no list).
bool restart_executable(char* const* arguments);
// Nothing to check on this platform: false.
bool platform_startup_check();
// The identity text: the override when set, else the machine's volume
// identifier.
void set_path_override(const std::string& text);
std::string get_path();
// The calling thread's last error number (errno) and its text, at most 2047
// characters, or "unknown error" for a number the system has no text for.
int get_last_error();
std::string get_last_error_text();
