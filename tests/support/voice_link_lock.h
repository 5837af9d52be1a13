#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// The voice-chat block's name is fixed per user, so tests that create it or
// open the link in parallel processes take turns: this holds an exclusive
// lock on a file in the temporary folder for its lifetime.
class VoiceLinkLock {
 public:
  VoiceLinkLock() {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvane-voice-link-" + std::to_string(getuid()) + ".lock"))
                                 .string();
    fd_ = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~VoiceLinkLock() {
    if (fd_ < 0) return;
    flock(fd_, LOCK_UN);
    close(fd_);
  }
  VoiceLinkLock(const VoiceLinkLock&) = delete;
  VoiceLinkLock& operator=(const VoiceLinkLock&) = delete;

 private:
  int fd_ = -1;
};
