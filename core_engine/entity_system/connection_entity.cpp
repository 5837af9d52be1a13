/*
 * Makes a client's connection to a server, logs in, and carries messages between that session and
 * the local entities. A connect request starts a run, on its own thread or inline and then on a
 * timer, which goes through handshake, session_set_up and repeated update calls. Received messages
 * wait in a queue for the deliver timer, except protocol data and pings, which are handled at
 * once. connection_mutex_ covers the manager and its TCP client, status_mutex_ the status record
 * and listeners, incoming_mutex_ the queue. Where the first two nest, connection_mutex_ is taken
 * first.
 */
#include "core_engine/entity_system/connection_entity.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <shared_mutex>

#include "core_engine/entity_system/connection_manager_base.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/md5.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/network/growable_buffer.h"
#include "core_engine/network/network_interfaces.h"
#include "core_engine/network/system_utilities.h"
#include "core_engine/network/tcp_client.h"
#include "core_engine/network/traffic_stats.h"
#include "core_engine/platform/thread.h"

namespace {
const char* const kModule = "ConnectionEntity";
const char* const kSource = "core_engine/entity_system/connection_entity";
const char* const kEditorConnection = "editor_connection";

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// The entity whose connection run this thread is.
thread_local const ConnectionEntity* running_entity = nullptr;

// Gives 0 when there is no central timer, so callers need no check of their own.
int64_t central_time_ms() {
  CentralTimer* timer = CentralTimer::get_instance();
  return timer ? static_cast<int64_t>(timer->current_time.load()) : 0;
}

uint32_t get_u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The status code and log line of each refusing first-answer result.
struct Refusal {
  const char* code;
  const char* before_name;
  // Null when the log line names no user; refuse_login then appends neither a name nor an ending.
  const char* after_name;
};
// refuse_login indexes this table directly with the first answer's result, so the order must match
// those codes. Entry 0 has a null before_name and must not get there, because a std::string is
// built from that field.
const Refusal kRefusals[8] = {
    {"", nullptr, nullptr},
    {"C008", "Connection error: user ", " not found\n"},
    {"C005", "Connection error: user ", " is disabled\n"},
    {"C006", "Connection error: user ", " already logged in\n"},
    {"C007", "Connection error: server reported a database error for user ", "\n"},
    {"C009", "Connection error: user ", " is banned\n"},
    {"C010", "Connection error: server is full\n", nullptr},
    {"C012", "Connection error: server is not available\n", nullptr},
};
}  // namespace

ConnectionEntity::ConnectionEntity() {
  connection_timer_.event.connect([this] {
    // update expects its caller to hold this mutex; session_loop does the same for the threaded
    // case.
    MutexLock hold(connection_mutex_);
    if (local_source_) {
      while (Message* msg = local_source_()) input_owned(msg);
    } else {
      update();
    }
  });
  deliver_timer_.event.connect([this] { deliver(); });
  // Runs from construction on, but deliver does nothing until is_connected_ is set.
  deliver_timer_.start();
}

ConnectionEntity::~ConnectionEntity() {
  // Cleared before the join, because the loops of the connection thread test it; otherwise the
  // join would wait for a session that goes on.
  active_ = false;
  join_thread();
  connection_timer_.stop();
  deliver_timer_.stop();
  // The slots capture this, so they must be cut before the members they use are gone.
  for (sigc::connection& slot : manager_slots_) slot.disconnect();
  if (manager_ && manager_->get_tcp_client()) {
    manager_->get_tcp_client()->set_disconnect_callback(nullptr, nullptr);
  }
  if (manager_) manager_->set_owner_lock(nullptr);
  // The queue owns its messages until deliver takes them, so whatever is left is destroyed here.
  std::lock_guard<std::mutex> hold(incoming_mutex_);
  for (Message* msg : incoming_) Message::destroy(msg);
  incoming_.clear();
}

std::unique_ptr<Entity> ConnectionEntity::create() {
  return std::make_unique<ConnectionEntity>();
}

// The handlers for login_status, protocol_data, connection_data, ping and server_pong accept
// messages from the server. The others added here begin with refused_from_network, so a new
// handler has to choose its side.
void ConnectionEntity::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("connect_to_server", &ConnectionEntity::handle_connect_to_server);
  add_message_handler("disconnect", &ConnectionEntity::handle_disconnect);
  add_message_handler("get_status", &ConnectionEntity::handle_get_status);
  add_message_handler("register_for_connection_updates", &ConnectionEntity::handle_register);
  add_message_handler("unregister_for_connection_updates", &ConnectionEntity::handle_unregister);
  add_message_handler("get_tcp_msg_client_ptr", &ConnectionEntity::handle_get_connection_ptr);
  add_message_handler("login_status", &ConnectionEntity::handle_login_status);
  add_message_handler("protocol_data", &ConnectionEntity::handle_protocol_data);
  add_message_handler("connection_data", &ConnectionEntity::handle_connection_data);
  add_message_handler("ping", &ConnectionEntity::handle_ping);
  add_message_handler("get_server_ping", &ConnectionEntity::handle_get_server_ping);
  add_message_handler("ping_server", &ConnectionEntity::handle_ping_server);
  add_message_handler("server_pong", &ConnectionEntity::handle_server_pong);
  add_message_handler("start_event", &ConnectionEntity::handle_start_event);
}

