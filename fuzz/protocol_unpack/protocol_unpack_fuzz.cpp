#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/support/protocol_dictionary.h"

// Input: one byte choosing the dictionary (even: the built-in one, odd: a
// dictionary with a field of every wire type), then a packet body from the
// server. Decoding must stay in bounds and never throw; whatever it builds
// is marked as read from bytes, prints, and goes through the send path.
namespace {
Protocol* dictionary(bool rich) {
  static Protocol* built_in = Protocol::create("fuzz_built_in", false);
  static Protocol* with_every_type = [] {
    Protocol* p = Protocol::create("fuzz_rich", false);
    protocol_test::add_rich_sections(*p);
    return p;
  }();
  return rich ? with_every_type : built_in;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > UINT32_MAX) return 0;
  Protocol* protocol = dictionary(data[0] & 1);
  const uint8_t* body = data + 1;
  const uint32_t length = static_cast<uint32_t>(size - 1);

  DynamicDataStruct section;
  uint32_t consumed = 0;
  if (protocol->unpack_section(nullptr, section, body, body + length, consumed, 0) &&
      consumed > length) {
    std::abort();
  }

  Message msg;
  uint32_t sender_code = 0, recipient_code = 0;
  const bool read = protocol->unpack_message(msg, body, length, &sender_code, &recipient_code);
  if (!msg.is_from_bytes() || !msg.metadata.is_from_bytes()) std::abort();
  std::ostringstream text;
  msg.print("fuzz", text);
  if (!read) return 0;
  DynamicBuffer out;
  uint32_t bytes = 0;
  if (protocol->pack_for_sending(msg, out, bytes, sender_code, recipient_code) &&
      bytes != out.size) {
    std::abort();
  }
  return 0;
}
