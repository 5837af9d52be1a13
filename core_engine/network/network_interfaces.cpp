/*
 * Answers questions about the machine's network interfaces from a table kept in memory, and finds
 * the interface a route leads through. The table is filled from getifaddrs by the first query and
 * then reused, with one mutex guarding it; the getters each refresh first and then lock to copy
 * their answer out. Route lookups don't use that table: they read the route file anew on each
 * call. Failures come back as empty or zero values, not as errors.
 */
#include "core_engine/network/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "core_engine/platform/net_address.h"

namespace {

std::mutex table_mutex;
std::vector<InterfaceInfo> table;

// Finds or adds the row for a name, so the separate IPv4 and link-layer entries of one interface
// end up in one row. The caller holds table_mutex, and the reference is good only until the next
// row is added, since growth may move the vector.
InterfaceInfo& entry_named(const char* name) {
  for (InterfaceInfo& info : table) {
    if (info.name == name) return info;
  }
  table.push_back({});
  table.back().name = name;
  return table.back();
}

std::string dotted(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return {};
  char text[101] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  if (inet_ntop(AF_INET, &in->sin_addr, text, 100) == nullptr) return {};
  return text;
}

template <typename Field>
Field lookup(const std::string& name, Field InterfaceInfo::*field) {
  // Must come before the lock below: the refresh takes the same non-recursive mutex and would
  // deadlock if it were already held.
  refresh_network_interfaces();
  std::lock_guard<std::mutex> hold(table_mutex);
  for (const InterfaceInfo& info : table) {
    if (info.name == name) return info.*field;
  }
  // An unknown name gives the same empty value as a known interface that lacks this field.
  return Field{};
}

// Eight hexadecimal digits as /proc/net/route prints them: the address's
// memory bytes read as a host-order number. Anything else is refused.
bool route_hex(const std::string& text, uint32_t& value) {
  if (text.size() != 8) return false;
  value = 0;
  for (char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    }
    value = value << 4 | digit;
  }
  return true;
}

// Reads one line; a line longer than any real route is dropped whole.
// False at the end of the table. Byte by byte, since a NUL byte would cut
// what fgets gives short and join the rest of its line to the next one.
bool read_line(std::FILE* table_file, std::string& line) {
  constexpr size_t kLongestLine = 4096;
  line.clear();
  bool overlong = false;
  int c;
  while ((c = std::getc(table_file)) != EOF) {
    if (!overlong) line += static_cast<char>(c);
    if (line.size() > kLongestLine) {
      overlong = true;
      line.clear();
    }
    if (c == '\n') {
      if (!overlong) return true;
      overlong = false;  // the dropped line ended; read the next one
    }
  }
  // A last line without a newline still counts; an overlong one was cleared, so it ends the table.
  return !line.empty();
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    size_t end = at;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    // Trailing whitespace leaves end equal to at, so no empty field is added.
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

}  // namespace

void refresh_network_interfaces() {
  std::lock_guard<std::mutex> hold(table_mutex);
  // Once filled, the table is kept, so later interface changes don't show. After a failed
  // getifaddrs it is still empty, and the next call tries again.
  if (!table.empty()) return;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, and the family is read through that
    // pointer below.
    if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) continue;
    InterfaceInfo& info = entry_named(entry->ifa_name);
    if (entry->ifa_addr->sa_family == AF_INET) {
      info.address = dotted(entry->ifa_addr);
      // ifa_broadaddr and ifa_dstaddr share one field.
      if (entry->ifa_broadaddr != nullptr) info.broadcast = dotted(entry->ifa_broadaddr);
      if (entry->ifa_netmask != nullptr) info.netmask = dotted(entry->ifa_netmask);
    } else if (entry->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      info.mac = {};
      // Copies no more than the row can hold; a shorter hardware address leaves the remaining
      // bytes zero.
      const size_t length = std::min<size_t>(link->sll_halen, info.mac.size());
      std::memcpy(info.mac.data(), link->sll_addr, length);
    }
  }
  freeifaddrs(list);
}

std::string get_interface_address(const std::string& name) {
  return lookup(name, &InterfaceInfo::address);
}

std::string get_interface_netmask(const std::string& name) {
  return lookup(name, &InterfaceInfo::netmask);
}

std::string get_interface_broadcast(const std::string& name) {
  return lookup(name, &InterfaceInfo::broadcast);
}

MacAddress get_interface_mac(const std::string& name) {
  return lookup(name, &InterfaceInfo::mac);
}

int get_interface_count() {
  refresh_network_interfaces();
  std::lock_guard<std::mutex> hold(table_mutex);
  return static_cast<int>(table.size());
}

// Positions follow the order in which getifaddrs first named each interface. A negative position
// means the first; one past the end gives an empty address.
MacAddress get_interface_mac_at(int position) {
  refresh_network_interfaces();
  std::lock_guard<std::mutex> hold(table_mutex);
  if (position < 0) position = 0;
  if (static_cast<size_t>(position) >= table.size()) return {};
  return table[static_cast<size_t>(position)].mac;
}

std::string mac_to_string(const MacAddress& mac) {
  // Six digit pairs, five colons and the terminating NUL make 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

std::string get_route_interface(const char* host, const char* route_table) {
  uint8_t bytes[4];
  if (NetAddress::resolve(host, bytes) != 0) return {};
  // The "e" closes the descriptor on exec, so child programs don't inherit it.
  std::FILE* file = std::fopen(route_table, "re");
  if (file == nullptr) return {};
  uint32_t address;
  std::memcpy(&address, bytes, 4);
  std::string found = find_route_interface(file, address);
  std::fclose(file);
  return found;
}

std::string find_route_interface(std::FILE* table_file, uint32_t address) {
  std::string line;
  if (!read_line(table_file, line)) return {};  // the header
  std::string fallback;
  while (read_line(table_file, line)) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    const std::vector<std::string> fields = fields_of(line);
    // The mask is field 7, so a shorter line can't be used.
    if (fields.size() < 8) continue;
    uint32_t destination;
    uint32_t mask;
    if (!route_hex(fields[1], destination) || !route_hex(fields[7], mask)) continue;
    // Interface names hold at most IFNAMSIZ - 1 characters.
    const std::string name = fields[0].substr(0, IFNAMSIZ - 1);
    // A default route is only remembered, because a more specific one may follow.
    if (destination == 0) {
      fallback = name;
    } else if (((destination ^ address) & mask) == 0) {
      return name;
    }
  }
  return fallback;
}
