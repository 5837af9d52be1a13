#pragma once

#include <cstdint>

// A TCP socket listening on 127.0.0.1 at a port the system picks, for the
// loopback test servers. Answers the descriptor and sets *port, or -1 when
// the socket cannot be made.
int listen_on_loopback(int backlog, uint16_t* port);
