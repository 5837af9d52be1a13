// A cached load_skin against a std::unordered_map<std::string, Skin*> lookup
// of the same path, and unpacking a two-page bitmap font blob against zlib's
// uncompress plus a memcpy of the same bytes.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/ratio_reporter.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui_extension/bindings/resource_system_extension/skin_loader.h"
#include "core_engine/gui_extension/resource_types/resource_font.h"
#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/resource_system/resource.h"
#include "core_engine/resource_system_extension/bindings/script_manager/script_manager.h"

namespace {

namespace fs = std::filesystem;

// Lookups are batched inside one iteration, and SetItemsProcessed multiplies by the same number to
// report a rate per lookup.
constexpr int kLookups = 10000;
constexpr uint32_t kPageSide = 256;
// The glyphs are laid out 16 to a row in cells of 16 pixels, so 224 of them take 14 rows, or 224
// pixels, and fit a page side of 256.
constexpr uint32_t kGlyphs = 224;

// A scripts folder holding one skin, served by a script manager.
struct SkinFolder {
  SkinFolder() {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place with the name it made.
    char pattern[] = "/tmp/gui_resources_bench_XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root = pattern;
    fs::create_directories(root / "scripts/gui/skins");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything reads the script.
    std::ofstream(root / "scripts/gui/skins/bench.lua")
        << "ui_theme = { Button = { color = {1, 0.5, 0.25, 1}, size = 12 },"
           " Panel = { default_color = '#202020' } }";
    manager = std::make_unique<ScriptManager>();
    auto source = std::make_unique<DirectoryArchive>(root.string(), 0);
    if (!manager->add_script_source(source.get())) std::abort();
    // Ownership is given up only after the manager has accepted the source; otherwise the
    // unique_ptr would delete the archive at the end of the constructor while the manager still
    // refers to it.
    source.release();
  }
  ~SkinFolder() {
    // The manager goes first, so it no longer exists when the folder it serves is removed. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    manager.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  std::unique_ptr<ScriptManager> manager;
};

void BM_LoadSkinCached(benchmark::State& state) {
  SkinFolder folder;
  // The first call loads the script outside the timed loop, so the loop measures repeated requests
  // for a skin already loaded.
  SkinLoader::load_skin("bench");
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) benchmark::DoNotOptimize(&SkinLoader::load_skin("bench"));
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_LoadSkinCached);

// The anchor: the path looked up in a hash map.
void BM_SkinMapLookup(benchmark::State& state) {
  Skin skin;
  std::unordered_map<std::string, Skin*> skins{{"scripts/gui/skins/bench.lua", &skin}};
  const std::string name = "bench";
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      // The path is put together for each lookup, since load_skin is also given just the bare
      // name. The string building is therefore part of the anchor's cost.
      const std::string path = "scripts/gui/skins/" + name + ".lua";
      // The key was inserted above, so find cannot return end() and the result can be dereferenced
      // unchecked.
      benchmark::DoNotOptimize(skins.find(path)->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_SkinMapLookup);

// Writes the page count, then width, height and one byte per pixel for both pages, then two packed
// numbers, the second being the glyph count, then 32 bytes per glyph. The order is the format that
// unpack_font reads, so it cannot be changed on this side alone.
std::vector<uint8_t> two_page_blob() {
  DynamicBuffer out;
  out.write_packed_uint(2);
  const std::vector<uint8_t> pixels(kPageSide * kPageSide, 0x80);
  for (int page = 0; page < 2; ++page) {
    out.write_packed_uint(kPageSide);
    out.write_packed_uint(kPageSide);
    out.append_bytes(pixels.data(), pixels.size());
  }
  out.write_packed_uint(14);
  out.write_packed_uint(kGlyphs);
  for (uint32_t c = 0; c < kGlyphs; ++c) {
    // The first two fields are the cell's corner: c = 17 gives (16, 16), and the last glyph, c =
    // 223, gives (240, 208), still inside the page.
    const int32_t fields[7] = {static_cast<int32_t>(c % 16 * 16),
                               static_cast<int32_t>(c / 16 * 16),
                               12,
                               14,
                               0,
                               static_cast<int32_t>(c % 2),
                               1};
    for (int32_t v : fields) out.write_int32(v);
    // Character codes start at 32, so the 224 glyphs cover codes 32 to 255.
    out.write_uint32(32 + c);
  }
  return std::vector<uint8_t>(out.data, out.data + out.size);
}

std::vector<uint8_t> compressed(const std::vector<uint8_t>& blob) {
  Compressor zlib(0);
  zlib.compress(blob.data(), blob.size(), false);
  // The bytes are copied out because the compressor and its output buffer are local to this
  // function.
  return std::vector<uint8_t>(zlib.output.data, zlib.output.data + zlib.output.size);
}

void BM_UnpackFontBlob(benchmark::State& state) {
  const std::vector<uint8_t> blob = compressed(two_page_blob());
  Resource packed;
  packed.set_id(1);
  packed.set_name("FONT");
  packed.set_description("bench font");
  packed.set_data_var("font_blob", blob.data(), static_cast<int32_t>(blob.size()));
  for (auto _ : state) {
    // A new font for each iteration, so no pages or glyphs unpacked earlier are still there to
    // shorten the work.
    ResourceFont font;
    benchmark::DoNotOptimize(font.unpack_font(packed));
    benchmark::DoNotOptimize(font.get_font().get());
  }
}
BENCHMARK(BM_UnpackFontBlob);

// The anchor: the same bytes inflated, then the pages copied out.
void BM_UncompressAndCopy(benchmark::State& state) {
  const std::vector<uint8_t> raw = two_page_blob();
  const std::vector<uint8_t> blob = compressed(raw);
  std::vector<uint8_t> pages(2 * kPageSide * kPageSide);
  for (auto _ : state) {
    // Allocated inside the loop, so the anchor pays for a fresh output buffer in each iteration
    // too.
    std::vector<uint8_t> out(raw.size());
    // uncompress reads the capacity from this variable and writes the real length back, so it has
    // to be set again before each call.
    uLongf size = static_cast<uLongf>(out.size());
    uncompress(out.data(), &size, blob.data(), static_cast<uLong>(blob.size()));
    // Copies 2 * 256 * 256 = 131072 bytes. The inflated blob also holds headers and glyph records,
    // so it is longer than that and the read stays in bounds.
    std::memcpy(pages.data(), out.data(), pages.size());
    benchmark::DoNotOptimize(pages.data());
  }
}
BENCHMARK(BM_UncompressAndCopy);

}  // namespace

ORV_BENCH_RATIO("BM_LoadSkinCached", "BM_SkinMapLookup", RatioReporter::TIME, 0);
ORV_BENCH_RATIO("BM_UnpackFontBlob", "BM_UncompressAndCopy", RatioReporter::TIME, 0);
