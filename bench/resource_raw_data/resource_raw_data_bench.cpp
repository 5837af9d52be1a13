// The raw data form of a resource, written and parsed back: a typical
// record-kind resource against packing and unpacking its variables alone,
// and a 1 MiB raw-kind resource against copying its bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/resource_system/resource.h"

namespace {

constexpr size_t kRawBytes = 1 << 20;

// About what a material or script resource holds: a score of mixed variables
// with a dependency list and one nested record.
Resource make_record_resource() {
  Resource r;
  r.set_id(48213);
  r.set_version(17);
  r.set_name("MATERIAL");
  r.set_description("stone wall, mossy, northern marches");
  r.set_int_var("shader", 1204);
  r.set_int_var("flags", 0x31);
  r.set_float_var("shininess", 12.5f);
  r.set_float_var("alpha_ref", 0.5f);
  r.set_double_var("scale", 1.25);
  r.set_bool_var("two_sided", false);
  r.set_str_var("diffuse", "textures/stone/wall_mossy_d.dds");
  r.set_str_var("normal", "textures/stone/wall_mossy_n.dds");
  r.set_str_var("specular", "textures/stone/wall_mossy_s.dds");
  r.set_str_var("filename", "materials/stone/wall_mossy.mat");
  std::vector<int32_t> deps{48001, 48002, 48003, 51234};
  r.set_int_array_var("__dependency_list", &deps);
  std::vector<float> color{0.8f, 0.78f, 0.7f, 1.0f};
  r.set_float_array_var("ambient", &color);
  r.set_float_array_var("diffuse_color", &color);
  DynamicDataStruct pass;
  pass.set_str_var("name", "opaque");
  pass.set_int_var("blend", 0);
  pass.set_int_var("depth_write", 1);
  r.set_dynamic_data_struct_var("pass", &pass);
  return r;
}

Resource make_raw_resource() {
  Resource r;
  r.set_id(90001);
  r.set_version(3);
  r.set_name("TEXTURE");
  r.set_description("terrain splat");
  r.set_storage_type(Resource::STORAGE_RAW);
  std::vector<uint8_t> bytes(kRawBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  r.get_raw_buffer().append_bytes(bytes.data(), bytes.size());
  return r;
}

// Written into a reused vector, handed to a fresh resource and parsed, as a
// store's hit does.
void write_and_parse(benchmark::State& state, const Resource& resource) {
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    resource.write_raw_data(bytes, false);
    Resource back;
    back.get_raw_buffer().append_bytes(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(back.parse_raw_data(0, bytes.size()));
    benchmark::DoNotOptimize(back.get_var_count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

}  // namespace

static void BM_RecordResourceWriteParse(benchmark::State& state) {
  write_and_parse(state, make_record_resource());
}
BENCHMARK(BM_RecordResourceWriteParse);

// The anchor: the same variables packed and unpacked without the header.
static void BM_RecordVariablesPackUnpack(benchmark::State& state) {
  const DynamicDataStruct vars = make_record_resource();
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    vars.pack(bytes, 0);
    DynamicDataStruct back;
    benchmark::DoNotOptimize(back.unpack(bytes.data(), static_cast<uint32_t>(bytes.size())));
    benchmark::DoNotOptimize(back.get_var_count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_RecordVariablesPackUnpack);

static void BM_RawResourceWriteParse1MiB(benchmark::State& state) {
  write_and_parse(state, make_raw_resource());
}
BENCHMARK(BM_RawResourceWriteParse1MiB);

// The anchor: the content copied out and into a second buffer, the two
// copies the raw form costs at the least.
static void BM_Memcpy1MiB(benchmark::State& state) {
  const std::vector<uint8_t> source(kRawBytes, 0x5A);
  std::vector<uint8_t> middle(kRawBytes), target(kRawBytes);
  for (auto _ : state) {
    std::memcpy(middle.data(), source.data(), kRawBytes);
    std::memcpy(target.data(), middle.data(), kRawBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRawBytes));
}
BENCHMARK(BM_Memcpy1MiB);

ORV_BENCH_RATIO("BM_RecordResourceWriteParse", "BM_RecordVariablesPackUnpack", RatioReporter::TIME,
                0);
ORV_BENCH_RATIO("BM_RawResourceWriteParse1MiB", "BM_Memcpy1MiB", RatioReporter::TIME, 0);
