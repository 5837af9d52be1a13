#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// A play folder for the client program: "scripts.opk" of this build, the
// data folder the game's text table makes, and a game.cfg naming the login
// server at 127.0.0.1, a 320 x 240 window and vg_dev_mode 1, then any extra
// "name = value" lines. The client runs in the folder "play" below a fresh
// TempDir, so the "../game.cfg" it looks for first is one no other run
// writes.
class ClientFolder {
 public:
  explicit ClientFolder(uint16_t login_port, const std::vector<std::string>& extra_lines = {});
  ClientFolder(const ClientFolder&) = delete;
  ClientFolder& operator=(const ClientFolder&) = delete;

  // The client's working folder.
  const std::string& path() const { return play_; }
  std::string file(const std::string& name) const { return play_ + "/" + name; }
  // The scripts archive and the client program of this build.
  static std::string scripts_archive();
  static std::string program();
  // False when any part could not be written; `error` says which.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  TempDir root_;
  std::string play_;
  std::string error_;
};
