/*
 * Checks how a proxy setting travels from the http_proxy environment variable through the parser
 * to a resolved IPv4 address. Each environment case holds a guard object that sets the variable
 * and restores it, so cases do not affect each other. The address type is also tested alone, for
 * its unset state, its hash and the resolver it shares. Resolving "localhost" relies on the
 * machine mapping that name to 127.0.0.1.
 */
#include "core_engine/platform/http_proxy.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/platform/net_address.h"

namespace {

// Sets or clears http_proxy for one test and puts the old value back.
class ProxyVariable {
 public:
  explicit ProxyVariable(const char* value) {
    // Copied into a string first, because setenv may invalidate the pointer that getenv returned.
    // The optional keeps a variable that was unset apart from one that was empty.
    if (const char* old = std::getenv("http_proxy")) saved_ = old;
    if (value != nullptr) {
      setenv("http_proxy", value, 1);
    } else {
      unsetenv("http_proxy");
    }
  }
  ~ProxyVariable() {
    if (saved_) {
      setenv("http_proxy", saved_->c_str(), 1);
    } else {
      unsetenv("http_proxy");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(NetAddressTest, EmptyAndResolvedAddresses) {
  NetAddress empty;
  EXPECT_FALSE(empty.is_set());
  EXPECT_EQ(empty.to_string(), "0.0.0.0");
  EXPECT_EQ(empty.get_port(), 0);

  // A null host with a port counts as set although its address is all zeros, so is_set cannot be
  // replaced by a test of the address.
  NetAddress port_only(nullptr, 8080);
  EXPECT_TRUE(port_only.is_set());
  EXPECT_EQ(port_only.to_string(), "0.0.0.0");

  NetAddress loopback("127.0.0.1", 0);
  EXPECT_TRUE(loopback.is_set());
  EXPECT_EQ(loopback.to_string(), "127.0.0.1");
  EXPECT_EQ(loopback.get_bytes()[0], 127);
  EXPECT_EQ(loopback.get_bytes()[3], 1);

  NetAddress high("10.200.3.254", 65535);
  EXPECT_EQ(high.to_string(), "10.200.3.254");
  EXPECT_EQ(high.get_port(), 65535);

  NetAddress by_name("localhost", 80);
  EXPECT_EQ(by_name.to_string(), "127.0.0.1");
}

TEST(HttpProxyTest, ValueForms) {
  struct Case {
    const char* value;
    bool usable;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"http://proxy.example:3128", true, "proxy.example", 3128},
      {"proxy.example:3128", true, "proxy.example", 3128},
      {"proxy.example", true, "proxy.example", 80},
      {"http://proxy.example", true, "proxy.example", 80},
      {"http://:8080", false, "", 0},
      {":8080", false, "", 0},
      {"", false, "", 0},
      {"http://", false, "", 0},
      // The port reads as atoi does: leading digits, blanks and a sign first.
      {"http://127.0.0.1:3128/", true, "127.0.0.1", 3128},
      {"127.0.0.1:", true, "127.0.0.1", 0},
      {"127.0.0.1:abc", true, "127.0.0.1", 0},
      {"127.0.0.1: 81", true, "127.0.0.1", 81},
      {"127.0.0.1:+82", true, "127.0.0.1", 82},
      {"127.0.0.1:65535", true, "127.0.0.1", 65535},
      {"h:1:2", true, "h", 1},
      // Only the lower-case prefix is dropped.
      {"HTTP://h:5", true, "HTTP", 0},
      // No port holds these.
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:99999999999999999999", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
  };
  for (const Case& c : cases) {
    // Stale starting values prove that a refused setting clears both outputs to an empty host and
    // port 0.
    std::string host = "stale";
    uint16_t port = 1;
    EXPECT_EQ(parse_http_proxy(c.value, host, port), c.usable) << c.value;
    EXPECT_EQ(host, c.host) << c.value;
    EXPECT_EQ(port, c.port) << c.value;
  }
}

TEST(HttpProxyTest, SystemProxyFromTheEnvironment) {
  struct Case {
    const char* value;
    const char* address;
    uint16_t port;
    bool set;
  };
  const Case cases[] = {
      {nullptr, "0.0.0.0", 0, false},
      {"http://localhost:3128", "127.0.0.1", 3128, true},
      {"localhost:3128", "127.0.0.1", 3128, true},
      {"localhost", "127.0.0.1", 80, true},
      {"http://127.0.0.1", "127.0.0.1", 80, true},
      {"http://:8080", "0.0.0.0", 0, false},
      {"", "0.0.0.0", 0, false},
      {"127.0.0.1:99999", "0.0.0.0", 0, false},
  };
  for (const Case& c : cases) {
    // Has to exist before the lookup and lasts for one pass of the loop, so the old value is back
    // before the next case.
    ProxyVariable variable(c.value);
    NetAddress proxy = get_system_http_proxy();
    // The unset case has a null value, which must not be streamed into a failure message.
    const char* shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(proxy.is_set(), c.set) << shown;
    EXPECT_EQ(proxy.to_string(), c.address) << shown;
    EXPECT_EQ(proxy.get_port(), c.port) << shown;
  }
}

}  // namespace

TEST(NetAddressTest, HashAndTheSharedResolver) {
  EXPECT_EQ(NetAddress().hash(), 0u);
  // The hash is the sum of the four address bytes and the port: 10 + 0 + 0 + 1 + 80 = 91.
  // Addresses with the same bytes in another order therefore collide.
  EXPECT_EQ(NetAddress("10.0.0.1", 80).hash(), 91u);
  EXPECT_EQ(NetAddress("255.255.255.255", 65535).hash(), 65535u + 4 * 255);

  uint8_t bytes[4] = {9, 9, 9, 9};
  // resolve answers 0 for success and another value for failure; the nines make an unwanted write
  // visible.
  EXPECT_NE(NetAddress::resolve("", bytes), 0);
  EXPECT_NE(NetAddress::resolve(nullptr, bytes), 0);
  EXPECT_EQ(bytes[0], 9);  // untouched on failure
  std::string canonical;
  ASSERT_EQ(NetAddress::resolve("127.0.0.2", bytes, &canonical), 0);
  EXPECT_EQ(bytes[0], 127);
  EXPECT_EQ(bytes[3], 2);
  EXPECT_EQ(canonical, "127.0.0.2");
  ASSERT_EQ(NetAddress::resolve("localhost", bytes, &canonical), 0);
  EXPECT_EQ(bytes[0], 127);
  // The canonical name of localhost differs between systems, so it is merely required to be
  // present.
  EXPECT_FALSE(canonical.empty());
}