void ConnectionEntity::inner_creation_notify(Message* init_msg) {
  Entity::inner_creation_notify(init_msg);
  // Without a usable pointer the entity still exists but has no manager, which is why later
  // methods test manager_ before using it.
  if (!init_msg || !init_msg->is_var("connection_manager") ||
      init_msg->get_var_type("connection_manager") != DynamicDataStruct::T_POINTER ||
      !init_msg->get_pointer_var("connection_manager")) {
    log_at(std::string(log_color_codes[Logger::LIGHT_RED]) + "Missing connection manager!",
           Logger::INFO, __LINE__);
    return;
  }
  // The sender must have stored a ConnectionManagerBase pointer: the type tag tells only that the
  // value is a pointer, and the cast cannot check more.
  manager_ = static_cast<ConnectionManagerBase*>(init_msg->get_pointer_var("connection_manager"));
  // Whoever gets the manager from "get_tcp_msg_client_ptr" may make it ready
  // from the main thread while this entity's thread runs the session.
  manager_->set_owner_lock(&connection_mutex_);
  manager_slots_.push_back(manager_->signal_protocol_data.connect(
      [this](Message*& msg) { return on_protocol_data(msg); }));
  manager_slots_.push_back(
      manager_->signal_message.connect([this](Message*& msg) { return on_message_received(msg); }));
  std::string name = "default";
  if (init_msg->is_var("protocol_name") &&
      init_msg->get_var_type("protocol_name") == DynamicDataStruct::T_STRING) {
    name = init_msg->get_str_var("protocol_name");
  }
  set_protocol_name(name);
  set_status(0);
  is_connected_ = false;
  // The presence of the variable decides, not its value: a "non_threaded" of 0 also selects the
  // timer mode.
  non_threaded_ = init_msg->is_var("non_threaded");
}

void ConnectionEntity::inner_deletion_notify() {
  stop();
  set_status(0);
  is_connected_ = false;
  send_status_updates();
  // Cleared after the update has gone out, so listeners still learn which host the closed
  // connection had.
  clear_address();
  {
    std::lock_guard<std::mutex> hold(incoming_mutex_);
    for (Message* msg : incoming_) Message::destroy(msg);
    incoming_.clear();
  }
  if (manager_) {
    MutexLock hold(connection_mutex_);
    // The manager outlives the entity: nothing of it may call back here.
    for (sigc::connection& slot : manager_slots_) slot.disconnect();
    if (manager_->get_tcp_client()) {
      manager_->get_tcp_client()->set_disconnect_callback(nullptr, nullptr);
    }
    manager_->reset();
    // The mutex is a member of this entity, so the manager must let go of it before the entity is
    // destroyed.
    manager_->set_owner_lock(nullptr);
  }
  Entity::inner_deletion_notify();
}

void ConnectionEntity::shutdown_entity(Message* msg) {
  if (refused_from_network(msg)) return;
  {
    std::lock_guard<std::mutex> hold(status_mutex_);
    // Deletion still calls send_status_updates; with an empty list those calls send nothing.
    listeners_.clear();
  }
  send_message("ready_to_shutdown", "entity_manager", 0);
}

bool ConnectionEntity::process_message(Message* msg) {
  if (!msg) return true;
  if (hook_) hook_(msg);
  // A message for another entity goes on as a copy under its original sender, so the receiver can
  // answer whoever sent it. The message passed in is left as it is.
  if (msg->get_recipient() != get_info()) {
    // The copy keeps the origin mark: a server message stays one.
    Message* copy = new_msg(msg);
    const std::string type = msg->get_type();
    send_message(type.c_str(), msg->get_recipient_name(), msg->get_recipient_instance(), copy,
                 msg->get_sender_name(), msg->get_sender_instance());
  }
  return true;
}

// ---- status ----

void ConnectionEntity::set_status(int32_t error_code, const char* code_from_server) {
  std::lock_guard<std::mutex> hold(status_mutex_);
  error_code_ = error_code;
  // A null code leaves the last server code standing. handle_login_status uses this when the
  // message carries no error code.
  if (code_from_server) error_code_from_server_ = code_from_server;
}

void ConnectionEntity::set_code(const char* code_from_server) {
  std::lock_guard<std::mutex> hold(status_mutex_);
  error_code_from_server_ = code_from_server;
}

void ConnectionEntity::clear_address() {
  std::lock_guard<std::mutex> hold(status_mutex_);
  host_.clear();
  tcp_port_ = 0;
}

// Takes status_mutex_, a std::mutex that one thread cannot lock twice, so callers must have
// released it. With a local source the record says connected, "localhost" and kLocalPort, whatever
// the stored fields hold.
void ConnectionEntity::fill_status_message(DynamicDataStruct& record) {
  std::lock_guard<std::mutex> hold(status_mutex_);
  const bool local = static_cast<bool>(local_source_);
  record.set_int_var("is_connected", (local || is_connected_.load()) ? 1 : 0);
  record.set_int_var("error_code", error_code_);
  record.set_str_var("error_code_from_server", error_code_from_server_.c_str());
  record.set_int_var("connection_queue_size", connection_queue_size_);
  record.set_str_var("host", local ? "localhost" : host_.c_str());
  record.set_int_var("tcp_port", local ? kLocalPort : tcp_port_);
}

void ConnectionEntity::send_status_updates() {
  DynamicDataStruct record;
  fill_status_message(record);
  std::vector<Listener> listeners;
  {
    std::lock_guard<std::mutex> hold(status_mutex_);
    // Copied so that the sends below run without the lock; a registration made meanwhile counts
    // from the next update on.
    listeners = listeners_;
  }
  for (const Listener& listener : listeners) {
    auto* msg = new Message(record);
    // The listeners' thread must share nothing with this one.
    msg->detach_data();
    send_message("connection_update", listener.name.c_str(), listener.instance, msg);
  }
}

int32_t ConnectionEntity::get_error_code() {
  std::lock_guard<std::mutex> hold(status_mutex_);
  return error_code_;
}

