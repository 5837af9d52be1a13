/*
 * Reads and edits a zip archive through libzip, from a file or from bytes in memory. Opening
 * builds an index of names to entry numbers, which lookups, reads and file times use. Additions,
 * replacements and deletions are only queued in the libzip handle; closing writes them, and
 * reopening also rebuilds the index. A null handle means the archive is closed, and the public
 * operations check for it first.
 */
#include "core_engine/misc/archives/zip_archive.h"

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core_engine/misc/logging/logger.h"

namespace {
const char* const MODULE = "ZipArchive";
const char* const SOURCE = "core_engine/misc/archive";
constexpr int OPEN_LOG_LINE = 45;
constexpr int REOPEN_LOG_LINE = 191;
// Bytes requested from libzip per read step.
constexpr size_t CHUNK = 65536;

std::string error_text(int code, int system_error) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Some libzip codes only say that a system call failed; this value lets the text name the cause.
  error.sys_err = system_error;
  // Copied before zip_error_fini, which releases the text.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}
}  // namespace

ZipArchive::ZipArchive(const std::string& path, int mode) : path(path) {
  open(mode, OPEN_LOG_LINE);
}

ZipArchive::ZipArchive(const std::string& path, int mode, const char* password) : path(path) {
  if (password) this->password = password;
  open(mode, OPEN_LOG_LINE);
}

std::unique_ptr<ZipArchive> ZipArchive::from_memory(const void* bytes, size_t size,
                                                    const char* password) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  return std::unique_ptr<ZipArchive>(
      new ZipArchive(std::vector<uint8_t>(b, b + (b ? size : 0)), password));
}

ZipArchive::ZipArchive(std::vector<uint8_t> bytes, const char* password)
    : memory(std::move(bytes)), in_memory(true) {
  if (password) this->password = password;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the bytes, which it reads in place. The vector must therefore
  // stay unchanged for as long as the archive is open.
  zip_source_t* source = zip_source_buffer_create(memory.data(), memory.size(), 0, &error);
  if (source) {
    archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    // Opening takes over the source only on success; after a failure it is still ours to free.
    if (!archive) zip_source_free(source);
  }
  if (!archive) {
    log_message(zip_error_strerror(&error), MODULE, Logger::INFO, SOURCE, OPEN_LOG_LINE);
  } else {
    build_index();
  }
  zip_error_fini(&error);
}

ZipArchive::~ZipArchive() {
  close();
}

void ZipArchive::open(int mode, int log_line) {
  int code = 0;
  // Only mode 1 lets a missing file start as a new archive; otherwise its absence is an error and
  // the handle stays null.
  archive = zip_open(path.c_str(), mode == 1 ? ZIP_CREATE : 0, &code);
  if (!archive) {
    log_message(error_text(code, errno), MODULE, Logger::INFO, SOURCE, log_line);
    return;
  }
  build_index();
}

void ZipArchive::close() {
  if (!archive) return;
  if (zip_close(archive) != 0) {
    // The pending changes could not be written; the handle is still ours.
    log_message(std::string("Cannot write ") + path + ": " + zip_strerror(archive) + "\n", MODULE,
                Logger::ERROR_MINOR, SOURCE, __LINE__);
    // A failed zip_close leaves the handle allocated; discarding frees it and drops the changes.
    zip_discard(archive);
  }
  archive = nullptr;
}

void ZipArchive::build_index() {
  index.clear();
  const zip_int64_t n = zip_get_num_entries(archive, 0);
  // The index stores 32-bit entry numbers, so entries beyond that range are not indexed.
  for (zip_int64_t i = 0; i < n && i <= INT32_MAX; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (name) index.set(name, static_cast<int32_t>(i));
  }
}

const char* ZipArchive::get_path() const {
  return archive ? path.c_str() : nullptr;
}

bool ZipArchive::exists(const std::string& name) {
  return archive && index.find(name) >= 0;
}

