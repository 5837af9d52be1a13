// Writes the seed corpus of the player_connection_messages fuzz target:
// records of a type index, a 16-bit length and a message that the
// protocol's encoder packed with the game's dictionary.
// player_connection_messages_corpus_maker CORPUS_FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "fuzz/support/corpus_file.h"
#include "tests/support/game_dictionary.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The fuzz target takes this byte modulo the size of the same section list, so position i picks
// the same type there. A name that is not in the list is reported on stderr and yields 0, the
// index of the first section.
uint8_t index_of(const std::string& type) {
  const auto sections = game_dictionary::game_sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    if (type == sections[i].name) return static_cast<uint8_t>(i);
  }
  std::fprintf(stderr, "no section %s\n", type.c_str());
  return 0;
}

// Takes the message by value, so setting the addresses leaves the caller's copy as it was and the
// caller can append it again. A message that fails to pack is reported and adds no bytes, which
// keeps the records before and after it aligned.
void append(Protocol& protocol, Bytes& out, Message msg) {
  msg.set_sender("player", 0);
  msg.set_recipient("player_connection", 0);
  DynamicBuffer buffer;
  uint32_t bytes = 0;
  if (!protocol.pack_message(msg, buffer, bytes, 0, 1)) {
    std::fprintf(stderr, "cannot pack %s\n", msg.get_type());
    return;
  }
  out.push_back(index_of(msg.get_type()));
  // Low byte first, the order in which the fuzz target joins them: a size of 300 is written as
  // 0x2C, 0x01. The two bytes hold lengths up to 65535.
  out.push_back(static_cast<uint8_t>(buffer.size));
  out.push_back(static_cast<uint8_t>(buffer.size >> 8));
  out.insert(out.end(), buffer.data, buffer.data + buffer.size);
}

Message typed(const char* type) {
  Message m;
  m.set_type(type);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  Protocol* protocol = Protocol::create("default", false);
  // The sections must be in place before the first append, because the messages are packed with
  // this dictionary.
  game_dictionary::add_game_sections(*protocol);

  // Object lists held, the start, a later list and positions.
  Bytes session;
  Message list = typed("nearby_dynamic_object_list");
  std::vector<int32_t> created{11, 12};
  list.set_int_array_var("new_doid_list", &created);
  std::vector<int32_t> removed{3};
  list.set_int_array_var("removed_doid_list", &removed);
  append(*protocol, session, list);
  Message start = typed("start_game");
  start.set_int_var(-1002, 77);
  start.set_int_var("user_id", 5);
  start.set_str_var("name", "Grimbold");
  start.set_str_var("owner_entity_name", "game_app");
  start.set_int_var("owner_entity_instance", 0);
  append(*protocol, session, start);
  // The same list as before, now after start_game, so one session has it arriving on both sides of
  // the start.
  append(*protocol, session, list);
  Message position = typed("update_abs_pos");
  const uint8_t block[] = {4, 7, 0, 0};
  position.set_data_var("position_data", block, sizeof block);
  append(*protocol, session, position);
  Message event = typed("visual_event");
  event.set_data_var("visual_event", block, sizeof block);
  // Id 11 is one of the two in new_doid_list, so the event names an object that this session has
  // already announced.
  event.set_int_var("doid", 11);
  append(*protocol, session, event);
  write_corpus_file(folder + "/session", session);

  // World changes, time, status and log lines.
  Bytes world;
  Message change = typed("change_world_instance");
  change.set_int_var("world_instance", 4);
  // Each file is a separate input handled by a fresh player connection, so this one needs its own
  // start_game before the world change.
  append(*protocol, world, start);
  append(*protocol, world, change);
  Message time = typed("set_time_of_day");
  time.set_float_var(0, 30.5f);
  append(*protocol, world, time);
  Message status = typed("server_status");
  status.set_str_var("text", "restart in 5 minutes");
  append(*protocol, world, status);
  Message line = typed("logger");
  // Holds an escape sequence and a carriage return, so the logger message carries control
  // characters as well as plain text.
  line.set_str_var("text", "\x1b[2Jzone\r");
  line.set_str_var("section", "World Server");
  line.set_int_var("type", 99);
  line.set_int_var("line_number", 12);
  append(*protocol, world, line);
  write_corpus_file(folder + "/world_and_log", world);

  // The control and connection types, which the server may not send.
  Bytes control;
  for (const char* type : {"player_character_selected", "restarting_client", "toggle_clone",
                           "kill_clone", "connection_update", "client_disconnected"}) {
    // No variables are set, so these records exercise the handlers with every expected field
    // absent.
    append(*protocol, control, typed(type));
  }
  Message pointer = typed("set_connection_ptr");
  pointer.set_pointer_var("connection_ptr", nullptr);
  append(*protocol, control, pointer);
  write_corpus_file(folder + "/control_types", control);

  // A record cut short and one that does not decode.
  Bytes broken = session;
  broken.resize(broken.size() / 2);
  // The length bytes claim 65535 bytes where only two follow. The fuzz target clamps a length to
  // what is left, so such a record ends with the input.
  broken.insert(broken.end(), {index_of("logger"), 0xFF, 0xFF, 0x01, 0x02});
  write_corpus_file(folder + "/cut_short", broken);
  Protocol::destroy_all();
  return 0;
}
