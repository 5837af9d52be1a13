// Pack and unpack of a typical server message (about twenty mixed variables
// and one nested record) in the dictionary-coded wire form, against the
// record's own packed form and msgpack-c++ on the same content, with memcpy
// of the wire bytes as the floor.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include "core_engine/entity_system/message.h"
#include "core_engine/entity_system/protocol.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

namespace {
using DDS = DynamicDataStruct;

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
  m.set_int_var(17, 3);
  DDS stats;
  for (const char* s : {"str", "dex", "con", "int", "wis"}) stats.set_int_var(s, 14);
  m.set_dynamic_data_struct_var("stats", &stats);
}

Protocol* dictionary() {
  static Protocol* p = [] {
    Protocol* made = Protocol::create("bench", false);
    // Learning once builds the dictionary from the message itself.
    made->set_learning(true);
    Message m;
    fill(m);
    DynamicBuffer out;
    uint32_t bytes = 0;
    made->pack_message(m, out, bytes, 0, 1);
    made->set_learning(false);
    return made;
  }();
  return p;
}

void msgpack_message(msgpack::packer<msgpack::sbuffer>& pk) {
  pk.pack_array(6);
  pk.pack(std::string("object_update"));
  pk.pack(std::string("game_server")), pk.pack(0);
  pk.pack(std::string("player_connection")), pk.pack(0);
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
  for (const char* s : {"str", "dex", "con", "int", "wis"}) pk.pack(std::string(s)), pk.pack(14);
}
}  // namespace

static void BM_ProtocolPackUnpack(benchmark::State& state) {
  Protocol* p = dictionary();
  Message m;
  fill(m);
  DynamicBuffer out;
  for (auto _ : state) {
    out.size = 0;
    uint32_t bytes = 0;
    p->pack_message(m, out, bytes, 0, 1);
    Message back;
    p->unpack_message(back, out.data, static_cast<uint32_t>(out.size), nullptr, nullptr);
    benchmark::DoNotOptimize(back.get_var_count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size));
}
BENCHMARK(BM_ProtocolPackUnpack);

static void BM_RecordPackUnpack(benchmark::State& state) {
  Message m;
  fill(m);
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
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
    msgpack::object_handle oh = msgpack::unpack(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(oh.get().via.array.size);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_MsgpackPackUnpack);

static void BM_MemcpyWire(benchmark::State& state) {
  Message m;
  fill(m);
  DynamicBuffer out;
  uint32_t bytes = 0;
  dictionary()->pack_message(m, out, bytes, 0, 1);
  std::vector<uint8_t> copy(out.size);
  for (auto _ : state) {
    std::memcpy(copy.data(), out.data, out.size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size));
}
BENCHMARK(BM_MemcpyWire);
