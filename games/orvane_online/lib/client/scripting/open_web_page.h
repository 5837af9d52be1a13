#pragma once

#include <string>

// Opens a web page for the player: in the Steam overlay when Steam's
// friends interface is there, else in the system browser, leaving full
// screen first. Only http and https addresses go anywhere; others are
// refused with a log line. An empty address does nothing.
void open_web_page(const std::string& address);
