/*
 * Cuts the TCP byte stream into length-prefixed packets, decodes each with the current protocol
 * and emits the resulting messages as signals. After connect, process has to be called repeatedly:
 * it settles a pending connect, moves received bytes into receive_buffer_ and runs frame, which
 * goes through decode and fill_name. pending_length_ and receive_buffer_ carry a half-received
 * packet from one call to the next, so they are cleared together. In the other direction, copies
 * wait in outgoing_queue_ until set_ready sends them. Of the methods here only set_ready takes
 * owner_lock_; the disconnect listeners have a mutex of their own.
 */
#include "core_engine/entity_system/connection_manager_base.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/mutex.h"

namespace {
const char* const kModule = "Connection Manager";
const char* const kSource = "core_engine/entity_system/connection_manager_base";

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// Assembles the value byte by byte, least significant first, so the host's byte order and
// alignment don't matter: 2C 01 00 00 gives 300.
uint32_t read_u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t read_u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
}  // namespace

ConnectionManagerBase::ConnectionManagerBase() {
  receive_buffer_.reserve(1);
  protocol_ = Protocol::get(protocol_name_);
  int limit = kDefaultSizeLimit;
  // The default limit stands unless the configuration holds a readable value.
  if (GlobalVars::read_locked_int("cl_msg_size_limit", limit)) size_limit_ = limit;
}

ConnectionManagerBase::~ConnectionManagerBase() = default;

void ConnectionManagerBase::clear_names() {
  sent_names_.clear();
  received_names_.clear();
}

void ConnectionManagerBase::clear_received() {
  receive_buffer_.clear();
  // -1 means no header has been accepted yet. A length left over from the old stream would make
  // frame take the new stream's first bytes for a header it had already checked.
  pending_length_ = -1;
  if (tcp_client_) tcp_client_->get_buffer().clear();
}

void ConnectionManagerBase::connect(const std::string& address, int port, int mode) {
  if (!tcp_client_) tcp_client_ = std::make_unique<TcpClient>();
  if (tcp_client_->get_descriptor() >= 0 || tcp_client_->is_connecting()) {
    // The client refuses (and says so); the live stream stays as it is.
    tcp_client_->connect(address.c_str(), static_cast<uint16_t>(port), mode);
    return;
  }
  // Bytes of an earlier connection must not be framed as this one's.
  clear_received();
  tcp_client_->connect(address.c_str(), static_cast<uint16_t>(port), mode);
  server_address_ = address;
  server_port_ = port;
  // Name codes hold for one connection only, so both tables start empty. An asynchronous connect
  // leaves that to process, once the client reports it is connected.
  if (mode == TcpClient::kAsynchronous) {
    connecting_ = true;
  } else {
    clear_names();
    connecting_ = false;
  }
}

void ConnectionManagerBase::disconnect() {
  if (tcp_client_) tcp_client_->disconnect();
  clear_received();
  connecting_ = false;
}

// Goes further than disconnect, which keeps the ready flag and the queued messages; the protocol
// and the disconnect listeners survive both.
void ConnectionManagerBase::reset() {
  disconnect();
  ready_ = false;
  outgoing_queue_.clear();
  scramble_outgoing = false;
  connection_id = 0;
}

void ConnectionManagerBase::set_protocol(const std::string& name) {
  protocol_name_ = name;
  protocol_ = Protocol::get(name);
}

void ConnectionManagerBase::set_ready(bool ready) {
  // Other entities call this on their own thread, while the owner's thread
  // may be sending or receiving.
  std::optional<MutexLock> hold;
  if (owner_lock_) hold.emplace(*owner_lock_);
  ready_ = ready;
  // Sends in the order queued. The flag is tested again on each pass, so if it is cleared during a
  // send, the rest stay queued.
  while (ready_ && !outgoing_queue_.empty()) {
    std::unique_ptr<Message> msg = std::move(outgoing_queue_.front());
    outgoing_queue_.pop_front();
    send_message(*msg);
  }
}