std::string ConnectionEntity::get_error_code_from_server() {
  std::lock_guard<std::mutex> hold(status_mutex_);
  return error_code_from_server_;
}

int32_t ConnectionEntity::get_connection_queue_size() {
  std::lock_guard<std::mutex> hold(status_mutex_);
  return connection_queue_size_;
}

// Returned by value, since a reference would be read after the lock is gone, while a new connect
// may be rewriting the string.
std::string ConnectionEntity::get_host() {
  std::lock_guard<std::mutex> hold(status_mutex_);
  return host_;
}

int32_t ConnectionEntity::get_tcp_port() {
  std::lock_guard<std::mutex> hold(status_mutex_);
  return tcp_port_;
}

std::string ConnectionEntity::get_user_name() {
  std::lock_guard<std::mutex> hold(status_mutex_);
  return user_name_;
}

size_t ConnectionEntity::get_listener_count() {
  std::lock_guard<std::mutex> hold(status_mutex_);
  return listeners_.size();
}

size_t ConnectionEntity::get_incoming_count() {
  std::lock_guard<std::mutex> hold(incoming_mutex_);
  return incoming_.size();
}

// The two locks are taken one after the other, not nested. The handshake locks status_mutex_ while
// it holds connection_mutex_, so nesting them here in the opposite order could deadlock.
void ConnectionEntity::set_protocol_name(const std::string& name) {
  {
    std::lock_guard<std::mutex> hold(status_mutex_);
    protocol_name_ = name;
  }
  if (manager_) {
    MutexLock hold(connection_mutex_);
    manager_->set_protocol(name);
  }
}

std::string ConnectionEntity::protocol_name() {
  std::lock_guard<std::mutex> hold(status_mutex_);
  return protocol_name_;
}

// True means the message was refused and logged, and the calling handler must return at once.
bool ConnectionEntity::refused_from_network(const Message* msg) {
  if (!msg->is_from_network()) return false;
  log_at(log_prefix() + "Refused " + msg->get_type() + " from the network: " + msg->short_form(),
         Logger::WARNING, __LINE__);
  return true;
}

// ---- handlers ----

void ConnectionEntity::handle_connect_to_server(Message* msg) {
  // The server does not choose where the client connects.
  if (refused_from_network(msg)) return;
  // A local source needs neither address nor login, so the run starts at once and counts as
  // connected.
  if (local_source_) {
    is_connected_ = true;
    start();
    return;
  }
  if (!manager_) return;
  if (active_) {
    // A run owns the connection: it is either being made or in session.
    set_status(is_connected_ ? 0 : kErrorConnecting);
    send_status_updates();
    return;
  }
  // A run that ended by itself has cleared active_ but may have left its thread unjoined, so that
  // thread is collected before a new attempt.
  join_thread();
  {
    MutexLock hold(connection_mutex_);
    // The connection may have been opened through the manager without a run of this entity. Then
    // the state is only reported and no second connection is made.
    if (TcpClient* client = manager_->get_tcp_client()) {
      if (client->is_connecting()) {
        set_status(kErrorConnecting);
        send_status_updates();
        return;
      }
      if (client->get_state() == TcpClient::kConnected) {
        set_status(0);
        send_status_updates();
        return;
      }
    }
  }

  const std::string host = msg->is_var("host") ? msg->get_str_var("host") : std::string();
  const int32_t port = msg->is_var("tcp_port") ? msg->get_int_var("tcp_port") : 0;
  {
    std::lock_guard<std::mutex> hold(status_mutex_);
    host_ = host;
    tcp_port_ = port;
  }
  // Without a user name the login record keeps the credentials of the previous connect.
  if (msg->is_var("username") && msg->get_var_type("username") == DynamicDataStruct::T_STRING) {
    std::string password;
    if (msg->is_var("password") && msg->get_var_type("password") == DynamicDataStruct::T_STRING) {
      password = msg->get_str_var("password");
    }
    build_login_request(msg->get_str_var("username"), password, host);
    // explicit_bzero, because a compiler may drop a plain memset on a string that is about to be
    // destroyed.
    explicit_bzero(password.data(), password.size());
  }

  // Held to the end of the function, so a run started on its own thread waits at the top of
  // handshake until everything here is done.
  MutexLock hold(connection_mutex_);
  // The code of an earlier attempt must not be reported for this one.
  set_code("");
  if (TcpClient* client = manager_->get_tcp_client()) {
    client->reset_counters();
    // A callback left from an earlier session must not end this attempt
    // when the redirect closes the login connection.
    client->set_disconnect_callback(nullptr, nullptr);
  }
  manager_->connect(host, port, TcpClient::kAsynchronous);
  // Asked for again, since there may have been no client before connect.
  if (TcpClient* client = manager_->get_tcp_client()) {
    client->set_disconnect_callback(nullptr, nullptr);
  }
  start();
}

void ConnectionEntity::build_login_request(const std::string& user, const std::string& password,
                                           const std::string& host) {
  {
    std::lock_guard<std::mutex> hold(status_mutex_);
    user_name_ = user;
  }
  // The connection thread reads login_record_ under this mutex during the handshake.
  MutexLock hold(connection_mutex_);
  login_record_.set_credentials(user, password);

  // The address is that of the interface that routes to this host, so it can differ from one
  // server to the next on a machine with several interfaces.
  const MacAddress mac = get_interface_mac(get_route_interface(host.c_str()));
  bool zero = true;
  for (uint8_t byte : mac) zero = zero && byte == 0;
  // An all-zero address means none was found. Hashing it would give the same plausible digest on
  // every such machine, so the record gets null instead.
  if (zero) {
    login_record_.set_hardware_digest(nullptr);
  } else {
    MD5 digest(mac_to_string(mac));
    login_record_.set_hardware_digest(digest.raw_digest().get());
  }

  std::string referrer;
  // A failed read counts as an empty referrer, even if it left something in the string.
  if (!GlobalVars::read_locked_string("cl_referer", referrer)) referrer.clear();
  login_record_.set_referrer(referrer);

  const std::string identity = get_path();
  // An empty path gets null for the same reason: MD5 gives a normal-looking digest for empty input
  // too.
  if (identity.empty()) {
    login_record_.set_identity_digest(nullptr);
  } else {
    MD5 digest(identity);
    login_record_.set_identity_digest(digest.raw_digest().get());
  }
}

