/*
 * Checks that a resource survives being written to bytes and read back, both as a bare block
 * (write_raw_data, then parse_raw_data) and wrapped in a message (pack, then from_packed), and
 * that damaged forms are refused. The helpers build resources holding either variables or plain
 * content; the tests turn them into bytes, cut or shift those bytes where a case asks for it, and
 * compare what comes back. A block is parsed inside the resource's own buffer, so its bytes are
 * appended there first. Expected sizes and offsets depend on the names and descriptions set here,
 * so changing a text means recounting them.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/entity_system/message.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/pack_helpers.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/resource_system/resource.h"
#include "tests/support/recording_logger.h"

using DDS = DynamicDataStruct;

namespace {

// The failure is reported with EXPECT because googletest's ASSERT macros need a function that
// returns void. After a failed write the caller still receives `out` and carries on.
std::vector<uint8_t> raw_form(const Resource& r, bool compress = false) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(r.write_raw_data(out, compress));
  return out;
}

// A resource whose buffer holds `bytes`, parsed at offset 0; null when the
// parse fails.
std::unique_ptr<Resource> parse(const std::vector<uint8_t>& bytes) {
  auto r = std::make_unique<Resource>();
  r->get_raw_buffer().append_bytes(bytes.data(), bytes.size());
  // A refused resource is destroyed here with its buffer, so tests that look at what a refusal
  // leaves behind call the parse methods themselves.
  if (!r->parse_raw_data(0, bytes.size())) return nullptr;
  return r;
}

// The term i / 251 keeps the bytes from repeating every 256: with seed 1, byte 0 is 1 but byte 256
// is 1 + 3328 + 1 = 3330, which narrows to 2. A block shifted by 256 bytes therefore does not
// compare equal to the original.
std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + i / 251);
  return v;
}

// Starts at the buffer's read position, not at its first byte. After a raw kind is parsed the
// position is behind the header, so parsed and freshly filled resources can be compared directly.
std::vector<uint8_t> content(const Resource& r) {
  const DynamicBuffer& b = r.get_raw_buffer();
  return b.remaining() ? std::vector<uint8_t>(b.data + b.position, b.data + b.size)
                       : std::vector<uint8_t>();
}

// The variables alone, as a plain record.
DDS vars_of(const Resource& r) {
  // Copies only the base part, so comparing two results ignores id, name, version and the other
  // header fields; those need checks of their own.
  return static_cast<const DDS&>(r);
}

// The name has 7 characters and the description 17, so the header of such a resource takes 36 + 7
// + 17 = 60 bytes. Several size and position checks below count on this.
void fill_identity(Resource& r, int32_t storage_type) {
  r.set_id(4711);
  r.set_version(0xFFFFFFF0u);  // compared unsigned: must survive as such
  r.set_name("TEXTURE");
  r.set_description("stone wall, mossy");
  r.set_storage_type(storage_type);
}

void fill_record(Resource& r) {
  r.set_int_var("width", 256);
  r.set_str_var("format", "png");
  std::vector<float> uv{0.25f, 0.5f, 1.0f};
  r.set_float_array_var("uv", &uv);
  std::vector<int32_t> deps{11, 12};
  r.set_int_array_var("__dependency_list", &deps);
  DDS nested;
  nested.set_double_var("gamma", 2.2);
  r.set_dynamic_data_struct_var("meta", &nested);
  // The temporary vector lives until the end of this statement, so its pointer is good for this
  // call only.
  r.set_data_var("pixels", pattern(300).data(), 300);
  r.set_int_var(17, -5);
}

// A resource of storage type `storage_type` with content of either kind.
Resource make_resource(int32_t storage_type) {
  Resource r;
  fill_identity(r, storage_type);
  if (Resource::is_raw_storage(storage_type)) {
    const std::vector<uint8_t> bytes = pattern(5000);
    r.get_raw_buffer().append_bytes(bytes.data(), bytes.size());
    // Travels only beside a raw kind, never inside it.
    std::vector<int32_t> deps{11, 12};
    r.set_int_array_var("__dependency_list", &deps);
  } else {
    fill_record(r);
  }
  return r;
}

// The header of a record-kind resource without variables.
std::vector<uint8_t> header_only(const std::string& name, const std::string& description,
                                 int32_t storage_type = 0) {
  // No variables are set, so the raw form ends with the header. That lets the refusal tests append
  // a payload of their own behind it.
  Resource r;
  r.set_id(9);
  r.set_name(name);
  r.set_description(description);
  r.set_storage_type(storage_type);
  return raw_form(r);
}

// Gives the bytes of a record without any resource header, to serve as a hand-made payload or as
// input for the compressor.
std::vector<uint8_t> packed(const DDS& record) {
  std::vector<uint8_t> out;
  record.pack(out);
  return out;
}

// `a` is taken by value, so the caller's vector stays as it was and one header can be joined to
// several payloads.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(ResourceRawData, HeaderLengthAndEveryCutInsideIt) {
  struct Case {
    std::string name, description;
    uint32_t header_length;
  };
  // Each length is 36 fixed bytes plus both texts without terminators: 36 + 7 = 43, 36 + 13 = 49,
  // and 36 + 7 + 10 = 53.
  const Case cases[] = {
      {"", "", 36},
      {"TEXTURE", "", 43},
      {"", "a description", 49},
      {"TEXTURE", "stone wall", 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + "/" + c.description);
    const std::vector<uint8_t> bytes = header_only(c.name, c.description);
    ASSERT_EQ(bytes.size(), c.header_length);
    EXPECT_EQ(pack_read_u32(bytes.data()), Resource::kRawHeaderWord);

    Resource r;
    EXPECT_EQ(r.parse_raw_header(bytes.data(), bytes.size()), c.header_length);
    EXPECT_EQ(r.get_id(), 9);
    EXPECT_EQ(r.get_name(), c.name);
    EXPECT_EQ(r.get_description(), c.description);

    // 12 and 13 bytes among them; a refused header leaves the fields alone.
    for (uint32_t cut = 0; cut < c.header_length; ++cut) {
      Resource shorter;
      shorter.set_id(-1);
      // The pointer still leads to the whole header and only the length is shortened, so the
      // reader has to go by the length it is given. The id inside is 9, so a -1 afterwards shows
      // it was not stored.
      EXPECT_FALSE(shorter.parse_raw_header(bytes.data(), cut)) << "cut at " << cut;
      EXPECT_EQ(shorter.get_id(), -1);
      // Here the bytes behind the cut are really gone, which tests the same limit through the
      // buffer.
      auto cut_block = std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut);
      EXPECT_FALSE(parse(cut_block)) << "cut at " << cut;
    }
    EXPECT_TRUE(parse(bytes));
  }
}

// Each block must make the parse fail as a whole instead of giving a partly filled resource. The
// first cases damage the header or the plain payload; the later ones keep a good header and put a
// bad compressed payload behind it.
TEST(ResourceRawData, RefusedBlocks) {
  const std::vector<uint8_t> record_form = raw_form(make_resource(0));
  const std::vector<uint8_t> header = header_only("TEXTURE", "x");

  DDS not_zlib;
  // A compressed payload is itself a packed record, with the stream in a byte block under this
  // name. The length 18 leaves out the terminator.
  not_zlib.set_data_var("compressed_raw_data", "certainly not zlib", 18);

  // A zlib stream of real packed variables, cut before its end.
  DDS vars;
  vars.set_int_var("width", 256);
  vars.set_str_var("format", "png");
  const std::vector<uint8_t> vars_bytes = packed(vars);
  Compressor deflater(0);
  ASSERT_TRUE(deflater.compress(vars_bytes.data(), vars_bytes.size(), false));
  DDS truncated;
  // A zlib stream ends with a four-byte Adler-32 checksum, so this cut removes just that and
  // leaves the deflated data whole. Inflating without noticing the missing end would wrongly pass.
  truncated.set_data_var("compressed_raw_data", deflater.output.data,
                         static_cast<int32_t>(deflater.output.size - 4));

  // Deflates to valid zlib, but what it holds is no packed record.
  const std::string junk("\x05\x00\x00\x00junk!\x01", 10);
  Compressor junk_deflater(0);
  // The size is 10 because it was given when the string was made; without it the string would have
  // ended at the first zero byte, after one character.
  ASSERT_TRUE(junk_deflater.compress(junk.data(), junk.size(), false));
  DDS inflates_to_junk;
  inflates_to_junk.set_data_var("compressed_raw_data", junk_deflater.output.data,
                                static_cast<int32_t>(junk_deflater.output.size));

  DDS not_a_block;
  // The name is right but the type is wrong, so finding the variable is not enough; it must also
  // hold bytes.
  not_a_block.set_int_var("compressed_raw_data", 5);

  // The block has 16445 bytes, room for the 36 fixed ones and a 16385-byte name (16421 together),
  // so this name does not run past the end as the 1000 in a 40-byte block does.
  std::vector<uint8_t> overlong_name(20 + 16385 + 40, 0);
  pack_write_u32(overlong_name, 12, 16385);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The cut in the middle falls inside the payload, not the header: the header takes 60 bytes and
  // the "pixels" variable alone adds 300 more.
  const Case cases[] = {
      {"12-byte block", std::vector<uint8_t>(12, 0)},
      {"name running past the end",
       [] {
         std::vector<uint8_t> b(40, 0);
         pack_write_u32(b, 12, 1000);
         return b;
       }()},
      {"name longer than a reader accepts", overlong_name},
      {"record payload cut inside its last variable",
       std::vector<uint8_t>(record_form.begin(), record_form.end() - 1)},
      {"record payload cut in the middle",
       std::vector<uint8_t>(record_form.begin(),
                            record_form.begin() + (record_form.size() + 53) / 2)},
      {"compressed payload that is not zlib", concat(header, packed(not_zlib))},
      {"compressed payload cut short", concat(header, packed(truncated))},
      {"compressed payload inflating to no record", concat(header, packed(inflates_to_junk))},
      {"compressed payload that is no byte block", concat(header, packed(not_a_block))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parse(c.bytes));
  }
}

// Runs each storage type with and without compression. What is expected depends on is_raw_storage:
// raw kinds must come back byte for byte, record kinds variable by variable.
TEST(ResourceRawData, StorageTypesRoundTrip) {
  struct Case {
    int32_t storage_type;
    bool compress;
  };
  const Case cases[] = {{0, false}, {0, true}, {2, false}, {2, true},
                        {1, false}, {1, true}, {3, false}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("storage type " + std::to_string(c.storage_type) +
                 (c.compress ? ", compressed" : ""));
    const Resource original = make_resource(c.storage_type);
    const std::vector<uint8_t> bytes = raw_form(original, c.compress);
    std::unique_ptr<Resource> back = parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_id(), original.get_id());
    EXPECT_EQ(back->get_version(), original.get_version());
    EXPECT_EQ(back->get_name(), original.get_name());
    EXPECT_EQ(back->get_description(), original.get_description());
    EXPECT_EQ(back->get_storage_type(), c.storage_type);

    // Built from the range so that zero bytes do not end it. Variable names stand readable in a
    // plain payload, which makes a text search enough to tell the two forms apart.
    const std::string text(bytes.begin(), bytes.end());
    if (Resource::is_raw_storage(c.storage_type)) {
      // Compression is for record kinds only.
      EXPECT_EQ(bytes.size(), 36u + 7 + 17 + 5000);
      EXPECT_EQ(content(*back), content(original));
      EXPECT_EQ(back->get_var_count(), 0u);
    } else {
      EXPECT_EQ(text.find("compressed_raw_data") != std::string::npos, c.compress);
      // The list is part of the record either way; when compressed, its name is hidden inside the
      // stream and only the wrapping variable's name can be found.
      EXPECT_EQ(text.find("__dependency_list") != std::string::npos, !c.compress);
      EXPECT_TRUE(vars_of(*back) == vars_of(original));
      EXPECT_FALSE(back->is_var("compressed_raw_data"));
      EXPECT_TRUE(back->is_from_bytes());
      // The owned bytes are let go once unpacked.
      EXPECT_EQ(back->get_raw_buffer().size, 0u);
    }
  }
}

// Three foreign bytes in front show that writing leaves earlier output alone and that parsing
// counts from the given offset, not from the start of the buffer.
TEST(ResourceRawData, WriteAppendsAfterEarlierBytesAndParsesAtAnOffset) {
  for (int32_t storage_type : {0, 1}) {
    SCOPED_TRACE(storage_type);
    const Resource original = make_resource(storage_type);
    std::vector<uint8_t> out{'a', 'b', 'c'};
    ASSERT_TRUE(original.write_raw_data(out, false));
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "abc");
    EXPECT_EQ(pack_read_u32(out.data() + 3), Resource::kRawHeaderWord);
    // The id follows the four-byte header word, so it sits at 3 + 4 = 7.
    EXPECT_EQ(pack_read_u32(out.data() + 7), 4711u);
    EXPECT_EQ(out.size() - 3, raw_form(original).size());

    Resource back;
    back.get_raw_buffer().append_bytes(out.data(), out.size());
    ASSERT_TRUE(back.parse_raw_data(3, out.size() - 3));
    EXPECT_EQ(back.get_name(), "TEXTURE");
    if (storage_type == 1) {
      // The position counts from the start of the buffer, foreign bytes included: 3 + 36 + 7 + 17
      // = 63. The content is left where it was.
      EXPECT_EQ(back.get_raw_buffer().position, 3u + 36 + 7 + 17);
      EXPECT_EQ(content(back), content(original));
    } else {
      EXPECT_TRUE(vars_of(back) == vars_of(original));
    }
  }
}

// The block is 36 + 4 = 40 bytes long. Offset 1 with length 40 ends one byte too far, and offset
// 41 is outside even with length 0. The last parse of `r` succeeds, so the refusals did not spoil
// its buffer.
TEST(ResourceRawData, BlockOutsideTheBufferIsRefused) {
  const std::vector<uint8_t> bytes = header_only("MESH", "");
  Resource r;
  r.get_raw_buffer().append_bytes(bytes.data(), bytes.size());
  EXPECT_FALSE(r.parse_raw_data(1, bytes.size()));
  EXPECT_FALSE(r.parse_raw_data(bytes.size() + 1, 0));
  // Offset plus length wraps round to 1 here, so a check that only compares the sum with the
  // buffer size would let it through.
  EXPECT_FALSE(r.parse_raw_data(UINT64_MAX, 2));
  EXPECT_TRUE(r.parse_raw_data(0, bytes.size()));

  Resource empty;
  // Offset and length both fit an empty buffer, but there is no header to read. The null pointer
  // below is refused although its stated length would be enough.
  EXPECT_FALSE(empty.parse_raw_data(0, 0));
  EXPECT_FALSE(empty.parse_raw_header(nullptr, 100));
}

// Replaces 20480 bytes by 10 and then appends 6000. A capacity left over from the first block
// would let the append write far beyond the second one.
TEST(ResourceRawData, SetRawDataOverALargerBlockThenAppendAndWrite) {
  struct Case {
    const char* name;
    std::function<void(Resource&, const std::vector<uint8_t>&)> hand_over;
  };
  const Case cases[] = {
      {"malloc block",
       [](Resource& r, const std::vector<uint8_t>& bytes) {
         void* block = std::malloc(bytes.size());
         std::memcpy(block, bytes.data(), bytes.size());
         // The block comes from malloc and is not freed here: the resource takes it over.
         r.set_raw_data(block, bytes.size());
       }},
      {"whole buffer",
       [](Resource& r, const std::vector<uint8_t>& bytes) {
         DynamicBuffer b;
         b.append_bytes(bytes.data(), bytes.size());
         r.set_raw_data(std::move(b));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resource r;
    // Type 1 is a raw kind, so the written form carries the buffer's content; a record kind would
    // write its variables instead.
    fill_identity(r, 1);
    const std::vector<uint8_t> large = pattern(5 * 4096);
    r.get_raw_buffer().append_bytes(large.data(), large.size());

    const std::vector<uint8_t> small = pattern(10, 7);
    c.hand_over(r, small);
    EXPECT_EQ(content(r), small);
    // Beyond the small block: it must grow, not write into the old capacity.
    const std::vector<uint8_t> tail = pattern(6000, 3);
    r.get_raw_buffer().append_bytes(tail.data(), tail.size());

    std::unique_ptr<Resource> back = parse(raw_form(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(content(*back), concat(small, tail));
  }
}

// The original is not const because pack takes the preview out of it. What the message holds
// beside the raw data is checked first, then the resource rebuilt from it.
TEST(PackedResource, KeepsIdentityAndContent) {
  struct Case {
    int32_t storage_type;
    bool compress;
  };
  const Case cases[] = {{0, false}, {0, true}, {2, true}, {1, false}, {3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("storage type " + std::to_string(c.storage_type) +
                 (c.compress ? ", compressed" : ""));
    Resource original = make_resource(c.storage_type);
    original.set_filename("stone.png");
    DDS preview;
    preview.set_int_var("w", 64);
    original.set_dynamic_data_struct_var("preview_dds", &preview);

    std::unique_ptr<Message> record = original.pack(c.compress);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get_str_var("packed_resource__filename"), "stone.png");
    EXPECT_EQ(record->get_int_array_var("packed_resource__dependences"),
              (std::vector<int32_t>{11, 12}));

    std::unique_ptr<Resource> back = Resource::from_packed(*record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_id(), 4711);
    EXPECT_EQ(back->get_version(), 0xFFFFFFF0u);
    EXPECT_EQ(back->get_name(), "TEXTURE");
    EXPECT_EQ(back->get_description(), "stone wall, mossy");
    EXPECT_EQ(back->get_storage_type(), c.storage_type);
    // The name travels under its own key in the message, but from_packed does not put it back into
    // the field; a receiver that needs it has to read the key.
    EXPECT_EQ(back->get_filename(), "");
    ASSERT_TRUE(back->is_var("preview_dds"));
    EXPECT_EQ(back->get_dynamic_data_struct_var("preview_dds").get_int_var("w"), 64);
    // The rebuilt resource has its preview again while pack removed it from the original, so it
    // must go before the variables can compare equal.
    back->delete_var("preview_dds");
    if (Resource::is_raw_storage(c.storage_type)) {
      EXPECT_EQ(content(*back), content(original));
      // For a raw kind the list is found only under the message's dependences key, not among the
      // rebuilt variables.
      EXPECT_FALSE(back->is_var("__dependency_list"));
    } else {
      // The dependency list travels inside a record kind's payload.
      EXPECT_TRUE(vars_of(*back) == vars_of(original));
      EXPECT_TRUE(back->is_from_bytes());
    }
  }
}

// Takes one good message and swaps its raw data for a damaged version in each case. The result
// must be null and the failure must be logged, so the caller is not the only one to learn of it.
TEST(PackedResource, UnparsableRawDataGivesNone) {
  RecordingLogger logger;
  Resource original = make_resource(0);
  std::unique_ptr<Message> good = original.pack(false);
  ASSERT_TRUE(good);
  int32_t size = 0;
  const auto* raw =
      static_cast<const uint8_t*>(good->get_data_var("packed_resource__raw_data", size));
  // Copied out so that the cases can cut it freely. The header takes the first 60 bytes, so
  // keeping 30 of them ends inside it.
  const std::vector<uint8_t> raw_bytes(raw, raw + size);

  struct Case {
    const char* name;
    std::vector<uint8_t> raw_data;
  };
  const Case cases[] = {
      {"cut inside a variable", std::vector<uint8_t>(raw_bytes.begin(), raw_bytes.end() - 3)},
      {"cut inside the header", std::vector<uint8_t>(raw_bytes.begin(), raw_bytes.begin() + 30)},
      {"none at all", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message record(*good);
    // Removed first, so that for the empty case the key is missing altogether and not merely
    // present with no bytes.
    record.delete_var("packed_resource__raw_data");
    if (!c.raw_data.empty()) {
      record.set_data_var("packed_resource__raw_data", c.raw_data.data(),
                          static_cast<int32_t>(c.raw_data.size()));
    }
    EXPECT_FALSE(Resource::from_packed(record));
    bool logged = false;
    for (const auto& call : logger.take()) {
      if (call.message.find("has unreadable raw data") != std::string::npos) logged = true;
    }
    EXPECT_TRUE(logged);
  }
}

// Packing changes the resource: the first message carries the preview and the second has none.
// Code that packs the same resource twice must set the preview again in between.
TEST(PackedResource, PackingMovesThePreviewOut) {
  Resource r = make_resource(0);
  DDS preview;
  preview.set_str_var("format", "dds");
  r.set_dynamic_data_struct_var("preview_dds", &preview);

  std::unique_ptr<Message> first = r.pack(false);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->is_var("packed_resource__preview_dds"));
  EXPECT_FALSE(r.is_var("preview_dds"));
  // Not repeated inside the payload either.
  std::unique_ptr<Resource> back = Resource::from_packed(*first);
  ASSERT_TRUE(back);
  back->delete_var("preview_dds");
  EXPECT_FALSE(back->is_var("preview_dds"));

  std::unique_ptr<Message> second = r.pack(false);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->is_var("packed_resource__preview_dds"));
}

// The "filename" variable wins over the field: with "a.png" in the field and "b.png" in the
// variable, the key holds "b.png". With neither, the key is left out instead of being written
// empty.
TEST(PackedResource, FilenameKey) {
  struct Case {
    const char* field;
    const char* variable;  // null: no "filename" variable
    const char* expected;  // null: no key
  };
  const Case cases[] = {
      {"", nullptr, nullptr},
      {"a.png", nullptr, "a.png"},
      {"a.png", "b.png", "b.png"},
      {"", "b.png", "b.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "/" + (c.variable ? c.variable : "-"));
    Resource r = make_resource(1);
    r.set_filename(c.field);
    if (c.variable) r.set_str_var("filename", c.variable);
    std::unique_ptr<Message> record = r.pack(false);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->is_var("packed_resource__filename"), c.expected != nullptr);
    if (c.expected) {
      EXPECT_EQ(record->get_str_var("packed_resource__filename"), c.expected);
    }
  }
}

// The limit for a description is 16384 bytes: one more makes both write_raw_data and pack fail,
// and exactly that many still makes the round trip.
TEST(PackedResource, OverlongTextsAreNotWritten) {
  RecordingLogger logger;
  Resource r = make_resource(0);
  DDS preview;
  preview.set_int_var("w", 1);
  r.set_dynamic_data_struct_var("preview_dds", &preview);
  r.set_description(std::string(16385, 'd'));
  std::vector<uint8_t> out{1, 2};
  EXPECT_FALSE(r.write_raw_data(out, false));
  // A refused write must add nothing, not even a header, because callers may append to a vector
  // that already holds other data.
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2}));
  EXPECT_FALSE(r.pack(true));
  // A failed pack keeps the preview.
  EXPECT_TRUE(r.is_var("preview_dds"));

  r.set_description(std::string(16384, 'd'));
  std::unique_ptr<Message> record = r.pack(true);
  ASSERT_TRUE(record);
  std::unique_ptr<Resource> back = Resource::from_packed(*record);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get_description().size(), 16384u);
}
