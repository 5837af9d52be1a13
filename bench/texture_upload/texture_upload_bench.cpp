/*
 * Measures what the renderer adds to a texture upload over the bare OpenGL calls for the same
 * sizes and formats. Each benchmark opens its own context and gives up early when there is no
 * display. The renderer's side builds a fresh texture with timing paused, then times add_texture;
 * the raw side keeps its level data and uploads it again under a new name each time. Both end the
 * timed part with glFinish and delete the texture with timing paused, so that neither memory nor
 * texture names build up over the iterations.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"

#include "bench/support/gl_bench_renderer.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/desktop/platform_window.h"
#include "tests/core_engine/graphics/types/dds_test_files.h"

// add_texture of a 2048 x 2048 RGBA texture with its stored mip levels down
// to 1 x 1, against the anchor: glTexImage2D of the same levels into a new
// texture name; and of a 1024 x 1024 DXT1, DXT3 or DXT5 texture with its
// levels, against glCompressedTexImage2D of the same blocks. Deleting the
// texture is not timed in either.
namespace {

constexpr uint32_t kSide = 2048;

// Full-size textures: no level of detail dropped.
struct Context : GLBenchRenderer {
  Context() : GLBenchRenderer([](GlobalVars& vars) { vars.set_int_var("vg_texture_lod", 0); }) {}
};

// The levels' pixels, level 0 first.
std::vector<std::vector<uint8_t>> make_levels() {
  std::vector<std::vector<uint8_t>> levels;
  // Gives 12 levels, from 2048 down to 1. The exit stands after the push so that the 1 x 1 level
  // is kept; it is also needed to end the loop, since halving 1 gives 0 and 0 stays 0.
  for (uint32_t side = kSide;; side /= 2) {
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
    levels.push_back(std::move(pixels));
    if (side == 1) break;
  }
  return levels;
}

// For the 12 RGBA levels this is 5,592,405 pixels of four bytes, or 22,369,620 bytes, of which
// level 0 is 16,777,216.
uint64_t total_bytes(const std::vector<std::vector<uint8_t>>& levels) {
  uint64_t total = 0;
  for (const auto& level : levels) total += level.size();
  return total;
}

// Nothing here frees the copy: it is handed to the texture. Each texture needs blocks of its own,
// because the source levels are used again in the next iteration.
uint8_t* malloc_copy(const std::vector<uint8_t>& bytes) {
  auto* memory = static_cast<uint8_t*>(std::malloc(bytes.size()));
  std::memcpy(memory, bytes.data(), bytes.size());
  return memory;
}

// A persistent texture: the upload gives its pixels to GL, as loaded
// resources do.
CSPTexture make_texture(const std::vector<std::vector<uint8_t>>& levels) {
  CSPTexture texture = CSPTexture::adopt(new Texture());
  texture->set_frame_data(TF_RGBA, 1, malloc_copy(levels[0]),
                          static_cast<uint32_t>(levels[0].size()), true, 0);
  // Level 0 went in as the frame, and mip indices count from the level below it: levels[1], 1024
  // wide, is mip 0, and levels[11], 1 x 1, is mip 10.
  for (size_t l = 1; l < levels.size(); ++l) {
    texture->set_mip_data(static_cast<uint32_t>(l - 1), malloc_copy(levels[l]),
                          static_cast<uint32_t>(levels[l].size()), true, 0);
  }
  texture->set_size(kSide, kSide, 1);
  texture->set_mipmaps_mode(MIPMAPS_STORED);
  texture->set_persistent(true);
  return texture;
}

// A new texture name, as add_texture makes one, filled level by level.
GLuint upload_raw(const std::vector<std::vector<uint8_t>>& levels) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // The rows lie without padding. RGBA rows are a multiple of four bytes at any width, so the
  // default alignment would read these levels the same way.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLsizei side = kSide;
  for (size_t l = 0; l < levels.size(); ++l) {
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), GL_RGBA, side, side, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, levels[l].data());
    side = side > 1 ? side / 2 : 1;
  }
  // Waits until GL has carried out the upload; without it the time could cover little more than
  // queueing the commands.
  glFinish();
  return name;
}

}  // namespace

static void BM_AddTexture2048WithLevels(benchmark::State& state) {
  Context context;
  // Must come before the renderer pointer is dereferenced below.
  if (!context.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  RenderizerGL& renderer = *context.renderer;
  const auto levels = make_levels();
  for (auto _ : state) {
    state.PauseTiming();
    // Built anew each time, because the upload takes the pixels of a persistent texture away.
    CSPTexture texture = make_texture(levels);
    state.ResumeTiming();
    const uint32_t id = renderer.add_texture(texture);
    // Matches the glFinish inside upload_raw, so both sides are timed to the same point.
    glFinish();
    state.PauseTiming();
    renderer.delete_texture(id);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(levels)));
}
BENCHMARK(BM_AddTexture2048WithLevels)->Unit(benchmark::kMillisecond);

static void BM_RawTexImage2048WithLevels(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  const auto levels = make_levels();
  for (auto _ : state) {
    const GLuint name = upload_raw(levels);
    state.PauseTiming();
    glDeleteTextures(1, &name);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(levels)));
}
BENCHMARK(BM_RawTexImage2048WithLevels)->Unit(benchmark::kMillisecond);

// ---- block-compressed textures ----

namespace {

constexpr uint32_t kBlockSide = 1024;
// Counts the levels below level 0: ten halvings take 1024 to 1, so there are 11 levels in all.
constexpr uint32_t kBlockMips = 10;

// The kind is the digit in the DXT name, and anything but 1 or 3 counts as 5. block_gl_format must
// make the same choice, or the two benchmarks would upload different formats.
uint32_t block_format(int64_t kind) {
  return kind == 1 ? TF_DXT1 : kind == 3 ? TF_DXT3 : TF_DXT5;
}

GLenum block_gl_format(int64_t kind) {
  return kind == 1   ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT
         : kind == 3 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                     : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
}

// The blocks of each level, level 0 first.
std::vector<std::vector<uint8_t>> block_levels(int64_t kind) {
  // A 4 x 4 block takes 8 bytes in DXT1 and 16 in DXT3 and DXT5.
  const uint32_t block = kind == 1 ? 8 : 16;
  std::vector<std::vector<uint8_t>> levels;
  for (uint32_t side = kBlockSide, l = 0; l <= kBlockMips; ++l, side = side > 1 ? side / 2 : 1) {
    // Rounds up to whole blocks, so sides of 2 and 1 still take one block each. Side 1024 gives
    // 256 x 256 = 65,536 blocks, which is 524,288 bytes in DXT1 and twice that in the others.
    const size_t blocks = static_cast<size_t>((side + 3) / 4) * ((side + 3) / 4);
    std::vector<uint8_t> bytes(blocks * block);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 29 + l);
    levels.push_back(std::move(bytes));
  }
  return levels;
}

}  // namespace

static void BM_AddCompressedTexture(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  RenderizerGL& renderer = *context.renderer;
  const uint32_t format = block_format(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    CSPTexture texture = dds_test::block_texture(format, kBlockSide, kBlockMips);
    texture->set_persistent(true);
    state.ResumeTiming();
    const uint32_t id = renderer.add_texture(texture);
    glFinish();
    state.PauseTiming();
    renderer.delete_texture(id);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddCompressedTexture)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

static void BM_RawCompressedTexImage(benchmark::State& state) {
  Context context;
  if (!context.open) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  // Made once for all iterations, since GL copies the blocks and leaves this memory as it was.
  const auto levels = block_levels(state.range(0));
  const GLenum format = block_gl_format(state.range(0));
  for (auto _ : state) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    GLsizei side = kBlockSide;
    for (size_t l = 0; l < levels.size(); ++l) {
      // The byte count must be exactly what the format and side call for, or GL refuses the level;
      // block_levels works it out by the same rounding to whole blocks.
      gl::glCompressedTexImage2DARB(GL_TEXTURE_2D, static_cast<GLint>(l), format, side, side, 0,
                                    static_cast<GLsizei>(levels[l].size()), levels[l].data());
      side = side > 1 ? side / 2 : 1;
    }
    glFinish();
    state.PauseTiming();
    glDeleteTextures(1, &name);
    state.ResumeTiming();
  }
}
// The same three kinds as the renderer's benchmark, so each of its runs has a raw counterpart.
BENCHMARK(BM_RawCompressedTexImage)->Arg(1)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);

ORV_BENCH_RATIO("BM_AddCompressedTexture", "BM_RawCompressedTexImage", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_AddTexture2048WithLevels", "BM_RawTexImage2048WithLevels", RatioReporter::TIME,
                0);
