/*
 * Builds a start blob as a growing byte vector for decoder tests to read. Each writer appends its
 * field and returns the object, so a test chains calls in the order the decoder reads them;
 * nothing marks or checks the fields, and a call out of order shifts all that follows. power()
 * puts the smaller writers together into one whole power entry.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core_engine/misc/codecs/dynamic_buffer.h"

// Writes start blobs as the server does, for the decoders' tests.
class StartBlobWriter {
 public:
  StartBlobWriter& varint(int32_t value) {
    // Zigzag form, which keeps small negative numbers short: -1 becomes 1 and 1 becomes 2. 64
    // becomes 128 and takes two bytes, 80 01. The loop runs at least once, so 0 still writes a
    // byte.
    uint32_t u = (static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31);
    do {
      uint8_t byte = u & 0x7Fu;
      u >>= 7;
      if (u) byte |= 0x80u;
      bytes.push_back(byte);
    } while (u);
    return *this;
  }
  StartBlobWriter& packed(uint32_t value) {
    DynamicBuffer out;
    out.write_packed_uint(value);
    bytes.insert(bytes.end(), out.data, out.data + out.size);
    return *this;
  }
  // The bytes go out in the host's memory order, with no conversion.
  StartBlobWriter& f32(float value) {
    uint8_t raw[4];
    std::memcpy(raw, &value, 4);
    bytes.insert(bytes.end(), raw, raw + 4);
    return *this;
  }
  StartBlobWriter& text(const std::string& value) {
    // The length counts bytes, and no terminator follows the text.
    packed(static_cast<uint32_t>(value.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
    return *this;
  }
  StartBlobWriter& raw(std::initializer_list<uint8_t> values) {
    bytes.insert(bytes.end(), values);
    return *this;
  }

  // power() writes these members in the order they are declared, with f1 and f2 as raw floats and
  // the rest as varints.
  struct Modifier {
    int32_t a, b;
    float f1, f2;
    int32_t c[6];
    int32_t lowest, highest;
  };
  struct Effect {
    int32_t event_id, modifier_category, modifier_type;
    std::string effect_name, animation_name;
    int32_t animation_event, direction;
  };
  // One power: id, then every field from `base` upwards (range = base,
  // mana costs base+1.., and so on), its modifiers and effects.
  StartBlobWriter& power(int32_t id, int32_t base, const std::vector<Modifier>& modifiers,
                         const std::vector<Effect>& effects) {
    // With base 100 the range is 100, the two groups of five are 101 to 105 and 111 to 115, the 18
    // varints are 120 to 137, and 140 to 142 close the entry around the effects. No two of these
    // values are alike, so a decoder that mixes up fields is caught.
    varint(id).varint(base);
    for (int level = 0; level < 5; ++level) packed(static_cast<uint32_t>(base + 1 + level));
    for (int level = 0; level < 5; ++level) packed(static_cast<uint32_t>(base + 11 + level));
    // icon .. can_be_resisted: 18 varints.
    for (int i = 0; i < 18; ++i) varint(base + 20 + i);
    packed(static_cast<uint32_t>(modifiers.size()));
    for (const Modifier& m : modifiers) {
      varint(m.a).varint(m.b).f32(m.f1).f32(m.f2);
      for (int32_t c : m.c) varint(c);
      varint(m.lowest).varint(m.highest);
    }
    varint(base + 40).varint(base + 41);
    packed(static_cast<uint32_t>(effects.size()));
    for (const Effect& e : effects) {
      varint(e.event_id).varint(e.modifier_category).varint(e.modifier_type);
      text(e.effect_name).text(e.animation_name);
      varint(e.animation_event).varint(e.direction);
    }
    return varint(base + 42);
  }

  std::vector<uint8_t> bytes;
};
