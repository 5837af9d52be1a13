/*
 * Takes text entries from any thread into a queue and appends them to network.log from one writer
 * thread, which keeps the file work off the callers' threads. The free functions share one counted
 * log object under log_mutex: network_log_open makes and starts it, network_log_write formats a
 * stamped line and hands it to append, and network_log_close stops it with the last user. Inside
 * the object, queue_mutex_ guards the queue and running_, and wake_ rouses the writer. A write
 * made while no log runs is dropped silently.
 */
#include "core_engine/network/network_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace {

// Guards the process's log object and its user count.
std::mutex log_mutex;
std::unique_ptr<NetworkLog> process_log;
int user_count = 0;

// A write may take only part of the bytes, so the loop moves on by what was taken: of 100 bytes
// with 60 written, the next call offers the last 40. An interrupted call is repeated; a result of
// 0 or another error gives up, and the part already written stays in the file.
bool write_all(int descriptor, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(descriptor, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool lock_end(int descriptor, short type) {
  struct flock region {};
  region.l_type = type;
  // The region begins at the file's end as it stands at the time of the call, and a length of 0
  // lets it run on without limit.
  region.l_whence = SEEK_END;
  region.l_start = 0;
  region.l_len = 0;
  while (fcntl(descriptor, F_SETLKW, &region) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::string cut(std::string text) {
  if (text.size() > NetworkLog::kMaxEntryLength) text.resize(NetworkLog::kMaxEntryLength);
  return text;
}

}  // namespace

NetworkLog::~NetworkLog() {
  stop();
}

bool NetworkLog::start() {
  if (is_running()) return true;
  descriptor_ = ::open("network.log", O_WRONLY | O_CREAT | O_CLOEXEC, 0700);
  if (descriptor_ < 0) {
    std::fprintf(stderr, "Error opening network log: %s\n", std::strerror(errno));
    return false;
  }
  {
    MutexLock hold(queue_mutex_);
    // Set before the thread starts: writer_loop would otherwise find an empty queue and a false
    // flag, and return at once.
    running_ = true;
  }
  writer_.signal_run.connect([this] { writer_loop(); });
  if (writer_.start("network log") != 0) {
    std::fprintf(stderr, "Error starting the network log writer\n");
    {
      MutexLock hold(queue_mutex_);
      running_ = false;
    }
    // Disconnects the loop again, so that a later start does not connect it twice.
    writer_.signal_run.clear();
    ::close(descriptor_);
    descriptor_ = -1;
    return false;
  }
  writer_started_ = true;
  return true;
}

void NetworkLog::stop() {
  if (!writer_started_) return;
  wake_.signal_if([this] {
    MutexLock hold(queue_mutex_);
    running_ = false;
    return true;
  });
  // The writer looks at running_ only once the queue is empty, so the join waits for the remaining
  // entries. The descriptor must stay open until then.
  writer_.join();
  writer_started_ = false;
  writer_.signal_run.clear();
  ::close(descriptor_);
  descriptor_ = -1;
}

bool NetworkLog::is_running() {
  MutexLock hold(queue_mutex_);
  return running_;
}

bool NetworkLog::append(std::string entry) {
  bool queued = false;
  wake_.signal_if([&] {
    MutexLock hold(queue_mutex_);
    // Checked under the same lock as the push, so no entry slips in after the writer has seen the
    // stop.
    if (!running_) return false;
    queue_.push_back(std::move(entry));
    queued = true;
    return true;
  });
  return queued;
}

void NetworkLog::writer_loop() {
  for (;;) {
    queue_mutex_.lock();
    while (!queue_.empty()) {
      // Copied so that the lock can be released during the file work and append need not wait for
      // it. The entry is popped only after the write; appends go to the other end and only this
      // thread pops, so the front is still the same entry.
      const std::string entry = queue_.front();
      queue_mutex_.unlock();
      write_entry(entry);
      queue_mutex_.lock();
      queue_.pop_front();
    }
    // Entries are only queued while running, so an empty queue seen together
    // with a stop leaves nothing behind.
    const bool running = running_;
    queue_mutex_.unlock();
    if (!running) return;
    wake_.wait_unless([this] {
      MutexLock hold(queue_mutex_);
      return !queue_.empty() || !running_;
    });
  }
}

void NetworkLog::write_entry(const std::string& entry) {
  const std::string line = entry + "\n";
  bool written = false;
  // Other processes append to the same file: one whole line at a time.
  if (lock_end(descriptor_, F_WRLCK)) {
    written =
        ::lseek(descriptor_, 0, SEEK_END) >= 0 && write_all(descriptor_, line.data(), line.size());
    lock_end(descriptor_, F_UNLCK);
  }
  if (!written) std::fprintf(stderr, "Error appending entry to network log\n");
}

const char* network_log_event_name(int kind) {
  static const char* const kNames[] = {"TCP SERVER UP           ", "TCP SERVER DOWN         ",
                                       "UDP SERVER UP           ", "UDP SERVER DOWN         ",
                                       "UDP CLIENT LOGGED IN    ", "CLIENT CONNECTED        ",
                                       "CLIENT DISCONNECTED     ", "SERVER DISCONNECT CLIENT"};
  if (kind < 0 || kind > 7) return "UNKNOWN                 ";
  return kNames[kind];
}

void network_log_open() {
  std::lock_guard<std::mutex> hold(log_mutex);
  ++user_count;
  if (!process_log) process_log = std::make_unique<NetworkLog>();
  // Also tries again when an earlier user's start failed.
  if (!process_log->is_running()) process_log->start();
}

void network_log_close() {
  std::unique_ptr<NetworkLog> ended;
  {
    std::lock_guard<std::mutex> hold(log_mutex);
    // A close without a matching open is ignored, so the count does not fall below zero.
    if (user_count == 0) return;
    if (--user_count > 0) return;
    ended = std::move(process_log);
  }
  // Joined outside the lock, so writers on other threads are not held up.
  if (ended) ended->stop();
}

void network_log_write(int kind, const char* text) {
  const std::time_t seconds = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char prefix[96];
  // Kind 5 on 5 March 2024 at 07:04:09 UTC gives the padded name, then "|05/03/2024 7:04:09"; the
  // hour has no leading zero.
  std::snprintf(prefix, sizeof prefix, "%s|%02d/%02d/%04d %d:%02d:%02d",
                network_log_event_name(kind), utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string entry = cut(std::string(prefix) + "|" + (text != nullptr ? text : ""));
  std::lock_guard<std::mutex> hold(log_mutex);
  if (process_log) process_log->append(std::move(entry));
}

void network_log_write_pair(int kind, const char* first, const char* second) {
  // Cut here and once more with the prefix in front, so the end of a long second text is lost
  // first.
  const std::string joined =
      cut(std::string(first != nullptr ? first : "") + "|" + (second != nullptr ? second : ""));
  network_log_write(kind, joined.c_str());
}
