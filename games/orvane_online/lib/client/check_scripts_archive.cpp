/*
 * Reads the scripts archive whole, compares its MD5 text with the expected one and, on a match,
 * gives the script manager a zip archive made from those bytes. read_whole enforces the size
 * limit, scripts_digest_text brings the raw digest into the comparable form, and each failure
 * leaves through refuse.
 */
#include "games/orvane_online/lib/client/check_scripts_archive.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/codecs/md5.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"

namespace {
const char* const kModule = "GameClient";
const char* const kSource = "games/orvane_online/lib/client/check_scripts_archive";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file, or nothing when it cannot be read or passes the limit.
std::optional<std::vector<uint8_t>> read_whole(const char* path, uint64_t limit) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rbe"));
  if (!file) return std::nullopt;
  // A file too large is refused unread; the reading below still stops at
  // the limit should it grow meanwhile.
  struct stat status {};
  // Asked of the open handle, not the path, so the answer is about the very file being read.
  if (::fstat(::fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) > limit) {
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(status.st_size));
  uint8_t chunk[65536];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof(chunk), file.get());
    if (got == 0) break;
    if (bytes.size() + got > limit) return std::nullopt;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

// The exact reason goes to the log, the fixed line to standard output; the false lets a caller
// refuse and return in one statement.
bool refuse(const std::string& reason, int line) {
  log_message(std::string(kScriptsArchiveName) + ": " + reason, kModule, Logger::ERROR_SEVERE,
              kSource, line);
  std::printf("[ERROR] Fatal error loading scripts.opk.\n");
  std::fflush(stdout);
  return false;
}
}  // namespace

std::string scripts_digest_text(const uint8_t* digest, size_t size) {
  std::string text;
  char group[5];
  for (size_t i = 0; digest && i < size; ++i) {
    // Byte 0x0a becomes the four characters \x0a, which with the NUL fill group; 16 bytes give 64
    // characters.
    std::snprintf(group, sizeof(group), "\\x%02x", digest[i]);
    text += group;
  }
  return text;
}

bool check_scripts_archive(const std::string& expected_digest, ScriptManager& scripts) {
  const std::optional<std::vector<uint8_t>> bytes =
      read_whole(kScriptsArchiveName, kMaxScriptsArchiveSize);
  if (!bytes) return refuse("missing, unreadable or larger than 256 MiB", __LINE__);

  MD5 md5;
  // The size limit keeps the length well inside 32 bits.
  md5.update(bytes->data(), static_cast<uint32_t>(bytes->size()));
  md5.finalize();
  const std::unique_ptr<uint8_t[]> digest = md5.raw_digest();
  if (!digest || scripts_digest_text(digest.get(), 16) != expected_digest)
    return refuse("not the archive this program ships with", __LINE__);

  std::unique_ptr<ZipArchive> archive = ZipArchive::from_memory(bytes->data(), bytes->size());
  if (!archive || !archive->is_open()) return refuse("not a zip archive", __LINE__);
  if (!scripts.add_script_source(archive.get())) return refuse("not taken as a source", __LINE__);
  // Ownership is given up only once the source is taken; on the refusals above the unique_ptr
  // still frees the archive.
  archive.release();
  return true;
}