void ConnectionEntity::handle_disconnect(Message* msg) {
  if (refused_from_network(msg)) return;
  // stop returns early when nothing is running, and its own update goes out before is_connected_
  // is cleared here. The update below is therefore the one that reliably says disconnected, and it
  // is sent even if there was no run.
  stop();
  set_status(0);
  is_connected_ = false;
  send_status_updates();
  clear_address();
}

void ConnectionEntity::handle_get_status(Message* msg) {
  if (refused_from_network(msg)) return;
  auto* reply = new Message;
  fill_status_message(*reply);
  send_message("connection_status", msg->get_sender_name(), msg->get_sender_instance(), reply);
}

void ConnectionEntity::handle_register(Message* msg) {
  // Listeners are local entities; a server could grow the list without end.
  if (refused_from_network(msg)) return;
  std::lock_guard<std::mutex> hold(status_mutex_);
  // A sender already listed under the same name and instance is not added again, so an update
  // reaches it once.
  for (const Listener& listener : listeners_) {
    if (listener.name == msg->get_sender_name() &&
        listener.instance == msg->get_sender_instance()) {
      return;
    }
  }
  listeners_.push_back({msg->get_sender_name(), msg->get_sender_instance()});
}

void ConnectionEntity::handle_unregister(Message* msg) {
  if (refused_from_network(msg)) return;
  std::lock_guard<std::mutex> hold(status_mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->name == msg->get_sender_name() && it->instance == msg->get_sender_instance()) {
      // Returning at once is needed because erase invalidates the iterator, and enough because
      // handle_register keeps entries unique.
      listeners_.erase(it);
      return;
    }
  }
}

void ConnectionEntity::handle_get_connection_ptr(Message* msg) {
  // A native address is for local entities only.
  if (refused_from_network(msg)) return;
  auto* reply = new Message;
  // Without a manager the reply still goes out, carrying a null pointer.
  reply->set_pointer_var("connection_ptr", manager_);
  send_message("set_connection_ptr", msg->get_sender_name(), msg->get_sender_instance(), reply);
}

void ConnectionEntity::handle_login_status(Message* msg) {
  // A message without "status" counts as 0, the value that closes the connection.
  const int32_t status = msg->is_var("status") ? msg->get_int_var("status") : 0;
  if (status == 0 && manager_) {
    MutexLock hold(connection_mutex_);
    manager_->disconnect();
  }
  std::string code;
  const bool has_code =
      msg->is_var("error_code") && msg->get_var_type("error_code") == DynamicDataStruct::T_STRING;
  if (has_code) code = msg->get_str_var("error_code");
  set_status(0, has_code ? code.c_str() : nullptr);
  send_status_updates();
}

void ConnectionEntity::handle_protocol_data(Message* msg) {
  // Each dictionary replaces the last under the protocol's exclusive lock: a
  // server that sends them without end would keep every decode waiting.
  if (protocol_accepted_.load()) {
    log_at(log_prefix() + "Refused a second protocol_data on this connection", Logger::WARNING,
           __LINE__);
    return;
  }
  Protocol* protocol = Protocol::get(protocol_name());
  bool loaded = false;
  if (protocol && msg->is_var("protocol_data") &&
      msg->get_var_type("protocol_data") == DynamicDataStruct::T_DATA) {
    // An absent or empty dictionary skips the load, leaves loaded false and so ends in the
    // disconnect below.
    int32_t size = 0;
    const void* data = msg->get_data_var("protocol_data", size);
    if (data && size > 0) {
      std::unique_lock<ReadWriteLock> hold(protocol->get_lock());
      loaded = protocol->set_protocol_data(data, static_cast<uint32_t>(size));
    }
  }
  if (loaded) {
    // Further dictionaries are refused from here on, until start clears the flag for the next run.
    protocol_accepted_ = true;
    if (manager_) {
      MutexLock hold(connection_mutex_);
      manager_->set_ready(true);
    }
    return;
  }
  if (protocol && !protocol->is_compatible()) {
    log_at("You are using an obsolete or incompatible client!\n", Logger::ERROR_SEVERE, __LINE__);
  } else {
    log_at("Error setting communications protocol: disconnecting.\n", Logger::ERROR_SEVERE,
           __LINE__);
  }
  // This can run on the connection thread itself, through on_protocol_data. join_thread then
  // returns at once instead of waiting for its own thread.
  stop();
  set_status(0);
  is_connected_ = false;
  send_status_updates();
  clear_address();
  // The first update still named the host; this one reports the emptied address.
  send_status_updates();
}

void ConnectionEntity::handle_connection_data(Message* msg) {
  if (!msg->is_var("connection_id")) return;
  const int32_t id = msg->get_int_var("connection_id");
  connection_id_ = id;
  if (manager_) {
    MutexLock hold(connection_mutex_);
    // The manager keeps its own copy of the id, written under the mutex that covers its other uses
    // here.
    manager_->connection_id = id;
  }
}

