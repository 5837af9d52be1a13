#pragma once

// The packet framing as a game server speaks it: an 8-byte little-endian
// header (body length, sequence, next sequence) and one packed message.
// Header-only, for the connection tests and the seed corpus writer.
#include <sys/socket.h>

#include <cstdint>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

namespace packet_stream {

using Bytes = std::vector<uint8_t>;

inline void put_header(Bytes& out, int32_t length, uint16_t sequence, uint16_t next) {
  const auto l = static_cast<uint32_t>(length);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(l >> (8 * i)));
  out.push_back(static_cast<uint8_t>(sequence));
  out.push_back(static_cast<uint8_t>(sequence >> 8));
  out.push_back(static_cast<uint8_t>(next));
  out.push_back(static_cast<uint8_t>(next >> 8));
}

inline Bytes body_of(Protocol& protocol, const Message& msg, uint32_t sender_code = 0,
                     uint32_t recipient_code = 1) {
  DynamicBuffer buffer;
  uint32_t bytes = 0;
  if (!protocol.pack_for_sending(msg, buffer, bytes, sender_code, recipient_code)) return {};
  return Bytes(buffer.data, buffer.data + buffer.size);
}

inline Bytes packet(const Bytes& body, uint16_t sequence, uint16_t next) {
  Bytes out;
  put_header(out, static_cast<int32_t>(body.size()), sequence, next);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct Packet {
  int32_t length = 0;
  uint16_t sequence = 0;
  uint16_t next = 0;
  Bytes body;
};

// Reads one whole packet from a blocking socket; false when the peer closed.
inline bool read_packet(int descriptor, Packet& out) {
  uint8_t header[8];
  if (recv(descriptor, header, sizeof header, MSG_WAITALL) != sizeof header) return false;
  out.length = static_cast<int32_t>(uint32_t{header[0]} | uint32_t{header[1]} << 8 |
                                    uint32_t{header[2]} << 16 | uint32_t{header[3]} << 24);
  out.sequence = static_cast<uint16_t>(header[4] | header[5] << 8);
  out.next = static_cast<uint16_t>(header[6] | header[7] << 8);
  if (out.length < 0 || out.length > (64 << 20)) return false;
  out.body.assign(static_cast<size_t>(out.length), 0);
  return out.length == 0 ||
         recv(descriptor, out.body.data(), out.body.size(), MSG_WAITALL) == out.length;
}

}  // namespace packet_stream
