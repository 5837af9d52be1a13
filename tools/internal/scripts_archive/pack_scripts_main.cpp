// orvane_pack_scripts OUTPUT FOLDER PREFIX NAME...: the build's scripts
// archive writer (ScriptsArchiveWriter).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/internal/scripts_archive/scripts_archive_writer.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUTPUT FOLDER PREFIX NAME...\n", argc > 0 ? argv[0] : "");
    return 2;
  }
  // The names begin at argv[4]; with argc equal to 4 the range is empty, which the check above
  // lets through.
  const std::vector<std::string> names(argv + 4, argv + argc);
  std::string error;
  // The prefix comes before the names on the command line but after them in this call.
  if (!ScriptsArchiveWriter::write(argv[1], argv[2], names, argv[3], error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