void ConnectionEntity::handle_ping(Message* msg) {
  if (local_source_) return;
  Message pong;
  pong.set_type("pong");
  pong.set_sender("player_client", 0);
  pong.set_recipient("player_connection", 0);
  // The server's time goes back unchanged beside the client's own clock, so the sender of the ping
  // can match the answer to it.
  pong.copy_var_from(*msg, "stime");
  pong.set_double_var("ctime", static_cast<double>(central_time_ms()));
  {
    // Restarted before the answer leaves, so that whoever sees the answer
    // also sees the restart.
    std::lock_guard<std::mutex> hold(status_mutex_);
    server_ping_clock_.reset();
  }
  if (manager_) {
    MutexLock hold(connection_mutex_);
    manager_->send_message(pong);
  }
}

void ConnectionEntity::handle_get_server_ping(Message* msg) {
  if (refused_from_network(msg)) return;
  if (local_source_) return;
  int64_t since = 0;
  {
    std::lock_guard<std::mutex> hold(status_mutex_);
    // This is the time since the server's last ping was handled, not a round trip.
    since = server_ping_clock_.get_time();
  }
  auto* reply = new Message;
  reply->set_int_var("server_ping", static_cast<int32_t>(since));
  send_message("server_ping", msg->get_sender_name(), msg->get_sender_instance(), reply);
}

void ConnectionEntity::reply_pong(const Requester& to, DynamicDataStruct payload) {
  auto* reply = new Message(payload);
  send_message("pong", to.name.c_str(), to.instance, reply);
}

// The requester gets up to two "pong" messages: one at once with the last ICMP time, and one from
// handle_server_pong with the measured round trip when the server answers.
void ConnectionEntity::handle_ping_server(Message* msg) {
  if (refused_from_network(msg)) return;
  if (local_source_) return;
  const Requester requester{msg->get_sender_name(), msg->get_sender_instance()};
  if (!is_connected_ || !manager_) {
    // Answered with zeros and "connected" false, so that a requester without a session is not left
    // waiting.
    DynamicDataStruct payload;
    payload.set_int_var("ping", 0);
    payload.set_int_var("icmp_ping", 0);
    payload.set_bool_var("connected", false);
    reply_pong(requester, payload);
    return;
  }
  {
    MutexLock hold(connection_mutex_);
    Message ping(*msg);
    // The copy may wait in the manager's queue until the connection thread
    // sends it: it shares nothing with the request.
    ping.detach_data();
    ping.set_type("ping");
    ping.sender = get_info();
    ping.set_recipient("player_connection", 0);
    // The requester is stored under its id before the ping is sent, so an answer cannot arrive for
    // an id that is still unknown.
    lock();
    const int32_t id = next_ping_id_++;
    pending_pings_[id] = requester;
    unlock();
    ping.set_int_var("ping_id", id);
    ping.set_int_var("time", static_cast<int32_t>(central_time_ms()));
    // Stays zero when there is no client, so both rates are sent as 0.
    TrafficStats stats{};
    if (TcpClient* client = manager_->get_tcp_client()) stats = client->get_stats();
    ping.set_int_var("up", static_cast<int32_t>(stats.up_rate));
    ping.set_int_var("down", static_cast<int32_t>(stats.down_rate));
    manager_->send_message(ping);
  }
  DynamicDataStruct payload;
  payload.set_int_var("icmp_ping", last_icmp_ping_.load());
  reply_pong(requester, payload);
}

void ConnectionEntity::handle_server_pong(Message* msg) {
  if (!msg->is_var("time") || !msg->is_var("ping_id")) return;
  const int32_t id = msg->get_int_var("ping_id");
  Requester requester;
  lock();
  auto found = pending_pings_.find(id);
  const bool known = found != pending_pings_.end();
  if (known) requester = found->second;
  unlock();
  // An id that was not handed out by handle_ping_server has nobody to answer to, so the pong is
  // dropped.
  if (!known) return;
  DynamicDataStruct payload;
  // The server returns the time that was sent: with 5000 in the message and a clock at 5042, the
  // ping is 42.
  payload.set_int_var("ping",
                      static_cast<int32_t>(central_time_ms() - int64_t{msg->get_int_var("time")}));
  reply_pong(requester, payload);
}

void ConnectionEntity::handle_start_event(Message* msg) {
  if (refused_from_network(msg)) return;
  // Only the entity starts its own timer, and only where the timer runs the
  // connection.
  if (msg->get_sender() != get_info() || !non_threaded_) {
    log_at(log_prefix() + "Refused start_event from " + msg->sender.to_string(), Logger::WARNING,
           __LINE__);
    return;
  }
  connection_timer_.start();
}

// ---- received messages ----

void ConnectionEntity::input_owned(Message* msg) {
  // This call holds the message: a handler that re-sends it passes the hold on.
  msg->life = 1;
  // False means that nobody took the message over, so it is deleted here.
  if (!input_message(msg)) delete_msg(msg);
}

// Handles the message on the calling thread instead of queueing it. Setting msg to null tells the
// emitter that the message has been taken. The network mark must be set before the handler sees
// it.
bool ConnectionEntity::on_protocol_data(Message*& msg) {
  msg->set_from_network(true);
  Message* taken = msg;
  msg = nullptr;
  input_owned(taken);
  return true;
}

bool ConnectionEntity::on_message_received(Message*& msg) {
  Message* taken = msg;
  msg = nullptr;
  taken->set_from_network(true);
  // Held messages wait for a recipient without limit: a server could fill
  // the queue with addresses that never come.
  taken->options = (taken->options & ~static_cast<uint32_t>(Message::MO_WAIT_FOR_RECIPIENT)) |
                   Message::MO_DROP_IF_NO_RECIPIENT;
  if (hook_) hook_(taken);
  // Pings skip the queue, so the answer does not wait for the deliver timer.
  if (taken->is_type("ping")) {
    input_owned(taken);
    return true;
  }
  // Nothing of it may be shared with what stays on this thread.
  taken->detach_data();
  std::lock_guard<std::mutex> hold(incoming_mutex_);
  // The queue owns the message from here until deliver or one of the clean-up paths takes it.
  incoming_.push_back(taken);
  return true;
}