std::unique_ptr<DynamicBuffer> ZipArchive::read_file(const std::string& name) {
  if (!archive) return nullptr;
  const int32_t i = index.find(name);
  if (i < 0) return nullptr;
  const auto entry = static_cast<zip_uint64_t>(i);

  auto too_large = [&] {
    log_message("File " + name + " in " + path + " is larger than " +
                    std::to_string(max_read_size) + " bytes\n",
                MODULE, Logger::ERROR_MINOR, SOURCE, __LINE__);
    return nullptr;
  };
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, entry, 0, &st) != 0) return nullptr;
  // An early refusal by the recorded size, before anything is unpacked. That size can be absent or
  // wrong, so the loop below counts the real bytes too.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > max_read_size) return too_large();
  // libzip leaks when it fails to open an entry of a method it lacks; such
  // entries cannot be read anyway.
  if (((st.valid & ZIP_STAT_COMP_METHOD) &&
       !zip_compression_method_supported(static_cast<zip_int32_t>(st.comp_method), 0)) ||
      ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
       !zip_encryption_method_supported(st.encryption_method, 0))) {
    return nullptr;
  }

  zip_file_t* file = password ? zip_fopen_index_encrypted(archive, entry, 0, password->c_str())
                              : zip_fopen_index(archive, entry, 0);
  if (!file) return nullptr;
  auto buffer = std::make_unique<DynamicBuffer>();
  std::vector<uint8_t> work(CHUNK);
  bool ok = true;
  for (;;) {
    zip_int64_t n = zip_fread(file, work.data(), work.size());
    if (n == 0) break;
    // A failed read (a wrong password or corrupt data fails its check) is
    // no file, not a shorter one.
    if (n < 0) {
      ok = false;
      break;
    }
    // Written as a subtraction so that it cannot overflow; the buffer never exceeds the limit, so
    // it cannot wrap either. With a limit of 100000, a first piece of 65536 leaves 34464, and a
    // following piece of 40000 is refused.
    if (static_cast<uint64_t>(n) > max_read_size - buffer->size) {
      zip_fclose(file);
      return too_large();
    }
    buffer->append_bytes(work.data(), static_cast<uint64_t>(n));
  }
  // Closing can still report an error found in the entry's data, so its result counts as well.
  if (zip_fclose(file) != 0) ok = false;
  // The move is required: the conditional would otherwise try to copy the unique_ptr.
  return ok ? std::move(buffer) : nullptr;
}

zip_source_t* ZipArchive::make_source(const void* data, uint64_t length) {
  // Handled apart because malloc(0) may return null, which would look like a lack of memory.
  if (length == 0) return zip_source_buffer(archive, nullptr, 0, 0);
  // libzip reads the data only when the archive is closed, long after the caller's buffer may be
  // gone, so it gets a copy of its own.
  void* copy = std::malloc(length);
  if (!copy) return nullptr;
  std::memcpy(copy, data, length);
  // The final 1 hands the copy to libzip, which frees it with the source; if no source was made,
  // the copy is freed here.
  zip_source_t* source = zip_source_buffer(archive, copy, length, 1);
  if (!source) std::free(copy);
  return source;
}

bool ZipArchive::add_file(const std::string& name, const void* data, uint64_t length) {
  if (!archive || exists(name)) return false;
  // Entries added since the last reopen are not indexed yet; a name that
  // differs from one of them only in case is the same file too.
  if (zip_name_locate(archive, name.c_str(), ZIP_FL_NOCASE) >= 0) return false;
  zip_source_t* source = make_source(data, length);
  if (!source) return false;
  if (zip_file_add(archive, name.c_str(), source, 0) < 0) {
    // A successful add takes ownership of the source, so it is freed only on failure.
    zip_source_free(source);
    return false;
  }
  return true;
}

bool ZipArchive::replace_file(const std::string& name, const void* data, uint64_t length) {
  if (!archive) return false;
  // Asks libzip rather than the index, so entries added since the last opening can be replaced
  // too.
  const zip_int64_t i = zip_name_locate(archive, name.c_str(), ZIP_FL_NOCASE);
  if (i < 0) return add_file(name, data, length);
  zip_source_t* source = make_source(data, length);
  if (!source) return false;
  if (zip_file_replace(archive, static_cast<zip_uint64_t>(i), source, 0) < 0) {
    zip_source_free(source);
    return false;
  }
  return true;
}

bool ZipArchive::delete_file(const std::string& name) {
  if (!archive) return false;
  const zip_int64_t i = zip_name_locate(archive, name.c_str(), ZIP_FL_NOCASE);
  // Only marks the entry; the file on disk changes when the archive is closed.
  return i >= 0 && zip_delete(archive, static_cast<zip_uint64_t>(i)) == 0;
}

int64_t ZipArchive::get_file_time(const std::string& name) {
  if (!archive) return 0;
  const int32_t i = index.find(name);
  if (i < 0) return 0;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_MTIME)) {
    return 0;
  }
  return static_cast<int64_t>(st.mtime);
}

void ZipArchive::reopen() {
  // An archive in memory was opened read-only and has no path to open again.
  if (!archive || in_memory) return;
  close();
  // Mode 0 does not create a file. If opening fails, the archive stays closed.
  open(0, REOPEN_LOG_LINE);
}

void ZipArchive::list_files(std::vector<std::string>& names) {
  if (!archive) return;
  const zip_int64_t n = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    // Gives names as they were at the last opening. Entries added since then have no such name and
    // are skipped, and the caller's list is extended, not cleared.
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_UNCHANGED);
    if (name) names.push_back(name);
  }
}
