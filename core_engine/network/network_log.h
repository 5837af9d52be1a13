#pragma once

#include <deque>
#include <string>

#include "core_engine/platform/condition.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/platform/thread.h"

// The network event log "network.log" in the working folder, shared by the
// processes that write it: entries are queued by any thread and appended by
// one writer thread, each under an advisory lock on the file's end.
class NetworkLog {
 public:
  static constexpr size_t kMaxEntryLength = 1022;

  NetworkLog() = default;
  // Stops the writer (after it wrote every queued entry) and closes the file.
  ~NetworkLog();
  NetworkLog(const NetworkLog&) = delete;
  NetworkLog& operator=(const NetworkLog&) = delete;

  // Opens "network.log" (created when missing, never truncated) and starts
  // the writer; false, with a console line, when the file cannot be opened.
  bool start();
  // Wakes the writer, waits until it wrote every queued entry and closes the
  // file.
  void stop();
  bool is_running();
  // Queues one entry; false when the log is not running.
  bool append(std::string entry);

 private:
  void writer_loop();
  void write_entry(const std::string& entry);

  int descriptor_ = -1;
  Thread writer_;
  Mutex queue_mutex_{"network_log_mutex", true};
  std::deque<std::string> queue_;
  Condition wake_;
  bool running_ = false;
  bool writer_started_ = false;
};

// Event kinds of the network log.
enum NetworkLogEvent {
  kTcpServerUp = 0,
  kTcpServerDown = 1,
  kUdpServerUp = 2,
  kUdpServerDown = 3,
  kUdpClientLoggedIn = 4,
  kClientConnected = 5,
  kClientDisconnected = 6,
  kServerDisconnectClient = 7,
};

// The event's name padded to 24 characters; "UNKNOWN" for other kinds.
const char* network_log_event_name(int kind);
// One more user of the process's log; the first starts it.
void network_log_open();
// One user less; the last one stops the log after every queued entry is
// written.
void network_log_close();
// Queues "NAME|dd/mm/yyyy h:mm:ss|text" (UTC, cut to 1022 characters) when
// the log runs.
void network_log_write(int kind, const char* text);
// Writes "first|second".
void network_log_write_pair(int kind, const char* first, const char* second);
