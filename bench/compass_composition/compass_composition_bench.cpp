// A recomposition of the compass's map at zoom 2, the tiles decoded at half
// size by the JPEG reader, against decoding the same tiles at full size and
// scaling them down before the same copies.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/graphics/readers/image.h"
#include "core_engine/graphics/readers/jpg_read.h"
#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/gui/resources/gui_resource_manager.h"
#include "core_engine/gui_extension/bindings/engine3d/drawable_gui_mesh.h"
#include "games/orvane_online/lib/client/widgets/compass_widget.h"

namespace {

constexpr int32_t kTile = 512;
constexpr int32_t kFirstImage = 11;

// Four tiles of a 1024 x 1024 map, each a gradient, as JPEG images.
std::vector<CountedPtr<Image>> make_tiles() {
  std::vector<CountedPtr<Image>> tiles;
  for (int32_t t = 0; t < 4; ++t) {
    BitMap bitmap;
    bitmap.create(BITMAP_RGB8, kTile, kTile);
    for (int32_t y = 0; y < kTile; ++y) {
      for (int32_t x = 0; x < kTile; ++x) {
        bitmap.set_pixel(x, y,
                         RGBA_Color(static_cast<uint8_t>(x / 2), static_cast<uint8_t>(y / 2),
                                    static_cast<uint8_t>(60 * t), 255));
      }
    }
    std::unique_ptr<DynamicBuffer> bytes = jpg_write_bitmap(bitmap, 90);
    if (!bytes) std::abort();
    tiles.push_back(CountedPtr<Image>::adopt(new Image(bytes->data, bytes->size)));
  }
  return tiles;
}

// Every tile loaded at once.
class LoadedTiles : public GUIResourceManager {
 public:
  explicit LoadedTiles(std::vector<CountedPtr<Image>> images) : images_(std::move(images)) {}
  uint32_t get_texture(int32_t, int32_t) override { return 0; }
  uint32_t get_image(const char*, int32_t) override { return 0; }
  void release_texture(uint32_t& texture_id) override { texture_id = 0; }
  void request_image(int32_t) override {}
  void release_image(int32_t) override {}
  bool is_image_loaded(int32_t) override { return true; }
  CountedPtr<Image> get_image_texture(int32_t id) override {
    const int32_t index = id - kFirstImage;
    return index >= 0 && index < 4 ? images_[static_cast<size_t>(index)] : CountedPtr<Image>();
  }

 private:
  std::vector<CountedPtr<Image>> images_;
};

// The compass at zoom 2, moved between two cells so that every draw
// composes: both cells need all four tiles.
void BM_CompassRecompose(benchmark::State& state) {
  LoadedTiles resources(make_tiles());
  CompassWidget compass;
  compass.set_draw_area(new Drawable_GUIMesh());
  compass.set_size(CompassWidget::COMPASS_SIZE, CompassWidget::COMPASS_SIZE);
  for (int32_t t = 0; t < 4; ++t) {
    compass.add_map_texture((t % 2) * kTile, (t / 2) * kTile, 0, kTile, kFirstImage + t);
  }
  compass.set_map_size(2 * kTile, 2 * kTile);
  compass.dec_zoom_level();
  bool right = false;
  for (auto _ : state) {
    right = !right;
    compass.set_player_position(right ? 730.0f : 600.0f, 0.0f, 600.0f);
    compass.draw();
    benchmark::DoNotOptimize(compass.get_composed().get_pixels());
  }
}
BENCHMARK(BM_CompassRecompose);

// The anchor: the four tiles decoded at full size, scaled to half, then
// copied into a bitmap of the composed size.
void BM_DecodeFullAndScale(benchmark::State& state) {
  const std::vector<CountedPtr<Image>> tiles = make_tiles();
  BitMap composed;
  composed.create(BITMAP_RGBA8, 256, 256);
  for (auto _ : state) {
    composed.fill_zero();
    for (int32_t t = 0; t < 4; ++t) {
      CountedPtr<BitMap> full = tiles[static_cast<size_t>(t)]->create_bitmap(1);
      BitMap half;
      half.create_scaled(kTile / 2, kTile / 2, *full);
      composed.copy_from(half, (t % 2) * kTile / 2 - 160, (t / 2) * kTile / 2 - 160);
    }
    benchmark::DoNotOptimize(composed.get_pixels());
  }
}
BENCHMARK(BM_DecodeFullAndScale);

}  // namespace

ORV_BENCH_RATIO("BM_CompassRecompose", "BM_DecodeFullAndScale", RatioReporter::TIME, 0);
