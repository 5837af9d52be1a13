#pragma once

#include <array>
#include <cstdint>
#include <string>

using MacAddress = std::array<uint8_t, 6>;

// One network interface of the process-wide interface table: its IPv4
// address, netmask and broadcast (or point-to-point peer) as dotted text,
// empty when it has none, and its hardware address (all zero when none).
struct InterfaceInfo {
  std::string name;
  std::string address;
  std::string netmask;
  std::string broadcast;
  MacAddress mac{};
};
