// 1000 resources fetched from a loopback static server: the static web
// server retriever (two transfers, LZMA, MD5, parse) against a plain libcurl
// multi loop that keeps two transfers running and inflates each body with
// liblzma and digests it with OpenSSL's MD5.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <lzma.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system/retrievers/http/lighttpd_retriever.h"

namespace {

// Ids run from 1 to this number. The file table, the server's range check and both benchmarks rely
// on the same bounds.
constexpr int32_t kResources = 1000;
constexpr size_t kContentBytes = 4096;

// The LZMA files of resources 1 to kResources, indexed by id.
const std::vector<std::string>& files() {
  // The static is built once, and the language makes that initialisation thread-safe. Afterwards
  // the strings are only read, so the server threads can share them without a lock.
  static const std::vector<std::string> made = [] {
    // One extra slot lets the id serve as the index; slot 0 stays empty and is not served.
    std::vector<std::string> out(kResources + 1);
    for (int32_t id = 1; id <= kResources; ++id) {
      Resource r;
      r.set_id(id);
      r.set_version(1);
      r.set_name("TEXT");
      r.set_storage_type(Resource::STORAGE_RAW);
      std::string content(kContentBytes, '\0');
      for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((id * 7 + i * i) % 251);
      r.get_raw_buffer().append_bytes(content.data(), content.size());
      std::vector<uint8_t> raw;
      r.write_raw_data(raw, false);
      Compressor lzma(raw.data(), raw.size(), 3);
      // The length is passed explicitly because compressed data may contain zero bytes, which
      // would end a plain C string early.
      out[id].assign(reinterpret_cast<const char*>(lzma.output.data), lzma.output.size);
    }
    return out;
  }();
  return made;
}

// A keep-alive static server on 127.0.0.1 for "/live/res_ID", one thread per
// connection.
class FileServer {
 public:
  FileServer() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the address is still zero, which asks the system for a free one, so runs do not
    // collide on a fixed number.
    bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener, 64);
    // Reads back the port that the system chose; size goes in as the capacity and comes out as the
    // length used.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    // Started last, when the socket is already listening. Clients may connect as soon as the
    // constructor returns, since the backlog holds them until they are accepted.
    acceptor = std::thread([this] { accept_loop(); });
  }
  // The order matters: the flag ends the loops, and joining the acceptor first means that no
  // thread is added to workers while the vector is walked.
  ~FileServer() {
    stopping = true;
    acceptor.join();
    close(listener);
    for (std::thread& t : workers) t.join();
  }

  uint16_t port = 0;

 private:
  void accept_loop() {
    while (!stopping) {
      pollfd p{listener, POLLIN, 0};
      // The 20 ms limit lets the loop look at stopping regularly, where a blocking accept could
      // keep the destructor waiting for ever.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int one = 1;
      // Sends small replies at once, so Nagle's algorithm does not add its own delay to the
      // measured transfers.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Answers requests on one connection until the peer closes it, a send fails or the server stops.
  // It owns the descriptor and closes it on each way out.
  void serve(int fd) {
    // Outlives a single request, so bytes received past one header block are kept for the next.
    std::string pending;
    char buffer[4096];
    while (!stopping) {
      size_t end;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
          // Leaves only the inner loop. At that point end is still npos, which the test after the
          // loop uses to leave the outer one.
          if (stopping) break;
          continue;
        }
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
          close(fd);
          return;
        }
        pending.append(buffer, static_cast<size_t>(got));
      }
      if (end == std::string::npos) break;
      const std::string head = pending.substr(0, end);
      pending.erase(0, end + 4);
      const size_t at = head.find("/res_");
      // The 5 skips the length of "/res_", and atoi stops at the first non-digit, so "/live/res_42
      // HTTP/1.1" gives 42. A path without a number gives 0, which is answered with 404.
      const int32_t id = at == std::string::npos ? 0 : std::atoi(head.c_str() + at + 5);
      std::string reply;
      if (id >= 1 && id <= kResources) {
        const std::string& body = files()[id];
        // On a connection that stays open, Content-Length is what tells the client where this body
        // ends and the next reply starts.
        reply =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      } else {
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
      }
      // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
      // would otherwise end the whole process.
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(reply.size()))
        break;
    }
    close(fd);
  }

  int listener = -1;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::vector<std::thread> workers;
};

