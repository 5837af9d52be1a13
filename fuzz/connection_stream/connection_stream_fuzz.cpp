#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/entity_system/connection_manager_base.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "tests/support/protocol_dictionary.h"

// Input: two bytes that choose the chunk sizes, then a byte stream from the
// server. The stream is framed piece by piece as if it arrived in those
// chunks: framing must stay in bounds, keep its buffer bounded and never
// throw, whatever the headers and bodies say.
namespace {
class StreamReceiver : public ConnectionManagerBase {
 public:
  StreamReceiver() {
    signal_message.connect([this](Message*& msg) {
      ++messages;
      Message::destroy(msg);
      msg = nullptr;
      return true;
    });
  }
  void send_message(const Message&) override {}
  using ConnectionManagerBase::receive_bytes;
  int messages = 0;
};

void make_protocol() {
  static Protocol* protocol = [] {
    Protocol* p = Protocol::create("default", false);
    protocol_test::add_rich_sections(*p);
    return p;
  }();
  (void)protocol;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  make_protocol();
  const unsigned first = data[0];
  const unsigned step = data[1];
  const uint8_t* stream = data + 2;
  size_t left = size - 2;
  StreamReceiver receiver;
  for (unsigned k = 0; left > 0; ++k) {
    size_t chunk = 1 + (first + k * step) % 97;
    if (chunk > left) chunk = left;
    receiver.receive_bytes(stream, chunk);
    stream += chunk;
    left -= chunk;
    const int32_t pending = receiver.get_pending_length();
    if (pending < -1 || pending >= receiver.get_size_limit()) std::abort();
    // Only a header and a body still missing bytes may stay buffered.
    if (receiver.get_unread_count() >=
        uint64_t(receiver.get_size_limit()) + ConnectionManagerBase::kHeaderSize) {
      std::abort();
    }
    if (pending >= 0 && receiver.get_unread_count() >= uint64_t(pending) + 8) std::abort();
    if (pending < 0 && receiver.get_unread_count() >= 8) std::abort();
  }
  return 0;
}
