#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core_engine/network/network_interfaces.h"

// Input: four bytes of an address, then the text of a kernel route table.
// The lookup must stay in bounds and name an interface of at most 15
// characters that occurs in the table, or none.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t address;
  std::memcpy(&address, data, 4);
  const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  std::FILE* table = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (table == nullptr) return 0;
  const std::string name = find_route_interface(table, address);
  std::fclose(table);
  if (name.size() > 15) std::abort();
  if (!name.empty() && text.find(name) == std::string::npos) std::abort();
  return 0;
}
