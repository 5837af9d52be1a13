#pragma once

#include <cstdio>
#include <string>

#include "core_engine/network/interface_info.h"

// The process-wide table of network interfaces, filled once, and the lookup
// of the interface that routes to a host. Safe to use from any thread.

// Fills the table from the system's interface list when it is still empty.
void refresh_network_interfaces();
// The stored texts of the interface `name`; empty for an unknown name.
std::string get_interface_address(const std::string& name);
std::string get_interface_netmask(const std::string& name);
std::string get_interface_broadcast(const std::string& name);
// All zero for an unknown name.
MacAddress get_interface_mac(const std::string& name);
int get_interface_count();
// The hardware address of the entry at `position` in the table's order (the
// order the system listed the interfaces in): 0 or less gives the first,
// past the end gives all zero.
MacAddress get_interface_mac_at(int position);
// "%02x:%02x:%02x:%02x:%02x:%02x".
std::string mac_to_string(const MacAddress& mac);

constexpr const char* kRouteTablePath = "/proc/net/route";

// The interface that routes to `host`: the first route whose masked
// destination matches, else the last default route's, else "". Also "" when
// the host does not resolve or the table cannot be read.
std::string get_route_interface(const char* host, const char* route_table = kRouteTablePath);
// The same over an open table in the kernel's text form, for an address in
// network byte order (the bytes as they stand in memory).
std::string find_route_interface(std::FILE* table, uint32_t address);
