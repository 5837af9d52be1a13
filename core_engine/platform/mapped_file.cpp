/*
 * Maps a range of a file, or anonymous shared memory, and keeps everything needed to release it in
 * one Region. map builds the Region locally and hands it to the object only after mmap succeeds,
 * so each failure leaves the object unmapped. remap goes back through map with the stored name and
 * access, and both map and the destructor rely on unmap for release.
 */
#include "core_engine/platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

MappedFile::~MappedFile() {
  unmap();
}

bool MappedFile::map(const char* file_name, int64_t offset, int64_t size, Access access) {
  // The earlier mapping goes even if the new one then fails, so pointers taken from get_data are
  // invalid after any call.
  unmap();
  auto r = std::make_unique<Region>();
  r->access = access;

  if (!file_name) {
    if (size <= 0 || offset != 0) {
      std::printf("Error creating anonymous mapping with size %" PRId64 "\n", size);
      return false;
    }
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      std::printf("Error creating anonymous mapping with size %" PRId64 "\n", size);
      return false;
    }
    r->size = size;
    r->address = r->map_address = p;
    r->map_length = static_cast<size_t>(size);
    data = static_cast<uint8_t*>(p);
    region = std::move(r);
    return true;
  }

  if (offset < 0) return false;
  const bool writable = access == READ_WRITE;
  int fd = writable ? open(file_name, O_RDWR | O_CREAT | O_CLOEXEC, 0644)
                    : open(file_name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return false;
  }
  const int64_t file_size = st.st_size;
  // With a file of 100 bytes, offset 40 gives size 60, and offset 100 gives 0.
  if (size == -1) size = file_size > offset ? file_size - offset : 0;
  // Comparing by subtraction avoids overflowing offset + size, which is computed just below.
  if (size < 0 || offset > INT64_MAX - size) {
    close(fd);
    return false;
  }
  if (offset + size > file_size) {
    // Pages past the end of a file fault when touched: only a writer may
    // grow the file to cover them.
    if (!writable || ftruncate(fd, offset + size) != 0) {
      if (writable) std::printf("Error %d truncating file %s\n", errno, file_name);
      close(fd);
      return false;
    }
  }

  // mmap wants a page-aligned offset; the data starts inside the first page.
  const int64_t page = sysconf(_SC_PAGESIZE);
  // With 4096-byte pages, offset 5000 and size 100 give start 4096 and length 1004, and the data
  // begins 904 bytes into the mapping.
  const int64_t start = offset / page * page;
  const size_t length = static_cast<size_t>(size + (offset - start));
  // mmap refuses a zero length, so an empty range on a page boundary counts as a failure, though
  // without a message.
  void* p = length ? mmap(nullptr, length, writable ? PROT_READ | PROT_WRITE : PROT_READ,
                          MAP_SHARED, fd, start)
                   : MAP_FAILED;
  if (p == MAP_FAILED) {
    if (size > 0) std::printf("Error mapping file %s\n", file_name);
    close(fd);
    return false;
  }
  // The Region now owns the descriptor; unmap closes it, and remap reads fd >= 0 as file-backed.
  r->fd = fd;
  r->offset = offset;
  r->size = size;
  r->file_name = file_name;
  r->map_address = p;
  r->map_length = length;
  r->address = static_cast<uint8_t*>(p) + (offset - start);
  data = static_cast<uint8_t*>(r->address);
  region = std::move(r);
  return true;
}

// Anonymous memory is replaced by a fresh zeroed block, so its old contents are not carried over.
bool MappedFile::remap(int64_t offset, int64_t size) {
  if (!region || region->fd < 0) {
    // Anonymous memory has nothing to map again from.
    if (region && offset == 0) return map(nullptr, 0, size);
    return false;
  }
  // A copy is needed because map destroys the Region, and its file_name with it, before opening
  // the file.
  const std::string name = region->file_name;
  const Access access = region->access;
  return map(name.c_str(), offset, size, access);
}

void MappedFile::unmap() {
  if (!region) return;
  // munmap needs the page-aligned start and full length, not the data address inside them.
  if (region->map_address && munmap(region->map_address, region->map_length) != 0) {
    std::printf("Error unmapping\n");
  }
  if (region->fd >= 0) close(region->fd);
  region.reset();
  data = nullptr;
}
