/*
 * Drives numbered downloads through one libcurl multi handle without waiting on the network. start
 * queues an easy handle with its DownloadRecord; update lets libcurl fill started records through
 * the receive callbacks, admits a waiting transfer and marks finished ones done. process then acts
 * on a done record: a 200 body goes to process_body, anything else moves the request to another
 * server or ends it. The downloads map owns the records while libcurl and the waiting queue hold
 * raw pointers, so a transfer must be taken apart through discard_download.
 */
#include "core_engine/resource_system/retrievers/http/http_retriever.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/logging/text_functions.h"
#include "core_engine/misc/remote/curl_library.h"
#include "core_engine/platform/http_proxy.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"

namespace {

const char* const kModule = "HTTPRetriever";
// Rejected bodies and given-up requests.
const char* const kErrorModule = "HTTP Retriever";
const char* const kSource = "core_engine/resource_system/retrievers/http/http_retriever";

constexpr int kLzma = 3;
constexpr uint16_t kDefaultPort = 80;
constexpr int kMaxRunning = 2;
constexpr int64_t kRateSampleMs = 1000;

void log_info(const std::string& text) {
  log_message(text, kModule, Logger::INFO, kSource, __LINE__);
}

// Read at each use: the main thread may change them meanwhile, so through
// the registry's lock, never through the fields bound to them.
int read_setting(const char* name) {
  // A setting that cannot be read counts as 0, which leaves both logging switches below off.
  int value = 0;
  return GlobalVars::read_locked_int(name, value) ? value : 0;
}

bool download_log_on() {
  return read_setting("res_download_log") == 1;
}

bool debug_on() {
  return read_setting("dbg_http_retriever") > 0;
}

std::string list_description(int32_t id) {
  ResourceListManager* list = ResourceListManager::get_instance();
  return list ? list->get_description(id) : std::string();
}

bool zero_address(const NetAddress& address) {
  const uint8_t* b = address.get_bytes();
  return b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
}

// Reads a leading number and ignores what follows it, so "8080x" gives 8080. On no digits or a
// value too large for T it returns false and leaves `out` as it was, which callers use to keep
// their default.
template <typename T>
bool parse_number(std::string_view text, T& out) {
  T value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return false;
  out = value;
  return true;
}

// libcurl passes this text without a terminating zero, so the string must be built from the given
// size.
int debug_text(CURL*, curl_infotype, char* text, size_t size, void*) {
  log_info("HTTP Retriever: " + std::string(text, size));
  return 0;
}

}  // namespace

HTTPRetriever::HTTPRetriever() : Retriever("http retriever") {
  // libcurl must be set up before the first handle is made further down.
  init_curl_library();
  std::string hosts;
  if (GlobalVars::read_locked_string("sv_retriever_host", hosts)) {
    std::vector<std::string> pieces;
    split_string(hosts, pieces, ";");
    for (const std::string& piece : pieces) add_server(piece);
  }

  proxy = get_system_http_proxy();
  if (proxy.is_set()) {
    log_info("Using proxy: http://" + proxy.to_string() + ":" + std::to_string(proxy.get_port()));
  }
  std::string proxy_host;
  int proxy_port = 0;
  // The configured proxy is only a fallback: a system proxy wins, and both the host and the port
  // setting must be readable.
  if (!proxy.is_set() && GlobalVars::read_locked_string("net_http_proxy_server", proxy_host) &&
      GlobalVars::read_locked_int("net_http_proxy_port", proxy_port)) {
    set_proxy(proxy_host, static_cast<uint16_t>(proxy_port));
  }

  std::string name;
  if (GlobalVars::read_locked_string("res_database", name)) database = name;

  multi = curl_multi_init();
  // One header list serves every transfer. libcurl keeps the pointer and does not copy the list,
  // so it has to outlive all easy handles.
  request_headers = curl_slist_append(request_headers, "Pragma: no-cache");
  request_headers = curl_slist_append(request_headers, "Cache-Control: no-cache");
}

