/*
 * Drives the log through open, write and close, then reads network.log back from a temporary
 * folder. Each test enters that folder before the first open, because the log uses the working
 * folder, and reads the file only after the last close, when every accepted line must be there.
 * The time of writing is unknown, so lines are checked by the shape of their stamp.
 */
#include "core_engine/network/network_log.h"

#include <cctype>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

// The log writes "network.log" in the working folder on its own thread.

namespace {

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  return lines;
}

// "NAME|dd/mm/yyyy h:mm:ss|text" with a 24-character name.
bool well_formed(const std::string& line, const std::string& name, const std::string& text) {
  // The 2 counts the bars around the stamp. With a 24-character name and "beta|gamma", fixed is
  // 36, so a 54-character line leaves 18 for the stamp.
  const size_t fixed = name.size() + 2 + text.size();
  // The length test comes first so that the subtractions below cannot wrap around.
  if (line.size() < fixed || line.rfind(name + "|", 0) != 0 ||
      line.compare(line.size() - text.size() - 1, std::string::npos, "|" + text) != 0) {
    return false;
  }
  const std::string stamp = line.substr(name.size() + 1, line.size() - fixed);
  // The hour has one digit or two.
  const std::string pattern = stamp.size() == 18 ? "99/99/9999 9:99:99" : "99/99/9999 99:99:99";
  if (stamp.size() != pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
    if (pattern[i] == '9' ? !digit : stamp[i] != pattern[i]) return false;
  }
  return true;
}

}  // namespace

TEST(NetworkLogThreads, TwoThreadsWriteTwoWholeLines) {
  TempDir folder;
  WorkingFolderGuard guard(folder.path());
  network_log_open();
  std::thread first([] { network_log_write(kClientConnected, "alpha 1.2.3.4:5"); });
  std::thread second([] { network_log_write_pair(9, "beta", "gamma"); });
  first.join();
  second.join();
  network_log_close();

  const std::vector<std::string> lines = lines_of(folder.file("network.log"));
  ASSERT_EQ(lines.size(), 2u);
  const std::string connected = "CLIENT CONNECTED        ";
  const std::string unknown = "UNKNOWN                 ";
  // Either thread may write first, so the first line's name decides which line is which.
  const bool in_order = lines[0].rfind(connected, 0) == 0;
  EXPECT_TRUE(well_formed(lines[in_order ? 0 : 1], connected, "alpha 1.2.3.4:5")) << lines[0];
  EXPECT_TRUE(well_formed(lines[in_order ? 1 : 0], unknown, "beta|gamma")) << lines[1];
}

TEST(NetworkLogThreads, CloseRightAfterWriteNeverHangsNorLosesALine) {
  TempDir folder;
  WorkingFolderGuard guard(folder.path());
  constexpr int kRounds = 300;
  for (int i = 0; i < kRounds; ++i) {
    network_log_open();
    network_log_write(kServerDisconnectClient, ("entry " + std::to_string(i)).c_str());
    network_log_close();
  }
  // All rounds append to one file, so line i must come from round i.
  const std::vector<std::string> lines = lines_of(folder.file("network.log"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRounds));
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_TRUE(well_formed(lines[i], "SERVER DISCONNECT CLIENT", "entry " + std::to_string(i)))
        << lines[i];
  }
}

TEST(NetworkLogThreads, UsersEntriesAndLimits) {
  TempDir folder;
  WorkingFolderGuard guard(folder.path());
  // Nothing is written while nobody opened the log, and an extra close is
  // harmless.
  network_log_write(kTcpServerUp, "dropped");
  network_log_close();
  { std::ofstream(folder.file("network.log")) << "kept from before\n"; }

  // Opens are counted: two opens and one close leave one user.
  network_log_open();
  network_log_open();
  network_log_close();
  // One user is left: the log still runs.
  network_log_write(kTcpServerUp, std::string(2000, 'x').c_str());
  network_log_write_pair(kUdpClientLoggedIn, std::string(1500, 'a').c_str(), "b");
  network_log_write(-1, nullptr);
  network_log_close();
  network_log_write(kTcpServerDown, "after the last close");

  const std::vector<std::string> lines = lines_of(folder.file("network.log"));
  // The earlier line plus three entries: the writes before the first open and after the last close
  // leave nothing.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "kept from before");
  EXPECT_EQ(lines[1].size(), NetworkLog::kMaxEntryLength);
  EXPECT_EQ(lines[1].rfind("TCP SERVER UP           |", 0), 0u);
  // The limit covers the name and stamp too, and the hour's width varies, so the length of the
  // surviving text is taken from the line itself.
  const std::string kept = lines[1].substr(lines[1].rfind('|') + 1);
  EXPECT_EQ(kept, std::string(kept.size(), 'x'));
  EXPECT_TRUE(well_formed(lines[1], "TCP SERVER UP           ", kept)) << lines[1];
  EXPECT_EQ(lines[2].size(), NetworkLog::kMaxEntryLength);
  EXPECT_EQ(lines[2].rfind("UDP CLIENT LOGGED IN    |", 0), 0u);
  EXPECT_EQ(lines[3].rfind("UNKNOWN                 |", 0), 0u);
  // A null text is written as an empty one, so the line ends at its second bar.
  EXPECT_EQ(lines[3].back(), '|');
}
