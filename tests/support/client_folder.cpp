/*
 * Prepares a folder in which the client can run: it copies the scripts archive, turns the text
 * table into a data folder and writes game.cfg. The constructor stops at the first step that fails
 * and leaves the reason in error_, which is what ready looks at.
 */
#include "tests/support/client_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/internal/make_data/data_folder_writer.h"
#include "tools/internal/make_data/text_table.h"

#ifndef ORV_CLIENT_BIN_DIR
#error "ORV_CLIENT_BIN_DIR names the build's bin folder"
#endif
#ifndef ORV_CLIENT_TEXT_TABLE
#error "ORV_CLIENT_TEXT_TABLE names the game's text table"
#endif

std::string ClientFolder::scripts_archive() {
  return std::string(ORV_CLIENT_BIN_DIR) + "/scripts.opk";
}

std::string ClientFolder::program() {
  return std::string(ORV_CLIENT_BIN_DIR) + "/orvane_client";
}

ClientFolder::ClientFolder(uint16_t login_port, const std::vector<std::string>& extra_lines)
    : play_(root_.file("play")) {
  // The result of creating the folder is not checked by itself: without the folder the copy fails
  // too and sets the same variable.
  std::error_code failed;
  std::filesystem::create_directories(play_, failed);
  std::filesystem::copy_file(scripts_archive(), file("scripts.opk"), failed);
  if (failed) {
    error_ = "cannot copy " + scripts_archive() + ": " + failed.message();
    return;
  }
  std::ifstream in(ORV_CLIENT_TEXT_TABLE, std::ios::binary);
  const std::string table_text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  TextTable table;
  std::string why;
  if (!in || !table.parse(table_text, why) || !DataFolderWriter::write(play_, table, why)) {
    error_ = std::string("no data folder from ") + ORV_CLIENT_TEXT_TABLE + ": " + why;
    return;
  }
  std::ofstream config(file("game.cfg"), std::ios::binary);
  config << "[Orvane Config File]\n\n[client]\n"
         << "sv_game_server_host = 127.0.0.1\n"
         << "sv_game_server_tcp_port = " << login_port << "\n"
         << "vg_screen_width = 320\nvg_screen_height = 240\nvg_fullscreen_mode = 0\n"
         << "vg_dev_mode = 1\n";
  for (const std::string& line : extra_lines) config << line << "\n";
  // Flushing here brings out a write error that would otherwise pass unnoticed when the stream is
  // destroyed.
  if (!config.flush()) error_ = "cannot write " + file("game.cfg");
}
