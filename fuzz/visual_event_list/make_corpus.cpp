// Writes the seed corpus of the visual_event_list fuzz target: records of a
// key byte, a 16-bit length and visual events that the protocol's encoder
// packed one after another with the game's dictionary.
// visual_event_list_corpus_maker CORPUS_FOLDER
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

// Packs the events back to back, with no count or separator between them. Each one is copied
// first, so the addresses are set on the copy and the caller's list stays as it was. An event the
// protocol refuses is reported and left out, and the later ones still follow.
Bytes packed(Protocol& protocol, const std::vector<Message>& events) {
  Bytes out;
  for (Message msg : events) {
    msg.set_sender("player", 0);
    msg.set_recipient("dynamic_object_client", 0);
    DynamicBuffer buffer;
    uint32_t bytes = 0;
    if (!protocol.pack_message(msg, buffer, bytes, 0, 0)) {
      std::fprintf(stderr, "cannot pack %s\n", msg.get_type());
      continue;
    }
    out.insert(out.end(), buffer.data, buffer.data + buffer.size);
  }
  return out;
}

// The length goes low byte first: a block of 300 bytes (0x012C) is written as 2C 01. Just 16 bits
// are kept, so a block must stay below 65536 bytes for its length to match.
void record(Bytes& out, uint8_t key, const Bytes& block) {
  out.push_back(key);
  out.push_back(static_cast<uint8_t>(block.size()));
  out.push_back(static_cast<uint8_t>(block.size() >> 8));
  out.insert(out.end(), block.begin(), block.end());
}

// A tag of 0 means no tag at all: the metadata then gets no such variable.
Message effect(const char* name, int32_t timestamp, int32_t tag) {
  Message m;
  m.set_type("play_effect");
  m.set_str_var("effect", name);
  m.set_int_var("timestamp", timestamp);
  m.set_int_var("target", 4);
  if (tag) m.metadata.set_int_var("tag", tag);
  return m;
}

Message animation(const char* name) {
  Message m;
  m.set_type("play_animation");
  m.set_str_var("animation", name);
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
  game_dictionary::add_game_sections(*protocol);

  Bytes two_objects;
  record(two_objects, 1, packed(*protocol, {effect("spark", 0, 0), effect("flash", 1234, 9)}));
  record(two_objects, 2, packed(*protocol, {animation("wave"), effect("smoke", 0, 0)}));
  write_corpus_file(folder + "/two_objects", two_objects);

  // Key 3 addresses an object the fuzz target does not create; 0x81 has the high bit set and so
  // becomes the variable "v1" (0x81 & 7 = 1).
  Bytes absent_and_named;
  record(absent_and_named, 3, packed(*protocol, {effect("lost", 0, 0)}));
  record(absent_and_named, 0x81, packed(*protocol, {animation("bow")}));
  write_corpus_file(folder + "/absent_and_named", absent_and_named);

  Bytes corrupt = packed(*protocol, {effect("spark", 0, 0), effect("flash", 0, 3)});
  // The cut comes before record() writes the length, so the length fits the shortened block. The
  // damage stays inside the second message, and the record with key 2 is still found where it
  // starts.
  corrupt.resize(corrupt.size() - 2);
  Bytes cut;
  record(cut, 1, corrupt);
  record(cut, 2, packed(*protocol, {animation("wave")}));
  write_corpus_file(folder + "/cut_second_message", cut);

  Bytes many;
  std::vector<Message> run;
  for (int i = 0; i < 40; ++i) run.push_back(i % 2 ? animation("step") : effect("dust", i, i));
  record(many, 0, packed(*protocol, run));
  write_corpus_file(folder + "/many_events", many);
  Protocol::destroy_all();
  return 0;
}
