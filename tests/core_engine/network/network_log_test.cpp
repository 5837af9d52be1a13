/*
 * Checks that the event kinds map to labels padded to 24 characters, and that kinds outside the
 * named range, negative ones included, give the UNKNOWN label.
 */
#include "core_engine/network/network_log.h"

#include <string>

#include <gtest/gtest.h>

TEST(NetworkLogTest, EventNames) {
  const char* const expected[] = {"TCP SERVER UP           ", "TCP SERVER DOWN         ",
                                  "UDP SERVER UP           ", "UDP SERVER DOWN         ",
                                  "UDP CLIENT LOGGED IN    ", "CLIENT CONNECTED        ",
                                  "CLIENT DISCONNECTED     ", "SERVER DISCONNECT CLIENT",
                                  "UNKNOWN                 ", "UNKNOWN                 "};
  // Kinds 8 and 9 lie past the last named event, so both must fall back.
  for (int kind = 0; kind < 10; ++kind) {
    EXPECT_STREQ(network_log_event_name(kind), expected[kind]) << kind;
    EXPECT_EQ(std::string(network_log_event_name(kind)).size(), 24u);
  }
  EXPECT_STREQ(network_log_event_name(-1), "UNKNOWN                 ");
}
