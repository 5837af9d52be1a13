#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "core_engine/entity_system/message.h"

// Input: a packed message from outside. Whatever it holds, reading must stay
// in bounds and the result must print; a record that reads must pack back to
// one that reads again with the same type and addresses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  Message msg;
  const bool read = msg.unpack(data, static_cast<uint32_t>(size));
  std::ostringstream text;
  msg.print("fuzz", text);
  text << msg.short_form();
  if (!read) return 0;
  std::vector<uint8_t> again;
  msg.pack(again);
  Message copy;
  if (!copy.unpack(again.data(), static_cast<uint32_t>(again.size()))) std::abort();
  if (!copy.is_type(msg.get_type()) || copy.sender != msg.sender ||
      copy.recipient != msg.recipient) {
    std::abort();
  }
  return 0;
}
