/*
 * Checks which URLs may be handed to the desktop's opener program and how they get there. Small
 * shell scripts stand in for the opener and report through a FIFO or a marker file whether they
 * ran and with what arguments. The opener is a process-wide setting, so the fixture restores the
 * default after each test.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core_engine/platform/desktop/system_services.h"
#include "tests/support/temp_dir.h"

// The scheme matches in any letter case and something must follow the slashes. Spaces, quotes and
// semicolons pass, because the URL travels as one argument; control characters, a leading blank or
// dash and a 9007-character URL do not.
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
  // Without O_NONBLOCK this open would block until a writer appears, and the timeout below could
  // never take effect.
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
      // A read of 0 means that no writer is connected. Before the opener has arrived there is no
      // hang-up and no text yet, so the loop polls again; otherwise the writer has finished.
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
    // Prints the argument count, a bar and the first argument. The enclosing block closes the
    // stream, so the script is complete on disk before it runs.
    s << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << fifo << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  set_url_opener(script);

  const std::string url = "https://example.org/a b;touch '" + dir.file("pwned") + "';\"q\"";
  // The script blocks on opening the FIFO until read_fifo opens the other end, so open_url has to
  // return without waiting for the opener to finish.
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

  // The URL is acceptable here, so false reports that the program could not be started.
  set_url_opener(dir.file("no-such-opener"));
  EXPECT_FALSE(open_url("https://example.org/"));
  EXPECT_FALSE(std::filesystem::exists(marker));
}
