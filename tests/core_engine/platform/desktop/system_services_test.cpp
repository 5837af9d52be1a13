#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/platform/desktop/system_services.h"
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
  get_os_version(nullptr, nullptr, nullptr);
}

TEST(OpenUrl, OnlyHttpAndHttpsWithoutControlCharactersAreOpenable) {
  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"http://example.org/", true},
      {"https://example.org/a b?q='x';rm -rf \"$HOME\"", true},
      {"HTTPS://Example.org", true},
      {"http://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {" http://example.org", false},
      {"-http://example.org", false},
      {"http://example.org/\nsecond", false},
      {"http://example.org/\x7f", false},
      {"", false},
      {"http://" + std::string(9000, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_openable_url(c.url.c_str()), c.ok) << c.url.substr(0, 60);
  }
  EXPECT_FALSE(is_openable_url(nullptr));
}

namespace {

// Reads what the opener writes into the FIFO, with a guard against an
// opener that never runs.
std::string read_fifo(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return "open failed";
  std::string text;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) {
      text += "<timeout>";
      break;
    }
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EAGAIN) {
      if (n == 0 && !(p.revents & POLLHUP) && text.empty()) continue;
      break;
    }
  }
  close(fd);
  return text;
}

class OpenUrlTest : public ::testing::Test {
 protected:
  void TearDown() override { set_url_opener("xdg-open"); }
  TempDir dir;
};

}  // namespace

TEST_F(OpenUrlTest, UrlReachesTheOpenerAsOneArgument) {
  std::string fifo = dir.file("out");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string script = dir.file("opener");
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << fifo << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  set_url_opener(script);

  const std::string url = "https://example.org/a b;touch '" + dir.file("pwned") + "';\"q\"";
  ASSERT_TRUE(open_url(url.c_str()));
  EXPECT_EQ(read_fifo(fifo), "1|" + url);
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
}

TEST_F(OpenUrlTest, RefusedSchemesAndMissingOpenerGiveFalse) {
  std::string marker = dir.file("ran");
  std::string script = dir.file("opener");
  {
    std::ofstream s(script);
    s << "#!/bin/sh\ntouch '" << marker << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  set_url_opener(script);
  for (const char* url : {"file:///etc/passwd", "mailto:a@b.c", "", "ssh://host"}) {
    EXPECT_FALSE(open_url(url)) << url;
  }
  EXPECT_FALSE(open_url(nullptr));

  set_url_opener(dir.file("no-such-opener"));
  EXPECT_FALSE(open_url("https://example.org/"));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(VolumeUuid, FallsBackToTheMachineIdFile) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* content;  // null: no file
    const char* want;
  };
  const Case cases[] = {
      {"plain id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n", "3d1219c7c4c5404aaa1f6d2a48adfda4"},
      {"uuid form without line end", "0f1e-ABCD", "0f1e-ABCD"},
      {"not an id", "hello world\n", ""},
      {"empty file", "", ""},
      {"no file", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id_file = dir.file(std::string("id-") + std::to_string(&c - cases));
    if (c.content) std::ofstream(id_file) << c.content;
    // A link folder without the root's device leaves only the machine id.
    std::filesystem::create_directories(dir.file("links"));
    std::filesystem::create_symlink(
        "/dev/null", dir.file("links") + "/not-a-disk-" + std::to_string(&c - cases));
    EXPECT_EQ(find_volume_uuid("/", dir.file("links"), id_file), c.want);
    EXPECT_EQ(find_volume_uuid("/", dir.file("missing"), id_file), c.want);
  }
}

TEST(VolumeUuid, IsStableAcrossCalls) {
  std::string first = get_volume_uuid();
  EXPECT_EQ(get_volume_uuid(), first);
  if (std::filesystem::exists("/etc/machine-id") || std::filesystem::exists("/dev/disk/by-uuid")) {
    EXPECT_FALSE(first.empty());
  }
}
