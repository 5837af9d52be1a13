#pragma once

#include <cstdint>
#include <string>

#include "core_engine/platform/net_address.h"

// Splits a value of the http_proxy environment variable: an optional
// "http://", then the host, then optionally ":" and a decimal port (leading
// digits; port 80 without ":"). Returns false, leaving host and port empty,
// when the host is empty or the port is not a number from 0 to 65535.
bool parse_http_proxy(const std::string& value, std::string& host, uint16_t& port);

// The proxy named by the environment variable "http_proxy", resolved to its
// first IPv4 address; the empty address when the variable is unset or
// unusable. A host that does not resolve gives a zero address with the port.
NetAddress get_system_http_proxy();
