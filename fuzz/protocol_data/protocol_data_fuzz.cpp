#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

// Input: one byte, then protocol data. With the byte even the rest is given
// as it is (the zlib layer included); odd, the rest is the plain dictionary
// and is compressed first, so the fuzzer reaches the parser directly. A
// dictionary that is accepted must survive its own copy.
namespace {
bool same(const Protocol& a, const Protocol& b) {
  const auto x = a.describe();
  const auto y = b.describe();
  if (x.size() != y.size()) return false;
  for (size_t s = 0; s < x.size(); ++s) {
    if (x[s].name != y[s].name || x[s].code != y[s].code ||
        x[s].fields.size() != y[s].fields.size()) {
      return false;
    }
    for (size_t f = 0; f < x[s].fields.size(); ++f) {
      const auto& u = x[s].fields[f];
      const auto& v = y[s].fields[f];
      if (u.name != v.name || u.type != v.type || u.code != v.code) return false;
    }
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > UINT32_MAX) return 0;
  static Protocol* target = Protocol::create("fuzz_target", false);
  static Protocol* copy = Protocol::create("fuzz_copy", false);
  DynamicBuffer input(data + 1, size - 1);
  Compressor zlib(0);
  if (data[0] & 1) {
    zlib.compress(data + 1, size - 1, false);
    input = DynamicBuffer(zlib.output.data, zlib.output.size);
  }
  if (!target->set_protocol_data(input.data, static_cast<uint32_t>(input.size))) return 0;
  DynamicBuffer packed;
  target->copy_packed(packed);
  if (packed.size != target->get_packed_size()) std::abort();
  if (!copy->set_protocol_data(packed.data, static_cast<uint32_t>(packed.size))) std::abort();
  if (!same(*target, *copy)) std::abort();
  return 0;
}
