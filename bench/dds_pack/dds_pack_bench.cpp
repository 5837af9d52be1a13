// Packing and unpacking a typical message record (about twenty mixed
// variables and one nested record) against msgpack-c++ encoding the same
// content, and against copying the packed bytes.
//
// Two msgpack anchors:
// - BM_MsgpackPackUnpack packs literals written out in code and unpacks into
//   msgpack's own object tree (one arena, no index by key). It does less
//   than the record must: the record reads its variables out of a table to
//   pack them, and unpacking rebuilds a table that finds any variable by key
//   (its hash chains) with typed, owned values.
// - BM_MsgpackTablePackUnpack does that same work: the content sits in a
//   std::unordered_map keyed by name or number with typed values (a nested
//   table for the nested record), is packed from the map, and the unpacked
//   object tree is turned back into such a map. The record's required ratio
//   is measured against this one.
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include "bench/support/msgpack_table.h"
#include "bench/support/ratio_reporter.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

namespace {
using msgpack_table::pack_table;
using msgpack_table::Table;
using msgpack_table::table_from;

DynamicDataStruct make_record() {
  DynamicDataStruct d;
  d.set_int_var("entity_id", 104233);
  d.set_int_var("hp", 870);
  d.set_int_var("mp", 120);
  d.set_int_var("level", 37);
  d.set_int_var("target", 99812);
  d.set_float_var("x", 1520.25f);
  d.set_float_var("y", 12.5f);
  d.set_float_var("z", -380.75f);
  d.set_float_var("heading", 1.5707f);
  d.set_double_var("timestamp", 1718101234.125);
  d.set_short_int_var("anim", 12);
  d.set_bool_var("running", true);
  d.set_bool_var("in_combat", false);
  d.set_str_var("name", "Grimbold the Unyielding");
  d.set_str_var("zone", "northern_marches");
  d.set_str_var("guild", "Iron Wardens");
  std::vector<int32_t> items{1001, 1002, 1040, 2200, 3001, 3002, 3003, 4100};
  d.set_int_array_var("equipment", &items);
  std::vector<float> velocity{0.5f, 0.0f, -1.25f};
  d.set_float_array_var("velocity", &velocity);
  d.set_int_var(17, 3);
  DynamicDataStruct stats;
  for (const char* s : {"str", "dex", "con", "int", "wis"}) stats.set_int_var(s, 14);
  d.set_dynamic_data_struct_var("stats", &stats);
  return d;
}

Table make_table() {
  Table t;
  auto& e = t.entries;
  e["entity_id"] = int32_t{104233};
  e["hp"] = int32_t{870};
  e["mp"] = int32_t{120};
  e["level"] = int32_t{37};
  e["target"] = int32_t{99812};
  e["x"] = 1520.25f;
  e["y"] = 12.5f;
  e["z"] = -380.75f;
  e["heading"] = 1.5707f;
  e["timestamp"] = 1718101234.125;
  e["anim"] = int16_t{12};
  e["running"] = true;
  e["in_combat"] = false;
  e["name"] = std::string("Grimbold the Unyielding");
  e["zone"] = std::string("northern_marches");
  e["guild"] = std::string("Iron Wardens");
  e["equipment"] = std::vector<int32_t>{1001, 1002, 1040, 2200, 3001, 3002, 3003, 4100};
  e["velocity"] = std::vector<float>{0.5f, 0.0f, -1.25f};
  e[int32_t{17}] = int32_t{3};
  auto stats = std::make_shared<Table>();
  for (const char* s : {"str", "dex", "con", "int", "wis"}) stats->entries[s] = int32_t{14};
  e["stats"] = stats;
  return t;
}

void msgpack_record(msgpack::packer<msgpack::sbuffer>& pk) {
  pk.pack_map(21);
  pk.pack(std::string("entity_id")), pk.pack(104233);
  pk.pack(std::string("hp")), pk.pack(870);
  pk.pack(std::string("mp")), pk.pack(120);
  pk.pack(std::string("level")), pk.pack(37);
  pk.pack(std::string("target")), pk.pack(99812);
  pk.pack(std::string("x")), pk.pack(1520.25f);
  pk.pack(std::string("y")), pk.pack(12.5f);
  pk.pack(std::string("z")), pk.pack(-380.75f);
  pk.pack(std::string("heading")), pk.pack(1.5707f);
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
  pk.pack(std::string("padding")), pk.pack_nil();
}
}  // namespace

static void BM_RecordPackUnpack(benchmark::State& state) {
  const DynamicDataStruct record = make_record();
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    record.pack(bytes, 0);
    DynamicDataStruct back;
    back.unpack(bytes.data(), static_cast<uint32_t>(bytes.size()));
    benchmark::DoNotOptimize(back.get_var_count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RecordPackUnpack);

static void BM_RecordPack(benchmark::State& state) {
  const DynamicDataStruct record = make_record();
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    record.pack(bytes, 0);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_RecordPack);

static void BM_RecordUnpack(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  make_record().pack(bytes, 0);
  for (auto _ : state) {
    DynamicDataStruct back;
    back.unpack(bytes.data(), static_cast<uint32_t>(bytes.size()));
    benchmark::DoNotOptimize(back.get_var_count());
  }
}
BENCHMARK(BM_RecordUnpack);

static void BM_MsgpackPackUnpack(benchmark::State& state) {
  msgpack::sbuffer buffer;
  for (auto _ : state) {
    buffer.clear();
    msgpack::packer<msgpack::sbuffer> pk(&buffer);
    msgpack_record(pk);
    msgpack::object_handle oh = msgpack::unpack(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(oh.get().via.map.size);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_MsgpackPackUnpack);

static void BM_MsgpackTablePackUnpack(benchmark::State& state) {
  const Table table = make_table();
  msgpack::sbuffer buffer;
  for (auto _ : state) {
    buffer.clear();
    msgpack::packer<msgpack::sbuffer> pk(&buffer);
    pack_table(pk, table);
    msgpack::object_handle oh = msgpack::unpack(buffer.data(), buffer.size());
    Table back = table_from(oh.get());
    benchmark::DoNotOptimize(back.entries.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_MsgpackTablePackUnpack);

static void BM_MemcpyPacked(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  make_record().pack(bytes, 0);
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpyPacked);

ORV_BENCH_RATIO("BM_RecordPackUnpack", "BM_MsgpackPackUnpack", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_RecordPackUnpack", "BM_MsgpackTablePackUnpack", RatioReporter::TIME, 1.5);
