// Writes the seed corpora of the protocol fuzz targets with the encoder:
// protocol_corpus_maker UNPACK_FOLDER DATA_FOLDER.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/support/protocol_dictionary.h"

namespace {
// The first byte is the selector that the fuzz targets strip off. For the unpack target, 0 picks
// the built-in dictionary and 1 the rich one; for the data target, 0 passes the rest on as it is
// and 1 has it compressed first. Binary mode keeps byte values from being translated as line ends.
void write(const std::string& path, uint8_t first, const uint8_t* bytes, uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(first));
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// The last two arguments are the sender and recipient codes. A failure is only reported: the
// caller still gets the buffer and writes a file from it.
DynamicBuffer packed(Protocol& p, const Message& m) {
  DynamicBuffer out;
  uint32_t bytes = 0;
  if (!p.pack_for_sending(m, out, bytes, 0, 1)) std::fprintf(stderr, "not packed\n");
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s UNPACK_FOLDER DATA_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string unpack_dir = argv[1];
  const std::string data_dir = argv[2];
  Protocol* built_in = Protocol::create("built_in", false);
  Protocol* rich = Protocol::create("rich", false);
  // The unpack target fills its rich dictionary with the same call, so the codes packed here mean
  // the same when it decodes them.
  protocol_test::add_rich_sections(*rich);

  Message ping;
  ping.set_type("ping");
  ping.set_sender("a", 0);
  ping.set_recipient("b", 0);
  DynamicBuffer b = packed(*built_in, ping);
  write(unpack_dir + "/built_in_ping", 0, b.data, b.size);

  Message other;
  protocol_test::fill_rich_message(other);
  b = packed(*built_in, other);  // travels as "packed_message"
  write(unpack_dir + "/built_in_packed_message", 0, b.data, b.size);

  b = packed(*rich, other);
  write(unpack_dir + "/rich_every_type", 1, b.data, b.size);
  // The first half of the bytes just written, so decoding runs out of input partway through a
  // valid message.
  write(unpack_dir + "/rich_cut_short", 1, b.data, b.size / 2);

  Message deep;
  deep.set_type("even");
  deep.set_sender("game_core", 0);
  deep.set_recipient("player_connection", 0);
  DynamicDataStruct inner;
  inner.set_int_var("depth", 9);
  // Builds from the inside out: depth 9 is wrapped by 8, then 7, down to 0 as the outermost. The
  // field name alternates to match: the message is of type "even", its depth 0 level holds "odd",
  // and depth 1 inside that holds "even" again.
  for (int k = 8; k >= 0; --k) {
    DynamicDataStruct outer;
    outer.set_int_var("depth", k);
    outer.set_dynamic_data_struct_var(k % 2 == 0 ? "odd" : "even", &inner);
    inner = outer;
  }
  // Assigns through the base class, so the nested variables are copied in while the members that
  // Message itself declares stay as they were.
  static_cast<DynamicDataStruct&>(deep) = inner;
  b = packed(*rich, deep);
  write(unpack_dir + "/rich_nested_nine_levels", 1, b.data, b.size);

  Message ids;
  ids.set_type("state_update");
  ids.set_sender("s", 2);
  ids.set_recipient("r", 3);
  ids.set_float_var(1, 0.5f);
  ids.set_str_var(2, "text");
  std::vector<bool> bits{true, false, true};
  ids.set_bool_array_var(3, &bits);
  ids.metadata.set_int_var("request", 1);
  b = packed(*rich, ids);
  write(unpack_dir + "/rich_id_keyed", 1, b.data, b.size);

  // Record arrays whose counts claim more than their bytes hold, and one of
  // empty records, written by hand: the encoder writes only true counts.
  const uint32_t update_code = *rich->get_section_code("state_update");
  const uint32_t items_field = rich->get_field("state_update", "items")->code;
  const uint32_t item_code = *rich->get_section_code("items");
  const uint32_t id_field = rich->get_field("items", "id")->code;
  // The first case claims 100000 records and supplies 2, each with an id. The second claims 300
  // and supplies all 300, each without a field.
  for (const auto& [name, claimed, records, with_id] :
       {std::tuple{"rich_items_count_past_bytes", 100000u, 2u, true},
        std::tuple{"rich_items_all_empty", 300u, 300u, false}}) {
    DynamicBuffer body;
    Protocol::store_uint(update_code, &body);
    for (const char* address : {"s", "r"}) {
      Protocol::store_uint(1, &body);
      body.append_bytes(address, 1);
      Protocol::store_uint(0, &body);
      Protocol::store_uint(0, &body);
    }
    Protocol::store_uint(update_code, &body);
    // The first byte is 1 where one field follows and 0 where none does.
    const uint8_t one[2] = {1, 0};
    const uint8_t none[2] = {0, 0};
    body.append_bytes(one, 2);
    Protocol::store_uint(items_field, &body);
    // The claimed count goes in here, while the loop below runs on the real one; this is the only
    // place where the two can differ.
    Protocol::store_uint(claimed, &body);
    for (uint32_t r = 0; r < records; ++r) {
      Protocol::store_uint(item_code, &body);
      body.append_bytes(with_id ? one : none, 2);
      if (with_id) {
        Protocol::store_uint(id_field, &body);
        Protocol::store_sint(static_cast<int32_t>(r), body);
      }
    }
    write(unpack_dir + "/" + name, 1, body.data, body.size);
  }

  // Plain dictionaries past the entry limits: refused at their counts.
  {
    DynamicBuffer sections;
    sections.write_packed_uint(Protocol::kVersion);
    // One name follows a count that is one past the limit, so the file stays tiny and a parser has
    // to refuse by the count, not by running through the entries.
    sections.write_packed_uint(Protocol::kMaxDictionaryEntries + 1);
    sections.write_string("first");
    write(data_dir + "/sections_past_limit_plain", 1, sections.data, sections.size);
    DynamicBuffer fields;
    fields.write_packed_uint(Protocol::kVersion);
    // A section count of 1 is within the limit, which lets the parser get as far as the field
    // count below.
    fields.write_packed_uint(1);
    fields.write_string("wide");
    fields.write_packed_uint(40);
    fields.write_packed_uint(Protocol::kMaxDictionaryEntries + 1);
    fields.write_string("f");
    write(data_dir + "/fields_past_limit_plain", 1, fields.data, fields.size);
  }

  // Protocol data: as it travels, and as the plain form for the parser.
  for (auto [name, protocol] : {std::pair{"built_in", built_in}, std::pair{"rich", rich}}) {
    DynamicBuffer data;
    protocol->copy_packed(data);
    // Selector 0, because copy_packed gives the compressed form that the target passes on
    // unchanged.
    write(data_dir + "/" + name, 0, data.data, data.size);
    Decompressor plain(0);
    // Removes the zlib layer, since the target compresses input with selector 1 itself. Mutations
    // then hit the dictionary bytes instead of mostly breaking the compression.
    plain.decompress(data.data, data.size, false);
    write(data_dir + "/" + std::string(name) + "_plain", 1, plain.output.data, plain.output.size);
  }
  // Comes after the last use of both dictionaries, whose pointers must not be used from here on.
  Protocol::destroy_all();
  return 0;
}
