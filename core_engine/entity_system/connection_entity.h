#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/entity_info.h"
#include "core_engine/entity_system/login_record.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/network/icmp_pinger.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/platform/stopwatch.h"

class ConnectionManagerBase;
class Thread;

// Logs the client in to the game's servers and then carries messages
// between local entities and the server over a connection manager it is
// given (and does not own).
//
// The login exchange: a login request to the login server, its first answer
// (a result), its second answer (a redirect, a waiting-queue position or a
// full server), then a session request to the game server the redirect
// names. The connection named "editor_connection" is in session after an
// accepting first answer. Interested entities register for status records
// ("connection_update").
//
// Threaded (the default), the handshake and the session's polling run on a
// thread of the entity's own; non-threaded, the handshake runs inside the
// "connect_to_server" handler and the polling on a frame timer. Either way
// server messages reach local entities on the main thread, through the
// "deliver_event" frame timer, marked as coming from the network and dropped
// when their recipient does not exist. The server may not send the types
// that drive the connection itself (connect, disconnect, status, listener
// registration, pings, start_event, shutdown), and only the first dictionary
// it sends on a connection is taken.
//
// Locks: the connection mutex serialises every use of the manager and its
// TCP client (the handshake holds it from the login request to its end,
// the session loop for each pass); the status lock guards the status
// record's fields and the listeners; the incoming lock guards the list of
// server messages waiting for delivery.
class ConnectionEntity : public Entity {
 public:
  // Returns the next local message, or null; replaces the network.
  using LocalSource = std::function<Message*()>;
  // Sees every message handled by default or received from the server.
  using MessageHook = std::function<void(Message*)>;

  static constexpr int64_t kHandshakeLimitUs = 20000000;
  static constexpr int32_t kErrorConnecting = 11;
  static constexpr int32_t kLocalPort = 48000;
  static constexpr int64_t kIcmpIntervalMs = 1000;
  static constexpr int64_t kIcmpGiveUpMs = 10000;

  ConnectionEntity();
  ~ConnectionEntity() override;

  static std::unique_ptr<Entity> create();

  void register_message_handlers() override;
  // "connection_manager" (pointer, required), "protocol_name" (text,
  // "default"), "non_threaded" (present: non-threaded mode).
  void inner_creation_notify(Message* init_msg) override;
  // Stops, reports the end, drops what waits for delivery and resets the
  // manager.
  void inner_deletion_notify() override;
  // Forgets the listeners and answers at once.
  void shutdown_entity(Message* msg) override;
  // Messages without a handler: the hook sees them; one addressed to
  // another entity goes on to it with its sender (and origin) kept.
  bool process_message(Message* msg) override;

  // Starts the connection run with the stored host and login record.
  void start();
  // Ends the connection attempt or session and waits for the connection
  // thread (unless called on it).
  void stop();
  // The connection run: handshake, then the session loop (threaded) or the
  // start of the connection timer (non-threaded).
  void run_connection();
  // One pass of the session: the connection's state, the manager's receive
  // step, the ICMP round trip. Called under the connection mutex.
  void update();

  void set_protocol_name(const std::string& name);
  void set_message_hook(MessageHook hook) { hook_ = std::move(hook); }
  void set_local_source(LocalSource source) { local_source_ = std::move(source); }

  // Sends "connection_update" with the status record to every listener.
  void send_status_updates();
  void fill_status_message(DynamicDataStruct& record);

  bool is_connected() const { return is_connected_.load(); }
  bool is_active() const { return active_.load(); }
  bool is_non_threaded() const { return non_threaded_; }
  ConnectionManagerBase* get_connection_manager() const { return manager_; }
  int32_t get_connection_id() const { return connection_id_.load(); }
  int32_t get_error_code();
  std::string get_error_code_from_server();
  int32_t get_connection_queue_size();
  std::string get_host();
  int32_t get_tcp_port();
  std::string get_user_name();
  size_t get_listener_count();
  size_t get_incoming_count();

