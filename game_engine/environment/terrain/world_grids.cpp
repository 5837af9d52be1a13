/*
 * Gathers the data of separate regions into world-wide arrays that share one cell index, z * width
 * + x. resize comes first, as it sets the bounds that index checks and zeroes the cell grids; the
 * usage map has its own size and its own sizing call. Region copies then write heights and colours
 * but leave the normals alone, so compute_normals has to follow a height change. Index and weight
 * words arrive as a compressed stream and can afterwards be edited four bits at a time.
 */
#include "game_engine/environment/terrain/world_grids.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/logging/logger.h"
#include "game_engine/environment/terrain/types/region_base.h"
#include "game_engine/environment/terrain/types/zones.h"

namespace Terrain {

namespace {

constexpr const char* kModule = "Terrain World Grids";

const uint64_t kZeroWord = 0;

// Sizes an anonymous map, keeping it when the size is the same.
bool size_map(MappedFile& map, int64_t bytes) {
  if (bytes <= 0) {
    map.unmap();
    return true;
  }
  if (map.is_mapped() && map.get_size() == bytes) {
    // A fresh mapping starts zeroed, so a kept one is cleared to give callers the same result.
    std::memset(map.get_data(), 0, static_cast<size_t>(bytes));
    return true;
  }
  return map.map(nullptr, 0, bytes);
}

}  // namespace

bool WorldGrids::resize(int32_t width, int32_t depth, bool editor) {
  // The product is taken in 64 bits, so two large 32-bit sizes cannot wrap around and slip under
  // kMaxCells.
  const int64_t cells = static_cast<int64_t>(width) * depth;
  const bool fits = width >= 1 && depth >= 1 && cells <= kMaxCells;
  width_ = fits ? width : 0;
  depth_ = fits ? depth : 0;
  editor_ = fits && editor;
  const auto n = static_cast<size_t>(fits ? cells : 0);
  heights_.assign(n, 0);
  colors_.assign(n, 0);
  editor_colors_.assign(editor_ ? n : 0, 0);
  normals_.assign(3 * n, 0);
  weights_.assign(n, 0);
  // A failed highlight mapping only turns the editor grids off; the other grids stay usable and
  // the resize still succeeds.
  if (!size_map(highlight_map_, editor_ ? static_cast<int64_t>(n) * 4 : 0)) editor_ = false;
  if (!fits) {
    log_message("World grids of " + std::to_string(width) + " x " + std::to_string(depth) +
                    " cells refused\n",
                kModule, Logger::ERROR_SEVERE, __FILE__, __LINE__);
  }
  return fits;
}

int64_t WorldGrids::index(int32_t x, int32_t z) const {
  if (x < 0 || z < 0 || x >= width_ || z >= depth_) return -1;
  return static_cast<int64_t>(z) * width_ + x;
}

void WorldGrids::copy_region(const RegionBase& base, bool highlight) {
  const int32_t w = base.get_width(), d = base.get_depth();
  const int32_t ox = base.get_origin_x(), oz = base.get_origin_z();
  const std::span<const uint16_t> samples = base.get_heights();
  const std::span<const uint32_t> colors = base.get_colors();
  const size_t cells = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(d, 0));
  // When both spans cover the region, cells are read straight from them; otherwise each cell goes
  // through the base's own accessors.
  const bool whole = samples.size() >= cells && colors.size() >= cells;
  const bool with_highlight = highlight && editor_ && highlight_map_.is_mapped();
  auto* marks = reinterpret_cast<uint32_t*>(highlight_map_.get_data());
  // The columns of the base inside the world.
  const int32_t i0 = std::max(0, -ox), i1 = std::min(w, width_ - ox);
  for (int32_t j = 0; j < d; ++j) {
    const int32_t z = oz + j;
    if (z < 0 || z >= depth_ || i0 >= i1) continue;
    const size_t row = static_cast<size_t>(z) * static_cast<size_t>(width_);
    const size_t from = static_cast<size_t>(j) * static_cast<size_t>(w);
    for (int32_t i = i0; i < i1; ++i) {
      const size_t at = row + static_cast<size_t>(ox + i);
      const uint32_t c = whole ? colors[from + static_cast<size_t>(i)] : base.get_color(i, j);
      const uint32_t r = c >> 24, g = (c >> 16) & 0xFF, b = (c >> 8) & 0xFF, a = c & 0xFF;
      // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xDDDDDDFF becomes 0xD800 | 0x06E0 |
      // 0x1B = 0xDEFB.
      colors_[at] = static_cast<uint16_t>((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
      heights_[at] = whole ? samples[from + static_cast<size_t>(i)] : base.get_raw_height(i, j);
      // The source holds red in its highest byte; here the order is reversed, with red lowest and
      // alpha highest.
      if (editor_) editor_colors_[at] = r | g << 8 | b << 16 | a << 24;
      if (with_highlight) marks[at] = highlight_color(base, i, j);
    }
  }
}

bool WorldGrids::copy_region_heights(const RegionBase& base) {
  const std::span<const uint16_t> samples = base.get_heights();
  const int32_t w = base.get_width(), d = base.get_depth();
  // Checked before any write, so a base with too few samples leaves the grid as it was.
  if (samples.empty() || samples.size() < static_cast<size_t>(w) * static_cast<size_t>(d)) {
    return false;
  }
  for (int32_t j = 0; j < d; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      const int64_t at = index(base.get_origin_x() + i, base.get_origin_z() + j);
      if (at >= 0) heights_[static_cast<size_t>(at)] = samples[static_cast<size_t>(j) * w + i];
    }
  }
  return true;
}

// Derives a normal from the height steps to the next cell in x and in z. On flat ground a and b
// are 0 and the length is just over 8, because kNormalE is added to keep it above the root. The
// cast truncates, so the bytes come out as (127, 254, 127), not 255 in the middle.
std::array<uint8_t, 3> WorldGrids::normal_bytes(uint16_t h0, uint16_t hx, uint16_t hz) {
  const float s0 = static_cast<float>(h0) * kHeightScale;
  const float sx = static_cast<float>(hx) * kHeightScale;
  const float sz = static_cast<float>(hz) * kHeightScale;
  const float a = 2.0f * (s0 - sx);
  const float b = -2.0f * (s0 - sz);
  const float length = std::sqrt(a * a + b * b + kNormalC) + kNormalE;
  const auto to_byte = [](float v) {
    return static_cast<uint8_t>(
        std::min(kNormalB, std::max(0.0f, (v * kNormalA + kNormalA) * kNormalB)));
  };
  return {to_byte(a / length), to_byte(kNormalD / length), to_byte(b / length)};
}

void WorldGrids::compute_normals() {
  compute_normals(0, 0, width_, depth_);
}

// A cell's normal reads the heights at x + 1 and z + 1, so a changed height at (x, z) also alters
// the normals of (x - 1, z) and (x, z - 1). A caller refreshing a changed rectangle has to start
// it one cell lower on both axes.
void WorldGrids::compute_normals(int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
  x0 = std::max(x0, 0);
  z0 = std::max(z0, 0);
  x1 = std::min(x1, width_);
  z1 = std::min(z1, depth_);
  const auto w = static_cast<size_t>(width_);
  for (int32_t z = z0; z < z1; ++z) {
    const uint16_t* here = heights_.data() + static_cast<size_t>(z) * w;
    // A sample outside the world counts as 0.
    const uint16_t* next = z + 1 < depth_ ? here + w : nullptr;
    uint8_t* out = normals_.data() + 3 * static_cast<size_t>(z) * w;
    for (int32_t x = x0; x < x1; ++x) {
      const uint16_t hx = x + 1 < width_ ? here[x + 1] : 0;
      const uint16_t hz = next ? next[x] : 0;
      const std::array<uint8_t, 3> n = normal_bytes(here[x], hx, hz);
      out[3 * x] = n[0];
      out[3 * x + 1] = n[1];
      out[3 * x + 2] = n[2];
    }
  }
}

// Channels are summed in 32 bits before halving, so they cannot wrap at 255: red 200 with
// highlight red 100 gives 150, and alpha 255 gives (255 + 128) / 2 = 191. The set runs in
// ascending order and the loop breaks at the first match, so overlapping zones do not add up. The
// result has alpha in the highest byte, then red, green and blue.
uint32_t WorldGrids::highlight_color(const RegionBase& base, int32_t i, int32_t j) const {
  const RGBA_Color color(base.get_color(i, j));
  uint32_t r = color.red, g = color.green, b = color.blue, a = color.alpha;
  const Zones* zones = base.get_zones();
  if (zones) {
    for (int32_t id : highlighted_zones) {
      if (!zones->is_in_zone(id, i, j)) continue;
      auto it = highlight_colors.find(id);
      if (it != highlight_colors.end()) {
        r += it->second.red;
        g += it->second.green;
        b += it->second.blue;
        a += 128;
      }
      r /= 2;
      g /= 2;
      b /= 2;
      a /= 2;
      break;
    }
  }
  return a << 24 | r << 16 | g << 8 | b;
}

void WorldGrids::set_editor_highlight(const RegionBase& base, int32_t i, int32_t j) {
  if (!editor_ || !highlight_map_.is_mapped()) return;
  const int64_t at = index(base.get_origin_x() + i, base.get_origin_z() + j);
  // The world index alone is not enough: i or j beyond the base could still fall on a cell of a
  // neighbouring region.
  if (at < 0 || i < 0 || j < 0 || i >= base.get_width() || j >= base.get_depth()) return;
  reinterpret_cast<uint32_t*>(highlight_map_.get_data())[at] = highlight_color(base, i, j);
}

uint16_t WorldGrids::get_height(int32_t x, int32_t z) const {
  const int64_t at = index(x, z);
  return at < 0 ? 0 : heights_[static_cast<size_t>(at)];
}

uint16_t WorldGrids::get_color(int32_t x, int32_t z) const {
  const int64_t at = index(x, z);
  return at < 0 ? 0 : colors_[static_cast<size_t>(at)];
}

uint32_t WorldGrids::get_editor_color(int32_t x, int32_t z) const {
  const int64_t at = index(x, z);
  // Without the editor grids editor_colors_ may be empty, so the flag is tested before the array
  // is read.
  return at < 0 || !editor_ ? 0 : editor_colors_[static_cast<size_t>(at)];
}

uint32_t WorldGrids::get_highlight(int32_t x, int32_t z) const {
  const int64_t at = index(x, z);
  if (at < 0 || !highlight_map_.is_mapped()) return 0;
  return reinterpret_cast<const uint32_t*>(highlight_map_.get_data())[at];
}

const uint8_t* WorldGrids::get_normal(int32_t x, int32_t z) const {
  const int64_t at = index(x, z);
  // Points into normals_, so it must not be kept across a resize.
  return at < 0 ? nullptr : &normals_[3 * static_cast<size_t>(at)];
}

bool WorldGrids::size_usage_map(int64_t samples) {
  // The limit of 2^26 values allows at most 8192 samples per edge. Zero is a valid request for no
  // map and returns true; a negative or too large count drops the map as well but returns false.
  if (samples < 1 || samples * samples > kMaxCells) {
    usage_map_.unmap();
    usage_samples_ = 0;
    return samples == 0;
  }
  if (!size_map(usage_map_, samples * samples * 2)) {
    usage_samples_ = 0;
    return false;
  }
  usage_samples_ = samples;
  return true;
}

bool WorldGrids::fill_usage_map(std::span<const uint8_t> data) {
  if (!usage_map_.is_mapped()) return false;
  const auto bytes = static_cast<size_t>(usage_map_.get_size());
  if (data.size() < bytes) {
    log_message("Zone usage data of " + std::to_string(data.size()) +
                    " bytes is shorter than its " + std::to_string(bytes) + "; ignored\n",
                kModule, Logger::ERROR_SEVERE, __FILE__, __LINE__);
    return false;
  }
  std::memcpy(usage_map_.get_data(), data.data(), bytes);
  return true;
}

uint16_t WorldGrids::get_usage(int64_t x, int64_t z) const {
  // usage_samples_ is 0 whenever sizing failed or dropped the map, so this test also keeps the
  // read below away from an unmapped one.
  if (x < 0 || z < 0 || x >= usage_samples_ || z >= usage_samples_) return 0;
  uint16_t v = 0;
  std::memcpy(&v, usage_map_.get_data() + 2 * (z * usage_samples_ + x), 2);
  return v;
}

bool WorldGrids::fill_index_weights(std::span<const uint8_t> compressed) {
  const size_t cells = weights_.size();
  if (cells == 0) return false;
  // Room for the whole grid and what one more piece can give.
  Decompressor stream(0, static_cast<uint64_t>(cells) * 8 + (kWeightChunk << 11));
  size_t filled = 0;
  // word and pending outlive each call of take, because a piece of output may end in the middle of
  // an 8-byte word.
  size_t pending = 0;
  uint8_t word[8];
  const auto take = [&]() {
    DynamicBuffer& out = stream.output;
    for (uint64_t k = 0; k < out.size && filled < cells; ++k) {
      word[pending++] = out.data[k];
      if (pending == 8) {
        uint64_t value = 0;
        // Going from byte 7 down to byte 0 leaves word[0] lowest, whatever the machine's byte
        // order; set_cell_nibble counts its fields from that end.
        for (int b = 7; b >= 0; --b) value = value << 8 | word[b];
        weights_[filled++] = value;
        pending = 0;
      }
    }
    out.clear();
  };
  bool ok = true;
  for (size_t at = 0; at < compressed.size() && filled < cells; at += kWeightChunk) {
    const size_t n = std::min(kWeightChunk, compressed.size() - at);
    if (!stream.decompress(compressed.data() + at, n, true)) {
      ok = false;
      break;
    }
    take();
  }
  // The stream is finished only while cells are still missing; what that releases is taken as one
  // last piece.
  if (ok && filled < cells) {
    ok = stream.finish();
    if (ok) take();
  }
  if (!ok || filled < cells) {
    // Cells filled before the failure are cleared too, so a partly read map is never left behind.
    std::fill(weights_.begin(), weights_.end(), 0);
    log_message(
        "Index and weight data did not give " + std::to_string(cells) + " cells; it is ignored\n",
        kModule, Logger::ERROR_SEVERE, __FILE__, __LINE__);
    return false;
  }
  return true;
}

const uint64_t& WorldGrids::get_cell_word(int32_t x, int32_t z) const {
  const int64_t at = index(x, z);
  // The return is a reference, so cells outside need a word with static lifetime; one inside the
  // grid is valid only until the next resize.
  return at < 0 ? kZeroWord : weights_[static_cast<size_t>(at)];
}

void WorldGrids::set_cell_nibble(int32_t x, int32_t z, int32_t n, uint32_t value) {
  const int64_t at = index(x, z);
  if (at < 0 || n < 0 || n > 15) return;
  // Field n lives in byte n / 2 (little-endian), the high half when odd.
  const int shift = (n / 2) * 8 + (n % 2 == 1 ? 4 : 0);
  uint64_t& w = weights_[static_cast<size_t>(at)];
  w = (w & ~(uint64_t{0xF} << shift)) | (uint64_t{value & 0xFu} << shift);
}

}  // namespace Terrain
