/*
 * Plays one fixed script of steps to each client that connects, one client at a time on a
 * background thread. The static builders only describe steps; run_script adds the 8-byte header
 * when sending, since its sequence fields depend on the connection. Received bytes and counters
 * are shared with the test's threads under mutex_, and changed_ wakes those blocked in the wait
 * functions. Waits for input are cut into short slices, so the destructor's stop flag ends them.
 */
#include "tests/support/loopback_login_server.h"
#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <utility>

namespace {
constexpr int kSliceMs = 20;

// Writes the lowest byte first whatever the host's own order: 136 becomes 88 00 00 00 in hex. The
// caller must have sized `out` to at least at + 4 bytes.
void put_u32(LoopbackLoginServer::Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u16(LoopbackLoginServer::Bytes& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a departed peer into a
// false result; without it SIGPIPE could end the whole test process.
bool send_all(int peer, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t sent = ::send(peer, bytes, length, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}
}  // namespace

LoopbackLoginServer::Step LoopbackLoginServer::read_request() {
  return Step{};
}

LoopbackLoginServer::Step LoopbackLoginServer::read_packet() {
  Step step;
  step.kind = Step::READ_PACKET;
  return step;
}

LoopbackLoginServer::Step LoopbackLoginServer::first_answer(uint32_t result) {
  Step step;
  step.kind = Step::SEND;
  // The 28 bytes the client reads: header, result, 16 unused bytes.
  step.body.assign(20, 0);
  put_u32(step.body, 0, result);
  return step;
}

LoopbackLoginServer::Step LoopbackLoginServer::second_answer(uint16_t kind, const std::string& host,
                                                             uint16_t port,
                                                             const Session& session) {
  Step step;
  step.kind = Step::SEND;
  // Leaves the chain in place, so several second answers in a row carry the same sequence.
  step.advances = false;
  // Body of 136 bytes: kind (2), host (64), port (2), unused (2), session (64).
  step.body.assign(136, 0);
  put_u16(step.body, 0, kind);
  // A host over 64 bytes is cut and then has no terminating zero; a shorter one keeps the zeros
  // from assign behind it.
  std::memcpy(step.body.data() + 2, host.data(), std::min<size_t>(host.size(), 64));
  put_u16(step.body, 66, port);
  // The block starts at 2 + 64 + 2 + 2 = 70 and ends at 134, so the last two bytes of the body
  // stay zero.
  std::memcpy(step.body.data() + 70, session.data(), session.size());
  return step;
}

LoopbackLoginServer::Step LoopbackLoginServer::redirect(uint16_t port, const Session& session,
                                                        const std::string& host) {
  return second_answer(0, host, port, session);
}

LoopbackLoginServer::Step LoopbackLoginServer::queue_position(uint32_t position) {
  Session session{};
  // The position travels in the first four session bytes, lowest first: 300 gives 2C 01 00 00 in
  // hex.
  for (int i = 0; i < 4; ++i) session[i] = static_cast<uint8_t>(position >> (8 * i));
  return second_answer(8, "", 0, session);
}

LoopbackLoginServer::Step LoopbackLoginServer::server_full() {
  return second_answer(6, "", 0, Session{});
}

LoopbackLoginServer::Step LoopbackLoginServer::pause(std::chrono::milliseconds length) {
  Step step;
  step.kind = Step::PAUSE;
  step.pause = length;
  return step;
}

LoopbackLoginServer::Step LoopbackLoginServer::close() {
  Step step;
  step.kind = Step::CLOSE;
  return step;
}

LoopbackLoginServer::Step LoopbackLoginServer::hold() {
  Step step;
  step.kind = Step::HOLD;
  return step;
}

LoopbackLoginServer::Step LoopbackLoginServer::with_sequence(Step step, uint16_t sequence) {
  step.sequence = sequence;
  return step;
}

LoopbackLoginServer::LoopbackLoginServer(std::vector<Step> script) : script_(std::move(script)) {
  listener_ = listen_on_loopback(8, &port_);
  // Without a listener no thread starts and port() stays 0.
  if (listener_ < 0) return;
  thread_ = std::thread([this] { serve(); });
}

LoopbackLoginServer::~LoopbackLoginServer() {
  stopping_ = true;
  // Joined before the listener is closed, because the thread polls that descriptor until it sees
  // the flag.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

void LoopbackLoginServer::serve() {
  while (!stopping()) {
    const int peer = accept_within(listener_, kSliceMs);
    if (peer < 0) continue;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++connections_;
    }
    changed_.notify_all();
    run_script(peer);
    ::close(peer);
    {
      // Counted after the close, and also when the client left in the middle of the script.
      std::lock_guard<std::mutex> hold(mutex_);
      ++finished_;
    }
    changed_.notify_all();
  }
}

// Has no deadline of its own: a silent client is waited for until the server stops. A length of 0
// succeeds at once, which a packet without a body relies on.
bool LoopbackLoginServer::read_exactly(int peer, uint8_t* out, size_t length) {
  while (length > 0) {
    if (stopping()) return false;
    pollfd waiting{peer, POLLIN, 0};
    if (::poll(&waiting, 1, kSliceMs) <= 0) continue;
    const ssize_t got = ::recv(peer, out, length, 0);
    if (got <= 0) return false;
    out += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

void LoopbackLoginServer::run_script(int peer) {
  // Seeded with the port, so each connection to this server gets the same run of next values.
  std::mt19937 random(port_);
  uint16_t chain = 0;
  for (const Step& step : script_) {
    switch (step.kind) {
      case Step::READ_REQUEST: {
        Bytes request(kLoginRequestSize);
        if (!read_exactly(peer, request.data(), request.size())) return;
        {
          std::lock_guard<std::mutex> hold(mutex_);
          requests_.push_back(std::move(request));
        }
        changed_.notify_all();
        break;
      }
      case Step::READ_PACKET: {
        Bytes packet(8);
        if (!read_exactly(peer, packet.data(), packet.size())) return;
        // The length counts the body alone: 05 00 00 00 leads to 13 kept bytes, header included.
        const uint32_t size = uint32_t{packet[0]} | uint32_t{packet[1]} << 8 |
                              uint32_t{packet[2]} << 16 | uint32_t{packet[3]} << 24;
        packet.resize(8 + size);
        if (!read_exactly(peer, packet.data() + 8, size)) return;
        keep(packet.data(), packet.size());
        break;
      }
      case Step::SEND: {
        // Setting the low bit keeps the value from being 0, the chain's start: 0x1234 becomes
        // 0x1235.
        const auto next = static_cast<uint16_t>(random() | 1u);
        Bytes packet(8 + step.body.size());
        put_u32(packet, 0, static_cast<uint32_t>(step.body.size()));
        put_u16(packet, 4, step.sequence.value_or(chain));
        put_u16(packet, 6, next);
        std::memcpy(packet.data() + 8, step.body.data(), step.body.size());
        if (!send_all(peer, packet.data(), packet.size())) return;
        // After a first answer with next value N, each redirect carries N. A step's own sequence
        // replaces just the value sent; the chain still moves if the step advances.
        if (step.advances) chain = next;
        break;
      }
      case Step::PAUSE: {
        const auto until = std::chrono::steady_clock::now() + step.pause;
        // Sleeps in 1 ms bits so that stopping cuts a long pause short; the peer is not watched
        // meanwhile.
        while (!stopping() && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        break;
      }
      case Step::CLOSE:
        return;
      case Step::HOLD:
        while (!stopping()) {
          pollfd waiting{peer, POLLIN, 0};
          if (::poll(&waiting, 1, kSliceMs) <= 0) continue;
          uint8_t got[256];
          const ssize_t size = ::recv(peer, got, sizeof got, 0);
          if (size <= 0) return;
          keep(got, static_cast<size_t>(size));
        }
        return;
    }
  }
  // The script's end: give the client a moment to read before closing.
  while (!stopping()) {
    pollfd waiting{peer, POLLIN, 0};
    // Ends at the first slice without input. Late bytes are read and dropped, not kept in stream_,
    // since closing with unread input can reset the connection and cost the client answers it has
    // not read yet.
    if (::poll(&waiting, 1, kSliceMs) <= 0) break;
    uint8_t scrap[256];
    if (::recv(peer, scrap, sizeof scrap, 0) <= 0) break;
  }
}

void LoopbackLoginServer::keep(const uint8_t* bytes, size_t length) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Packets and connections run together here in order of arrival, with no marks between them.
    stream_.insert(stream_.end(), bytes, bytes + length);
  }
  changed_.notify_all();
}

bool LoopbackLoginServer::wait_for_requests(size_t count, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The condition is tested before the first sleep, so requests that came before the call count
  // too.
  return changed_.wait_for(hold, deadline, [&] { return requests_.size() >= count; });
}

std::vector<LoopbackLoginServer::Bytes> LoopbackLoginServer::requests() {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_;
}

bool LoopbackLoginServer::wait_for_finished(size_t count, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, deadline, [&] { return finished_ >= count; });
}

size_t LoopbackLoginServer::connection_count() {
  std::lock_guard<std::mutex> hold(mutex_);
  return connections_;
}

LoopbackLoginServer::Bytes LoopbackLoginServer::stream_bytes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return stream_;
}