HTTPRetriever::~HTTPRetriever() {
  // The ids are copied first because discard_download erases from the map, which would break a
  // loop running over it. Only when every easy handle is gone may the shared header list and the
  // multi handle be freed.
  std::vector<int32_t> ids;
  ids.reserve(downloads.size());
  for (const auto& [id, record] : downloads) ids.push_back(id);
  for (int32_t id : ids) discard_download(id);
  curl_slist_free_all(request_headers);
  curl_multi_cleanup(multi);
}

// Raises to 1 the values for which 0 would be harmful: a zero rate would divide by zero in
// transfer_deadline_ms, and libcurl takes a zero timeout or low-speed time as no limit at all.
// Transfers already queued keep the timeouts and body limit they were created with.
void HTTPRetriever::set_limits(const Limits& new_limits) {
  limits = new_limits;
  if (limits.rounds < 1) limits.rounds = 1;
  if (limits.low_speed_seconds < 1) limits.low_speed_seconds = 1;
  if (limits.min_deadline_ms < 1) limits.min_deadline_ms = 1;
  if (limits.deadline_bytes_per_second < 1) limits.deadline_bytes_per_second = 1;
}

long HTTPRetriever::transfer_deadline_ms(int32_t id) const {
  ResourceListManager* list = ResourceListManager::get_instance();
  const int32_t listed = list ? list->get_size(id) : 0;
  if (listed <= 0) return limits.min_deadline_ms;
  // Widened to 64 bits before multiplying by 1000. With the default rate a listed size of
  // 1,638,400 bytes gives 100,000 ms, while anything below 983,040 bytes falls under the 60,000 ms
  // minimum.
  const uint64_t for_size =
      uint64_t{static_cast<uint32_t>(listed)} * 1000 / limits.deadline_bytes_per_second;
  // A listed size is at most 2 GiB, so this stays far below LONG_MAX.
  return std::max<long>(limits.min_deadline_ms, static_cast<long>(for_size));
}

uint64_t HTTPRetriever::inflation_cap(int32_t id) const {
  if (id == 0) return limits.max_list_inflated;
  ResourceListManager* list = ResourceListManager::get_instance();
  const int32_t listed = list ? list->get_size(id) : 0;
  if (listed <= 0) return limits.max_inflated;
  const uint64_t size = static_cast<uint32_t>(listed);
  // The margin is cut so that the sum cannot wrap around. With the defaults, a listed size of 3
  // MiB gives a cap of 4 MiB.
  const uint64_t margin = std::min(limits.inflated_margin, UINT64_MAX - size);
  return std::min(limits.max_inflated, size + margin);
}

void HTTPRetriever::add_server(const std::string& host_and_port) {
  const size_t colon = host_and_port.find(':');
  const std::string host = host_and_port.substr(0, colon);
  uint16_t port = kDefaultPort;
  if (colon != std::string::npos) {
    // Once a colon is present the default no longer applies: an empty, malformed or too large
    // port, such as 70000, leaves port 0.
    port = 0;
    parse_number(std::string_view(host_and_port).substr(colon + 1), port);
  }
  servers.emplace_back(host.c_str(), port);
}

void HTTPRetriever::set_proxy(const std::string& host, uint16_t port) {
  proxy = NetAddress(host.c_str(), port);
}

// Takes the server from the transfer's record, so the record must be in the map before this is
// called. Resource 7 in database "live" on port 80 yields a path ending in ":80/live/res_7".
std::string HTTPRetriever::build_url(int32_t id) {
  const DownloadRecord* record = find_download(id);
  if (!record || record->server_index >= servers.size()) return std::string();
  const NetAddress& server = servers[record->server_index];
  char tail[64];
  std::snprintf(tail, sizeof tail, ":%i/", static_cast<int>(server.get_port()));
  char name[32];
  std::snprintf(name, sizeof name, "/res_%i", static_cast<int>(id));
  return "http://" + server.to_string() + tail + database + name;
}

int32_t HTTPRetriever::get_state() {
  return servers.empty() ? 0 : STATE_READY;
}

