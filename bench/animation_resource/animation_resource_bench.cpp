// ResourceAnimation::read_animation of a version-1 raw blob of 60 channels
// with 100 rotation and 100 position keys each, against a memcpy of the
// same blob: the least any reader must do to get the bytes into a clip.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/animation_channel.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/types/3d/resource_animation.h"

namespace {

// Packs a synthetic animation clip into a raw blob once, then times parsing that blob into an
// Animation and, separately, copying it with memcpy. Both benchmarks call make_blob for themselves
// before their loops, so building and packing stay untimed and both work on equally built input.
// The clip holds 60 * (100 + 100) = 12000 keys.
constexpr int kChannels = 60;
constexpr int kKeys = 100;

std::vector<uint8_t> make_blob() {
  auto clip = CountedPtr<Animation>::adopt(new Animation());
  clip->length = 3000.0f;
  clip->blend_time = 300.0f;
  clip->loops = 1;
  for (int i = 0; i < kChannels; ++i) {
    auto c = CountedPtr<AnimationChannel>::adopt(new AnimationChannel());
    c->set_name("Bone" + std::to_string(i));
    for (int k = 0; k < kKeys; ++k) {
      // Keys lie 30 apart, so the last one is at 99 * 30 = 2970, just inside the clip length of
      // 3000.
      const auto t = static_cast<float>(k) * 30.0f;
      c->rotation_keys.push_back({t, 0.1f * static_cast<float>(i), 0.0f, 0.0f, 1.0f});
      c->position_keys.push_back({t, static_cast<float>(k), 1.0f, 0.0f});
    }
    clip->channels.push_back(c);
  }
  clip->rebuild_channel_map();
  clip->add_event(1500, "step");
  std::unique_ptr<Resource> packed = ResourceAnimation::pack_animation(clip);
  // This refers to a buffer inside packed, which dies on return, so the bytes are copied out into
  // a vector.
  const DynamicBuffer& raw = packed->get_raw_buffer();
  return std::vector<uint8_t>(raw.data, raw.data + raw.size);
}

void BM_ReadAnimation(benchmark::State& state) {
  const std::vector<uint8_t> blob = make_blob();
  // One clip serves all iterations, so every read after the first goes into a clip that is already
  // filled.
  Animation clip;
  for (auto _ : state) {
    Resource packed;
    packed.set_storage_type(Resource::STORAGE_RAW);
    // The resource reads the bytes where they lie, as a downloaded one does.
    packed.set_raw_data(DynamicBuffer(blob.data(), blob.size()));
    ResourceAnimation::read_animation(packed, clip);
    benchmark::DoNotOptimize(clip.channels.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blob.size()));
}
BENCHMARK(BM_ReadAnimation);

void BM_MemcpyBlob(benchmark::State& state) {
  const std::vector<uint8_t> blob = make_blob();
  // Allocated before the loop, so that only the copy is timed.
  std::vector<uint8_t> out(blob.size());
  for (auto _ : state) {
    std::memcpy(out.data(), blob.data(), blob.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blob.size()));
}
BENCHMARK(BM_MemcpyBlob);

}  // namespace

ORV_BENCH_RATIO("BM_ReadAnimation", "BM_MemcpyBlob", RatioReporter::TIME, 0);
