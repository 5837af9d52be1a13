#pragma once

#include <memory>

class ClientBase;

// Makes the one client of the process; it is given the digest text of the
// scripts archive it is to accept.
using ClientFactory = std::unique_ptr<ClientBase> (*)(const char* expected_digest);

// The program's entry. Copies the arguments and wipes every one after the
// program name in the process's own argument area; makes the client, which
// stays alive until the process ends; runs init with the first ten copies
// (and a null entry); drives frames through the loop's holder until the
// first frame that asks to quit; shuts the client down and, when a restart
// was asked for, runs the program again. 0 on every path that returns.
//
// The new run does not get the arguments again: a password would show in
// its argument area, and a launcher channel was read already. The account
// the run holds goes over a fresh channel instead (a socket whose
// descriptor is the only argument after the program name), or, without
// one, the program name is all.
int client_main(int argc, char** argv, const char* expected_digest, ClientFactory make_client);
