#pragma once

#include <cstdint>
#include <string>

#include <sigc++/sigc++.h>

#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/timers/frame_timer_event.h"

struct curl_slist;

// Downloads one URL into memory without blocking the frame: the transfer runs
// on a libcurl multi handle of its own, driven once per frame by this frame
// event. Plain requests go through the web cache (table `webcache` of
// resources.db, rows valid for an hour); POST requests never do.
//
// Every request ends with exactly one of two signals: `loaded` (status 200 or
// a cache hit; the body is in get_buffer) or `failed` (get_http_status and
// get_error say why). Transport failures that may pass are retried a few
// times with growing pauses, as the same request.
class RemoteFile : public FrameTimerEvent {
 public:
  enum State { IDLE = 0, RUNNING = 1, LOADED = 2, FAILED = 3 };

  // Process-wide transfer limits; tests shorten them.
  struct Limits {
    long connect_timeout_ms = 15000;
    // A transfer slower than low_speed_bytes per second for low_speed_seconds
    // (whole seconds, at least 1) is given up.
    long low_speed_bytes = 1;
    long low_speed_seconds = 30;
    // Larger replies fail; also bounds cached rows that are read back.
    uint64_t max_size = 64ull * 1024 * 1024;
    // Further attempts after a transient transport failure, and the pause
    // before the first one (doubled for each next one), in frame-clock ms.
    uint32_t max_retries = 3;
    uint32_t retry_delay_ms = 1000;
  };
  static void set_limits(const Limits& limits);
  static const Limits& get_limits();

  // cl_sdb_path is read from the configuration registry; a hook, when set,
  // is asked instead (tools and tests point the cache elsewhere) and returns
  // true and fills `value` when it has one. When neither gives a value, or
  // the value is "", the folder is ".".
  static void set_sdb_path_hook(bool (*hook)(std::string& value));
  // cl_sdb_path + "/resources.db".
  static std::string get_database_path();

  explicit RemoteFile(const char* url = nullptr);
  ~RemoteFile() override;

  void set_url(const std::string& url, bool no_cache = false);
  const std::string& get_url() const { return url; }
  // Begins a request: a POST with `post_fields` as its body when they are
  // not empty. A request still running is abandoned without a signal.
  void start(const std::string& post_fields);
  // A plain request (also when started as a timer event).
  void start() override { start(std::string()); }

  // True once the current request has loaded.
  bool is_done() const { return done; }
  State get_state() const { return state; }
  // Status of the last reply (0 when none came).
  long get_http_status() const { return http_status; }
  // Why the last request failed; empty otherwise.
  const std::string& get_error() const { return error; }

  const DynamicBuffer& get_buffer() const { return data; }
  uint64_t get_size() const { return data.size; }
  void clear_buffer() { data.clear(); }

  sigc::signal0<void> loaded;
  sigc::signal0<void> failed;

 protected:
  void on_time_reached() override { poll(); }

 private:
  // The per-frame step.
  void poll();
  void launch_transfer();
  void finish_transfer(int result);
  void release_transfer();
  // Ends the request now (the signal is emitted by the caller).
  void end_request(State final_state);

  bool load_from_cache();
  void store_in_cache();

  static size_t write_data(char* bytes, size_t size, size_t count, void* self);
  static size_t discard_header(char* bytes, size_t size, size_t count, void* self);

  // libcurl's CURLM and CURL (both void in its headers).
  void* multi = nullptr;
  void* easy = nullptr;
  curl_slist* headers = nullptr;
  char error_text[512] = {};
  std::string url;
  bool done = false;
  bool use_cache = true;
  DynamicBuffer data;
  std::string post_fields;

  State state = IDLE;
  long http_status = 0;
  std::string error;
  // The URL of the running request (set_url may change `url` meanwhile).
  std::string request_url;
  bool request_cached = false;
  uint32_t attempts = 0;
  bool retry_pending = false;
  uint64_t retry_at = 0;
  // Body bytes of the running attempt, and whether they passed the limit.
  uint64_t received = 0;
  bool too_large = false;
};
