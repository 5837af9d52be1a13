/*
 * Maps a request target to a file below a copied root path and replies with its bytes, starting
 * from a 404 that becomes 200 once the file is open.
 */
#include "tests/support/http_folder_handler.h"

#include <fstream>
#include <iterator>
#include <string>

LoopbackHttpServer::Handler http_folder_handler(const std::filesystem::path& root) {
  return [root](const HttpRequest& request) {
    HttpReply reply;
    reply.status = 404;
    std::string path = request.target.substr(0, request.target.find('?'));
    // A proxy-style absolute target names the same path.
    if (path.rfind("http://", 0) == 0) {
      const size_t slash = path.find('/', 7);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    // Without its leading slash the path is appended to root; an absolute one would replace it.
    const std::filesystem::path relative = std::filesystem::path(path).relative_path();
    for (const auto& part : relative) {
      if (part == "..") return reply;
    }
    std::ifstream file(root / relative, std::ios::binary);
    if (!file || std::filesystem::is_directory(root / relative)) return reply;
    reply.status = 200;
    reply.body.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return reply;
  };
}
