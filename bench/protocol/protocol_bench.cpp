// Pack and unpack of a typical server message (about twenty mixed variables
// and one nested record) in the dictionary-coded wire form, against the
// record's own packed form and msgpack-c++ on the same content, with memcpy
// of the wire bytes as the floor. Two msgpack anchors: literals written out
// in code unpacked into msgpack's object tree (less work than ours), and the
// same-work one: the message's header and a typed keyed table packed from
// the table and rebuilt into a new header and table (bench/support).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include "bench/support/msgpack_table.h"
#include "bench/support/ratio_reporter.h"

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

namespace {
using DDS = DynamicDataStruct;

// The content is written out three times, here, in table_message and in msgpack_message, and the
// comparison holds only while all three agree. A variable added, dropped or retyped here needs the
// same change in the other two.
void fill(Message& m) {
  m.set_type("object_update");
  m.set_sender("game_server", 0);
  m.set_recipient("player_connection", 0);
  m.set_int_var("entity_id", 104233);
  m.set_int_var("hp", 870);
  m.set_int_var("mp", 120);
  m.set_int_var("level", 37);
  m.set_int_var("target", 99812);
  m.set_double_var("x", 1520.25);
  m.set_double_var("y", 12.5);
  m.set_double_var("z", -380.75);
  m.set_double_var("heading", 1.5);
  m.set_double_var("timestamp", 1718101234.125);
  m.set_short_int_var("anim", 12);
  m.set_bool_var("running", true);
  m.set_bool_var("in_combat", false);
  m.set_str_var("name", "Grimbold the Unyielding");
  m.set_str_var("zone", "northern_marches");
  m.set_str_var("guild", "Iron Wardens");
  std::vector<int32_t> items{1001, 1002, 1040, 2200, 3001, 3002, 3003, 4100};
  m.set_int_array_var("equipment", &items);
  std::vector<float> velocity{0.5f, 0.0f, -1.25f};
  m.set_float_array_var("velocity", &velocity);
  // One variable is keyed by a number instead of a name, so the integer key form is measured too.
  // The table uses an int32_t key for it and the msgpack version packs a bare 17.
  m.set_int_var(17, 3);
  DDS stats;
  for (const char* s : {"str", "dex", "con", "int", "wis"}) stats.set_int_var(s, 14);
  m.set_dynamic_data_struct_var("stats", &stats);
}

// Built on the first call and then shared by the protocol and memcpy benchmarks, so both work with
// the same dictionary. Both call it before their timed loop, which keeps the learning pass out of
// the figures. The object is never deleted and lives until the process ends.
Protocol* dictionary() {
  static Protocol* p = [] {
    Protocol* made = Protocol::create("bench", false);
    // Learning once builds the dictionary from the message itself.
    made->set_learning(true);
    // The learning message comes from the same fill as the timed ones, so the names packed later
    // have already been through a pack with learning on. The bytes written to out are dropped when
    // the lambda returns.
    Message m;
    fill(m);
    DynamicBuffer out;
    uint32_t bytes = 0;
    made->pack_message(m, out, bytes, 0, 1);
    // Learning goes off before the pointer is handed out, so the timed packs run with it disabled.
    made->set_learning(false);
    return made;
  }();
  return p;
}

// The same message as a header and a typed keyed table.
struct TableMessage {
  // The two instance numbers default to 0, the value fill passes for sender and recipient, which
  // is why table_message leaves them alone.
  std::string type;
  std::string sender;
  int32_t sender_instance = 0;
  std::string recipient;
  int32_t recipient_instance = 0;
  msgpack_table::Table table;
};

TableMessage table_message() {
  TableMessage m;
  m.type = "object_update";
  m.sender = "game_server";
  m.recipient = "player_connection";
  auto& e = m.table.entries;
  e["entity_id"] = int32_t{104233};
  e["hp"] = int32_t{870};
  e["mp"] = int32_t{120};
  e["level"] = int32_t{37};
  e["target"] = int32_t{99812};
  e["x"] = 1520.25;
  e["y"] = 12.5;
  e["z"] = -380.75;
  e["heading"] = 1.5;
  e["timestamp"] = 1718101234.125;
  // The braces pin the stored type to 16 bits, in step with set_short_int_var in fill; a bare 12
  // would arrive as an int.
  e["anim"] = int16_t{12};
  e["running"] = true;
  e["in_combat"] = false;
  e["name"] = std::string("Grimbold the Unyielding");
  e["zone"] = std::string("northern_marches");
  e["guild"] = std::string("Iron Wardens");
  e["equipment"] = std::vector<int32_t>{1001, 1002, 1040, 2200, 3001, 3002, 3003, 4100};
  e["velocity"] = std::vector<float>{0.5f, 0.0f, -1.25f};
  e[int32_t{17}] = int32_t{3};
  // The nested record is a table of its own, held through a shared pointer as the value of
  // "stats". It adds one entry to the outer table, however many it contains.
  auto stats = std::make_shared<msgpack_table::Table>();
  for (const char* s : {"str", "dex", "con", "int", "wis"}) stats->entries[s] = int32_t{14};
  e["stats"] = stats;
  return m;
}

// Writes the message straight from literals, with no source container to walk. The temporary
// strings and vectors are built on each call, so their cost is part of the timed loop.
void msgpack_message(msgpack::packer<msgpack::sbuffer>& pk) {
  // Six elements follow: type, sender, sender instance, recipient, recipient instance and the
  // variable map. The packer writes only the count and doesn't check it against what comes after.
  pk.pack_array(6);
  pk.pack(std::string("object_update"));
  pk.pack(std::string("game_server")), pk.pack(0);
  pk.pack(std::string("player_connection")), pk.pack(0);
  // Counts key and value pairs, so it has to change with the list below: 5 ints, 5 doubles, 1
  // short, 2 bools, 3 strings, 2 arrays, the entry keyed 17 and "stats" make 20. A wrong count
  // would make the reader take the wrong number of objects as map entries.
  pk.pack_map(20);
  pk.pack(std::string("entity_id")), pk.pack(104233);
  pk.pack(std::string("hp")), pk.pack(870);
  pk.pack(std::string("mp")), pk.pack(120);
  pk.pack(std::string("level")), pk.pack(37);
  pk.pack(std::string("target")), pk.pack(99812);
  pk.pack(std::string("x")), pk.pack(1520.25);
  pk.pack(std::string("y")), pk.pack(12.5);
  pk.pack(std::string("z")), pk.pack(-380.75);
  pk.pack(std::string("heading")), pk.pack(1.5);
  pk.pack(std::string("timestamp")), pk.pack(1718101234.125);
  // msgpack stores an integer in the shortest form that holds its value, so 12 takes one byte with
  // or without the cast.
  pk.pack(std::string("anim")), pk.pack(static_cast<int16_t>(12));
  pk.pack(std::string("running")), pk.pack(true);
  pk.pack(std::string("in_combat")), pk.pack(false);
  pk.pack(std::string("name")), pk.pack(std::string("Grimbold the Unyielding"));
  pk.pack(std::string("zone")), pk.pack(std::string("northern_marches"));
  pk.pack(std::string("guild")), pk.pack(std::string("Iron Wardens"));
  pk.pack(std::string("equipment"));
  pk.pack(std::vector<int32_t>{1001, 1002, 1040, 2200, 3001, 3002, 3003, 4100});
  pk.pack(std::string("velocity")), pk.pack(std::vector<float>{0.5f, 0.0f, -1.25f});
  pk.pack(17), pk.pack(3);
  pk.pack(std::string("stats"));
  pk.pack_map(5);
  // The comma joins both packs into one statement, so the unbraced loop writes a key and a value
  // on each turn, five pairs in all.
  for (const char* s : {"str", "dex", "con", "int", "wis"}) pk.pack(std::string(s)), pk.pack(14);
}
}  // namespace