void ConnectionEntity::deliver() {
  // Messages that arrive before the session stands stay queued and are not lost.
  if (!is_connected_) return;
  std::deque<Message*> batch;
  {
    std::lock_guard<std::mutex> hold(incoming_mutex_);
    // The swap empties the queue in one short step. Handlers then run without incoming_mutex_, so
    // the connection thread can go on queueing, and the order of arrival is kept.
    batch.swap(incoming_);
  }
  for (Message* msg : batch) {
    if (msg->get_recipient() == get_info()) {
      input_owned(msg);
    } else {
      // send_message rewrites these fields from its arguments.
      const std::string type = msg->get_type();
      const std::string recipient = msg->get_recipient_name();
      const std::string sender = msg->get_sender_name();
      send_message(type.c_str(), recipient.c_str(), msg->get_recipient_instance(), msg,
                   sender.c_str(), msg->get_sender_instance());
    }
  }
}

// ---- connection run ----

void ConnectionEntity::start() {
  if (non_threaded_) {
    // In timer mode a started timer, not active_, is the sign of a session in progress.
    if (connection_timer_.is_started()) return;
    protocol_accepted_ = false;
    active_ = true;
    run_connection();
    return;
  }
  if (active_) return;
  join_thread();
  protocol_accepted_ = false;
  // Set before the thread starts, because handshake and session_loop end as soon as they find it
  // false.
  active_ = true;
  thread_ = std::make_unique<Thread>();
  thread_->signal_run.connect([this] {
    // Marks this thread as the entity's own, which is how join_thread knows not to wait for
    // itself.
    running_entity = this;
    run_connection();
    running_entity = nullptr;
  });
  if (thread_->start("connection thread") != 0) {
    log_at(log_prefix() + "The connection thread did not start\n", Logger::ERROR_SEVERE, __LINE__);
    thread_.reset();
    active_ = false;
    return;
  }
  // Set only after a successful start, so that join_thread does not join a thread that never ran.
  joinable_ = true;
}

void ConnectionEntity::join_thread() {
  // On the connection thread this returns with joinable_ still true, so a later call from another
  // thread collects it.
  if (!joinable_ || on_connection_thread()) return;
  thread_->join();
  thread_.reset();
  joinable_ = false;
}

bool ConnectionEntity::on_connection_thread() const {
  return running_entity == this;
}

void ConnectionEntity::stop() {
  if (non_threaded_) {
    if (!connection_timer_.is_started()) return;
    connection_timer_.stop();
  } else {
    if (!active_) return;
    // The flag ends the loops and the join waits for them. The caller must not hold
    // connection_mutex_ here: the thread may be waiting for it and the join would not return.
    active_ = false;
    join_thread();
  }
  if (manager_) {
    MutexLock hold(connection_mutex_);
    manager_->disconnect();
  }
  set_status(0);
  send_status_updates();
  // Timer mode has not cleared the flag yet at this point.
  active_ = false;
}

void ConnectionEntity::run_connection() {
  if (local_source_) {
    if (non_threaded_) {
      // The entity sends this to itself, and handle_start_event, which accepts no other sender,
      // starts the timer.
      send_message("start_event", get_name(), get_instance());
    } else {
      session_loop();
    }
    return;
  }
  if (!manager_) {
    active_ = false;
    return;
  }
  // After ENDED connection_mutex_ is already released. After SESSION it is still held, and
  // session_set_up must follow to release it.
  if (handshake() == Handshake::ENDED) return;
  session_set_up();
  if (non_threaded_) {
    if (active_) send_message("start_event", get_name(), get_instance());
  } else {
    session_loop();
  }
}

// Takes the connection from TCP connect to an accepted login. ENDED comes with active_ false and
// the mutex released; SESSION comes with the mutex held.
ConnectionEntity::Handshake ConnectionEntity::handshake() {
  // In timer mode handle_connect_to_server already holds this mutex on the same thread, so it has
  // to be recursive.
  connection_mutex_.lock();
  TcpClient* client = manager_->get_tcp_client();
  int state = client ? client->get_state() : TcpClient::kNotConnected;
  if (state == TcpClient::kNotConnected) {
    // The connect attempt failed before the run began, which is reported as code C012.
    set_status(0, "C012");
    send_status_updates();
    active_ = false;
    connection_mutex_.unlock();
    return Handshake::ENDED;
  }
  // The TCP connection is awaited without the mutex, so that a stop gets
  // through.
  while (state != TcpClient::kConnected && state != TcpClient::kNotConnected && active_) {
    connection_mutex_.unlock();
    sleep_us(10);
    connection_mutex_.lock();
    state = client->get_state();
  }
  if (state == TcpClient::kNotConnected) {
    set_status(0, "C012");
    send_status_updates();
    active_ = false;
    connection_mutex_.unlock();
    return Handshake::ENDED;
  }
  if (!active_) {
    // Stopped while connecting.
    connection_mutex_.unlock();
    return Handshake::ENDED;
  }

  client->send(
      login_record_.login_request(client->get_previous_outgoing(), client->get_current_outgoing()),
      LoginRecord::kLoginRequestSize);
  // The limit counts from the login request, so a slow TCP connect does not use it up.
  handshake_watch_.restart();

  bool first_consumed = false;
  bool refused = false;
  // Unlike the wait above, this loop keeps the mutex while it sleeps. A stop in threaded mode
  // still gets through, because it clears active_ before it needs the mutex.
  while (true) {
    if (!active_ || handshake_watch_.get_elapsed() > kHandshakeLimitUs || is_connected_) break;
    if (client->get_descriptor() >= 0) client->poll();
    // The two answers are read strictly in turn; first_consumed tells which one the next packet
    // is.
    if (!first_consumed) {
      if (!read_first_answer(first_consumed, refused)) return Handshake::ENDED;
    } else if (!is_connected_) {
      if (!read_second_answer(first_consumed, refused)) return Handshake::ENDED;
    }
    if (is_connected_) continue;
    // A server may answer and close at once, so the run ends only when no unread bytes remain. A
    // refusal has set its own code, which C012 must not overwrite.
    if (client->get_state() != TcpClient::kConnected && client->get_buffer().unread() == 0) {
      if (!refused) set_code("C012");
      send_status_updates();
      active_ = false;
      connection_mutex_.unlock();
      return Handshake::ENDED;
    }
    sleep_us(1);
  }

  // A login completed in the same round in which the limit ran out still counts as connected.
  if (handshake_watch_.get_elapsed() > kHandshakeLimitUs && !is_connected_) {
    client->disconnect();
    log_at("Connection timeout\n", Logger::ERROR_SEVERE, __LINE__);
    send_status_updates();
    active_ = false;
    connection_mutex_.unlock();
    return Handshake::ENDED;
  }
  if (!active_) {
    connection_mutex_.unlock();
    return Handshake::ENDED;
  }
  is_connected_ = true;
  send_status_updates();
  return Handshake::SESSION;
}

