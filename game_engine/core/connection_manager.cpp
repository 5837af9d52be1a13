/*
 * Turns an entity message into one packet for the server connection. A position update first has
 * its record replaced by a compact block of bytes; then the message is either queued, while the
 * protocol or the manager is not ready, or packed and sent at once. Names are swapped for codes on
 * the way, and the table of known names must match what the peer has really been sent. For that
 * reason a failed packing takes new names back out.
 */
#include "game_engine/core/connection_manager.h"

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/network/stream_scrambler.h"
#include "game_engine/core/position_record.h"

namespace {
const char* const kModule = "Connection Manager";
const char* const kSource = "game_engine/core/connection_manager";

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

void ConnectionManager::send_message(const Message& msg) {
  if (!tcp_client_) {
    log_message(std::string("Attempt to send a message to networked entity ") +
                    msg.get_recipient_name() + " while not initialized\n",
                kModule, Logger::WARNING, kSource, __LINE__);
    return;
  }
  // Without a connection the message is dropped, not queued; queueing is for a connection whose
  // protocol or manager is not ready yet.
  if (tcp_client_->get_state() != TcpClient::kConnected) return;
  // Packed before queueing: a queued copy then holds a data value and is
  // not packed again when it leaves.
  Message packed;
  const Message& source = pack_location(msg, packed) ? packed : msg;
  Protocol* protocol = get_protocol();
  if (protocol == nullptr || !is_ready()) {
    queue_copy(source);
    return;
  }

  // Names the peer already knows travel as their codes only.
  Message out(source);
  const std::string sender = out.get_sender_name();
  const std::string recipient = out.get_recipient_name();
  bool new_sender = false;
  bool new_recipient = false;
  const uint32_t sender_code = code_for_name(sender, new_sender);
  if (!new_sender) out.set_sender_name("");
  const uint32_t recipient_code = code_for_name(recipient, new_recipient);
  if (!new_recipient) out.set_recipient_name("");

  DynamicBuffer packet;
  // Reserves the header's room with zeros, since the body size is known only after packing.
  const uint8_t header[kHeaderSize] = {};
  packet.append_bytes(header, kHeaderSize);
  uint32_t body_size = 0;
  // The packet must hold exactly header plus body; the sum is taken in 64 bits so that it cannot
  // wrap.
  if (!protocol->pack_for_sending(out, packet, body_size, sender_code, recipient_code) ||
      packet.size != uint64_t{kHeaderSize} + body_size) {
    // The peer never learns these names from this message.
    if (new_recipient) forget_name(recipient);
    if (new_sender) forget_name(sender);
    return;
  }

  // Header layout: body size in bytes 0 to 3, the previous outgoing value in 4 and 5, the current
  // one in 6 and 7.
  put_u32(packet.data, body_size);
  put_u16(packet.data + 4, tcp_client_->get_previous_outgoing());
  put_u16(packet.data + 6, tcp_client_->get_current_outgoing());
  // Only the body is scrambled, so the size in the header stays readable. The state and count are
  // kept with the connection, not with the packet.
  if (scramble_outgoing && body_size > 0) {
    StreamScrambler::apply(packet.data + kHeaderSize, body_size, tcp_client_->scramble_state,
                           tcp_client_->scramble_count);
  }
  tcp_client_->send(packet.data, static_cast<uint32_t>(packet.size));
}

bool ConnectionManager::pack_location(const Message& msg, Message& out) {
  if (std::strcmp(msg.get_type(), "update_abs_pos") != 0 || msg.is_var("flying_camera")) {
    return false;
  }
  const DynamicDataStruct::Var* data = msg.lookup("msgdata");
  const auto* record = data ? std::get_if<DynamicDataStruct>(&data->value) : nullptr;
  if (record == nullptr) return false;
  const DynamicDataStruct::Var* info = record->lookup("location_info");
  const auto* floats = info ? std::get_if<std::vector<float>>(&info->value) : nullptr;
  if (floats == nullptr) return false;
  if (floats->size() < kLocationInfoMinSize) {
    log_message("Player position has " + std::to_string(floats->size()) +
                    " values in location_info, fewer than " + std::to_string(kLocationInfoMinSize) +
                    ": sent unpacked",
                kModule, Logger::WARNING, kSource, __LINE__);
    return false;
  }
  const auto int_of = [record](const char* name) {
    const DynamicDataStruct::Var* v = record->lookup(name);
    return v ? v->to_int() : 0;
  };
  PositionRecord bytes;
  // fetch_add returns the value before the addition, so a stored 7 gives 8 here. The number is
  // drawn after all checks, and a message left unpacked uses none up.
  const uint32_t counter = location_sequence_.fetch_add(1) + 1;
  pack_position_record(*floats, counter, int_of("elapsed"), int_of("sequence"), int_of("flags"),
                       bytes);
  // Everything but "msgdata" is carried over unchanged; on the false returns above, `out` is not
  // touched.
  out = msg;
  out.delete_var("msgdata");
  out.set_data_var("msgdata", bytes.data(), static_cast<int32_t>(bytes.size()));
  return true;
}
