// Stands in for the client program in the launcher's tests: keeps what the
// channel of its one argument carries, its argument list and environment as
// files of its own folder.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string own_folder() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string text(path, static_cast<size_t>(length));
  return text.substr(0, text.rfind('/'));
}

void copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream(to, std::ios::binary)
      << std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = own_folder();
  copy_file("/proc/self/cmdline", folder + "/cmdline.bin");
  copy_file("/proc/self/environ", folder + "/environ.bin");
  if (argc != 2) return 3;
  const int fd = std::atoi(argv[1]);
  std::string bytes;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(got));
  std::ofstream(folder + "/channel.bin", std::ios::binary) << bytes;
  return got == 0 ? 0 : 4;
}
