/*
 * Packs files into a zip in two stages: every name is checked and every file read into memory
 * first, and only then is the output touched. Entries are added in sorted order with fixed
 * metadata, and zip_close does the actual writing. Once the archive is open, each failure path
 * builds its message and then discards the handle.
 */
#include "tools/internal/scripts_archive/scripts_archive_writer.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {
// A relative name below the folder: no root, no empty, "." or ".." segment.
bool stays_inside(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  // Runs once more when start equals the size, so the trailing slash of "a/" yields an empty
  // segment and the name is refused. For "a/b" start goes 0, 2, 4 and the loop ends.
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    const std::string segment = name.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  // Names are later passed on as C strings, which a NUL would cut short.
  return name.find('\0') == std::string::npos;
}

bool read_file(const std::filesystem::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Reads the handle's last error, so it has to be called before zip_discard frees the handle.
std::string zip_error_text(zip_t* archive) {
  return archive ? zip_strerror(archive) : "unknown zip error";
}
}  // namespace

bool ScriptsArchiveWriter::write(const std::string& output, const std::string& folder,
                                 std::vector<std::string> names, const std::string& prefix,
                                 std::string& error) {
  // unique drops only neighbouring duplicates, so the sort must come first: "b", "a", "b" becomes
  // "a", "b".
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // The bytes must outlive the archive handle: libzip reads them at close.
  std::vector<std::string> contents(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (!stays_inside(names[i])) {
      error = "\"" + names[i] + "\" is not a name inside " + folder;
      return false;
    }
    if (!read_file(std::filesystem::path(folder) / names[i], contents[i])) {
      error = "cannot read " + names[i];
      return false;
    }
  }

  // Having no old output is fine, so the result is dropped. Because this comes after the reads, a
  // refused name or unreadable file leaves an earlier archive in place.
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
  int code = 0;
  zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) {
    // Without a handle the message has to be made from the bare code; its text is copied before
    // zip_error_fini releases it.
    zip_error_t opened;
    zip_error_init_with_code(&opened, code);
    error = "cannot create " + output + ": " + zip_error_strerror(&opened);
    zip_error_fini(&opened);
    return false;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string entry = prefix.empty() ? names[i] : prefix + "/" + names[i];
    // The final 0 tells libzip not to free the buffer, which stays owned by contents.
    zip_source_t* source = zip_source_buffer(archive, contents[i].data(), contents[i].size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
      // to free.
      if (source) zip_source_free(source);
      error = "cannot add " + entry + ": " + zip_error_text(archive);
      zip_discard(archive);
      return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // The external attributes hold the Unix mode in their upper 16 bits: 0100644 is a regular file
    // with permissions rw-r--r--.
    const bool set =
        zip_file_set_dostime(archive, at, kEntryDosTime, kEntryDosDate, 0) == 0 &&
        zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kCompressionLevel) == 0 &&
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, 0100644u << 16) == 0 &&
        zip_file_extra_field_delete(archive, at, ZIP_EXTRA_FIELD_ALL,
                                    ZIP_FL_CENTRAL | ZIP_FL_LOCAL) == 0;
    if (!set) {
      error = "cannot set up " + entry + ": " + zip_error_text(archive);
      zip_discard(archive);
      return false;
    }
  }
  if (zip_close(archive) != 0) {
    error = "cannot write " + output + ": " + zip_error_text(archive);
    // A failed zip_close leaves the handle open, so it still has to be discarded.
    zip_discard(archive);
    return false;
  }
  return true;
}