bool ConnectionManagerBase::add_disconnect_listener(DisconnectListener listener, void* context) {
  if (listener == nullptr) return false;
  std::lock_guard<std::mutex> hold(disconnect_listeners_mutex_);
  for (const auto& entry : disconnect_listeners_) {
    // A pair already registered counts as success and isn't added twice. This is tested before the
    // limit, so repeating a registration succeeds even when the list is full.
    if (entry.first == listener && entry.second == context) return true;
  }
  if (disconnect_listeners_.size() >= kMaxDisconnectListeners) {
    log_at("Too many disconnect listeners: one more refused\n", Logger::WARNING, __LINE__);
    return false;
  }
  disconnect_listeners_.emplace_back(listener, context);
  return true;
}

void ConnectionManagerBase::remove_disconnect_listener(DisconnectListener listener, void* context) {
  std::lock_guard<std::mutex> hold(disconnect_listeners_mutex_);
  std::erase_if(disconnect_listeners_, [&](const auto& entry) {
    return entry.first == listener && entry.second == context;
  });
}

void ConnectionManagerBase::notify_disconnect_listeners() {
  // Held while they run, so a listener that removes itself waits for them.
  std::lock_guard<std::mutex> hold(disconnect_listeners_mutex_);
  for (const auto& [listener, context] : disconnect_listeners_) listener(context);
}

size_t ConnectionManagerBase::get_disconnect_listener_count() {
  std::lock_guard<std::mutex> hold(disconnect_listeners_mutex_);
  return disconnect_listeners_.size();
}

void ConnectionManagerBase::queue_copy(const Message& msg) {
  // The queue may be drained on the connection's thread (set_ready), while
  // the caller's copies live on: the queued copy owns its data.
  auto copy = std::make_unique<Message>(msg);
  copy->detach_data();
  outgoing_queue_.push_back(std::move(copy));
}

// Starting from an empty table, the first name gets 0 and the second 1; asking for the first again
// returns 0 with first set to false.
uint32_t ConnectionManagerBase::code_for_name(const std::string& name, bool& first) {
  auto found = sent_names_.find(name);
  if (found != sent_names_.end()) {
    first = false;
    return found->second;
  }
  const auto code = static_cast<uint32_t>(sent_names_.size());
  sent_names_.emplace(name, code);
  first = true;
  return code;
}

void ConnectionManagerBase::forget_name(const std::string& name) {
  sent_names_.erase(name);
}

// A packet that carries a name teaches its code; a later one with an empty name is filled in from
// that code. If "chat" came with code 3, a nameless packet with code 3 gets "chat". An unknown
// code leaves the name empty.
void ConnectionManagerBase::fill_name(Message& msg, bool sender, uint32_t code) {
  const char* name = sender ? msg.get_sender_name() : msg.get_recipient_name();
  if (name[0] != '\0') {
    received_names_[code] = name;
    return;
  }
  auto found = received_names_.find(code);
  if (found == received_names_.end()) return;
  const std::string known = found->second.substr(0, EntityInfo::kMaxNameLength);
  if (sender) {
    msg.set_sender_name(known);
  } else {
    msg.set_recipient_name(known);
  }
}

// Needs pending_length_ to hold the body's length. On success the caller owns the message; on
// failure out stays null and the partly read message is freed.
bool ConnectionManagerBase::decode(const uint8_t* body, Message*& out) {
  out = nullptr;
  if (protocol_ == nullptr) return false;
  auto msg = std::make_unique<Message>();
  uint32_t sender_code = 0;
  uint32_t recipient_code = 0;
  bool read = false;
  {
    // A shared lock lets other readers in but keeps out writers that take the lock exclusively
    // while the packet is unpacked.
    std::shared_lock<ReadWriteLock> hold(protocol_->get_lock());
    read = protocol_->unpack_message(*msg, body, static_cast<uint32_t>(pending_length_),
                                     &sender_code, &recipient_code);
  }
  if (!read) return false;
  fill_name(*msg, true, sender_code);
  fill_name(*msg, false, recipient_code);
  out = msg.release();
  return true;
}

