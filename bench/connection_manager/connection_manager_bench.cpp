// A message over the client's connection end to end: the connection
// manager packs and frames it, the network core's worker sends it, a
// loopback server echoes the bytes, the worker receives them and the
// manager frames, decodes and hands the message to its listener. The anchor
// does the same over a plain blocking socket: the same fields as a msgpack
// table behind an 8-byte header, echoed by the same server, read back and
// rebuilt into a table. One message at a time (the latency) and batches of
// 64 in flight (the rate); both on the wall clock, since the echo and the
// worker run on other threads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include "bench/support/msgpack_table.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/network/network_core.h"
#include "core_engine/network/tcp_client.h"
#include "game_engine/core/connection_manager.h"

namespace {

constexpr int kBatch = 64;

void fill(Message& m) {
  m.set_type("state_update");
  m.set_sender("player_connection", 0);
  m.set_recipient("game_core", 2);
  m.set_int_var("entity_id", 104233);
  m.set_int_var("hp", 870);
  m.set_float_var("x", 1520.25f);
  m.set_float_var("y", 12.5f);
  m.set_float_var("z", -380.75f);
  m.set_float_var("heading", 1.5f);
  m.set_str_var("anim", "walk");
}

msgpack_table::Table table() {
  msgpack_table::Table t;
  auto& e = t.entries;
  e["entity_id"] = int32_t{104233};
  e["hp"] = int32_t{870};
  e["x"] = 1520.25f;
  e["y"] = 12.5f;
  e["z"] = -380.75f;
  e["heading"] = 1.5f;
  e["anim"] = std::string("walk");
  return t;
}

// The connection's protocol, its dictionary learnt from the message.
Protocol* dictionary() {
  static Protocol* p = [] {
    Protocol* made = Protocol::create("default", false);
    made->set_learning(true);
    Message m;
    fill(m);
    DynamicBuffer out;
    uint32_t bytes = 0;
    made->pack_message(m, out, bytes, 0, 1);
    made->set_learning(false);
    return made;
  }();
  return p;
}

// Accepts one connection at a time and writes back every byte it reads.
class EchoServer {
 public:
  EchoServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    std::vector<char> bytes(1 << 16);
    while (!stopping_) {
      const int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) return;
      const int one = 1;
      setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      while (true) {
        const ssize_t got = recv(peer, bytes.data(), bytes.size(), 0);
        if (got <= 0) break;
        const char* p = bytes.data();
        size_t left = static_cast<size_t>(got);
        bool good = true;
        while (left > 0 && good) {
          const ssize_t sent = send(peer, p, left, MSG_NOSIGNAL);
          good = sent > 0;
          if (good) p += sent, left -= static_cast<size_t>(sent);
        }
        if (!good) break;
      }
      close(peer);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

EchoServer& server() {
  static EchoServer s;
  return s;
}

// A connected, ready manager whose listener counts and frees what arrives.
struct Client {
  Client() {
    dictionary();
    manager.set_protocol("default");
    manager.connect("127.0.0.1", server().port(), 0);
    manager.set_ready(true);
    manager.signal_message.connect([this](Message*& m) {
      ++received;
      Message::destroy(m);
      m = nullptr;
      return true;
    });
  }
  ~Client() { manager.disconnect(); }
  bool connected() { return manager.get_tcp_client()->get_state() == TcpClient::kConnected; }
  // Processes until `count` messages arrived in all; false if the
  // connection ended first.
  bool wait_for(int64_t count) {
    while (received < count) {
      manager.process();
      if (!connected()) return false;
    }
    return true;
  }

