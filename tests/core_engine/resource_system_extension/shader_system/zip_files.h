#pragma once

#include <zip.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// Zip files written and read with libzip itself, as other tools make and
// read them.
namespace zip_files {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Writes a new zip of these entries (name, bytes), in this order.
inline bool write(const std::string& path, const Entries& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const auto& [name, bytes] : entries) {
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

// Every entry of the zip by name; empty when it cannot be opened.
inline std::map<std::string, std::string> read(const std::string& path) {
  std::map<std::string, std::string> out;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) return out;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive, index, 0);
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!name || !file) continue;
    std::string bytes;
    char chunk[4096];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, chunk, sizeof chunk)) > 0) {
      bytes.append(chunk, static_cast<size_t>(n));
    }
    zip_fclose(file);
    out[name] = bytes;
  }
  zip_discard(archive);
  return out;
}

}  // namespace zip_files
