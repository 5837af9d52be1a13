#pragma once

#include <cstdint>

// A TCP socket listening on 127.0.0.1 at a port the system picks, for the
// loopback test servers. Answers the descriptor and sets *port, or -1 when
// the socket cannot be made.
int listen_on_loopback(int backlog, uint16_t* port);

// Waits up to `slice_ms` for a connection on `listener` and accepts it:
// the peer's descriptor, or -1 when none came (the caller's loop checks
// whether to stop between slices).
int accept_within(int listener, int slice_ms);