// True means keep going, also when the packet is still incomplete. False comes only after
// sequence_error, which has already ended the run and released the mutex.
bool ConnectionEntity::read_first_answer(bool& first_consumed, bool& refused) {
  TcpClient* client = manager_->get_tcp_client();
  GrowableBuffer& buffer = client->get_buffer();
  if (buffer.unread() < LoginRecord::kHeaderSize + 1) return true;
  // The length field does not include the header. The sum is 64-bit, so a length near 4 GiB cannot
  // wrap to a small packet.
  const uint64_t packet = uint64_t{get_u32(buffer.read_data())} + LoginRecord::kHeaderSize;
  // Nothing is consumed from a partial packet, so the next round reads it again from its start.
  if (buffer.unread() < packet) return true;
  const LoginRecord::FirstAnswer answer =
      login_record_.read_first_answer(buffer.read_data(), static_cast<size_t>(packet));
  if (answer.header.sequence != client->get_expected_sequence()) {
    sequence_error(true);
    return false;
  }
  // The answer itself names the sequence number that the next packet must carry.
  client->set_expected_sequence(answer.header.next);
  if (answer.result == LoginRecord::ACCEPTED) {
    buffer.consume(packet);
    // An entity of this name has its session after the first answer; others wait for a redirect.
    if (std::strcmp(get_name(), kEditorConnection) == 0) {
      set_status(0);
      is_connected_ = true;
    } else {
      first_consumed = true;
    }
  } else if (answer.result > LoginRecord::SERVER_NOT_AVAILABLE) {
    // Results above SERVER_NOT_AVAILABLE have no table entry. They must not reach refuse_login,
    // and the run goes on to wait for a second answer.
    buffer.consume(packet);
    first_consumed = true;
  } else {
    refuse_login(answer.result);
    refused = true;
    // With the client closed and the packet consumed, the closed-and-empty test in handshake ends
    // the run.
    client->disconnect();
    buffer.consume(packet);
  }
  return true;
}

void ConnectionEntity::refuse_login(uint32_t result) {
  const Refusal& refusal = kRefusals[result];
  std::string line = refusal.before_name;
  // Result 2 for a user "ann" logs "Connection error: user ann is disabled" and sets code C005.
  if (refusal.after_name) line += login_record_.get_user_name() + refusal.after_name;
  log_at(line, Logger::WARNING, __LINE__);
  set_code(refusal.code);
}

bool ConnectionEntity::read_second_answer(bool& first_consumed, bool& refused) {
  TcpClient* client = manager_->get_tcp_client();
  GrowableBuffer& buffer = client->get_buffer();
  if (buffer.unread() < LoginRecord::kHeaderSize + 1) return true;
  const uint64_t packet = uint64_t{get_u32(buffer.read_data())} + LoginRecord::kHeaderSize;
  if (buffer.unread() < packet) return true;
  const LoginRecord::SecondAnswer answer =
      login_record_.read_second_answer(buffer.read_data(), static_cast<size_t>(packet));
  if (answer.header.sequence != client->get_expected_sequence()) {
    sequence_error(false);
    return false;
  }
  switch (answer.kind) {
    case LoginRecord::REDIRECT:
      redirect(answer);
      break;
    case LoginRecord::QUEUE_POSITION: {
      {
        // This inner scope must close before send_status_updates, which locks the same mutex.
        std::lock_guard<std::mutex> hold(status_mutex_);
        connection_queue_size_ = static_cast<int32_t>(answer.queue_position);
        error_code_from_server_ = "C014";
      }
      // The limit starts again for every place in the queue.
      handshake_watch_.restart();
      is_connected_ = false;
      buffer.consume(packet);
      send_status_updates();
      // After a queue notice the next packet is read as a first answer again.
      first_consumed = false;
      break;
    }
    case LoginRecord::FULL:
      log_at("Connection error: server is full\n", Logger::WARNING, __LINE__);
      set_code("C010");
      refused = true;
      client->disconnect();
      buffer.consume(packet);
      break;
    default:
      // An unknown kind drops everything buffered, and the handshake goes on waiting until its
      // limit.
      buffer.clear();
      break;
  }
  return true;
}

