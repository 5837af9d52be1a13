#pragma once

#include <memory>
#include <string>

class ClientBase;
class Message;

// The message that connects the game connection to the server: "host",
// "tcp_port", "username" and "password", with the account taken from the
// start-up arguments by their count: 3, the name and the password; more,
// the words before the last joined by one space, then the password; 2, the
// launcher channel the argument names (LauncherChannel). The account is
// kept in the client's credentials and the name written to `user_name`.
// Null, keeping nothing, when no account can be had (fewer than 2
// arguments, or a channel that fails): the caller then ends the program.
std::unique_ptr<Message> make_connect_message(ClientBase& client, const std::string& host, int port,
                                              int count, char** list, std::string& user_name);
