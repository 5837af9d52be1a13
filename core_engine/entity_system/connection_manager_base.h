#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/misc/basic_types/managed_object.h"
#include "core_engine/network/growable_buffer.h"
#include "core_engine/network/tcp_client.h"

class Message;
class Mutex;
class Protocol;

// One TCP connection to a server: frames the received byte stream into
// packets (8-byte header, one packed message), checks each header's
// sequence and size, decodes the bodies with the connection's protocol and
// hands the messages to its listeners. For the sending subclass it keeps the
// name codes, the ready gate with its queue and the scrambling switch.
//
// Received bytes are outside input: a header announcing a body of
// `size_limit` bytes or more, a wrong sequence or a body that does not decode
// ends the connection, and nothing more of that connection is framed.
//
// One thread at a time uses a manager (the owning connection entity's). The
// one exception is set_ready, which other entities call once they learn
// the manager's address: it takes the owner's lock.
class ConnectionManagerBase : public IManagedObject {
 public:
  static constexpr uint32_t kHeaderSize = 8;
  static constexpr int32_t kDefaultSizeLimit = 2097152;

  using MessageSignal = sigc::signal<bool(Message*&)>;
  // Told, on the connection's thread, that the session's TCP link closed.
  using DisconnectListener = void (*)(void* context);
  static constexpr size_t kMaxDisconnectListeners = 8;

  ConnectionManagerBase();
  ~ConnectionManagerBase() override;
  ConnectionManagerBase(const ConnectionManagerBase&) = delete;
  ConnectionManagerBase& operator=(const ConnectionManagerBase&) = delete;

  // Creates the TCP client on first use; mode TcpClient::kAsynchronous may
  // leave the connect in progress. A synchronous connect starts new name
  // tables at once, an asynchronous one when process sees it complete.
  void connect(const std::string& address, int port, int mode);
  void disconnect();
  // Back to a fresh manager's state for its next owner: disconnected, not
  // ready, nothing queued, no scrambling, no connection id.
  void reset();
  void set_protocol(const std::string& name);
  // Going ready sends the queued messages, oldest first.
  void set_ready(bool ready);
  // The lock the owner holds whenever it uses the manager (recursive, since
  // the owner may itself call set_ready under it); null for none. The owner
  // clears it before the lock goes away.
  void set_owner_lock(Mutex* lock) { owner_lock_ = lock; }
  Mutex* get_owner_lock() const { return owner_lock_; }
  // The owner keeps the TCP client's one disconnect callback; others listen
  // here and the owner calls them after its own work. A pair is listed once;
  // beyond kMaxDisconnectListeners one is refused with a log line (false).
  // Listeners run with the list locked: they must not add or remove
  // listeners, and once remove returns the listener is not running.
  bool add_disconnect_listener(DisconnectListener listener, void* context);
  void remove_disconnect_listener(DisconnectListener listener, void* context);
  void notify_disconnect_listeners();
  size_t get_disconnect_listener_count();
  // The receive step: watches an asynchronous connect, then frames, checks
  // and decodes what arrived and emits the messages.
  void process();
  // Sends or queues a message; never takes it over.
  virtual void send_message(const Message& msg) = 0;

  // Null until the first connect.
  TcpClient* get_tcp_client() { return tcp_client_.get(); }
  Protocol* get_protocol() { return protocol_; }
  const std::string& get_protocol_name() const { return protocol_name_; }
  bool is_ready() const { return ready_; }
  bool is_connecting() const { return connecting_; }
  int32_t get_pending_length() const { return pending_length_; }
  int32_t get_size_limit() const { return size_limit_; }
  size_t get_queued_count() const { return outgoing_queue_.size(); }
  // Received bytes not yet framed into a whole packet.
  uint64_t get_unread_count() const { return receive_buffer_.unread(); }

  // Listeners return true when they took a "protocol_data" message.
  MessageSignal signal_protocol_data;
  // Listeners own every other message handed to them.
  MessageSignal signal_message;

  bool scramble_outgoing = false;
  // The id the server gave the connection ("connection_data").
  int32_t connection_id = 0;

 protected:
  // The code of `name` for the peer; `first` is true when the name is new
  // and must travel in full this once.
  uint32_t code_for_name(const std::string& name, bool& first);
  // Takes back a name given a code by a message that did not leave; undo in
  // the reverse order of code_for_name so the codes stay dense.
  void forget_name(const std::string& name);
  void queue_copy(const Message& msg);
  // The receive step past the socket: appends bytes as if they had arrived
  // and frames them (replays and the fuzz target). The sequence values live
  // in the TCP client, which this creates when missing.
  void receive_bytes(const uint8_t* bytes, size_t length);

  std::unique_ptr<TcpClient> tcp_client_;
  bool ready_ = false;

 private:
  void clear_names();
  void clear_received();
  // Frames, checks and decodes the received bytes and emits the messages.
  void frame();
  // Decodes one complete packet body; false when it does not decode.
  bool decode(const uint8_t* body, Message*& out);
  void fill_name(Message& msg, bool sender, uint32_t code);

  GrowableBuffer receive_buffer_;
  int32_t pending_length_ = -1;
  std::string protocol_name_ = "default";
  Protocol* protocol_ = nullptr;
  std::deque<std::unique_ptr<Message>> outgoing_queue_;
  int32_t size_limit_ = kDefaultSizeLimit;
  std::string server_address_;
  int server_port_ = 0;
  bool connecting_ = false;
  std::unordered_map<std::string, uint32_t> sent_names_;
  std::unordered_map<uint32_t, std::string> received_names_;
  Mutex* owner_lock_ = nullptr;
  std::mutex disconnect_listeners_mutex_;
  std::vector<std::pair<DisconnectListener, void*>> disconnect_listeners_;
};
