// Reading a packed 2048 × 2048 DXT5 texture with its whole level chain.
// Version 4 leaves the DDS frame where it lies and takes the buffer's
// storage over, so it should cost next to nothing beside copying the bytes
// once; version 2 copies every level into memory of its own, so about one
// copy. A buffer that does not own its bytes makes version 4 copy them too.
// Making the owning buffer and freeing the texture are outside the timing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"
#include "tests/core_engine/graphics/types/dds_test_files.h"

namespace {

constexpr uint32_t kSide = 2048;
// 2048 halves to 8 in eight steps: DDS frames keep no level of 16 bytes or
// less (a 4 × 4 block and below).
constexpr uint32_t kLevels = 8;

const CSPTexture& source() {
  static const CSPTexture texture = dds_test::block_texture(TF_DXT5, kSide, kLevels);
  return texture;
}

std::vector<uint8_t> version4() {
  std::unique_ptr<DynamicBuffer> packed = ResourceTexture::pack_frames(*source());
  return packed ? std::vector<uint8_t>(packed->data, packed->data + packed->size)
                : std::vector<uint8_t>();
}

// Version 2 of the same texture: the 60-byte header, then the raw levels.
std::vector<uint8_t> version2() {
  const Texture& t = *source();
  DynamicBuffer b;
  b.write_packed_uint(2);
  const TextureHeader* h = t.get_header();
  uint8_t header[60] = {};
  header[0] = h->header_flag;
  const uint32_t first[] = {h->width,     h->height,      h->frame_duration, h->compression_mode,
                            h->aux_value, h->s_wrap_mode, h->t_wrap_mode};
  std::memcpy(header + 4, first, sizeof first);
  const uint32_t second[] = {h->format, h->data_component_size, h->mipmaps_mode, h->bit_depth_flag,
                             h->priority};
  std::memcpy(header + 36, second, sizeof second);
  b.append_bytes(header, sizeof header);
  b.write_packed_uint(1);
  b.write_packed_uint(t.get_mip_count(0));
  for (int level = -1; level < static_cast<int>(t.get_mip_count(0)); ++level) {
    b.write_packed_uint(t.get_mip_size(level));
    b.append_bytes(t.get_mip_data(level), t.get_mip_size(level));
  }
  return std::vector<uint8_t>(b.data, b.data + b.size);
}

}  // namespace

static void BM_MemcpyPacked(benchmark::State& state) {
  const std::vector<uint8_t> bytes = version4();
  std::vector<uint8_t> to(bytes.size());
  for (auto _ : state) {
    std::memcpy(to.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_MemcpyPacked);

static void BM_ReadPackedVersion4(benchmark::State& state) {
  const std::vector<uint8_t> bytes = version4();
  for (auto _ : state) {
    state.PauseTiming();
    DynamicBuffer buffer;
    buffer.append_bytes(bytes.data(), bytes.size());
    state.ResumeTiming();
    CSPTexture t = ResourceTexture::read_packed_texture(buffer);
    if (!t || buffer.owns_data) {
      state.SkipWithError("the texture did not take the storage over");
      return;
    }
    benchmark::DoNotOptimize(t->get_mip_data(0));
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadPackedVersion4);

static void BM_ReadPackedVersion4Unowned(benchmark::State& state) {
  const std::vector<uint8_t> bytes = version4();
  DynamicBuffer buffer(bytes.data(), bytes.size());
  for (auto _ : state) {
    CSPTexture t = ResourceTexture::read_packed_texture(buffer);
    if (!t) {
      state.SkipWithError("no texture");
      return;
    }
    benchmark::DoNotOptimize(t->get_mip_data(0));
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadPackedVersion4Unowned);

static void BM_ReadPackedVersion2(benchmark::State& state) {
  const std::vector<uint8_t> bytes = version2();
  DynamicBuffer buffer(bytes.data(), bytes.size());
  for (auto _ : state) {
    CSPTexture t = ResourceTexture::read_packed_texture(buffer);
    if (!t || t->get_mip_count(0) != kLevels) {
      state.SkipWithError("no texture of all its levels");
      return;
    }
    benchmark::DoNotOptimize(t->get_mip_data(0));
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadPackedVersion2);

ORV_BENCH_RATIO("BM_ReadPackedVersion4", "BM_MemcpyPacked", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ReadPackedVersion4Unowned", "BM_MemcpyPacked", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_ReadPackedVersion2", "BM_MemcpyPacked", RatioReporter::TIME, 0);