void ConnectionEntity::redirect(const LoginRecord::SecondAnswer& answer) {
  manager_->disconnect();
  TcpClient* client = manager_->get_tcp_client();
  // Bytes left from the login server must not be read as an answer of the next one.
  client->get_buffer().clear();
  manager_->connect(answer.host, answer.port, TcpClient::kAsynchronous);
  int state = client->get_state();
  // The handshake limit is not tested in this wait; a change of the TCP state or a cleared active_
  // ends it.
  while (state == TcpClient::kConnecting && active_) {
    sleep_us(1);
    state = client->get_state();
  }
  if (state == TcpClient::kConnected) {
    client->send(login_record_.session_request(client->get_previous_outgoing(),
                                               client->get_current_outgoing(), answer.session,
                                               get_name(), get_instance()),
                 LoginRecord::kSessionRequestSize);
    // Ends the loop in handshake. If the connect failed instead, the flag stays false and
    // handshake finds the client closed and reports C012.
    is_connected_ = true;
    manager_->scramble_outgoing = true;
  } else {
    log_at("connection to game server failed.\n", Logger::ERROR_SEVERE, __LINE__);
  }
}

void ConnectionEntity::sequence_error(bool first_answer) {
  log_at("Server sent an incorrect sequence number! Disconnecting.", Logger::ERROR_MINOR, __LINE__);
  TcpClient* client = manager_->get_tcp_client();
  if (first_answer) {
    // The stop of the run's own thread: nothing to wait for.
    manager_->disconnect();
    set_status(0);
    send_status_updates();
    is_connected_ = false;
    send_status_updates();
    clear_address();
  } else {
    client->disconnect();
    send_status_updates();
  }
  active_ = false;
  // Releases the mutex that handshake took, so the callers return false and handshake leaves
  // without unlocking again.
  connection_mutex_.unlock();
}

void ConnectionEntity::session_set_up() {
  TcpClient* client = manager_->get_tcp_client();
  // Installed only now, because during the handshake a redirect closes the login connection and
  // must not end the run.
  client->set_disconnect_callback(&ConnectionEntity::on_tcp_disconnect, this);
  icmp_enabled_ = false;
  icmp_waiting_ = false;
  if (std::strcmp(get_name(), kEditorConnection) != 0) {
    // Echoes go to the host given in the connect request; a redirect does not change host_.
    pinger_ = IcmpPinger(get_host().c_str());
    pinger_.send_echo();
    icmp_enabled_ = true;
  }
  // Matches the lock taken at the top of handshake.
  connection_mutex_.unlock();
  icmp_watch_.restart();
}

void ConnectionEntity::session_loop() {
  while (active_) {
    connection_mutex_.lock();
    if (local_source_) {
      while (Message* msg = local_source_()) input_owned(msg);
    } else {
      update();
    }
    // Released in every round, so that handlers on other threads get at the manager during the
    // sleep.
    connection_mutex_.unlock();
    sleep_us(1);
  }
}

void ConnectionEntity::on_tcp_disconnect(void* self) {
  auto* entity = static_cast<ConnectionEntity*>(self);
  // When a stop has already cleared active_, it does its own reporting and nothing is left to do
  // here.
  if (!entity->active_) return;
  {
    std::lock_guard<std::mutex> hold(entity->status_mutex_);
    // Only C000 gives way to C013; another code already set by the server is kept.
    if (entity->error_code_from_server_ == "C000") entity->error_code_from_server_ = "C013";
  }
  // The session is over: the record must not still say connected.
  entity->is_connected_ = false;
  entity->send_status_updates();
  entity->active_ = false;
  if (TcpClient* client = entity->manager_->get_tcp_client()) {
    // Removed so that the same ending is not reported a second time.
    client->set_disconnect_callback(nullptr, nullptr);
  }
  entity->manager_->notify_disconnect_listeners();
}

// One step of the session, run with connection_mutex_ held. A missing client counts as not
// connected. While the client is still connecting, only the ICMP part runs.
void ConnectionEntity::update() {
  if (!manager_) return;
  TcpClient* client = manager_->get_tcp_client();
  const int state = client ? client->get_state() : TcpClient::kNotConnected;
  if (state == TcpClient::kNotConnected) {
    {
      std::lock_guard<std::mutex> hold(status_mutex_);
      if (error_code_from_server_ == "C000") error_code_from_server_ = "C013";
    }
    is_connected_ = false;
    if (non_threaded_) connection_timer_.stop();
    send_status_updates();
    // Ends session_loop; in timer mode the timer has been stopped above.
    active_ = false;
  } else if (state == TcpClient::kConnected) {
    manager_->process();
  }
  icmp_step();
}

void ConnectionEntity::icmp_step() {
  if (!icmp_enabled_) return;
  const int64_t elapsed_ms = icmp_watch_.get_elapsed() / 1000;
  // The watch runs from the last echo, or from the moment a lost one was given up. A reply does
  // not restart it, so with replies arriving the echoes keep their interval, while a lost one adds
  // the give-up time before the next.
  if (!icmp_waiting_ && elapsed_ms > kIcmpIntervalMs) {
    pinger_.send_echo();
    icmp_watch_.restart();
    icmp_waiting_ = true;
  } else if (icmp_waiting_ && elapsed_ms > kIcmpGiveUpMs) {
    icmp_watch_.restart();
    icmp_waiting_ = false;
  }
  // Asked in every step, waiting or not, because the echo sent by session_set_up does not set
  // icmp_waiting_. A negative result means no reply, and 0 is a valid time.
  const int round_trip = pinger_.receive_reply();
  if (round_trip >= 0) {
    last_icmp_ping_ = round_trip;
    icmp_waiting_ = false;
  }
}
