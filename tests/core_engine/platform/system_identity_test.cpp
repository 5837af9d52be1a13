/*
 * Checks how the kernel release text is split into version numbers and how an identifier for a
 * disk volume is found. Both helpers are fed fixed input first, then run on the live system, where
 * only facts that hold on any machine are checked.
 */
#include <sys/utsname.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/platform/system_identity.h"
#include "tests/support/temp_dir.h"

TEST(OsVersion, ReleaseTextGivesItsLeadingNumbers) {
  struct Case {
    const char* release;
    int32_t major, minor, patch;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0},
      {"5.15.133.1-microsoft-standard-WSL2", 5, 15, 133},
      {"4.19", 4, 19, 0},
      {"3", 3, 0, 0},
      {"", 0, 0, 0},
      {"linux", 0, 0, 0},
      {"99999999999.2.3", INT32_MAX, 2, 3},
      {nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release ? c.release : "(null)");
    // Starting from -1 shows that the parser writes all three results, even for empty or null
    // text.
    int32_t major = -1;
    int32_t minor = -1;
    int32_t patch = -1;
    parse_os_release(c.release, &major, &minor, &patch);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(patch, c.patch);
  }
}

TEST(OsVersion, MatchesTheRunningKernel) {
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  int32_t want[3] = {};
  parse_os_release(names.release, &want[0], &want[1], &want[2]);
  int32_t got[3] = {-1, -1, -1};
  get_os_version(&got[0], &got[1], &got[2]);
  EXPECT_EQ(got[0], want[0]);
  EXPECT_EQ(got[1], want[1]);
  EXPECT_EQ(got[2], want[2]);
  EXPECT_GT(got[0], 0);
  // A caller may pass null for results it does not want.
  get_os_version(nullptr, nullptr, nullptr);
}

TEST(VolumeUuid, FallsBackToTheMachineIdFile) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* content;  // null: no file
    const char* want;
  };
  // The id is accepted with or without a line end, and hex digits of either case and dashes are
  // allowed. Other text counts as no id.
  const Case cases[] = {
      {"plain id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n", "3d1219c7c4c5404aaa1f6d2a48adfda4"},
      {"uuid form without line end", "0f1e-ABCD", "0f1e-ABCD"},
      {"not an id", "hello world\n", ""},
      {"empty file", "", ""},
      {"no file", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // c is a reference into the array, so its distance from the start is the row index, which
    // gives each case its own file.
    std::string id_file = dir.file(std::string("id-") + std::to_string(&c - cases));
    if (c.content) std::ofstream(id_file) << c.content;
    // A link folder without the root's device leaves only the machine id.
    std::filesystem::create_directories(dir.file("links"));
    // The folder is shared by all cases and creating an existing link throws, so the link name
    // carries the index too.
    std::filesystem::create_symlink(
        "/dev/null", dir.file("links") + "/not-a-disk-" + std::to_string(&c - cases));
    EXPECT_EQ(find_volume_uuid("/", dir.file("links"), id_file), c.want);
    EXPECT_EQ(find_volume_uuid("/", dir.file("missing"), id_file), c.want);
  }
}

TEST(VolumeUuid, IsStableAcrossCalls) {
  std::string first = get_volume_uuid();
  EXPECT_EQ(get_volume_uuid(), first);
  // A machine with neither source may rightly give an empty id.
  if (std::filesystem::exists("/etc/machine-id") || std::filesystem::exists("/dev/disk/by-uuid")) {
    EXPECT_FALSE(first.empty());
  }
}
