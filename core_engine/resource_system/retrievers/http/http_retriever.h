#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/network/traffic_stats.h"
#include "core_engine/platform/net_address.h"
#include "core_engine/resource_system/retrievers/retriever.h"

struct curl_slist;

// Fetches numbered resources from HTTP resource servers ("sv_retriever_host":
// host or host:port items separated by ";"). All transfers share one libcurl
// multi handle; at most two run at a time and one more is admitted per
// update. Each new request picks its server round robin; a failed one moves
// on to the next server. What a finished body becomes is up to the subclass
// (process_body).
//
// A request ends as not found once every server in turn answered 404, as
// error once every server answered another status, and as error once every
// server failed it (no reply, a rejected body) `rounds` times.
//
// Everything runs on the resource manager's thread, except the two traffic
// figures, which the main thread reads.
class HTTPRetriever : public Retriever {
 public:
  struct Limits {
    // Failures of every server before a request ends as error.
    uint32_t rounds = 3;
    // A longer body is a failure of its server.
    uint64_t max_body = 256ull << 20;
    // A body that inflates past this is a failure of its server.
    uint64_t max_inflated = Decompressor::DEFAULT_MAX_OUTPUT;
    // The resource list (id 0) comes without a digest: its own, lower cap.
    uint64_t max_list_inflated = 32ull << 20;
    // A resource the list gives a size inflates to at most that size plus
    // this margin (and never past max_inflated), so a small body that
    // inflates without end is refused after a few MB.
    uint64_t inflated_margin = 1ull << 20;
    long connect_timeout_ms = 15000;
    // A transfer slower than low_speed_bytes per second for low_speed_seconds
    // is a failure of its server, so a silent or trickling server cannot hold
    // a slot for ever.
    long low_speed_bytes = 1024;
    long low_speed_seconds = 30;
    // Every transfer ends within the larger of min_deadline_ms and its listed
    // size at deadline_bytes_per_second; one still running then is a failure
    // of its server. Unlisted resources (the list itself) get the minimum.
    long min_deadline_ms = 60000;
    uint64_t deadline_bytes_per_second = 16 * 1024;
  };

  // Header lines kept per transfer, and their total size; the rest are
  // still read but not kept.
  static constexpr size_t kMaxHeaderLines = 256;
  static constexpr size_t kMaxHeaderBytes = 64 * 1024;

  struct DownloadRecord {
    // libcurl's CURL (void in its headers).
    void* easy = nullptr;
    Request* request = nullptr;
    int32_t id = 0;
    uint32_t server_index = 0;
    // Servers that answered with an unusable HTTP status.
    uint32_t failures = 0;
    // Servers that failed the transfer or sent a body that was rejected.
    uint32_t server_failures = 0;
    DynamicBuffer body;
    char error_text[512] = {};
    bool started = false;
    bool done = false;
    int32_t result = 0;
    long http_status = 0;
    std::vector<std::string> header_lines;
    size_t header_bytes = 0;
    uint64_t* byte_counter = nullptr;
    // The request bytes already added to the running period.
    uint64_t request_bytes_counted = 0;
    uint64_t max_body = 0;
    // The body passed max_body.
    bool too_large = false;
    uint32_t expected_size = 0;
    uint32_t version = 0;
    int32_t storage_type = 0;
    std::string description;
  };

  HTTPRetriever();
  ~HTTPRetriever() override;

  void set_limits(const Limits& limits);
  const Limits& get_limits() const { return limits; }

  // Resolves the host (text before the first ":"; the port after it, else
  // 80) and appends the server. A host that does not resolve is kept with
  // the zero address; transfers to it fail without a connection.
  void add_server(const std::string& host_and_port);
  void set_proxy(const std::string& host, uint16_t port);
  const std::vector<NetAddress>& get_servers() const { return servers; }
  const NetAddress& get_proxy() const { return proxy; }
  const std::string& get_database() const { return database; }
  // Body bytes received in the last whole second sampled; any thread.
  uint32_t get_bytes_last_second() const {
    return bytes_last_second.load(std::memory_order_relaxed);
  }
  // Request bytes sent (up) and body bytes received (down), with the rates
  // of the same one-second sample as get_bytes_last_second; any thread.
  TrafficStats get_stats() const;

