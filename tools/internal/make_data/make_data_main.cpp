// orvane_make_data TABLE FOLDER: writes a client data folder (the resource
// list and the game's texts) from a text table (DataFolderWriter).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/internal/make_data/data_folder_writer.h"
#include "tools/internal/make_data/text_table.h"

// Exit status 2 means a wrong argument count, 1 a table that cannot be read or parsed or a folder
// that cannot be written. The table is parsed in full before the folder is touched, so a malformed
// one creates nothing.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TABLE FOLDER\n", argc > 0 ? argv[0] : "orvane_make_data");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TextTable table;
  std::string error;
  if (!table.parse(text, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.c_str());
    return 1;
  }
  std::error_code made;
  // The error_code overload does not throw, and a folder that already exists is no error to it.
  std::filesystem::create_directories(argv[2], made);
  if (!DataFolderWriter::write(argv[2], table, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
