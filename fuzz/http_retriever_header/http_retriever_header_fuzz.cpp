#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_engine/resource_system/retrievers/http/http_retriever.h"

// Input: the response header lines of a resource server, one per "\n"
// (each handed over with its "\r\n", as libcurl does). Every line must be
// taken whole, and the kept lines must stay within their bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HTTPRetriever::DownloadRecord record;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at) + "\r\n";
    if (HTTPRetriever::receive_header(line.data(), 1, line.size(), &record) != line.size()) {
      std::abort();
    }
    at = end + 1;
  }
  if (record.header_lines.size() > HTTPRetriever::kMaxHeaderLines ||
      record.header_bytes > HTTPRetriever::kMaxHeaderBytes) {
    std::abort();
  }
  size_t kept = 0;
  for (const std::string& line : record.header_lines) {
    if (line.find("\r\n") != std::string::npos) std::abort();
    kept += line.size();
  }
  if (kept != record.header_bytes) std::abort();
  return 0;
}