static void BM_ProtocolPackUnpack(benchmark::State& state) {
  Protocol* p = dictionary();
  Message m;
  fill(m);
  DynamicBuffer out;
  for (auto _ : state) {
    // Rewinds the buffer, so the previous turn's message doesn't count towards this one's size,
    // which is also the length handed to unpack_message.
    out.size = 0;
    uint32_t bytes = 0;
    p->pack_message(m, out, bytes, 0, 1);
    // A new message on each turn puts its construction and destruction inside the measured time,
    // as the record benchmark does too.
    Message back;
    p->unpack_message(back, out.data, static_cast<uint32_t>(out.size), nullptr, nullptr);
    benchmark::DoNotOptimize(back.get_var_count());
  }
  // Bytes are counted once per turn, although each turn both packs and unpacks them. The content
  // is constant, so the size left by the last turn stands for the others.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size));
}
BENCHMARK(BM_ProtocolPackUnpack);

static void BM_RecordPackUnpack(benchmark::State& state) {
  Message m;
  fill(m);
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    // clear keeps the vector's capacity, so later turns can fill the storage that the first one
    // allocated.
    bytes.clear();
    m.pack(bytes);
    Message back;
    back.unpack(bytes.data(), static_cast<uint32_t>(bytes.size()));
    benchmark::DoNotOptimize(back.get_var_count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RecordPackUnpack);

static void BM_MsgpackPackUnpack(benchmark::State& state) {
  msgpack::sbuffer buffer;
  for (auto _ : state) {
    buffer.clear();
    msgpack::packer<msgpack::sbuffer> pk(&buffer);
    msgpack_message(pk);
    // The handle owns the memory behind the object tree, so the tree may be read only while oh is
    // alive.
    msgpack::object_handle oh = msgpack::unpack(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(oh.get().via.array.size);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_MsgpackPackUnpack);

// The same-work anchor: packed from the header and table, rebuilt into new
// ones.
static void BM_MsgpackTableMessagePackUnpack(benchmark::State& state) {
  const TableMessage m = table_message();
  msgpack::sbuffer buffer;
  for (auto _ : state) {
    buffer.clear();
    msgpack::packer<msgpack::sbuffer> pk(&buffer);
    // The layout is that of msgpack_message: five header fields, then the table as the sixth
    // element. The reads below use the same positions, 0 to 5.
    pk.pack_array(6);
    pk.pack(m.type);
    pk.pack(m.sender), pk.pack(m.sender_instance);
    pk.pack(m.recipient), pk.pack(m.recipient_instance);
    msgpack_table::pack_table(pk, m.table);
    msgpack::object_handle oh = msgpack::unpack(buffer.data(), buffer.size());
    const msgpack::object& o = oh.get();
    TableMessage back;
    // The array members sit in a union and mean something only for an ARRAY object, so type and
    // size are checked before the first index. SkipWithError doesn't leave the loop by itself,
    // hence the break.
    if (o.type != msgpack::type::ARRAY || o.via.array.size != 6) {
      state.SkipWithError("unexpected shape");
      break;
    }
    // as converts into values that back owns and throws when the stored type doesn't fit, so
    // nothing in back points into the handle's memory.
    back.type = o.via.array.ptr[0].as<std::string>();
    back.sender = o.via.array.ptr[1].as<std::string>();
    back.sender_instance = o.via.array.ptr[2].as<int32_t>();
    back.recipient = o.via.array.ptr[3].as<std::string>();
    back.recipient_instance = o.via.array.ptr[4].as<int32_t>();
    back.table = msgpack_table::table_from(o.via.array.ptr[5]);
    benchmark::DoNotOptimize(back.table.entries.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_MsgpackTableMessagePackUnpack);

static void BM_MemcpyWire(benchmark::State& state) {
  Message m;
  fill(m);
  DynamicBuffer out;
  uint32_t bytes = 0;
  // Packed once outside the loop; only the copy of the finished bytes is timed.
  dictionary()->pack_message(m, out, bytes, 0, 1);
  std::vector<uint8_t> copy(out.size);
  for (auto _ : state) {
    std::memcpy(copy.data(), out.data, out.size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size));
}
BENCHMARK(BM_MemcpyWire);

// The benchmarks are named by string, so renaming one of the functions means changing its name
// here as well; the compiler won't notice a mismatch.
ORV_BENCH_RATIO("BM_ProtocolPackUnpack", "BM_MsgpackTableMessagePackUnpack", RatioReporter::TIME,
                1.5);
ORV_BENCH_RATIO("BM_ProtocolPackUnpack", "BM_MsgpackPackUnpack", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_RecordPackUnpack", "BM_MsgpackTableMessagePackUnpack", RatioReporter::TIME, 0);