// The pointer is valid only until the transfer is discarded or restarted; look it up again after
// either.
HTTPRetriever::DownloadRecord* HTTPRetriever::find_download(int32_t id) {
  auto found = downloads.find(id);
  return found == downloads.end() ? nullptr : found->second.get();
}

int32_t HTTPRetriever::start(int32_t id) {
  Request* request = find_request(id);
  if (!request) return STATUS_INVALID;
  // A transfer already present for this id is left running, and no second one is queued beside it.
  if (find_download(id)) {
    std::fputs("WTF!!!!!!!!!!!\n", stderr);
  } else if (servers.empty() || !queue_transfer(id, *request, ++server_counter % servers.size())) {
    // The empty check comes first in the condition above, so the modulo never divides by zero. The
    // counter is raised before use: with three servers the first request goes to index 1, then 2,
    // then 0.
    request->status = STATUS_ERROR;
    request->progress = 0;
    return STATUS_ERROR;
  }
  request->status = STATUS_IN_PROGRESS;
  request->progress = 0;
  return STATUS_IN_PROGRESS;
}

// Callers make sure `id` has no record yet, because assigning over one would free it without
// cleaning up its easy handle. On false nothing has been stored or queued.
bool HTTPRetriever::queue_transfer(int32_t id, Request& request, uint32_t server_index) {
  CURL* easy = curl_easy_init();
  if (!easy) return false;
  auto record = std::make_unique<DownloadRecord>();
  record->easy = easy;
  record->request = &request;
  record->id = id;
  record->server_index = server_index;
  record->version = request.version;
  record->byte_counter = &byte_counter;
  record->max_body = limits.max_body;
  // The map holds the record through a unique_ptr, so this address stays put when the map
  // rehashes. libcurl keeps it for the callbacks, the error buffer and the private pointer.
  DownloadRecord* r = record.get();
  downloads[id] = std::move(record);

  // libcurl copies string options such as the URL and the proxy, so these temporaries may go away
  // after the call.
  const std::string url = build_url(id);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HTTPRetriever::receive_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, r);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r->error_text);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HTTPRetriever::receive_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, r);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &debug_text);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, r);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, r);
  // Keeps libcurl from using signals for timeouts, which matters in a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request_headers);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, transfer_deadline_ms(id));
  // Lets libcurl refuse a body whose announced length is too large; receive_body applies the same
  // limit to the bytes that really arrive.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
  if (proxy.is_set()) {
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.to_string().c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(proxy.get_port()));
  } else {
    // Only the proxy chosen here, never the library's own reading of the
    // environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
  }
  waiting_transfers.push_back(easy);
  return true;
}

// Frees the easy handle and the record, after which every pointer to that record is dead. An
// unknown id does nothing.
void HTTPRetriever::discard_download(int32_t id) {
  auto found = downloads.find(id);
  if (found == downloads.end()) return;
  DownloadRecord& record = *found->second;
  // A started handle must leave the multi handle before its cleanup. One that is not started is
  // normally still queued, but admit_next may have popped it and then failed, so not finding it in
  // the queue is fine.
  if (record.started) {
    curl_multi_remove_handle(multi, record.easy);
  } else {
    auto queued = std::find(waiting_transfers.begin(), waiting_transfers.end(), record.easy);
    if (queued != waiting_transfers.end()) waiting_transfers.erase(queued);
  }
  curl_easy_cleanup(record.easy);
  downloads.erase(found);
}

void HTTPRetriever::end_download(int32_t id, int32_t status) {
  discard_download(id);
  if (Request* request = find_request(id)) {
    request->status = status;
    request->progress = 0;
  }
}

void HTTPRetriever::forget(int32_t id) {
  // The transfer goes first because its record holds a raw pointer to the request, which must not
  // be used once the base class has dropped it.
  discard_download(id);
  Retriever::forget(id);
}