  NetworkCore core{1, true};
  ConnectionManager manager;
  int64_t received = 0;
};

void round_trips(benchmark::State& state, int batch) {
  Client client;
  if (!client.connected()) {
    state.SkipWithError("no connection");
    return;
  }
  Message msg;
  fill(msg);
  int64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) client.manager.send_message(msg);
    expected += batch;
    if (!client.wait_for(expected)) {
      state.SkipWithError("the connection ended");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_ConnectionManager_RoundTrip(benchmark::State& state) {
  round_trips(state, 1);
}
BENCHMARK(BM_ConnectionManager_RoundTrip)->UseRealTime();

void BM_ConnectionManager_Batch64(benchmark::State& state) {
  round_trips(state, kBatch);
}
BENCHMARK(BM_ConnectionManager_Batch64)->UseRealTime();

// The anchor's client: msgpack bodies behind a length header.
struct PlainClient {
  PlainClient() {
    descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server().port());
    good = connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int one = 1;
    setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~PlainClient() { close(descriptor); }

  bool send_all(const char* p, size_t left) {
    while (left > 0) {
      const ssize_t sent = send(descriptor, p, left, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      p += sent, left -= static_cast<size_t>(sent);
    }
    return true;
  }
  // Reads what is there into `incoming` and unpacks every whole packet.
  bool receive() {
    char bytes[1 << 16];
    const ssize_t got = recv(descriptor, bytes, sizeof bytes, 0);
    if (got <= 0) return false;
    incoming.insert(incoming.end(), bytes, bytes + got);
    size_t at = 0;
    while (incoming.size() - at >= 8) {
      uint32_t length = 0;
      std::memcpy(&length, incoming.data() + at, 4);
      if (incoming.size() - at - 8 < length) break;
      msgpack::object_handle oh = msgpack::unpack(incoming.data() + at + 8, length);
      const msgpack::object& o = oh.get();
      TableMessage back;
      back.type = o.via.array.ptr[0].as<std::string>();
      back.sender = o.via.array.ptr[1].as<std::string>();
      back.sender_instance = o.via.array.ptr[2].as<int32_t>();
      back.recipient = o.via.array.ptr[3].as<std::string>();
      back.recipient_instance = o.via.array.ptr[4].as<int32_t>();
      back.table = msgpack_table::table_from(o.via.array.ptr[5]);
      benchmark::DoNotOptimize(back.table.entries.size());
      ++received;
      at += 8 + length;
    }
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<ptrdiff_t>(at));
    return true;
  }

  struct TableMessage {
    std::string type;
    std::string sender;
    int32_t sender_instance = 0;
    std::string recipient;
    int32_t recipient_instance = 0;
    msgpack_table::Table table;
  };

  int descriptor = -1;
  bool good = false;
  std::vector<char> incoming;
  int64_t received = 0;
};

void plain_round_trips(benchmark::State& state, int batch) {
  PlainClient client;
  if (!client.good) {
    state.SkipWithError("no connection");
    return;
  }
  const msgpack_table::Table fields = table();
  const std::string type = "state_update", sender = "player_connection", recipient = "game_core";
  msgpack::sbuffer buffer;
  int64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      buffer.clear();
      const char header[8] = {};
      buffer.write(header, sizeof header);
      msgpack::packer<msgpack::sbuffer> pk(&buffer);
      pk.pack_array(6);
      pk.pack(type);
      pk.pack(sender), pk.pack(0);
      pk.pack(recipient), pk.pack(2);
      msgpack_table::pack_table(pk, fields);
      const auto length = static_cast<uint32_t>(buffer.size() - 8);
      std::memcpy(buffer.data(), &length, 4);
      if (!client.send_all(buffer.data(), buffer.size())) state.SkipWithError("send failed");
    }
    expected += batch;
    while (client.received < expected) {
      if (!client.receive()) {
        state.SkipWithError("the connection ended");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_PlainSocketMsgpack_RoundTrip(benchmark::State& state) {
  plain_round_trips(state, 1);
}
BENCHMARK(BM_PlainSocketMsgpack_RoundTrip)->UseRealTime();

void BM_PlainSocketMsgpack_Batch64(benchmark::State& state) {
  plain_round_trips(state, kBatch);
}
BENCHMARK(BM_PlainSocketMsgpack_Batch64)->UseRealTime();

}  // namespace

ORV_BENCH_RATIO("BM_ConnectionManager_RoundTrip", "BM_PlainSocketMsgpack_RoundTrip",
                RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ConnectionManager_Batch64", "BM_PlainSocketMsgpack_Batch64",
                RatioReporter::TIME, 0);
