/*
 * Reads the account from the start-up arguments or the launcher channel, stores it in the client
 * and packs it with the server address into one message; both failure paths return before anything
 * is stored.
 */
#include "games/orvane_online/lib/client/make_connect_message.h"

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/core/client_base.h"
#include "games/orvane_online/lib/client/launcher_channel.h"

namespace {
const char* const kModule = "GameClient";
const char* const kSource = "games/orvane_online/lib/client/make_connect_message";

const char* argument(char** list, int index) {
  // A null entry reads as empty text, since building a std::string from a null pointer is
  // undefined.
  return list[index] ? list[index] : "";
}
}  // namespace

std::unique_ptr<Message> make_connect_message(ClientBase& client, const std::string& host, int port,
                                              int count, char** list, std::string& user_name) {
  std::string name;
  std::string password;
  if (count >= 3 && list) {
    // With four arguments, program, Grey, Wolf and secret, i takes 1 and 2 and builds "Grey Wolf";
    // the last index is left for the password.
    for (int i = 1; i < count - 1; ++i) {
      if (i > 1) name += ' ';
      name += argument(list, i);
    }
    password = argument(list, count - 1);
  } else if (count == 2 && list) {
    if (!LauncherChannel::read_credentials(client.get_network_core(), list[1], name, password))
      return nullptr;
  } else {
    log_message("No account given: start with a name and a password, or from the launcher", kModule,
                Logger::ERROR_SEVERE, kSource, __LINE__);
    return nullptr;
  }

  auto msg = std::make_unique<Message>();
  msg->set_str_var("host", host.c_str());
  msg->set_int_var("tcp_port", port);
  msg->set_str_var("username", name.c_str());
  msg->set_str_var("password", password.c_str());
  client.set_credentials(name, password);
  user_name = msg->get_str_var("username");
  return msg;
}