void ConnectionManagerBase::process() {
  if (!tcp_client_) return;
  const int state = tcp_client_->get_state();
  if (connecting_) {
    if (state == TcpClient::kConnecting) return;
    if (state == TcpClient::kConnected) {
      clear_names();
      connecting_ = false;
    } else if (state == TcpClient::kNotConnected) {
      log_at("Connect to server: " + server_address_ + " [Failed]\n", Logger::INFO, __LINE__);
      connecting_ = false;
    }
  }

  // Bytes that arrived before the peer closed are still framed.
  if (state != TcpClient::kConnected && tcp_client_->get_buffer().empty()) return;
  if (state == TcpClient::kConnected) tcp_client_->poll();
  GrowableBuffer& incoming = tcp_client_->get_buffer();
  if (!incoming.empty()) {
    if (!receive_buffer_.append_buffer(incoming)) {
      log_at("Received data does not fit in memory! Disconnecting.\n", Logger::ERROR_MINOR,
             __LINE__);
      disconnect();
      return;
    }
    incoming.clear();
  }
  frame();
}

void ConnectionManagerBase::receive_bytes(const uint8_t* bytes, size_t length) {
  // frame reads the expected sequence number from the client, so one must exist even when the
  // bytes don't come from a socket.
  if (!tcp_client_) tcp_client_ = std::make_unique<TcpClient>();
  if (!receive_buffer_.append(bytes, length)) {
    log_at("Received data does not fit in memory! Disconnecting.\n", Logger::ERROR_MINOR, __LINE__);
    disconnect();
    return;
  }
  frame();
}

void ConnectionManagerBase::frame() {
  if (receive_buffer_.empty()) return;
  uint64_t remaining = receive_buffer_.unread();
  uint64_t consumed = 0;
  while (true) {
    const uint8_t* p = receive_buffer_.read_data() + consumed;
    Message* msg = nullptr;
    // The header stays in the buffer until its body is complete. With a length of 300 and only 120
    // body bytes present, nothing is decoded; the length is kept, and the packet is decoded once
    // the other 180 arrive. The sum is done in 64 bits so it can't overflow.
    if (pending_length_ >= 0 && uint64_t(pending_length_) + kHeaderSize <= remaining) {
      if (!decode(p + kHeaderSize, msg)) {
        // The connection is no longer trusted: nothing more of it is framed.
        disconnect();
        return;
      }
      consumed += uint64_t(pending_length_) + kHeaderSize;
      remaining -= uint64_t(pending_length_) + kHeaderSize;
      p += pending_length_ + kHeaderSize;
      pending_length_ = -1;
    }
    if (msg != nullptr) {
      // The bytes are still in receive_buffer_ while listeners run, so its unread count equals
      // consumed + remaining unless a listener cleared it. A dictionary that the signal reports as
      // not taken is freed here.
      if (std::strcmp(msg->get_type(), "protocol_data") == 0) {
        if (!signal_protocol_data.emit(msg)) Message::destroy(msg);
      } else {
        signal_message.emit(msg);
      }
      // A listener may have ended the connection.
      if (receive_buffer_.unread() < consumed + remaining) return;
    }
    // Runs once per packet, because pending_length_ is then set. Checking the same header again
    // would fail, as the expected sequence number has already moved on to the one this header
    // names for the next packet.
    if (remaining >= kHeaderSize && pending_length_ < 0) {
      const auto length = static_cast<int32_t>(read_u32(p));
      if (read_u16(p + 4) != tcp_client_->get_expected_sequence()) {
        log_at("Server sent an incorrect sequence number! Disconnecting.\n", Logger::ERROR_MINOR,
               __LINE__);
        disconnect();
        return;
      }
      tcp_client_->set_expected_sequence(read_u16(p + 6));
      // The length is read as signed, so a value above 0x7FFFFFFF turns negative and is refused
      // too. Zero is allowed; the limit itself is not.
      if (length < 0 || length >= size_limit_) {
        disconnect();
        log_at("Server sent a ____HUGE____ Packet! > " + std::to_string(size_limit_) + " bytes\n",
               Logger::ERROR_MINOR, __LINE__);
        return;
      }
      pending_length_ = length;
    }
    if (pending_length_ < 0 || uint64_t(pending_length_) + kHeaderSize > remaining) break;
  }
  // Drops the finished packets in one go; an incomplete one stays at the front for the next call.
  receive_buffer_.consume(consumed);
  if (receive_buffer_.empty()) {
    receive_buffer_.clear();
    receive_buffer_.reserve(1);
  }
}