 private:
  enum class Handshake { ENDED, SESSION };
  struct Listener {
    std::string name;
    int32_t instance = 0;
  };
  struct Requester {
    std::string name;
    int32_t instance = 0;
  };

  // ---- handlers ----
  void handle_connect_to_server(Message* msg);
  void handle_disconnect(Message* msg);
  void handle_get_status(Message* msg);
  void handle_register(Message* msg);
  void handle_unregister(Message* msg);
  void handle_get_connection_ptr(Message* msg);
  void handle_login_status(Message* msg);
  void handle_protocol_data(Message* msg);
  void handle_connection_data(Message* msg);
  void handle_ping(Message* msg);
  void handle_get_server_ping(Message* msg);
  void handle_ping_server(Message* msg);
  void handle_server_pong(Message* msg);
  void handle_start_event(Message* msg);

  // ---- the run ----
  // Steps 2 to 9 of the run, under the connection mutex from the login
  // request on; SESSION leaves it held.
  Handshake handshake();
  // Reads one login answer from the TCP client's buffer, if a whole packet
  // is there. False when the attempt ended (the mutex is released then).
  bool read_first_answer(bool& first_consumed, bool& refused);
  bool read_second_answer(bool& first_consumed, bool& refused);
  void redirect(const LoginRecord::SecondAnswer& answer);
  void sequence_error(bool first_answer);
  void session_set_up();
  void session_loop();
  void icmp_step();
  void refuse_login(uint32_t result);

  // ---- helpers ----
  bool on_message_received(Message*& msg);
  bool on_protocol_data(Message*& msg);
  // The delivery step, each frame on the main thread.
  void deliver();
  // A message the entity is given directly: handled, or freed.
  void input_owned(Message* msg);
  static void on_tcp_disconnect(void* self);
  void join_thread();
  bool on_connection_thread() const;
  void set_status(int32_t error_code, const char* code_from_server = nullptr);
  void set_code(const char* code_from_server);
  void clear_address();
  // A network message that must not drive this handler: logged, true.
  bool refused_from_network(const Message* msg);
  void reply_pong(const Requester& to, DynamicDataStruct payload);
  void build_login_request(const std::string& user, const std::string& password,
                           const std::string& host);
  std::string protocol_name();

  ConnectionManagerBase* manager_ = nullptr;
  std::vector<sigc::connection> manager_slots_;
  bool non_threaded_ = false;
  LocalSource local_source_;
  MessageHook hook_;

  std::atomic<bool> active_{false};
  std::atomic<bool> is_connected_{false};
  // One dictionary per connection: set when one is accepted, cleared when a
  // connection starts.
  std::atomic<bool> protocol_accepted_{false};
  std::atomic<int32_t> connection_id_{0};
  std::atomic<int32_t> last_icmp_ping_{0};

  // Guarded by status_mutex_.
  std::mutex status_mutex_;
  int32_t error_code_ = 0;
  std::string error_code_from_server_;
  int32_t connection_queue_size_ = 0;
  std::string host_;
  int32_t tcp_port_ = 0;
  std::string user_name_;
  std::string protocol_name_ = "default";
  std::vector<Listener> listeners_;
  Chronometer server_ping_clock_{true};

  // Guarded by the connection mutex.
  Mutex connection_mutex_{nullptr, false};
  LoginRecord login_record_;
  Stopwatch handshake_watch_;

  // Used only by the thread that runs the session.
  IcmpPinger pinger_;
  bool icmp_enabled_ = false;
  bool icmp_waiting_ = false;
  Stopwatch icmp_watch_{true};

  // Guarded by the entity lock.
  int32_t next_ping_id_ = 0;
  std::unordered_map<int32_t, Requester> pending_pings_;

  std::mutex incoming_mutex_;
  std::deque<Message*> incoming_;

  // Started and joined on the main thread.
  std::unique_ptr<Thread> thread_;
  bool joinable_ = false;

  FrameTimerEvent connection_timer_{"connection_entity_timer", 1, 1};
  FrameTimerEvent deliver_timer_{"deliver_event", 1, 1};
};