void BM_LighttpdRetriever(benchmark::State& state) {
  // Builds the compressed files now, so their cost does not fall into the first request of the
  // timed loop.
  files();
  GlobalVars vars;
  FileServer server;
  // The server has to exist first, because its port is known only after construction. The variable
  // is set before the retriever is created and used.
  vars.set_str_var("sv_retriever_host", ("127.0.0.1:" + std::to_string(server.port)).c_str());
  LighttpdRetriever retriever;
  std::vector<int32_t> active;
  for (auto _ : state) {
    for (int32_t id = 1; id <= kResources; ++id) retriever.request(id, 1, 0, 0);
    active.clear();
    for (int32_t id = 1; id <= kResources; ++id) active.push_back(id);
    // update() moves the transfers forward and poll() reports on one id, so the loop alternates
    // between them until each id has been taken.
    while (!active.empty()) {
      retriever.update();
      for (size_t i = 0; i < active.size();) {
        const int32_t status = retriever.poll(active[i]);
        if (status == Retriever::STATUS_IN_PROGRESS) {
          ++i;
          continue;
        }
        std::unique_ptr<Resource> r = retriever.take(active[i]);
        if (!r) state.SkipWithError("a resource failed");
        benchmark::DoNotOptimize(r);
        // Removes the entry by moving the last one into its place, so i must not advance: with ids
        // 1, 2, 3 and the first one done, the list becomes 3, 2 and index 0 is looked at again.
        active[i] = active.back();
        active.pop_back();
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kResources);
}
// Wall time is used because much of the work happens in server threads and in waiting on sockets,
// which the CPU time of this thread would not show.
BENCHMARK(BM_LighttpdRetriever)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Transfer {
  CURL* easy = nullptr;
  std::string body;
  int32_t id = 0;
};

size_t collect(char* bytes, size_t size, size_t count, void* data) {
  static_cast<Transfer*>(data)->body.append(bytes, size * count);
  // libcurl treats any other value than the number of bytes handed over as a write error and ends
  // the transfer.
  return size * count;
}

bool inflate_and_digest(const std::string& body, std::vector<uint8_t>& out) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK) return false;
  // Sets the largest body that can be decoded, 64 KiB, against 4096 bytes of content per resource.
  // A reused vector already has this size, so later calls do not allocate.
  out.resize(64 * 1024);
  stream.next_in = reinterpret_cast<const uint8_t*>(body.data());
  stream.avail_in = body.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  // The whole input is present, so a single call with LZMA_FINISH has to reach the end of the
  // stream. Damaged or cut input, or output beyond the buffer, gives another result and returns
  // false below.
  const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
  const size_t produced = out.size() - stream.avail_out;
  // Frees the decoder before the result is tested, so success and failure both release it.
  lzma_end(&stream);
  if (result != LZMA_STREAM_END) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(out.data(), produced, digest, &length, EVP_md5(), nullptr);
  benchmark::DoNotOptimize(digest);
  return true;
}

void BM_PlainCurlMulti(benchmark::State& state) {
  files();
  FileServer server;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURLM* multi = curl_multi_init();
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/live/res_";
  // libcurl holds pointers to these elements while they are in use, so they live in a fixed array
  // that does not move.
  Transfer transfers[2];
  std::vector<uint8_t> scratch;
  for (auto _ : state) {
    int32_t next = 1;
    int finished = 0;
    // Starts the next id in the given slot. The easy handle is new for each transfer, but the
    // multi handle outlives it and keeps the connection cache, so open connections can be used
    // again.
    const auto launch = [&](Transfer& t) {
      t.id = next++;
      t.body.clear();
      t.easy = curl_easy_init();
      curl_easy_setopt(t.easy, CURLOPT_URL, (base + std::to_string(t.id)).c_str());
      curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, &collect);
      curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
      // Stores the slot with the handle, so that a completion message can be traced back to its
      // Transfer.
      curl_easy_setopt(t.easy, CURLOPT_PRIVATE, &t);
      curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(t.easy, CURLOPT_PROXY, "");
      curl_multi_add_handle(multi, t.easy);
    };
    for (Transfer& t : transfers) launch(t);
    while (finished < kResources) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        if (message->data.result != CURLE_OK || !inflate_and_digest(t->body, scratch)) {
          state.SkipWithError("a transfer failed");
        }
        // The handle must leave the multi before it is cleaned up. Removing it also invalidates
        // the message, which is why the result is read above.
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
        ++finished;
        // Refilling the slot that just finished keeps two transfers running until the ids run out;
        // after id 1000, next is 1001 and nothing more is started.
        if (next <= kResources) launch(*t);
      }
    }
  }
  curl_multi_cleanup(multi);
  state.SetItemsProcessed(state.iterations() * kResources);
}
BENCHMARK(BM_PlainCurlMulti)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

ORV_BENCH_RATIO("BM_LighttpdRetriever", "BM_PlainCurlMulti", RatioReporter::TIME, 0);
