/*
 * Checks the message protocol from single integers up to whole dictionaries: exact wire bytes,
 * round trips, refusals on both sides, dictionary exchange, the cache file, the memory a decode
 * holds, and replacing a dictionary while another thread decodes. The fixtures create a named
 * protocol, add sections to it, and offer helpers that turn a message or record into bytes and
 * back. Where the encoder refuses to produce some input, the tests write it by hand with
 * store_uint and store_sint, so the decoder is tried on its own. Refusals are often checked twice,
 * by the returned value and by the line left in the RecordingLogger. Protocols live in a registry
 * shared by the process, so tests that create them destroy them before the next one starts.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "tests/support/heap_watch.h"
#include "tests/support/protocol_dictionary.h"
#include "tests/support/recording_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/working_folder_guard.h"

using DDS = DynamicDataStruct;
using Bytes = std::vector<uint8_t>;

namespace {

// Copies the bytes out, so the result outlives the buffer and can be compared with a literal byte
// list.
Bytes bytes_of(const DynamicBuffer& b) {
  return Bytes(b.data, b.data + b.size);
}

// Plain protocol data as the server writes it, then zlib: each section is
// (name, code, fields of (name, type, code)).
struct PlainField {
  std::string name;
  // The code stands for the name on the wire. A field code of 0 is refused, because 0 in that
  // place announces a variable keyed by number.
  uint32_t type, code;
};
struct PlainSection {
  std::string name;
  uint32_t code;
  std::vector<PlainField> fields;
};
// Builds what set_protocol_data accepts: version, section count, then the sections in the order
// given. Codes are written as they come, duplicates and zeros included, so callers can also
// produce data that must be refused.
Bytes protocol_data(uint32_t version, const std::vector<PlainSection>& sections, size_t cut = 0) {
  DynamicBuffer plain;
  plain.write_packed_uint(version);
  plain.write_packed_uint(static_cast<uint32_t>(sections.size()));
  for (const auto& s : sections) {
    plain.write_string(s.name);
    plain.write_packed_uint(s.code);
    plain.write_packed_uint(static_cast<uint32_t>(s.fields.size()));
    for (const auto& f : s.fields) {
      plain.write_string(f.name);
      plain.write_packed_uint(f.type);
      plain.write_packed_uint(f.code);
    }
  }
  Compressor zlib(0);
  // The cut shortens the plain text before compression. The result still inflates without error,
  // and the failure shows only when the entries are read and the last ones are missing.
  zlib.compress(plain.data, plain.size - cut, false);
  return bytes_of(zlib.output);
}

// Searches what take() hands over for a part of a message. Since the lines are taken, a second
// search does not see those of the first, so each expected line should be looked for right after
// the call that logs it.
bool logged(RecordingLogger& logger, const std::string& text) {
  for (const auto& call : logger.take()) {
    if (call.message.find(text) != std::string::npos) return true;
  }
  return false;
}

// Gives each test a protocol with the built-in sections plus those of add_rich_sections, which is
// where names such as "state_update", "even" and "northern_marches" come from. No cache file is
// used, so the working folder has no influence.
class ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // create answers null when the name is already taken, hence the assertion before the pointer
    // is used.
    protocol = Protocol::create("test", false);
    ASSERT_NE(protocol, nullptr);
    protocol_test::add_rich_sections(*protocol);
  }
  // Destroys every registered protocol, including extra ones a test made. If "test" stayed in the
  // registry, the next SetUp would get null from create.
  void TearDown() override { Protocol::destroy_all(); }

  // Packs with the fixture's protocol and leaves the outcome in ok rather than asserting it, so a
  // test can expect a refusal. After a refusal the returned bytes carry no meaning and ok must be
  // looked at first.
  Bytes pack(const Message& m, uint32_t sender_code = 0, uint32_t recipient_code = 0) {
    DynamicBuffer out;
    uint32_t bytes = 0;
    ok = protocol->pack_message(m, out, bytes, sender_code, recipient_code);
    if (ok) {
      EXPECT_EQ(bytes, out.size);
    }
    return bytes_of(out);
  }
  // Passes null for both code outputs, as most tests have no use for them; RoundTripOfEveryType
  // calls unpack_message directly to read them.
  bool unpack(Message& m, const Bytes& b) {
    return protocol->unpack_message(m, b.data(), static_cast<uint32_t>(b.size()), nullptr, nullptr);
  }
  // Packs one section without the message header, so the result starts with the section code.
  // Decode it with unpack_section, not with unpack. The outcome goes to ok, as with pack.
  Bytes pack_record(const char* section, const DDS& record) {
    DynamicBuffer out;
    uint32_t bytes = 0;
    ok = protocol->pack_section(section, record, out, bytes);
    return bytes_of(out);
  }

  RecordingLogger logger;
  Protocol* protocol = nullptr;
  // Result of the latest pack or pack_record; each call overwrites it, so read it before packing
  // again.
  bool ok = false;
};

// Every record reachable from `d` carries the from-bytes mark.
void expect_all_from_bytes(DDS& d, const std::string& where) {
  // A nested record without variables carries no mark after decoding, as EmptyValues shows. Data
  // checked with this function must therefore hold at least one variable in each nested record.
  EXPECT_TRUE(d.is_from_bytes()) << where;
  for (auto it = d.begin(); it != d.end(); ++it) {
    // Only these two types hold further records, so the walk goes down here and treats the rest as
    // leaves. The path in `where` grows with each step, which makes a failure point at the record.
    if (it->type() == DDS::T_DDS) {
      expect_all_from_bytes(it->dds(), where + "." + it.key().to_string());
    } else if (it->type() == DDS::T_DDS_ARRAY) {
      for (DDS& e : it->dds_array()) expect_all_from_bytes(e, where + "[]");
    }
  }
}

// A record nested `levels` records below the top one, alternating sections.
DDS nested_chain(int levels) {
  DDS inner;
  // Each record gets a "depth" of its own, so none is empty and a decoded chain carries the
  // from-bytes mark at each level.
  inner.set_int_var("depth", levels);
  // Builds from the innermost record outwards. With levels = 2, depth 2 goes under "even" in depth
  // 1, which goes under "odd" in depth 0, and depth 0 is returned: three records in all.
  for (int k = levels - 1; k >= 0; --k) {
    DDS outer;
    outer.set_int_var("depth", k);
    // Level k is packed as section "even" or "odd"; its child under the other.
    outer.set_dynamic_data_struct_var(k % 2 == 0 ? "odd" : "even", &inner);
    inner = outer;
  }
  return inner;
}

}  // namespace

// ---- golden bytes ----

TEST_F(ProtocolTest, GoldenBytes) {
  // The low two bits of the first byte give the number of bytes that follow, and the value sits
  // above them, lowest byte first. For 64: 64 * 4 + 1 = 257 = 0x0101, stored as 01 01. That leaves
  // 30 bits for the value, so 2^30 cannot be stored and yields no bytes.
  auto uint_form = [](uint32_t v) {
    DynamicBuffer b;
    const uint32_t n = Protocol::store_uint(v, &b);
    EXPECT_EQ(n, b.size) << v;
    return bytes_of(b);
  };
  // Signed values alternate around zero first (0, -1, 1 become 0, 1, 2), then go out seven bits
  // per byte, with the top bit meaning that more follow. So 64 becomes 128 and is stored as 80 01,
  // while -64 becomes 127 and fits in 7F.
  auto sint_form = [](int32_t v) {
    DynamicBuffer b;
    Protocol::store_sint(v, b);
    return bytes_of(b);
  };
  Message ping;
  ping.set_type("ping");
  ping.set_sender("a", 0);
  ping.set_recipient("b", 0);
  // A variable keyed by number needs no dictionary entry, so its type travels with it. After
  // section code 04 and count 01 00 come 00 for "numbered", 0E for key 7 (7 * 2 = 14), 00 for the
  // int type and 05 for -3.
  DDS by_id;
  by_id.set_int_var(7, -3);

  // The "ping" bytes read as: type code 1 (04); sender length 1, 'a', instance 0, code 0 (04 61 00
  // 00); recipient length 1, 'b', instance 0, code 1 (04 62 00 04); then the payload as a section
  // with its own code and a two-byte count of zero (04 00 00). Empty metadata adds nothing.
  const struct {
    const char* what;
    std::function<Bytes()> make;
    Bytes expected;
  } cases[] = {
      {"uint 0", [&] { return uint_form(0); }, {0x00}},
      {"uint 63", [&] { return uint_form(63); }, {0xFC}},
      {"uint 64", [&] { return uint_form(64); }, {0x01, 0x01}},
      {"uint 16383", [&] { return uint_form(16383); }, {0xFD, 0xFF}},
      {"uint 16384", [&] { return uint_form(16384); }, {0x02, 0x00, 0x01}},
      {"uint 4194303", [&] { return uint_form(4194303); }, {0xFE, 0xFF, 0xFF}},
      {"uint 4194304", [&] { return uint_form(4194304); }, {0x03, 0x00, 0x00, 0x01}},
      {"uint 2^30-1", [&] { return uint_form(1073741823); }, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"uint 2^30", [&] { return uint_form(1073741824); }, {}},
      {"sint 0", [&] { return sint_form(0); }, {0x00}},
      {"sint -1", [&] { return sint_form(-1); }, {0x01}},
      {"sint 1", [&] { return sint_form(1); }, {0x02}},
      {"sint -64", [&] { return sint_form(-64); }, {0x7F}},
      {"sint 64", [&] { return sint_form(64); }, {0x80, 0x01}},
      {"sint max", [&] { return sint_form(INT32_MAX); }, {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"sint min", [&] { return sint_form(INT32_MIN); }, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"ping",
       [&] { return pack(ping, 0, 1); },
       {0x04, 0x04, 0x61, 0x00, 0x00, 0x04, 0x62, 0x00, 0x04, 0x04, 0x00, 0x00}},
      {"empty record", [&] { return pack_record("pong", DDS()); }, {0x0C, 0x00, 0x00}},
      {"id-keyed int",
       [&] { return pack_record("ping", by_id); },
       {0x04, 0x01, 0x00, 0x00, 0x0E, 0x00, 0x05}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.make(), c.expected) << c.what;
  // The refused 2^30 case leaves this line. It has to be looked for after the loop, since the
  // lambdas run there and not where the table is built.
  EXPECT_TRUE(logged(logger, "Can't store value 1073741824"));

  // Each form reads back to its value and consumes exactly its bytes.
  for (uint32_t v : {0u, 63u, 64u, 16383u, 16384u, 4194303u, 4194304u, 1073741823u}) {
    // The values sit on both sides of each change of length: 63 is the last one-byte value, 16383
    // the last of two bytes and 4194303 the last of three.
    const Bytes b = uint_form(v);
    const uint8_t* cursor = b.data();
    EXPECT_EQ(Protocol::read_uint(cursor, b.data() + b.size()), v);
    EXPECT_EQ(cursor, b.data() + b.size());
  }
  for (int32_t v : {0, -1, 1, -64, 64, INT32_MAX, INT32_MIN, 123456789}) {
    const Bytes b = sint_form(v);
    const uint8_t* cursor = b.data();
    EXPECT_EQ(Protocol::read_sint(cursor, b.data() + b.size()), v);
    EXPECT_EQ(cursor, b.data() + b.size());
  }
}

TEST_F(ProtocolTest, ShortReads) {
  // The first byte, 0x03, announces three more bytes and only two are there. A null cursor marks
  // the failure; the returned 0 alone could not, being a valid value.
  const uint8_t three_follow[] = {0x03, 0x00, 0x00};
  const uint8_t* cursor = three_follow;
  EXPECT_EQ(Protocol::read_uint(cursor, three_follow + 3), 0u);
  EXPECT_EQ(cursor, nullptr);
  // At the end itself the plain read answers 0 and keeps the cursor.
  cursor = three_follow + 3;
  EXPECT_EQ(Protocol::read_uint(cursor, three_follow + 3), 0u);
  EXPECT_EQ(cursor, three_follow + 3);
  // Both bytes have the top bit set, so the number is still open when the data ends.
  const uint8_t open_varint[] = {0x80, 0x80};
  cursor = open_varint;
  EXPECT_EQ(Protocol::read_sint(cursor, open_varint + 2), 0);
  EXPECT_EQ(cursor, nullptr);
  // A 32-bit value needs at most five groups of seven bits. The sixth is refused although the
  // bytes are there, and only the cursor is checked, since the value has no meaning then.
  const uint8_t six_groups[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  cursor = six_groups;
  Protocol::read_sint(cursor, six_groups + 6);
  EXPECT_EQ(cursor, nullptr);
}

// ---- the built-in dictionary and the tables ----

TEST(ProtocolDictionary, BuiltInAndRegistry) {
  RecordingLogger logger;
  Protocol* p = Protocol::create("default", false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Protocol::get("default"), p);
  EXPECT_EQ(Protocol::get("never"), nullptr);
  const std::vector<Protocol::SectionInfo> sections = p->describe();
  ASSERT_EQ(sections.size(), 8u);
  const char* names[] = {"ping",           "ping_metadata",          "pong",
                         "pong_metadata",  "protocol_data",          "protocol_data_metadata",
                         "packed_message", "packed_message_metadata"};
  for (uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(sections[k].name, names[k]);
    EXPECT_EQ(sections[k].code, k + 1);
    // Indexes 4 and 6 are "protocol_data" and "packed_message". Each has a single data field named
    // after its own section, and this is where raw bytes are carried.
    const bool has_field = k == 4 || k == 6;
    ASSERT_EQ(sections[k].fields.size(), has_field ? 1u : 0u);
    if (has_field) {
      EXPECT_EQ(sections[k].fields[0].name, names[k]);
      EXPECT_EQ(sections[k].fields[0].type, uint32_t(DDS::T_DATA));
      EXPECT_EQ(sections[k].fields[0].code, 1u);
    }
  }

  EXPECT_EQ(Protocol::create("default", false), nullptr);
  EXPECT_TRUE(logged(logger, "Tried to create already existing protocol.\n"));
  EXPECT_EQ(Protocol::get("default"), p);

  // A code of -1 lets the protocol choose. The built-in sections hold 1 to 8, so the codes
  // expected here are the unused 0 and then 9.
  EXPECT_TRUE(p->register_section("first", -1));
  EXPECT_TRUE(p->register_section("second", -1));
  EXPECT_EQ(p->get_section_code("first"), 0u);
  EXPECT_EQ(p->get_section_code("second"), 9u);
  // Both refusals are about uniqueness: a known name cannot be given another code, and code 9
  // already belongs to "second".
  EXPECT_FALSE(p->register_section("first", 40));
  EXPECT_FALSE(p->register_section("third", 9));
  EXPECT_TRUE(p->add_field("first", "a", DDS::T_INT));
  EXPECT_TRUE(p->add_field("first", "b", DDS::T_FLOAT));
  EXPECT_TRUE(p->add_field("first", "c", DDS::T_STRING));
  // A known field cannot be declared again with another type; the checks below find "a" still at
  // code 1.
  EXPECT_FALSE(p->add_field("first", "a", DDS::T_STRING));
  EXPECT_FALSE(p->add_field("missing", "a", DDS::T_INT));
  EXPECT_EQ(p->get_field("first", "a")->code, 1u);
  EXPECT_EQ(p->get_field("first", "b")->code, 2u);
  // Floats are declared as doubles in the dictionary, which is why RoundTripOfEveryType expects a
  // float to come back as a double.
  EXPECT_EQ(p->get_field("first", "b")->type, uint32_t(DDS::T_DOUBLE));
  EXPECT_EQ(p->get_field("first", "c")->code, 3u);

  // Drops "first" and "second" with their fields and leaves the eight built-in sections; the
  // protocol object itself stays registered.
  p->reset_locked();
  EXPECT_EQ(p->describe().size(), 8u);
  Protocol::destroy_all();
  EXPECT_EQ(Protocol::get("default"), nullptr);
}

// ---- round trips ----

TEST_F(ProtocolTest, RoundTripOfEveryType) {
  Message original;
  protocol_test::fill_rich_message(original);
  // The codes 4 and 5 differ from each other and from the default 0, so a swap or loss of sender
  // and recipient codes would show below.
  const Bytes wire = pack(original, 4, 5);
  ASSERT_TRUE(ok);

  Message back;
  uint32_t sender_code = 0, recipient_code = 0;
  ASSERT_TRUE(protocol->unpack_message(back, wire.data(), static_cast<uint32_t>(wire.size()),
                                       &sender_code, &recipient_code));
  EXPECT_EQ(sender_code, 4u);
  EXPECT_EQ(recipient_code, 5u);
  EXPECT_STREQ(back.get_type(), "state_update");
  EXPECT_EQ(back.sender, original.sender);
  EXPECT_EQ(back.recipient, original.recipient);

  // Floats travel as doubles, pointers as null; the rest as they were.
  DDS expected(original);
  expected.delete_var("f");
  // 1520.25 has an exact binary form in both float and double, so widening does not change it and
  // plain equality is enough.
  expected.set_double_var("f", 1520.25);
  expected.delete_var("p");
  expected.set_pointer_var("p", nullptr);
  EXPECT_EQ(back.get_var_type("f"), DDS::T_DOUBLE);
  EXPECT_EQ(back.get_var_type("p"), DDS::T_POINTER);
  EXPECT_EQ(back.get_pointer_var("p"), nullptr);
  EXPECT_TRUE(static_cast<const DDS&>(back) == expected);
  EXPECT_TRUE(back.metadata == original.metadata);

  expect_all_from_bytes(back, "payload");
  expect_all_from_bytes(back.metadata, "metadata");
}

TEST_F(ProtocolTest, DecodedEmptyRecordsAreMarked) {
  Message m;
  m.set_type("ping");
  m.set_sender("a", 0);
  m.set_recipient("b", 0);
  Message back;
  ASSERT_TRUE(unpack(back, pack(m)));
  // The top payload and the metadata are marked even when nothing was in them. A nested empty
  // record behaves differently; see EmptyValues.
  EXPECT_TRUE(back.is_from_bytes());
  EXPECT_TRUE(back.metadata.is_from_bytes());
  EXPECT_EQ(back.get_var_count(), 0u);
}

TEST_F(ProtocolTest, EmptyValues) {
  DDS r;
  std::vector<int32_t> ints;
  std::vector<int16_t> shorts;
  std::vector<float> floats;
  std::vector<double> doubles;
  std::vector<std::string> texts;
  std::vector<DDS> records;
  r.set_int_array_var("ia", &ints);
  r.set_short_int_array_var("sia", &shorts);
  r.set_float_array_var("fa", &floats);
  r.set_double_array_var("da", &doubles);
  r.set_string_array_var("sa", &texts);
  r.set_dynamic_data_struct_array_var("items", &records);
  r.set_str_var("s", "");
  DDS empty;
  r.set_dynamic_data_struct_var("pos", &empty);
  const Bytes wire = pack_record("state_update", r);
  ASSERT_TRUE(ok);
  DDS back;
  uint32_t consumed = 0;
  ASSERT_TRUE(
      protocol->unpack_section(nullptr, back, wire.data(), wire.data() + wire.size(), consumed, 0));
  // An empty value still occupies its field code and a zero length or count. Consuming the exact
  // size shows that the decoder steps over each of them without drifting into the next.
  EXPECT_EQ(consumed, wire.size());
  EXPECT_EQ(back.get_var_count(), r.get_var_count());
  EXPECT_TRUE(back.get_double_array_var("da").empty());
  EXPECT_TRUE(back.get_float_array_var("fa").empty());
  // Nothing in an empty record came from the bytes: it takes no body, so
  // it carries no mark.
  EXPECT_EQ(back.get_dynamic_data_struct_var("pos").get_var_count(), 0u);
  EXPECT_FALSE(back.get_dynamic_data_struct_var("pos").is_from_bytes());
  EXPECT_TRUE(back.is_from_bytes());
}

TEST_F(ProtocolTest, BoolArrayBytes) {
  // The lengths lie around the byte limits: 8 flags fill one byte, 9 need a second and 17 a third.
  for (size_t n : {0u, 1u, 8u, 9u, 17u}) {
    DDS r;
    std::vector<bool> bits(n);
    for (size_t k = 0; k < n; ++k) bits[k] = k % 3 == 0;
    r.set_bool_array_var("ba", &bits);
    const Bytes wire = pack_record("state_update", r);
    ASSERT_TRUE(ok);
    // Section code, count u16, field code, element count, the bit bytes.
    const size_t bit_bytes = n == 0 ? 1 : (n + 7) / 8;
    // Gives 6 bytes for 0, 1 and 8 flags, 7 for 9 and 8 for 17. An empty array still takes one bit
    // byte. The sum counts one byte each for section and field code, so it holds only while both
    // are below 64.
    EXPECT_EQ(wire.size(), 1 + 2 + 1 + 1 + bit_bytes) << n;
    DDS back;
    uint32_t consumed = 0;
    ASSERT_TRUE(protocol->unpack_section(nullptr, back, wire.data(), wire.data() + wire.size(),
                                         consumed, 0));
    EXPECT_EQ(consumed, wire.size());
    EXPECT_EQ(back.get_bool_array_var("ba"), bits) << n;
  }
}

TEST_F(ProtocolTest, DictionaryStringAndCompressedData) {
  // Packing: both declared types take the plain forms.
  DDS r;
  r.set_str_var("zone", "northern_marches");
  r.set_data_var("blob", "abc", 3);
  const Bytes wire = pack_record("state_update", r);
  ASSERT_TRUE(ok);
  const uint32_t zone_code = protocol->get_field("state_update", "zone")->code;
  const uint32_t blob_code = protocol->get_field("state_update", "blob")->code;
  // The field code is followed at once by the string length, 16 for "northern_marches", both in
  // the one-byte form (value * 4). The search would miss the entry if the field code reached 64.
  const Bytes zone_entry = {uint8_t(zone_code << 2), 16 << 2};
  EXPECT_NE(std::search(wire.begin(), wire.end(), zone_entry.begin(), zone_entry.end()),
            wire.end());
  // Three plain bytes with their length: the encoder does not compress, although the field is
  // declared as compressed data.
  const Bytes blob_entry = {uint8_t(blob_code << 2), 3 << 2, 'a', 'b', 'c'};
  EXPECT_NE(std::search(wire.begin(), wire.end(), blob_entry.begin(), blob_entry.end()),
            wire.end());

  // Decoding: a dictionary string is a nested section whose entries join the
  // record; compressed data is inflated.
  const std::string text(5000, 'z');
  Compressor zlib(0);
  zlib.compress(text);
  DynamicBuffer in;
  // From here the bytes are what pack_record does not produce for these two fields, so they are
  // written by hand. The decoder has to accept both forms.
  Protocol::store_uint(*protocol->get_section_code("state_update"), &in);
  // The count covers the entries of this section alone, zone and blob. The weather entry belongs
  // to the nested section and its own count, although it ends up in the same record.
  const uint8_t two[] = {2, 0};
  in.append_bytes(two, 2);
  Protocol::store_uint(zone_code, &in);
  // In place of text, the zone value is a section: its code stands for the string, and its single
  // entry, weather = -7, becomes a variable of the outer record.
  Protocol::store_uint(*protocol->get_section_code("northern_marches"), &in);
  const uint8_t one[] = {1, 0};
  in.append_bytes(one, 2);
  Protocol::store_uint(protocol->get_field("northern_marches", "weather")->code, &in);
  Protocol::store_sint(-7, in);
  Protocol::store_uint(blob_code, &in);
  Protocol::store_uint(static_cast<uint32_t>(zlib.output.size), &in);
  in.append_bytes(zlib.output.data, zlib.output.size);

  DDS back;
  uint32_t consumed = 0;
  ASSERT_TRUE(protocol->unpack_section(nullptr, back, in.data, in.data + in.size, consumed, 0));
  EXPECT_EQ(consumed, in.size);
  EXPECT_EQ(back.get_str_var("zone"), "northern_marches");
  EXPECT_EQ(back.get_int_var("weather"), -7);
  // The size read back is that of the inflated text, not of the compressed bytes that travelled.
  ASSERT_EQ(back.get_data_var_size("blob"), 5000);
  EXPECT_EQ(std::memcmp(back.get_data_var("blob"), text.data(), 5000), 0);
}

TEST_F(ProtocolTest, NestingLimit) {
  // The top record and nine levels below it travel.
  Message m;
  m.set_type("even");
  m.set_sender("a", 0);
  m.set_recipient("b", 0);
  // Assigns only the record part of the message, so the type and the addresses set above stay.
  // nested_chain(9) makes ten records, depths 0 to 9.
  static_cast<DDS&>(m) = nested_chain(9);
  Message back;
  ASSERT_TRUE(unpack(back, pack(m)));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(static_cast<const DDS&>(back) == static_cast<const DDS&>(m));
  expect_all_from_bytes(back, "payload");

  // A tenth level is refused by the encoder, so the peer never sees it...
  static_cast<DDS&>(m) = nested_chain(10);
  pack(m);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(logged(logger, "Too much recursion packing message.\n"));

  // ...and by the decoder, given bytes made by hand.
  const uint32_t even = *protocol->get_section_code("even");
  const uint32_t odd = *protocol->get_section_code("odd");
  DynamicBuffer in;
  // Writes eleven nested sections, levels 0 to 10, each holding only the next one. The encoder
  // refuses this depth, so the bytes cannot come from pack.
  for (int level = 0; level <= 10; ++level) {
    const bool is_even = level % 2 == 0;
    Protocol::store_uint(is_even ? even : odd, &in);
    // The innermost section says it has no entries. The body is complete and well formed, so depth
    // is the one reason left to refuse it.
    const uint8_t count[] = {uint8_t(level < 10 ? 1 : 0), 0};
    in.append_bytes(count, 2);
    if (level < 10) {
      Protocol::store_uint(
          protocol->get_field(is_even ? "even" : "odd", is_even ? "odd" : "even")->code, &in);
    }
  }
  DDS deep;
  uint32_t consumed = 0;
  EXPECT_FALSE(protocol->unpack_section(nullptr, deep, in.data, in.data + in.size, consumed, 0));
  EXPECT_TRUE(logged(logger, "Too much recursion unpacking message.\n"));
}

TEST_F(ProtocolTest, LongestString) {
  // The limit is exclusive: kMaxStringLength - 1 characters pass and kMaxStringLength do not.
  const std::string longest(Protocol::kMaxStringLength - 1, 's');
  DDS r;
  r.set_str_var("s", longest.c_str());
  Bytes wire = pack_record("state_update", r);
  ASSERT_TRUE(ok);
  DDS back;
  uint32_t consumed = 0;
  ASSERT_TRUE(
      protocol->unpack_section(nullptr, back, wire.data(), wire.data() + wire.size(), consumed, 0));
  EXPECT_EQ(back.get_str_var("s").size(), longest.size());

  // One byte more: refused both ways.
  const std::string too_long(Protocol::kMaxStringLength, 's');
  r.set_str_var("s", too_long.c_str());
  pack_record("state_update", r);
  EXPECT_FALSE(ok);
  // The limit applies to each element of an array as well. The short "a" in front makes sure that
  // more than the first element is checked.
  std::vector<std::string> texts{"a", too_long};
  DDS in_array;
  in_array.set_string_array_var("sa", &texts);
  pack_record("state_update", in_array);
  EXPECT_FALSE(ok);

  // The string is given at its full announced length, so the refusal comes from the length itself
  // and not from missing bytes.
  DynamicBuffer in;
  Protocol::store_uint(*protocol->get_section_code("state_update"), &in);
  const uint8_t one[] = {1, 0};
  in.append_bytes(one, 2);
  Protocol::store_uint(protocol->get_field("state_update", "s")->code, &in);
  Protocol::store_uint(Protocol::kMaxStringLength, &in);
  in.append_bytes(too_long.data(), too_long.size());
  // Discards what the packing refusals above logged, so the line looked for below can only come
  // from the decoder.
  logger.take();
  DDS refused;
  consumed = 0;
  EXPECT_FALSE(protocol->unpack_section(nullptr, refused, in.data, in.data + in.size, consumed, 0));
  EXPECT_TRUE(logged(logger, "Wrong string length found in protocol.\n"));
}

// ---- what cannot travel ----

TEST_F(ProtocolTest, PackingRefusals) {
  DDS many;
  // Numbered keys need no dictionary entry, so it is the amount that fails here. The count on the
  // wire has two bytes and ends at 65535, one less than this.
  for (int k = 0; k < 65536; ++k) many.set_int_var(k + 1, k);
  DDS nan;
  nan.set_double_var("x", std::nan(""));
  DDS infinite;
  infinite.set_double_var("x", INFINITY);
  DDS too_big;
  // 2^31 is one above the largest int32, and -2147483649 below is one under the smallest. The
  // smallest itself, -2147483648, must pass and is decoded again at the end of the test.
  too_big.set_double_var("x", 2147483648.0);
  DDS too_small;
  too_small.set_double_var("x", -2147483649.0);
  DDS smallest;
  smallest.set_double_var("x", -2147483648.0);
  DDS mismatch;
  // "i" is declared as an int, type 0, and gets a string, type 2; these are the two numbers in the
  // expected log line.
  mismatch.set_str_var("i", "text");
  DDS unknown_field;
  unknown_field.set_int_var("nobody", 1);
  DDS pointers;
  std::vector<void*> ptrs{nullptr};
  // Keyed by number on purpose: a name missing from the dictionary would be refused for that
  // reason, before the type mattered.
  pointers.set_pointer_array_var(3, &ptrs);

  // A null `line` means that only the outcome is checked and not what was logged.
  const struct {
    const char* what;
    const DDS* record;
    bool packs;
    const char* line;
  } cases[] = {
      {"65536 variables", &many, false, "more than 65535 variables"},
      {"NaN", &nan, false, "Number out of protocol range"},
      {"infinity", &infinite, false, "Number out of protocol range"},
      {"floor above int32", &too_big, false, "Number out of protocol range"},
      {"floor below int32", &too_small, false, "Number out of protocol range"},
      {"int32 minimum", &smallest, true, nullptr},
      {"type mismatch", &mismatch, false,
       "Data type mismatch: \"i\" of type 2 is type 0 in protocol definition.\n"},
      {"unknown field", &unknown_field, false, nullptr},
      {"pointer array", &pointers, false, "Unknown data type found in protocol\n"},
  };
  for (const auto& c : cases) {
    // Empties the log before each case. Several cases expect the same line, and one left by an
    // earlier case would let a later one pass wrongly.
    logger.take();
    pack_record("state_update", *c.record);
    EXPECT_EQ(ok, c.packs) << c.what;
    if (c.line) {
      EXPECT_TRUE(logged(logger, c.line)) << c.what;
    }
  }
  DDS back;
  const Bytes wire = pack_record("state_update", smallest);
  uint32_t consumed = 0;
  ASSERT_TRUE(
      protocol->unpack_section(nullptr, back, wire.data(), wire.data() + wire.size(), consumed, 0));
  EXPECT_EQ(back.get_double_var("x"), -2147483648.0);
}

TEST_F(ProtocolTest, SendPathFallsBackOrDrops) {
  // A type the dictionary lacks travels as "packed_message".
  Message m;
  m.set_type("unknown_type");
  m.set_sender("a", 1);
  m.set_recipient("b", 2);
  m.set_int_var("anything", 3);
  DynamicBuffer out;
  uint32_t bytes = 0;
  // The type has no section, so the whole message is packed in Message's own form and becomes the
  // data of a "packed_message". The carrier repeats the addresses, so they can be read without
  // opening the inner message.
  ASSERT_TRUE(protocol->pack_for_sending(m, out, bytes, 0, 1));
  EXPECT_EQ(bytes, out.size);
  Message carrier;
  ASSERT_TRUE(protocol->unpack_message(carrier, out.data, static_cast<uint32_t>(out.size), nullptr,
                                       nullptr));
  EXPECT_STREQ(carrier.get_type(), "packed_message");
  EXPECT_EQ(carrier.sender, m.sender);
  EXPECT_EQ(carrier.recipient, m.recipient);
  Message inside;
  ASSERT_TRUE(inside.unpack(carrier.get_data_var("packed_message"),
                            static_cast<uint32_t>(carrier.get_data_var_size("packed_message"))));
  EXPECT_STREQ(inside.get_type(), "unknown_type");
  EXPECT_EQ(inside.get_int_var("anything"), 3);

  // A message the dictionary knows travels as itself.
  Message known;
  protocol_test::fill_rich_message(known);
  out.clear();
  bytes = 0;
  ASSERT_TRUE(protocol->pack_for_sending(known, out, bytes, 0, 1));
  Message back;
  ASSERT_TRUE(
      protocol->unpack_message(back, out.data, static_cast<uint32_t>(out.size), nullptr, nullptr));
  EXPECT_STREQ(back.get_type(), "state_update");

  // Instance -1 travels neither way: dropped with a warning, nothing written.
  Message unaddressed;
  // No address is set, so the instance is still -1. As an unsigned number that is 4294967295, far
  // above the 2^30 - 1 that store_uint can hold.
  unaddressed.set_type("ping");
  // The buffer still holds the message sent before. It is emptied so that the size checked below
  // counts this attempt alone.
  out.clear();
  bytes = 0;
  logger.take();
  EXPECT_FALSE(protocol->pack_for_sending(unaddressed, out, bytes, 0, 1));
  EXPECT_EQ(out.size, 0u);
  EXPECT_TRUE(logged(logger, "cannot travel"));
  // pack_message itself refuses it too.
  out.clear();
  EXPECT_FALSE(protocol->pack_message(unaddressed, out, bytes, 0, 1));
  EXPECT_TRUE(logged(logger, "Can't store value 4294967295"));
}

// ---- runs of messages ----

TEST_F(ProtocolTest, ARunOfMessagesIsWalkedOneMessageAtATime) {
  // Three messages back to back: the first with metadata, the second a
  // type whose metadata section the dictionary lacks, the third plain.
  Message rich;
  protocol_test::fill_rich_message(rich);
  Message plain;
  plain.set_type("pos");
  plain.set_sender("a", 1);
  plain.set_recipient("b", 2);
  plain.set_double_var("x", 3.5);
  Message last;
  last.set_type("state_update");
  last.set_sender("c", 3);
  last.set_recipient("d", 4);
  last.set_int_var("i", 9);
  const Bytes first = pack(rich);
  const Bytes second = pack(plain);
  const Bytes third = pack(last);
  Bytes run = first;
  run.insert(run.end(), second.begin(), second.end());
  run.insert(run.end(), third.begin(), third.end());

  std::vector<uint32_t> sizes;
  std::vector<Message> read;
  // Each call gets all the remaining bytes and reports how many belonged to its message; that
  // number is the only way to find where the next one starts.
  for (uint32_t at = 0; at < run.size();) {
    Message m;
    uint32_t consumed = 0;
    ASSERT_TRUE(protocol->unpack_message(m, run.data() + at, static_cast<uint32_t>(run.size() - at),
                                         consumed));
    // A length of 0 would leave `at` in place and the loop would never end, so the test stops here
    // instead.
    ASSERT_GT(consumed, 0u);
    sizes.push_back(consumed);
    read.push_back(m);
    at += consumed;
  }
  EXPECT_EQ(sizes, (std::vector<uint32_t>{static_cast<uint32_t>(first.size()),
                                          static_cast<uint32_t>(second.size()),
                                          static_cast<uint32_t>(third.size())}));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_TRUE(read[0].metadata == rich.metadata);
  EXPECT_EQ(read[1].get_double_var("x"), 3.5);
  // The bytes after this message belong to the next one. Empty metadata shows that they were not
  // taken for metadata.
  EXPECT_EQ(read[1].metadata.get_var_count(), 0);
  EXPECT_EQ(read[2].get_int_var("i"), 9);
  EXPECT_EQ(read[2].metadata.get_var_count(), 0);
  EXPECT_EQ(read[2].sender, last.sender);

  // A cut message answers failure and no length.
  for (size_t cut = 1; cut < first.size(); cut += 7) {
    Message m;
    // Starts at a value that is neither 0 nor a likely length, so the check below proves that a
    // failing call writes 0 itself.
    uint32_t consumed = 99;
    EXPECT_FALSE(protocol->unpack_message(m, run.data(), static_cast<uint32_t>(cut), consumed))
        << cut;
    EXPECT_EQ(consumed, 0u);
  }
}

// ---- malformed bodies ----

TEST_F(ProtocolTest, MalformedBodies) {
  Message rich;
  protocol_test::fill_rich_message(rich);
  const Bytes good = pack(rich);
  ASSERT_TRUE(ok);
  Message ping;
  ping.set_type("ping");
  ping.set_sender("a", 0);
  ping.set_recipient("b", 0);
  const Bytes ping_bytes = pack(ping, 0, 1);

  Bytes long_sender = {0x04, 0x01, 0x41};  // ping, sender length 1000 ...
  // Puts length 1001 in the two-byte form: 1001 * 4 + 1 = 4005 = 0x0FA5, stored as A5 0F. The
  // resize below supplies all 1001 characters, so the body is not short and the length alone is
  // refused.
  long_sender[1] = 0x01 | (1001 << 2 & 0xFF);
  long_sender[2] = static_cast<uint8_t>(1001 >> 6);
  long_sender.resize(3 + 1001, 'n');
  // Length 80 in the same form: 80 * 4 + 1 = 321 = 0x0141, stored as 41 01.
  Bytes name_80 = {0x04, 0x01 | (80 << 2 & 0xFF), 80 >> 6};
  name_80.insert(name_80.end(), 80, 'n');
  // The rest of a valid ping: sender instance 0 and code 0, recipient 'b' with instance 0 and code
  // 1, then an empty payload section.
  for (uint8_t b : {0x00, 0x00, 0x04, 0x62, 0x00, 0x04, 0x04, 0x00, 0x00}) name_80.push_back(b);
  const uint32_t unused_code = 500;
  // 500 * 4 + 1 = 2001 = 0x07D1, stored as D1 07. No section has this code, so decoding ends at
  // the message type.
  const Bytes bad_type = {uint8_t(unused_code << 2 | 1), uint8_t(unused_code >> 6)};
  // The ping body ends with its payload's count: make it one entry.
  const size_t count_at = ping_bytes.size() - 2;
  Bytes bad_field = ping_bytes;
  // Only the low byte of the count is changed, and the high byte stays 0. The 04 appended next is
  // field code 1, which "ping" does not have.
  bad_field[count_at] = 1;  // in a section without fields
  bad_field.push_back(0x04);
  Bytes bad_wire_type = ping_bytes;
  bad_wire_type[count_at] = 1;
  for (uint8_t b : {0x00, 0x02, 0x40}) bad_wire_type.push_back(b);  // id 1, type 16
  Bytes huge_count = ping_bytes;
  huge_count[count_at] = 1;
  // Key 1, array type 5, then the largest number the unsigned form can hold, 1073741823, as the
  // element count with no element behind it. The count must be refused before memory is taken for
  // it.
  for (uint8_t b : {0x00, 0x02, 0x14, 0xFF, 0xFF, 0xFF, 0xFF}) huge_count.push_back(b);

  const struct {
    const char* what;
    Bytes body;
    bool decodes;
    const char* line;
  } cases[] = {
      {"the whole rich message", good, true, nullptr},
      {"empty body", {}, false, "Error unpacking message.\n"},
      {"unknown type code", bad_type, false, "Invalid dds code received"},
      {"sender name 1001", long_sender, false, "Sender name length too big"},
      {"sender name 80", name_80, true, nullptr},
      {"field not in section", bad_field, false, "not found in parameter list"},
      {"pointer-array type", bad_wire_type, false, "Unknown data type found in message.\n"},
      {"array count past the end", huge_count, false, "Error unpacking message.\n"},
  };
  for (const auto& c : cases) {
    logger.take();
    Message m;
    EXPECT_EQ(unpack(m, c.body), c.decodes) << c.what;
    if (c.line) {
      EXPECT_TRUE(logged(logger, c.line)) << c.what;
    }
  }
  Message named;
  ASSERT_TRUE(unpack(named, name_80));
  // A name of 80 characters is accepted but kept only up to 59, while one of 1001 fails the whole
  // message.
  EXPECT_EQ(std::string(named.get_sender_name()), std::string(59, 'n'));
  EXPECT_STREQ(named.get_recipient_name(), "b");

  // Every body cut short fails, without reading past its end, except the one
  // cut where the metadata would begin: that is a message without metadata.
  Message without_metadata(rich);
  without_metadata.metadata.clear();
  // Both messages share their bytes up to the end of the payload, so the size of the one without
  // metadata is the place where the metadata of the other begins.
  const size_t payload_end = pack(without_metadata).size();
  for (size_t n = 0; n < good.size(); ++n) {
    if (n == payload_end) continue;
    // Copies exactly n bytes into a vector of their own, so bytes that belong to the full body do
    // not lie behind the cut.
    const Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    Message m;
    EXPECT_FALSE(unpack(m, cut)) << n;
  }
}

// ---- protocol data ----

TEST_F(ProtocolTest, ProtocolDataReproducesTheDictionary) {
  // Field codes that are not consecutive, as a server may send them.
  const Bytes data = protocol_data(
      Protocol::kVersion, {{"ping", 1, {}},
                           {"protocol_data", 5, {{"protocol_data", DDS::T_DATA, 1}}},
                           {"packed_message", 7, {{"packed_message", DDS::T_DATA, 1}}},
                           {"spell", 40, {{"id", DDS::T_INT, 3}, {"target", DDS::T_DDS, 17}}},
                           {"target", 41, {{"x", DDS::T_FLOAT, 9}}}});
  Protocol* from_server = Protocol::create("from_server", false);
  ASSERT_TRUE(from_server->set_protocol_data(data.data(), static_cast<uint32_t>(data.size())));
  EXPECT_EQ(from_server->get_field("spell", "target")->code, 17u);
  EXPECT_EQ(from_server->get_field("target", "x")->type, uint32_t(DDS::T_DOUBLE));

  // One dictionary was built by registration and has consecutive codes; the other came from data
  // with gaps. Both must survive being packed and loaded again with names, types, codes and order
  // unchanged.
  for (Protocol* source : {protocol, from_server}) {
    DynamicBuffer copy;
    source->copy_packed(copy);
    EXPECT_EQ(copy.size, source->get_packed_size());
    Protocol* fresh = Protocol::create("fresh", false);
    ASSERT_TRUE(fresh->set_protocol_data(copy.data, static_cast<uint32_t>(copy.size)));
    const auto want = source->describe();
    const auto got = fresh->describe();
    ASSERT_EQ(got.size(), want.size());
    for (size_t s = 0; s < want.size(); ++s) {
      EXPECT_EQ(got[s].name, want[s].name);
      EXPECT_EQ(got[s].code, want[s].code);
      ASSERT_EQ(got[s].fields.size(), want[s].fields.size()) << want[s].name;
      for (size_t f = 0; f < want[s].fields.size(); ++f) {
        EXPECT_EQ(got[s].fields[f].name, want[s].fields[f].name);
        EXPECT_EQ(got[s].fields[f].type, want[s].fields[f].type);
        EXPECT_EQ(got[s].fields[f].code, want[s].fields[f].code);
      }
    }
    // The second pass creates "fresh" again, which fails while the first one is still registered.
    Protocol::destroy(fresh);
  }

  // A message packed with the one decodes with the other.
  Message spell;
  spell.set_type("spell");
  spell.set_sender("a", 0);
  spell.set_recipient("b", 0);
  spell.set_int_var("id", 9);
  DDS target;
  target.set_double_var("x", 0.25);
  spell.set_dynamic_data_struct_var("target", &target);
  DynamicBuffer out;
  uint32_t bytes = 0;
  ASSERT_TRUE(from_server->pack_message(spell, out, bytes, 0, 0));
  Message back;
  // Replaces the fixture's dictionary with the server's, so the codes used for packing mean the
  // same here. This has to come after the loop above, which still needs the rich sections.
  ASSERT_TRUE(protocol->set_protocol_data(data.data(), static_cast<uint32_t>(data.size())));
  ASSERT_TRUE(
      protocol->unpack_message(back, out.data, static_cast<uint32_t>(out.size), nullptr, nullptr));
  EXPECT_EQ(back.get_dynamic_data_struct_var("target").get_double_var("x"), 0.25);
}

TEST_F(ProtocolTest, ProtocolDataRefusals) {
  const Bytes other_version = protocol_data(20160712, {{"ping", 1, {}}});
  // Cutting two bytes takes the end of the only field, so its name is announced and its type and
  // code are not complete.
  const Bytes cut = protocol_data(Protocol::kVersion, {{"spell", 40, {{"id", 0, 3}}}}, 2);
  // Field code 0 would be read as a numbered variable, and with a shared code the decoder could
  // not tell which field is meant. Both make the whole dictionary unusable.
  const Bytes code_zero = protocol_data(Protocol::kVersion, {{"spell", 40, {{"id", 0, 0}}}});
  const Bytes shared_code =
      protocol_data(Protocol::kVersion, {{"spell", 40, {{"id", 0, 3}, {"x", 0, 3}}}});
  const Bytes not_zlib = {1, 2, 3, 4};

  // Zero length: refused and the dictionary untouched.
  EXPECT_FALSE(protocol->set_protocol_data(not_zlib.data(), 0));
  EXPECT_TRUE(protocol->get_section_code("state_update").has_value());

  // Damaged data is refused but says nothing about the peer's version, so the protocol stays
  // compatible. Only the other version, tried below, changes that.
  for (const Bytes* b : {&cut, &code_zero, &shared_code, &not_zlib}) {
    EXPECT_FALSE(protocol->set_protocol_data(b->data(), static_cast<uint32_t>(b->size())));
    EXPECT_TRUE(protocol->is_compatible());
  }
  EXPECT_FALSE(protocol->set_protocol_data(other_version.data(),
                                           static_cast<uint32_t>(other_version.size())));
  EXPECT_FALSE(protocol->is_compatible());
  // The built-in dictionary stays after a refusal.
  EXPECT_EQ(protocol->get_section_code("ping"), 1u);
  // The rich sections are gone: a refused dictionary does not bring back the one before it.
  // Zero-length data is different and leaves everything as it was, as checked above.
  EXPECT_FALSE(protocol->get_section_code("state_update").has_value());
  // compatible never comes back.
  DynamicBuffer good;
  protocol->copy_packed(good);
  // Loading succeeds, as the data is valid and of the right version. The incompatible state is
  // kept all the same.
  EXPECT_TRUE(protocol->set_protocol_data(good.data, static_cast<uint32_t>(good.size)));
  EXPECT_FALSE(protocol->is_compatible());
}

// ---- memory a body can make the decoder hold ----

class ProtocolMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    protocol = Protocol::create("memory", false);
    ASSERT_NE(protocol, nullptr);
    // "nest" holds an array of records and an array of strings, so a few bytes can claim a lot of
    // memory. "empty" is the small record that fills such arrays.
    protocol->register_section("nest", -1);
    protocol->add_field("nest", "a", DDS::T_DDS_ARRAY);
    protocol->add_field("nest", "s", DDS::T_STRING_ARRAY);
    protocol->register_section("empty", -1);
    protocol->add_field("empty", "i", DDS::T_INT);
    nest = *protocol->get_section_code("nest");
    empty = *protocol->get_section_code("empty");
    field = protocol->get_field("nest", "a")->code;
    // One byte each, as the counts below assume.
    ASSERT_LT(empty, 64u);
  }
  void TearDown() override { Protocol::destroy_all(); }

  // A message of type "nest" from a:0 to b:0, up to its payload.
  DynamicBuffer header() {
    // Gives 9 bytes when the type code takes one: the code, then length, letter, instance and code
    // for each of the two addresses. The payload section must be appended next.
    DynamicBuffer out;
    Protocol::store_uint(nest, &out);
    for (const char* name : {"a", "b"}) {
      Protocol::store_uint(1, &out);
      out.append_bytes(name, 1);
      Protocol::store_uint(0, &out);
      Protocol::store_uint(0, &out);
    }
    return out;
  }
  // A "nest" section whose array says it holds `count` records.
  void open_nest(DynamicBuffer& out, uint32_t count) {
    // Writes only the claim and none of the records; the caller appends them, or something else in
    // their place. Calls can follow one another, each opening a level inside the one before.
    Protocol::store_uint(nest, &out);
    const uint8_t one_field[2] = {1, 0};
    out.append_bytes(one_field, 2);
    Protocol::store_uint(field, &out);
    Protocol::store_uint(count, &out);
  }

  // Decodes on a fresh thread, whose block pool has nothing to reuse, and
  // gives the heap's highest level of live bytes during the decode,
  // decoded message included.
  uint64_t peak_of_decode(const DynamicBuffer& body, Message& out, bool& decoded) {
    // The measuring state belongs to one thread, so start, decode and stop must run on the same
    // one. The results are read only after join, which makes it sound to pass them by reference.
    uint64_t peak = 0;
    std::thread([&] {
      // Made before measuring starts, so only what the decode itself allocates is counted.
      Message m;
      peak_heap::start();
      decoded = protocol->unpack_message(m, body.data, static_cast<uint32_t>(body.size), nullptr,
                                         nullptr);
      peak = peak_heap::stop();
      // Copied after stop, so that the copy does not add to the peak.
      out = m;
    }).join();
    return peak;
  }
  // What a decode may hold in arrays and texts.
  static uint64_t allowance(size_t body_bytes) {
    // Grows with the body and has a fixed part, so that small bodies have room as well.
    return body_bytes * Protocol::kDecodeHeldFactor + Protocol::kDecodeHeldFloor;
  }

  RecordingLogger logger;
  Protocol* protocol = nullptr;
  uint32_t nest = 0, empty = 0, field = 0;
};

constexpr size_t kBodyBytes = 2u << 20;

// Strings of a few bytes take one or two more bytes on the wire but a whole
// std::string in memory: the allowance covers that cost.
TEST_F(ProtocolMemoryTest, ArraysOfShortStringsRoundTripWithinTheAllowance) {
  // An empty string takes one byte on the wire and a one-letter string two. With a 32-byte
  // std::string, 3000 empty ones need 96,000 bytes in memory for about 3,000 received. The small
  // count is there to try the fixed part of the allowance.
  const struct {
    uint32_t count, length;
  } cases[] = {{100000, 0}, {100000, 1}, {30000, 3}, {3000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " strings of " + std::to_string(c.length));
    std::vector<std::string> strings(c.count);
    for (uint32_t i = 0; i < c.count; ++i) {
      for (uint32_t k = 0; k < c.length; ++k) strings[i].push_back(char('a' + (i + k) % 26));
    }
    Message m;
    m.set_type("nest");
    m.set_sender("a", 0);
    m.set_recipient("b", 0);
    m.set_string_array_var("s", &strings);
    DynamicBuffer body;
    uint32_t bytes = 0;
    ASSERT_TRUE(protocol->pack_message(m, body, bytes, 0, 0));
    Message back;
    bool decoded = false;
    const uint64_t peak = peak_of_decode(body, back, decoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(back.get_string_array_var("s"), strings);
    EXPECT_LE(peak, allowance(body.size));
  }
  EXPECT_FALSE(logged(logger, "more memory than its size allows"));
}

TEST_F(ProtocolMemoryTest, NestedArraysThatClaimEveryByteHoldLittle) {
  DynamicBuffer body = header();
  // Each level claims as many records as the rest of the body could hold.
  for (int level = 0; level <= Protocol::kMaxDepth; ++level) open_nest(body, kBodyBytes / 3 - 64);
  // An empty record takes 3 bytes, one for its code and two for its count, so a third of the body
  // is the most that could be there. The 64 taken off leaves 192 bytes for the nested headers. The
  // zeros then bring the body to exactly kBodyBytes.
  const std::vector<uint8_t> filler(kBodyBytes - body.size, 0);
  body.append_bytes(filler.data(), filler.size());
  Message m;
  EXPECT_FALSE(
      protocol->unpack_message(m, body.data, static_cast<uint32_t>(body.size), nullptr, nullptr));
  // Reserving memory by the claimed counts would break this bound: 698,986 records of even 32
  // bytes are over 22 million bytes for one level, and ten times the body is 20,971,520.
  EXPECT_LE(Protocol::last_decode_held(), 10 * body.size);
  EXPECT_TRUE(logged(logger, "Too much recursion unpacking message."));
  // Preset to the opposite of what is expected, so the check below proves that the decode has set
  // it.
  bool decoded = true;
  EXPECT_LE(peak_of_decode(body, m, decoded), allowance(body.size));
  EXPECT_FALSE(decoded);
}

// Each nested record holds a string array that claims every byte left: no
// one claim passes the allowance, the strings it claims are not there, and
// the decode stops within the allowance.
TEST_F(ProtocolMemoryTest, StringArraysThatClaimEveryByteAreRefusedWithinTheAllowance) {
  DynamicBuffer body = header();
  const uint32_t string_field = protocol->get_field("nest", "s")->code;
  // Stays below the nesting limit, so the refusal cannot come from depth as in the test above.
  for (int level = 0; level < Protocol::kMaxDepth - 1; ++level) {
    Protocol::store_uint(nest, &body);
    const uint8_t two_fields[2] = {2, 0};
    body.append_bytes(two_fields, 2);
    Protocol::store_uint(string_field, &body);
    // An empty string takes one byte, so a body of 2,097,152 bytes could almost back a count of
    // 2,097,088. Comparing the count with the size of the body is therefore not enough to refuse
    // it.
    Protocol::store_uint(static_cast<uint32_t>(kBodyBytes - 64), &body);
    Protocol::store_uint(field, &body);
    Protocol::store_uint(1, &body);
  }
  const std::vector<uint8_t> filler(kBodyBytes - body.size, 0);
  body.append_bytes(filler.data(), filler.size());
  Message m;
  bool decoded = true;
  EXPECT_LE(peak_of_decode(body, m, decoded), allowance(body.size));
  EXPECT_FALSE(decoded);
  EXPECT_TRUE(logged(logger, "Error unpacking message."));
}

// Records of a few bytes on the wire, each with a body of about 1 KiB once
// it holds a variable: empty ones take no body and decode; flat arrays of
// one-variable ones, and one record of many small variables, stay within
// the allowance whether they decode or not; a list of a few hundred small
// records, as a server sends, decodes.
TEST_F(ProtocolMemoryTest, RecordsAndVariablesAreCountedAtTheirCost) {
  const uint32_t int_field = protocol->get_field("empty", "i")->code;
  ASSERT_LT(int_field, 64u);
  // On the wire an empty record takes 3 bytes and a one-variable record 5. 699,000 empty ones are
  // 2,097,000 bytes, and 400,000 with a variable are 2,000,000 bytes. At about 1 KiB each, the
  // latter would need some 400 MB, so they are refused although the body is smaller.
  struct Case {
    const char* name;
    uint32_t records;    // in the array; 0 for one record of variables
    uint32_t variables;  // each record's
    bool decodes;
  } cases[] = {
      {"700,000 empty records", 699000, 0, true},
      {"400,000 one-variable records", 400000, 1, false},
      {"500 records of three variables", 500, 3, true},
      {"one record of 60,000 numbered variables", 0, 60000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicBuffer body = header();
    // Writes one "empty" section. Numbered variables carry key and type and are all different; the
    // others repeat field "i", so three of them leave one variable with the last value.
    auto write_record = [&](uint32_t variables, bool numbered) {
      Protocol::store_uint(empty, &body);
      // The count goes low byte first: 60000 is 0xEA60 and is written as 60 EA. More than 65535
      // variables would not fit.
      const uint8_t n[2] = {uint8_t(variables & 255), uint8_t(variables >> 8)};
      body.append_bytes(n, 2);
      for (uint32_t v = 0; v < variables; ++v) {
        if (numbered) {
          Protocol::store_uint(0, &body);
          Protocol::store_sint(static_cast<int32_t>(v), body);
          Protocol::store_uint(DDS::T_INT, &body);
        } else {
          Protocol::store_uint(int_field, &body);
        }
        Protocol::store_sint(1, body);
      }
    };
    if (c.records == 0) {
      // The record is itself the payload here. The section code of a payload is read on its own,
      // so "empty" may stand in a message of type "nest".
      write_record(c.variables, true);
    } else {
      open_nest(body, c.records);
      for (uint32_t r = 0; r < c.records; ++r) write_record(c.variables, false);
    }
    Message m;
    bool decoded = !c.decodes;
    const uint64_t peak = peak_of_decode(body, m, decoded);
    EXPECT_EQ(decoded, c.decodes);
    EXPECT_LE(peak, allowance(body.size)) << body.size << " bytes";
    if (decoded && c.records > 0) {
      ASSERT_EQ(m.get_dynamic_data_struct_array_var("a").size(), c.records);
      if (c.variables > 0) {
        DDS last = m.get_dynamic_data_struct_array_var("a").back();
        EXPECT_EQ(last.get_int_var("i"), 1);
        EXPECT_TRUE(last.is_from_bytes());
      }
    }
    if (decoded && c.records == 0) {
      // The keys run from 0, so the last of 60,000 is 59999. Finding it shows that the record was
      // read to its end.
      EXPECT_EQ(m.get_int_var(static_cast<int32_t>(c.variables - 1)), 1);
    }
    // The line must be there for the refused case and absent for the others, so a refusal for
    // another reason fails the test too.
    EXPECT_EQ(logged(logger, "Message needs more memory than its size allows."), !c.decodes);
  }
}

TEST_F(ProtocolMemoryTest, EachDictionaryReplacesTheNamesOfTheLast) {
  constexpr int kRounds = 20;
  constexpr int kSections = 20;
  constexpr int kFields = 999;
  size_t first = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<PlainSection> sections;
    for (int s = 0; s < kSections; ++s) {
      // The round is part of each name, so no section or field name returns in a later round. Were
      // old names kept, the count would grow by some 20,000 each time.
      PlainSection section{"r" + std::to_string(round) + "_s" + std::to_string(s),
                           static_cast<uint32_t>(100 + s),
                           {}};
      for (int f = 0; f < kFields; ++f) {
        section.fields.push_back(
            {section.name + "_f" + std::to_string(f), DDS::T_INT, static_cast<uint32_t>(f + 1)});
      }
      sections.push_back(std::move(section));
    }
    const Bytes data = protocol_data(Protocol::kVersion, sections);
    ASSERT_TRUE(protocol->set_protocol_data(data.data(), static_cast<uint32_t>(data.size())));
    // The first round sets the measure. It includes whatever else the protocol names, so the later
    // rounds are compared with it and not with a computed number.
    if (round == 0) first = protocol->get_name_count();
    EXPECT_LE(protocol->get_name_count(), first) << round;
  }
  // 20 sections with 999 fields each make 20 * 1000 = 20,000 names. Without this check, a count
  // that stayed at 0 would pass the loop.
  EXPECT_GE(first, size_t{kSections} * (kFields + 1));
}

TEST_F(ProtocolMemoryTest, DictionariesWithMoreThan65535EntriesAreRefused) {
  std::vector<PlainSection> many_sections;
  // The loop includes the limit itself and so makes 65,536 entries, one too many. Codes are
  // distinct and not 0, which leaves the amount as the reason to refuse.
  for (uint32_t s = 0; s <= Protocol::kMaxDictionaryEntries; ++s) {
    many_sections.push_back({"s" + std::to_string(s), s + 2, {}});
  }
  // A single section, so the limit is shown to hold for the fields of one section as well as for
  // the number of sections.
  PlainSection wide{"wide", 40, {}};
  for (uint32_t f = 0; f <= Protocol::kMaxDictionaryEntries; ++f) {
    wide.fields.push_back({"f" + std::to_string(f), DDS::T_INT, f + 1});
  }
  const struct {
    Bytes data;
    const char* line;
  } cases[] = {
      {protocol_data(Protocol::kVersion, many_sections), "Protocol data with 65536 sections"},
      {protocol_data(Protocol::kVersion, {wide}), "Protocol data with 65536 fields in wide"},
  };
  for (const auto& c : cases) {
    logger.take();
    EXPECT_FALSE(protocol->set_protocol_data(c.data.data(), static_cast<uint32_t>(c.data.size())));
    EXPECT_TRUE(logged(logger, c.line)) << c.line;
    EXPECT_TRUE(protocol->is_compatible());
  }
}

TEST(ProtocolCacheFile, RoundTripsInTheWorkingFolder) {
  RecordingLogger logger;
  TempDir dir;
  // The cache file name has no folder in front, so the working folder decides where it lands. The
  // guard keeps the test's files inside the temporary folder.
  WorkingFolderGuard here(dir.path());
  {
    Protocol* writer = Protocol::create("cached", true);
    protocol_test::add_rich_sections(*writer);
    writer->save_to_file(writer->get_cache_file_name());
    EXPECT_TRUE(std::filesystem::exists(dir.file("protocol_data.cached")));
    // The file is the packed dictionary behind a length word of four bytes.
    EXPECT_EQ(std::filesystem::file_size(dir.file("protocol_data.cached")),
              4u + writer->get_packed_size());
    Protocol::destroy(writer);
  }
  // A new protocol of that name reads the file at creation.
  Protocol* reader = Protocol::create("cached", true);
  ASSERT_TRUE(reader->get_section_code("state_update").has_value());
  EXPECT_EQ(reader->get_field("state_update", "blob")->type, Protocol::T_COMPRESSED_DATA);

  // Without use_file nothing is read or written.
  Protocol* plain = Protocol::create("plain", false);
  plain->save_to_file(plain->get_cache_file_name());
  EXPECT_FALSE(std::filesystem::exists(dir.file("protocol_data.plain")));
  // Puts a valid cache file under the name that "plain" would look for. Its absence can then not
  // be the reason why the new protocol lacks the sections.
  std::filesystem::copy_file(dir.file("protocol_data.cached"), dir.file("protocol_data.plain"));
  Protocol::destroy(plain);
  plain = Protocol::create("plain", false);
  EXPECT_FALSE(plain->get_section_code("state_update").has_value());

  // A missing file, and a length word beyond the file, are refused.
  EXPECT_FALSE(reader->load_from_file(dir.file("missing")));
  EXPECT_TRUE(logged(logger, "Can't load protocol data from file " + dir.file("missing")));
  {
    // The inner block closes the stream, so the bytes are in the file before it is loaded.
    std::ofstream lying(dir.file("lying"), std::ios::binary);
    // The length word claims 2,147,483,647 bytes and two follow. It has to be compared with the
    // size of the file before it is used.
    const uint8_t head[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
    lying.write(reinterpret_cast<const char*>(head), sizeof head);
  }
  EXPECT_FALSE(reader->load_from_file(dir.file("lying")));
  EXPECT_TRUE(reader->get_section_code("state_update").has_value());

  // Learning adds entries, counts a revision, signals and saves.
  int signalled = 0;
  reader->signal_changed().connect([&] { ++signalled; });
  reader->set_learning(true);
  Message m;
  m.set_type("new_kind");
  m.set_sender("a", 0);
  m.set_recipient("b", 0);
  m.set_int_var("count", 2);
  DynamicBuffer out;
  uint32_t bytes = 0;
  ASSERT_TRUE(reader->pack_message(m, out, bytes, 0, 0));
  // One packed message adds both the section and its field, yet there is one signal and one
  // revision, not one for each entry.
  EXPECT_EQ(signalled, 1);
  EXPECT_EQ(reader->get_revision(), 1u);
  EXPECT_TRUE(logged(logger, "Registered section new_kind\n"));
  Protocol::destroy_all();
  // The protocol that learned the entry is gone, so "new_kind" can only come from the file. This
  // proves that learning saved it.
  Protocol* again = Protocol::create("cached", true);
  EXPECT_EQ(again->get_field("new_kind", "count")->type, uint32_t(DDS::T_INT));
  Protocol::destroy_all();
}

// A decoder holding the lock shared while another thread replaces the
// dictionary under the exclusive lock.
TEST(ProtocolThreads, DecodingWhileTheDictionaryIsReplaced) {
  RecordingLogger logger;
  Protocol* p = Protocol::create("shared", false);
  protocol_test::add_rich_sections(*p);
  // The replacement is a copy of the same dictionary, so the codes in `wire` stay valid and the
  // reader can decode the message whichever round it meets.
  DynamicBuffer data;
  p->copy_packed(data);
  Message rich;
  protocol_test::fill_rich_message(rich);
  DynamicBuffer wire;
  uint32_t bytes = 0;
  ASSERT_TRUE(p->pack_message(rich, wire, bytes, 0, 0));

  std::atomic<bool> stop{false};
  std::atomic<int> decoded{0};
  std::thread reader([&] {
    while (!stop) {
      Message back;
      // unpack_message and set_protocol_data are called with the lock already held: shared for
      // decoding, exclusive for replacing. The other tests use one thread at a time on a protocol
      // and can do without.
      p->get_lock().read_lock();
      const bool read =
          p->unpack_message(back, wire.data, static_cast<uint32_t>(wire.size), nullptr, nullptr);
      p->get_lock().read_unlock();
      if (read) ++decoded;
    }
  });
  for (int k = 0; k < 50; ++k) {
    // Held for the whole replacement, so a reader sees the old dictionary or the new one, never
    // one that is half filled.
    p->get_lock().write_lock();
    EXPECT_TRUE(p->set_protocol_data(data.data, static_cast<uint32_t>(data.size)));
    p->get_lock().write_unlock();
  }
  while (decoded == 0) std::this_thread::yield();
  // Set only once a decode has succeeded. The fifty rounds might otherwise be over before the
  // reader thread had started, and nothing would have been tested.
  stop = true;
  reader.join();
  // The dictionary is replaced inside the same object, so pointers to the protocol stay valid
  // through it.
  EXPECT_EQ(Protocol::get("shared"), p);
  Protocol::destroy_all();
}
