#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game_engine/core/local_database.h"

// Input: a byte choosing the file (even: resources.db, odd: the container
// data6.sdb), then the file's bytes, as a user or another program may have
// left them. Whatever the file holds, the client gets a usable token.
namespace {
const std::string& folder() {
  // In memory where there is a tmpfs: SQLite syncs the files it writes,
  // which on a disk costs more than the rest of the run.
  static const std::string path = [] {
    char in_memory[] = "/dev/shm/orv_machine_token_XXXXXX";
    if (const char* made = mkdtemp(in_memory)) return std::string(made);
    char name[] = "/tmp/orv_machine_token_XXXXXX";
    const char* made = mkdtemp(name);
    if (!made) std::abort();
    return std::string(made);
  }();
  return path;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::abort();
  if (size && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string dir = folder();
  const std::string file = dir + ((data[0] & 1) ? "/data6.sdb" : "/resources.db");
  write_file(file, data + 1, size - 1);
  const std::string token = LocalDatabase::load_machine_token(dir);
  if (!LocalDatabase::is_usable_token(token)) std::abort();
  for (const char* name : {"/resources.db", "/resources.db-journal", "/data6.sdb", "/data6.idx"}) {
    unlink((dir + name).c_str());
  }
  return 0;
}
