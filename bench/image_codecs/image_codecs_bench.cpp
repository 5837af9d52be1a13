// Decoding a 1024 x 1024 picture through the codecs against calling libpng
// and libjpeg directly on the same bytes (libpng's simplified reader,
// libjpeg's own memory source with blue-first output). The codecs add a
// 32 KiB transfer copy for JPEG and the texture around the pixels, so they
// should stay within a few per cent of the direct calls.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "core_engine/graphics/readers/jpg_read.h"
#include "core_engine/graphics/readers/png_read.h"

namespace {

// Both width and height, so a picture has 1,048,576 pixels: 4 MiB as RGBA and 3 MiB with three
// channels.
constexpr uint32_t kSide = 1024;

// Gradients with a little noise, so neither codec sees a trivial picture.
std::vector<uint8_t> make_pixels(uint32_t channels) {
  std::vector<uint8_t> out;
  out.reserve(size_t{kSide} * kSide * channels);
  // A fixed start value gives the same noise in each run, so the encoded files and the timings
  // stay comparable.
  uint32_t noise = 12345;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      // The multiplication overflows on purpose; unsigned arithmetic wraps modulo 2^32, which a
      // signed type would not guarantee.
      noise = noise * 1103515245u + 12345u;
      const uint8_t n = static_cast<uint8_t>((noise >> 16) & 7);
      // The ramp reaches 1023 / 4 = 255, so added noise can wrap: 255 + 7 becomes 6. The third
      // channel has no noise and peaks at 2046 / 8 = 255.
      const uint8_t rgba[4] = {static_cast<uint8_t>(x / 4 + n), static_cast<uint8_t>(y / 4 + n),
                               static_cast<uint8_t>((x + y) / 8), 255};
      // Takes the first channels values, so 3 leaves out the constant alpha. More than 4 would
      // read past the array.
      out.insert(out.end(), rgba, rgba + channels);
    }
  }
  return out;
}

const std::vector<uint8_t>& png_bytes() {
  static const std::vector<uint8_t> bytes = [] {
    // The temporary pixel vector lives until the end of this full statement, so its data() pointer
    // stays valid during the encoding.
    std::unique_ptr<DynamicBuffer> b = png_write_raw(make_pixels(4).data(), kSide, 4, kSide);
    return std::vector<uint8_t>(b->data, b->data + b->size);
  }();
  return bytes;
}

const std::vector<uint8_t>& jpeg_bytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::unique_ptr<DynamicBuffer> b = jpg_write_raw(make_pixels(3).data(), kSide, kSide, 3, 90);
    return std::vector<uint8_t>(b->data, b->data + b->size);
  }();
  return bytes;
}

}  // namespace

static void BM_PngReadMemory(benchmark::State& state) {
  // The reference is fetched before the loop, so making and encoding the picture is not timed.
  const std::vector<uint8_t>& bytes = png_bytes();
  for (auto _ : state) {
    CSPTexture t = png_read_memory(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(t.get());
  }
}
BENCHMARK(BM_PngReadMemory)->Unit(benchmark::kMillisecond);

static void BM_PngDirectLibpng(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = png_bytes();
  for (auto _ : state) {
    // libpng's simplified reader expects a zeroed structure with the version filled in before the
    // first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
    // Has to be set between the two read calls: the header is known by then, and both the size
    // macro below and the final read depend on the format.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which matches the buffer size computed above.
    // This call also releases what the begin call allocated.
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_PngDirectLibpng)->Unit(benchmark::kMillisecond);

static void BM_JpgReadMemory(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = jpeg_bytes();
  for (auto _ : state) {
    CSPTexture t = jpg_read_memory(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(t.get());
  }
}
BENCHMARK(BM_JpgReadMemory)->Unit(benchmark::kMillisecond);

static void BM_JpgDirectLibjpeg(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = jpeg_bytes();
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager has to be attached before jpeg_create_decompress, which may already report
    // through it. The standard one ends the process on a fatal error.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header sets a default output colour space, so the override has to come after it
    // and before decompression starts, when the choice takes effect.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    // The output dimensions are final only after jpeg_start_decompress. Here a row is 1024 * 3 =
    // 3072 bytes.
    const size_t row_bytes = size_t{cinfo.output_width} * cinfo.output_components;
    std::vector<uint8_t> pixels(row_bytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      // jpeg_read_scanlines advances output_scanline, so the row pointer moves down the buffer and
      // the loop ends after the last row.
      JSAMPROW row = pixels.data() + cinfo.output_scanline * row_bytes;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_JpgDirectLibjpeg)->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_PngReadMemory", "BM_PngDirectLibpng", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_JpgReadMemory", "BM_JpgDirectLibjpeg", RatioReporter::TIME, 0);