  // The URL of `id` on its transfer's server; empty without a transfer.
  virtual std::string build_url(int32_t id);
  // How long a transfer of `id` may take, from the size the resource list
  // gives it.
  long transfer_deadline_ms(int32_t id) const;
  // The most bytes a body of `id` may inflate to: the listed size plus the
  // margin when the list gives one, else the general cap.
  uint64_t inflation_cap(int32_t id) const;
  // Bytes the LZMA decoder has produced for every body so far, refused ones
  // included.
  uint64_t get_inflated_bytes() const { return inflated_bytes; }

  void update() override;
  // STATE_READY once a server is configured.
  int32_t get_state() override;

  // libcurl receivers; `record` is the transfer's DownloadRecord.
  static size_t receive_body(char* bytes, size_t size, size_t count, void* record);
  // Keeps the line (up to the first "\r\n") and reads the resource headers
  // "X-Resource-description: ", "X-Resource-version: " and
  // "X-Resource-storage-type: " (case-sensitive).
  static size_t receive_header(char* bytes, size_t size, size_t count, void* record);

 protected:
  // Queues a transfer; error (3) when no server is configured.
  int32_t start(int32_t id) override;
  void forget(int32_t id) override;
  // Applies a finished transfer to its request.
  void process(int32_t id) override;
  void on_done(int32_t id) override;
  // Nothing is ever stored into a download store.
  bool store(const Resource& resource) override { return false; }

  // Turns a 200 reply into the request's resource: true when the request is
  // done; false once the subclass has reported the failure (fail_on_server).
  virtual bool process_body(DownloadRecord& record) = 0;
  // Inflates the body (LZMA, at most inflation_cap bytes, max_list_inflated
  // for the list) onto the end of `target`; the number of bytes added, or
  // none when the body does not inflate.
  std::optional<uint64_t> inflate_body(const DownloadRecord& record, DynamicBuffer& target);
  // The same request again, on the next server, keeping its kind, version,
  // priority and failure counts.
  void restart_download(int32_t id);
  // The transfer's server failed the request: restart on the next server,
  // or end the request as error once every server has failed it `rounds`
  // times. `line`, when given, is logged with the id and the outcome.
  void fail_on_server(int32_t id, const char* line);
  DownloadRecord* find_download(int32_t id);

 private:
  // Creates the transfer of `id` on server `server_index` and queues it.
  bool queue_transfer(int32_t id, Request& request, uint32_t server_index);
  // Takes the transfer out of the queue or the multi handle and frees it.
  void discard_download(int32_t id);
  // Discards the transfer and leaves the request at `status`.
  void end_download(int32_t id, int32_t status);
  void admit_next();
  void collect_finished();
  // Adds the request bytes the transfer sent since the last count.
  void count_request_bytes(DownloadRecord& record);
  // Refreshes the figures; `sample` closes a one-second period.
  void update_stats(bool sample);

  std::vector<NetAddress> servers;
  uint32_t server_counter = 0;
  NetAddress proxy;
  Chronometer rate_chronometer{true};
  std::atomic<uint32_t> bytes_last_second{0};
  // Body bytes and request bytes of the running period.
  uint64_t byte_counter = 0;
  uint64_t request_byte_counter = 0;
  mutable std::mutex stats_mutex;
  TrafficStats stats;
  uint64_t inflated_bytes = 0;
  std::string database = "live";
  // libcurl's CURLM (void in its headers).
  void* multi = nullptr;
  curl_slist* request_headers = nullptr;
  int running_transfers = 0;
  std::deque<void*> waiting_transfers;
  std::unordered_map<int32_t, std::unique_ptr<DownloadRecord>> downloads;
  Limits limits;
};
