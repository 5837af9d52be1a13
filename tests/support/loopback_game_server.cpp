/*
 * Plays the server side of a game session on one background thread, one client at a time. serve()
 * accepts a client, run_connection() takes the session request and then unscrambles packet after
 * packet, and handle_packet() decodes each into received_, where wait_for_message() picks it up.
 * Tests send from their own threads. mutex_ guards what both sides touch and changed_ signals new
 * sessions, messages and ended connections; the incoming name table and scrambler state belong to
 * the server's thread and need no lock.
 */
#include "tests/support/loopback_game_server.h"
#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <shared_mutex>
#include <utility>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/network/stream_scrambler.h"

namespace {
constexpr int kSliceMs = 20;
// A packet announcing a longer body ends the connection before any memory is set aside for it.
constexpr uint32_t kMaxBody = 16u << 20;

// Reads little-endian whatever the host's byte order: bytes 01 02 00 00 give 513.
uint32_t get_u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t get_u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished client
// into a false return instead of a SIGPIPE.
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

LoopbackGameServer::LoopbackGameServer(std::string protocol_name)
    : protocol_name_(std::move(protocol_name)), scramble_state_(StreamScrambler::kInitialState) {
  // If listening fails no thread is started, which is why the destructor checks both the thread
  // and the descriptor.
  listener_ = listen_on_loopback(8, &port_);
  if (listener_ < 0) return;
  thread_ = std::thread([this] { serve(); });
}

LoopbackGameServer::~LoopbackGameServer() {
  // The thread looks at this flag between waits of kSliceMs. It is joined before the listener
  // closes, so it never polls a closed descriptor.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

void LoopbackGameServer::serve() {
  while (!stopping()) {
    const int peer = accept_within(listener_, kSliceMs);
    if (peer < 0) continue;
    {
      // Sequence and name codes start afresh for each client. Received messages, error counts and
      // the scrambler state carry over.
      std::lock_guard<std::mutex> hold(mutex_);
      ++connections_;
      peer_ = peer;
      has_session_ = false;
      session_request_.clear();
      outgoing_sequence_ = 0;
      sent_names_.clear();
    }
    received_names_.clear();
    changed_.notify_all();
    run_connection(peer);
    {
      // The descriptor is closed under the same lock that clears peer_, so a send from a test
      // thread cannot reach a descriptor number that has been reused.
      std::lock_guard<std::mutex> hold(mutex_);
      peer_ = -1;
      // A later wait is for the next client's session, not this one's.
      has_session_ = false;
      ++ended_;
      ::close(peer);
    }
    changed_.notify_all();
  }
}

// Fills the whole buffer or returns false. A silent client is waited for without limit, in slices,
// until the stream ends, fails or the server stops.
bool LoopbackGameServer::read_exactly(int peer, uint8_t* out, size_t length) {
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

void LoopbackGameServer::run_connection(int peer) {
  Bytes request(kSessionRequestSize);
  if (!read_exactly(peer, request.data(), request.size())) return;
  // The client's chain: the session request opens it with sequence 0.
  uint16_t expected = get_u16(request.data() + 6);
  // Bytes 4 and 5 hold a packet's own sequence, bytes 6 and 7 the one its successor must carry.
  const bool chain_ok = get_u16(request.data() + 4) == 0;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    session_request_ = request;
    has_session_ = true;
    if (!chain_ok) ++sequence_errors_;
  }
  changed_.notify_all();

  while (!stopping()) {
    uint8_t header[8];
    if (!read_exactly(peer, header, sizeof header)) return;
    const uint32_t length = get_u32(header);
    if (length > kMaxBody) return;
    Bytes body(length);
    if (length > 0 && !read_exactly(peer, body.data(), body.size())) return;
    // A break is counted but the packet is still handled. As the next expected value comes from
    // this packet, one gap counts once: if 7 was due and a packet carries 9 and announces 11, a
    // following 11 is in order.
    if (get_u16(header + 4) != expected) {
      std::lock_guard<std::mutex> hold(mutex_);
      ++sequence_errors_;
    }
    expected = get_u16(header + 6);
    // State and count are advanced by reference from packet to packet, so bodies must pass through
    // here in order of arrival, even those that later fail to decode.
    StreamScrambler::apply(body.data(), body.size(), scramble_state_, scramble_count_);
    handle_packet(body);
  }
}

void LoopbackGameServer::handle_packet(const Bytes& body) {
  auto msg = std::make_unique<Message>();
  uint32_t sender_code = 0;
  uint32_t recipient_code = 0;
  bool read = false;
  if (Protocol* protocol = Protocol::get(protocol_name_)) {
    std::shared_lock<ReadWriteLock> hold(protocol->get_lock());
    read = protocol->unpack_message(*msg, body.data(), static_cast<uint32_t>(body.size()),
                                    &sender_code, &recipient_code);
  }
  // An unknown protocol name ends up here too, since read then stays false.
  if (!read) {
    std::lock_guard<std::mutex> hold(mutex_);
    ++decode_errors_;
    return;
  }
  // Names the client sent once come back from their codes.
  for (const bool sender : {true, false}) {
    // A name that arrives in full is stored under its code. If code 3 came with "alice", a later
    // message with code 3 and an empty name gets "alice" back; a code not seen before leaves the
    // name empty.
    const uint32_t code = sender ? sender_code : recipient_code;
    const std::string name = sender ? msg->get_sender_name() : msg->get_recipient_name();
    if (!name.empty()) {
      received_names_[code] = name;
      continue;
    }
    auto known = received_names_.find(code);
    if (known == received_names_.end()) continue;
    const std::string full = known->second.substr(0, EntityInfo::kMaxNameLength);
    if (sender) {
      msg->set_sender_name(full);
    } else {
      msg->set_recipient_name(full);
    }
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    received_.push_back(std::move(msg));
  }
  changed_.notify_all();
}

bool LoopbackGameServer::wait_for_session(std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, deadline, [&] { return has_session_; });
}

LoopbackGameServer::Bytes LoopbackGameServer::session_request() {
  std::lock_guard<std::mutex> hold(mutex_);
  return session_request_;
}

bool LoopbackGameServer::send(const Message& msg) {
  Protocol* protocol = Protocol::get(protocol_name_);
  if (!protocol) return false;
  // Held to the end, so that name codes, the sequence chain and the bytes on the wire keep the
  // same order when several threads send.
  std::lock_guard<std::mutex> hold(mutex_);
  if (peer_ < 0) return false;
  // Works on a copy, because known names are blanked before packing.
  Message out(msg);
  uint32_t codes[2] = {0, 0};
  std::vector<std::string> new_names;
  for (int k = 0; k < 2; ++k) {
    const std::string name = k == 0 ? out.get_sender_name() : out.get_recipient_name();
    auto known = sent_names_.find(name);
    if (known != sent_names_.end()) {
      codes[k] = known->second;
      if (k == 0) {
        out.set_sender_name("");
      } else {
        out.set_recipient_name("");
      }
    } else {
      // Codes count up from 0 in order of first use. If sender and recipient share a new name, the
      // first pass registers it and the second finds it, so it is spelled out once.
      codes[k] = static_cast<uint32_t>(sent_names_.size());
      sent_names_.emplace(name, codes[k]);
      new_names.push_back(name);
    }
  }
  DynamicBuffer body;
  uint32_t size = 0;
  bool packed = false;
  {
    std::shared_lock<ReadWriteLock> lock(protocol->get_lock());
    packed = protocol->pack_for_sending(out, body, size, codes[0], codes[1]);
  }
  if (!packed) {
    // The client never saw these names, so they must be sent in full next time. The sequence has
    // not moved yet either.
    for (const std::string& name : new_names) sent_names_.erase(name);
    return false;
  }
  random_state_ = StreamScrambler::step(random_state_) + 0x9E37u;
  // Setting the lowest bit keeps the announced sequence odd, so it is never the 0 that opens a
  // connection.
  const auto next = static_cast<uint16_t>(random_state_ | 1u);
  Bytes packet(8);
  // The header is little-endian: a size of 300 becomes 2C 01 00 00, followed by this packet's
  // sequence and the next one.
  for (int i = 0; i < 4; ++i) packet[i] = static_cast<uint8_t>(size >> (8 * i));
  packet[4] = static_cast<uint8_t>(outgoing_sequence_);
  packet[5] = static_cast<uint8_t>(outgoing_sequence_ >> 8);
  packet[6] = static_cast<uint8_t>(next);
  packet[7] = static_cast<uint8_t>(next >> 8);
  packet.insert(packet.end(), body.data, body.data + body.size);
  outgoing_sequence_ = next;
  return send_all(peer_, packet.data(), packet.size());
}

bool LoopbackGameServer::send_protocol_data() {
  Protocol* protocol = Protocol::get(protocol_name_);
  if (!protocol) return false;
  DynamicBuffer packed;
  {
    // The inner scope gives the lock up before send() asks for the same lock in shared mode.
    std::unique_lock<ReadWriteLock> lock(protocol->get_lock());
    protocol->copy_packed(packed);
  }
  return send_protocol_data(Bytes(packed.data, packed.data + packed.size));
}

bool LoopbackGameServer::send_protocol_data(const Bytes& data) {
  Message msg;
  msg.set_type("protocol_data");
  msg.set_sender("game_server", 0);
  msg.set_recipient("game_connection", 0);
  msg.set_data_var("protocol_data", data.data(), static_cast<int32_t>(data.size()));
  return send(msg);
}

bool LoopbackGameServer::send_raw(const Bytes& bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  return peer_ >= 0 && send_all(peer_, bytes.data(), bytes.size());
}

void LoopbackGameServer::close_client() {
  // Holding the lock keeps peer_ from being closed by the server's thread during the shutdown.
  std::lock_guard<std::mutex> hold(mutex_);
  // The server's thread sees the end and closes the descriptor.
  if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
}

std::unique_ptr<Message> LoopbackGameServer::wait_for_message(const std::string& type,
                                                              std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> hold(mutex_);
  std::unique_ptr<Message> found;
  // The predicate takes the message out as it finds it. Messages are searched in order of arrival,
  // and those of other types stay for later calls.
  changed_.wait_for(hold, deadline, [&] {
    for (auto it = received_.begin(); it != received_.end(); ++it) {
      if ((*it)->is_type(type.c_str())) {
        found = std::move(*it);
        received_.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

int LoopbackGameServer::sequence_errors() {
  std::lock_guard<std::mutex> hold(mutex_);
  return sequence_errors_;
}

int LoopbackGameServer::decode_errors() {
  std::lock_guard<std::mutex> hold(mutex_);
  return decode_errors_;
}

bool LoopbackGameServer::wait_for_ended(size_t count, std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> hold(mutex_);
  // ended_ counts from the server's construction, so waiting for the second client to leave needs
  // a count of 2.
  return changed_.wait_for(hold, deadline, [&] { return ended_ >= count; });
}

size_t LoopbackGameServer::connection_count() {
  std::lock_guard<std::mutex> hold(mutex_);
  return connections_;
}