void HTTPRetriever::restart_download(int32_t id) {
  DownloadRecord* record = find_download(id);
  Request* request = find_request(id);
  if (!record || !request) return;
  // Both counts are saved now because the discard below frees the record. Everything else,
  // including partial body and headers, starts afresh in the new one.
  const uint32_t failures = record->failures;
  const uint32_t server_failures = record->server_failures;
  // The next server in turn, whatever other requests did to the counter
  // meanwhile, so that "every server" really means every one.
  const uint32_t next = (record->server_index + 1) % servers.size();
  discard_download(id);
  ++server_counter;
  // A failed queue leaves no record behind, so end_download then only has to mark the request.
  if (!queue_transfer(id, *request, next)) {
    end_download(id, STATUS_ERROR);
    return;
  }
  DownloadRecord* fresh = find_download(id);
  fresh->failures = failures;
  fresh->server_failures = server_failures;
  request->status = STATUS_IN_PROGRESS;
  request->progress = 0;
}

// Counts one server failure and either restarts or ends the request. Both outcomes free the
// current record, so callers must not touch it afterwards. With three rounds and two servers, the
// sixth failure gives up.
void HTTPRetriever::fail_on_server(int32_t id, const char* line) {
  DownloadRecord* record = find_download(id);
  if (!record) return;
  ++record->server_failures;
  const bool give_up =
      record->server_failures >= uint64_t{limits.rounds} * static_cast<uint64_t>(servers.size());
  const std::string outcome = give_up ? ". Giving up.\n" : ". Retrying.\n";
  // Without a `line` a retry is silent and only the final failure is logged.
  if (line) {
    log_message(line + std::to_string(id) + outcome, kErrorModule, Logger::ERROR_MINOR, kSource,
                __LINE__);
  } else if (give_up) {
    log_message("Error downloading resource " + std::to_string(id) + outcome, kErrorModule,
                Logger::ERROR_MINOR, kSource, __LINE__);
  }
  if (give_up) {
    end_download(id, STATUS_ERROR);
  } else {
    restart_download(id);
  }
}

void HTTPRetriever::update() {
  const bool sample = rate_chronometer.get_time() > kRateSampleMs;
  if (sample) {
    rate_chronometer.reset();
    if (debug_on()) log_info(std::to_string(running_transfers) + " active resource downloads");
  }
  if (!downloads.empty()) {
    // Runs the receive callbacks and refreshes running_transfers, which admit_next relies on right
    // after.
    curl_multi_perform(multi, &running_transfers);
    // Counted in the second they went out, not when the transfer ends.
    for (auto& entry : downloads) {
      // Finished records are skipped because collect_finished has already added their last bytes.
      if (entry.second->started && !entry.second->done) count_request_bytes(*entry.second);
    }
    admit_next();
    collect_finished();
  }
  // Runs even with no downloads, so the rates fall back to zero when traffic stops.
  update_stats(sample);
}

namespace {

uint32_t clamp_to_32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}

}  // namespace

void HTTPRetriever::update_stats(bool sample) {
  // Guards `stats` against get_stats on another thread. The two running counters need no lock
  // because they are touched only on the updating thread.
  std::lock_guard<std::mutex> lock(stats_mutex);
  if (sample) {
    stats.up_rate = clamp_to_32(request_byte_counter);
    stats.down_rate = clamp_to_32(byte_counter);
    // Each sample counts for half of the new average: from 0, two samples of 1000 give 500 and
    // then 750. The sum is widened so that two large rates cannot overflow.
    stats.up_average = static_cast<uint32_t>((uint64_t{stats.up_average} + stats.up_rate) / 2);
    stats.down_average =
        static_cast<uint32_t>((uint64_t{stats.down_average} + stats.down_rate) / 2);
    stats.up_total += request_byte_counter;
    stats.down_total += byte_counter;
    bytes_last_second.store(stats.down_rate, std::memory_order_relaxed);
    // Cleared only after the rates and totals have taken the values, so each byte enters the
    // totals once.
    request_byte_counter = 0;
    byte_counter = 0;
  }
  stats.up_pending = clamp_to_32(request_byte_counter);
  stats.down_pending = clamp_to_32(byte_counter);
}

TrafficStats HTTPRetriever::get_stats() const {
  std::lock_guard<std::mutex> lock(stats_mutex);
  return stats;
}

