#include "core_engine/network/network_interfaces.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

TEST(NetworkInterfacesTest, LoopbackIsListedWithAnAllZeroHardwareAddress) {
  refresh_network_interfaces();
  ASSERT_GE(get_interface_count(), 1);
  EXPECT_EQ(get_interface_address("lo"), "127.0.0.1");
  EXPECT_EQ(get_interface_netmask("lo"), "255.0.0.0");
  EXPECT_EQ(get_interface_mac("lo"), MacAddress{});
  EXPECT_EQ(mac_to_string(get_interface_mac("lo")), "00:00:00:00:00:00");

  EXPECT_EQ(get_interface_address("no-such-if"), "");
  EXPECT_EQ(get_interface_netmask("no-such-if"), "");
  EXPECT_EQ(get_interface_broadcast("no-such-if"), "");
  EXPECT_EQ(mac_to_string(get_interface_mac("no-such-if")), "00:00:00:00:00:00");

  EXPECT_EQ(get_interface_mac_at(-3), get_interface_mac_at(0));
  EXPECT_EQ(get_interface_mac_at(get_interface_count()), MacAddress{});
  // A second refresh keeps the table as it is.
  const int count = get_interface_count();
  refresh_network_interfaces();
  EXPECT_EQ(get_interface_count(), count);
}

TEST(NetworkInterfacesTest, MacText) {
  EXPECT_EQ(mac_to_string({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(mac_to_string({0xff, 0xAB, 0, 1, 2, 3}), "ff:ab:00:01:02:03");
}

TEST(NetworkInterfacesTest, RouteInterfaceFromATable) {
  TempDir folder;
  // Addresses as the kernel prints them: the memory bytes read as a
  // little-endian number (10.1.0.0 is 0000010A).
  const std::string with_default =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth9\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
      "tun0\t0000010A\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
      "wg1\t0000020a\t00000000\t0001\t0\t0\t0\t0000ffff\t0\t0\t0\n"
      "short\t0000030A\n"
      "bad\t0000040A0\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
      "averyveryverylonginterfacename\t0000050A\t0\t1\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
      "eth8\t00000000\t0201A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
  const std::string without_default =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "lo\t0000007F\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n";
  std::ofstream(folder.file("with_default")) << with_default;
  std::ofstream(folder.file("without_default")) << without_default;
  std::ofstream(folder.file("header_only")) << "Iface\tDestination\n";
  std::ofstream(folder.file("empty"));
  // Only the last piece of an overlong line would look like a route.
  std::ofstream(folder.file("long_line"))
      << "Iface\tDestination\n"
      << std::string(5000, 'x') << "\ttun7\t0000010A\t0\t1\t0\t0\t0\t000000FF\t0\t0\t0\n"
      << "eth1\t0000010A\t0\t1\t0\t0\t0\t000000FF\t0\t0\t0\n";
  // A NUL byte stays inside its line instead of joining it to the next.
  std::ofstream(folder.file("nul_byte"))
      << "Iface\tDestination\n"
      << std::string("x\0junk\n", 7) << "tun0\t0000010A\t0\t1\t0\t0\t0\t0000FFFF\t0\t0\t0\n";

  struct Case {
    const char* table;
    const char* host;
    const char* expected;
  };
  const Case cases[] = {
      {"with_default", "10.1.2.3", "tun0"},
      {"with_default", "10.2.200.1", "wg1"},
      {"with_default", "10.5.0.9", "averyveryverylo"},
      // Malformed lines never match: the last default route answers.
      {"with_default", "10.3.0.1", "eth8"},
      {"with_default", "10.4.0.1", "eth8"},
      {"with_default", "192.0.2.7", "eth8"},
      {"without_default", "127.0.0.1", "lo"},
      {"without_default", "localhost", "lo"},
      {"without_default", "10.1.2.3", ""},
      {"header_only", "10.1.2.3", ""},
      {"long_line", "10.1.2.3", "eth1"},
      {"nul_byte", "10.1.2.3", "tun0"},
      {"empty", "10.1.2.3", ""},
      {"missing", "10.1.2.3", ""},
      {"with_default", "", ""},
      {"with_default", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + (c.host ? c.host : "(null)"));
    EXPECT_EQ(get_route_interface(c.host, folder.file(c.table).c_str()), c.expected);
  }
}

TEST(NetworkInterfacesTest, RouteInterfaceOfThisMachineNeverFails) {
  // Whatever the kernel's table holds, the loopback host gives a name or ""
  // and a host that does not resolve gives "".
  const std::string name = get_route_interface("127.0.0.1");
  EXPECT_LT(name.size(), 16u);
  EXPECT_EQ(get_route_interface(""), "");
}