void HTTPRetriever::admit_next() {
  if (running_transfers >= kMaxRunning || waiting_transfers.empty()) return;
  void* easy = waiting_transfers.front();
  // Popped before the checks below, so a handle that cannot be added does not block those behind
  // it.
  waiting_transfers.pop_front();
  DownloadRecord* record = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&record));
  if (!record) return;
  if (download_log_on()) {
    log_info("Resource download REQUEST: " + std::to_string(record->id) + " (" +
             list_description(record->id) + ")");
  }
  if (zero_address(servers[record->server_index])) {
    // A host that never resolved: fail here rather than let the zero
    // address reach this machine's own port.
    record->done = true;
    record->result = CURLE_COULDNT_RESOLVE_HOST;
    return;
  }
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    // Marked done with a made-up result, so process treats it like any failed transfer and tries
    // the next server.
    record->done = true;
    record->result = CURLE_FAILED_INIT;
    return;
  }
  // Set only after the add succeeded, since discard_download reads it to decide whether the multi
  // handle holds this one.
  record->started = true;
}

// Only copies the outcome into the records. Removing a handle here would invalidate the message
// being read, so that is left to process.
void HTTPRetriever::collect_finished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    DownloadRecord* record = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&record));
    if (!record) continue;
    curl_easy_getinfo(record->easy, CURLINFO_RESPONSE_CODE, &record->http_status);
    curl_off_t length = 0;
    curl_easy_getinfo(record->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl reports -1 for an unknown length, which is stored as 0.
    record->expected_size =
        length > 0 ? static_cast<uint32_t>(std::min<curl_off_t>(length, UINT32_MAX)) : 0;
    // Must come before `done` is set, as update stops counting a record from then on.
    count_request_bytes(*record);
    record->result = message->data.result;
    record->done = true;
  }
}

// libcurl reports a running total for the transfer, so only the growth is added: readings of 120
// and then 200 add 120 and then 80.
void HTTPRetriever::count_request_bytes(DownloadRecord& record) {
  long sent = 0;
  curl_easy_getinfo(record.easy, CURLINFO_REQUEST_SIZE, &sent);
  if (sent <= 0 || static_cast<uint64_t>(sent) <= record.request_bytes_counted) return;
  request_byte_counter += static_cast<uint64_t>(sent) - record.request_bytes_counted;
  record.request_bytes_counted = static_cast<uint64_t>(sent);
}

void HTTPRetriever::process(int32_t id) {
  DownloadRecord* record = find_download(id);
  if (!record || !record->done) return;
  const std::string id_text = std::to_string(id);
  const bool debug = debug_on();
  // This covers transfers that broke off. An HTTP error such as 404 still arrives as CURLE_OK and
  // is handled by status further down.
  if (record->result != CURLE_OK) {
    if (debug) log_info("Resource " + id_text + " got CURL code " + std::to_string(record->result));
    const char* red = log_color_codes[Logger::LIGHT_RED];
    log_info(red + std::string(curl_easy_strerror(static_cast<CURLcode>(record->result))));
    if (record->error_text[0] != '\0') log_info(red + std::string(record->error_text));
    if (record->too_large) {
      log_info(red + std::string("Resource ") + id_text + " is larger than " +
               std::to_string(limits.max_body) + " bytes");
    }
    fail_on_server(id, nullptr);
    return;
  }
  if (debug) {
    log_info("Resource " + id_text + " got http code " + std::to_string(record->http_status));
    for (const std::string& line : record->header_lines) log_info("(" + id_text + ") " + line);
  }
  if (record->http_status == 200) {
    // On true the request has its resource and the transfer is finished with. On false
    // fail_on_server has already replaced or freed the record, so it must not be touched here.
    if (process_body(*record)) discard_download(id);
    return;
  }
  ++record->failures;
  // Bad statuses get a single pass over the servers, unlike transfer failures with their rounds:
  // with three servers the third bad status ends the request.
  if (record->failures >= servers.size()) {
    end_download(id, record->http_status == 404 ? STATUS_NOT_FOUND : STATUS_ERROR);
    return;
  }
  restart_download(id);
}

void HTTPRetriever::on_done(int32_t id) {
  if (download_log_on()) {
    log_info("Resource download SUCCESS: " + std::to_string(id) + " (" + list_description(id) +
             ")");
  }
}

std::optional<uint64_t> HTTPRetriever::inflate_body(const DownloadRecord& record,
                                                    DynamicBuffer& target) {
  const uint64_t cap = inflation_cap(record.id);
  Decompressor decompressor(kLzma, cap);
  const bool inflated = decompressor.decompress(record.body.data, record.body.size, false);
  // Added before the result is checked, so refused bodies count as well.
  inflated_bytes += decompressor.get_produced();
  if (!inflated) {
    // Having produced more than the cap tells an oversized body from a damaged one, which fails
    // without this message.
    if (decompressor.get_produced() > cap) {
      log_message("Resource " + std::to_string(record.id) + " inflates past " +
                      std::to_string(cap) + " bytes",
                  kErrorModule, Logger::ERROR_MINOR, kSource, __LINE__);
    }
    return std::nullopt;
  }
  // Read before the move below gives the output away.
  const uint64_t count = decompressor.output.size;
  // An empty target that owns its memory can take over the output without a copy; otherwise the
  // bytes are appended behind what it holds.
  if (target.size == 0 && target.owns_data) {
    target = std::move(decompressor.output);
  } else {
    try {
      target.append_bytes(decompressor.output.data, count);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
  return count;
}

// Returning fewer bytes than were offered makes libcurl abort the transfer, which process then
// sees as a failed result.
size_t HTTPRetriever::receive_body(char* bytes, size_t size, size_t count, void* data) {
  auto* record = static_cast<DownloadRecord*>(data);
  const size_t length = size * count;
  // Written without adding the sizes, so nothing can overflow, and the first test keeps the
  // subtraction from going below zero. With a limit of 100 and 90 bytes held, 10 more are accepted
  // and 20 are refused.
  if (length > record->max_body || record->body.size > record->max_body - length) {
    record->too_large = true;
    return 0;
  }
  // An exception must not pass through libcurl's C code, so running out of memory becomes an
  // aborted transfer.
  try {
    record->body.append_bytes(bytes, length);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (record->byte_counter) *record->byte_counter += length;
  if (record->expected_size != 0 && record->request) {
    const uint64_t percent =
        (record->body.size * 100 + record->expected_size - 1) / record->expected_size;
    record->request->progress = static_cast<int8_t>(std::min<uint64_t>(percent, 100));
  }
  return length;
}

size_t HTTPRetriever::receive_header(char* bytes, size_t size, size_t count, void* data) {
  auto* record = static_cast<DownloadRecord*>(data);
  const size_t length = size * count;
  std::string_view text(bytes, length);
  const size_t end = text.find("\r\n");
  if (end != std::string_view::npos) text = text.substr(0, end);
  // Bounds the memory a server can claim with headers. Lines beyond the bounds are still searched
  // for the resource headers below.
  if (record->header_lines.size() < kMaxHeaderLines &&
      record->header_bytes + text.size() <= kMaxHeaderBytes) {
    record->header_lines.emplace_back(text);
    record->header_bytes += text.size();
  }
  const auto value_of = [&text](std::string_view name) -> std::optional<std::string_view> {
    if (text.substr(0, name.size()) != name) return std::nullopt;
    // Each name ends in ": ", so the first one found closes the name and the value starts right
    // behind it.
    std::string_view value = text.substr(text.find(": ") + 2);
    return value;
  };
  if (auto value = value_of("X-Resource-description: ")) {
    record->description = std::string(*value);
  } else if (auto value = value_of("X-Resource-version: ")) {
    // A malformed number keeps the version copied from the request. If the header is repeated, the
    // last readable value wins.
    parse_number(*value, record->version);
  } else if (auto value = value_of("X-Resource-storage-type: ")) {
    parse_number(*value, record->storage_type);
  }
  // The full length is returned even for ignored lines, since anything less would abort the
  // transfer.
  return length;
}
