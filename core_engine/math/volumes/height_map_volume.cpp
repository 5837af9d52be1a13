/*
 * Stores terrain heights as 16-bit samples and answers height, normal and bounds queries over
 * them. The three set overloads and set_size build a fresh holder and hand it to replace_samples,
 * which swaps it in and marks the boxes dirty. Local queries pass through locate, which turns a
 * point into a cell and fractions, and then read the corners with sample; the world variants
 * subtract position first. Clones point at the same holder, so set_height_at on one shows in the
 * others, while a new set detaches only the volume it is called on.
 */
#include "core_engine/math/volumes/height_map_volume.h"

#include <algorithm>
#include <cmath>

namespace {
// A height of 1.5 becomes 96. Only the low 16 bits survive, so 1024 (65536 steps) wraps to 0 and
// -1 (-64) is stored as 65472.
uint16_t to_sample(float height) {
  // Truncated toward zero, low 16 bits; out-of-range floats saturate first
  // instead of overflowing the conversion.
  const float v = height * INV_HEIGHT_UNIT;
  int64_t i = 0;
  if (std::isnan(v)) {
    i = 0;
  } else if (v >= 9.2e18f) {
    i = INT64_MAX;
  } else if (v <= -9.2e18f) {
    i = INT64_MIN;
  } else {
    i = static_cast<int64_t>(v);
  }
  return static_cast<uint16_t>(static_cast<uint64_t>(i) & 0xFFFF);
}

bool valid_size(int32_t w, int32_t d) {
  return w >= 0 && d >= 0 && int64_t{w} * d <= MAX_HEIGHT_MAP_SAMPLES;
}
}  // namespace

HeightMapVolume::HeightMapVolume() : Volume(HEIGHT_MAP) {}

HeightMapVolume::~HeightMapVolume() {
  HeightMapSamples::release(samples);
}

// Takes over the reference that fresh already carries, so the caller must not release it. The old
// holder survives if a clone still counts on it.
void HeightMapVolume::replace_samples(HeightMapSamples* fresh, int32_t w, int32_t d, float cell) {
  HeightMapSamples::release(samples);
  samples = fresh;
  width = w;
  depth = d;
  cell_size = cell;
  set_dirty();
}

bool HeightMapVolume::set(const Vector3D& p, const uint16_t* data, int32_t w, int32_t d,
                          float cell) {
  if (!valid_size(w, d) || (!data && int64_t{w} * d > 0)) return false;
  auto* fresh = new HeightMapSamples;
  // The copy is complete before replace_samples releases the old holder, so data may point into
  // this volume's own samples.
  fresh->heights.assign(data, data + int64_t{w} * d);
  position = p;
  replace_samples(fresh, w, d, cell);
  return true;
}

bool HeightMapVolume::set(const Vector3D& p, const std::vector<uint16_t>& data, int32_t w,
                          int32_t d, float cell) {
  // The element count has to be checked here, because the pointer overload cannot see how long the
  // array is.
  if (!valid_size(w, d) || static_cast<int64_t>(data.size()) < int64_t{w} * d) return false;
  return set(p, data.data(), w, d, cell);
}

bool HeightMapVolume::set(const Vector3D& p, const std::vector<float>& heights, int32_t w,
                          int32_t d, float cell) {
  if (!valid_size(w, d) || static_cast<int64_t>(heights.size()) < int64_t{w} * d) return false;
  auto* fresh = new HeightMapSamples;
  fresh->heights.resize(static_cast<size_t>(int64_t{w} * d));
  for (size_t i = 0; i < fresh->heights.size(); ++i) fresh->heights[i] = to_sample(heights[i]);
  position = p;
  replace_samples(fresh, w, d, cell);
  return true;
}

bool HeightMapVolume::set_size(int32_t w, int32_t d, float cell) {
  if (!valid_size(w, d)) return false;
  auto* fresh = new HeightMapSamples;
  fresh->heights.assign(static_cast<size_t>(int64_t{w} * d), 0);
  replace_samples(fresh, w, d, cell);
  return true;
}

bool HeightMapVolume::set_height_at(int32_t x, int32_t z, float height) {
  if (!samples || x < 0 || z < 0 || x >= width || z >= depth) return false;
  samples->heights[static_cast<size_t>(z) * width + x] = to_sample(height);
  set_dirty();
  return true;
}

// Returns raw steps, not world units, and checks nothing: the caller must have a holder and valid
// indices, which locate establishes.
float HeightMapVolume::sample(int32_t x, int32_t z) const {
  return samples->heights[static_cast<size_t>(z) * width + x];
}

float HeightMapVolume::get_height_at(int32_t x, int32_t z) const {
  // Only the flat index is tested: in a map 4 wide and 2 deep, (4, 0) gives index 4 and reads the
  // same sample as (0, 1).
  const int64_t index = int64_t{z} * width + x;
  if (!samples || index < 0 || index >= static_cast<int64_t>(samples->heights.size())) {
    return OUT_OF_GRID_HEIGHT;
  }
  return samples->heights[static_cast<size_t>(index)] * HEIGHT_UNIT;
}

bool HeightMapVolume::locate(float x, float z, int32_t& i, int32_t& j, float& fx, float& fz) const {
  // A cell needs two samples along each axis, so a single row or column has no surface to query.
  if (!samples || width < 2 || depth < 2) return false;
  // With a zero cell size the quotients are infinite or NaN, and in_range turns both away.
  const float qx = x / cell_size, qz = z / cell_size;
  // Truncation toward zero, so (-1, 0) still lands in cell 0; lower values,
  // NaN and values beyond the int range are outside.
  auto in_range = [](float q) { return q > -1.0f && q < 2147483520.0f; };
  if (!in_range(qx) || !in_range(qz)) return false;
  i = static_cast<int32_t>(qx);
  j = static_cast<int32_t>(qz);
  // Five columns form four cells, 0 to 3, so the last column is valid only as the right edge of
  // cell 3. This keeps i + 1 and j + 1 inside the grid.
  if (i >= width - 1 || j >= depth - 1) return false;
  fx = (x - i * cell_size) / cell_size;
  fz = (z - j * cell_size) / cell_size;
  return true;
}

float HeightMapVolume::get_interpolated_height_local(float x, float z) const {
  int32_t i, j;
  float fx, fz;
  if (!locate(x, z, i, j, fx, fz)) return OUT_OF_GRID_HEIGHT;
  const float h00 = sample(i, j), h10 = sample(i + 1, j), h01 = sample(i, j + 1),
              h11 = sample(i + 1, j + 1);
  float h;
  // The cell is split along the diagonal from (1, 0) to (0, 1), and each half interpolates from
  // its own right-angle corner. With h00 = 0, h10 = 64, h01 = 128 and fractions 0.25 and 0.5, the
  // result is 16 + 64 = 80 steps, or 1.25.
  if (fx + fz < 1.0f) {
    h = h00 + fx * (h10 - h00) + fz * (h01 - h00);
  } else {
    h = h11 + (1.0f - fx) * (h01 - h11) + (1.0f - fz) * (h10 - h11);
  }
  return h * HEIGHT_UNIT;
}

float HeightMapVolume::get_interpolated_height(float x, float z) const {
  return get_interpolated_height_local(x - position.x, z - position.z);
}

Vector3D HeightMapVolume::get_normal_local(float x, float z) const {
  int32_t i, j;
  float fx, fz;
  if (!locate(x, z, i, j, fx, fz)) return OUT_OF_GRID_NORMAL;
  auto corner = [this](int32_t a, int32_t b) {
    return Vector3D(a * cell_size, sample(a, b) * HEIGHT_UNIT, b * cell_size);
  };
  Vector3D n;
  // The same diagonal as in the height query, measured in local units. Both corner orders wind the
  // same way in x and z, so the two normals face the same side.
  if ((x - i * cell_size) + (z - j * cell_size) >= cell_size) {
    n.set_as_normal_of(corner(i + 1, j + 1), corner(i + 1, j), corner(i, j + 1));
  } else {
    n.set_as_normal_of(corner(i, j), corner(i, j + 1), corner(i + 1, j));
  }
  return n;
}

Vector3D HeightMapVolume::get_normal(float x, float z) const {
  return get_normal_local(x - position.x, z - position.z);
}

float HeightMapVolume::get_min_height() const {
  if (!samples || samples->heights.empty()) return 0.0f;
  return *std::min_element(samples->heights.begin(), samples->heights.end()) * HEIGHT_UNIT;
}

float HeightMapVolume::get_max_height() const {
  uint16_t best = 0;
  if (samples) {
    for (uint16_t h : samples->heights) best = std::max(best, h);
  }
  return best * HEIGHT_UNIT;
}

float HeightMapVolume::get_average_height() const {
  if (!samples || samples->heights.empty()) return 0.0f;
  // A full grid of 2^26 samples can sum to about 4.4e12, which a double holds exactly and a float
  // does not.
  double sum = 0;
  for (uint16_t h : samples->heights) sum += h;
  return static_cast<float>(sum / samples->heights.size()) * HEIGHT_UNIT;
}

const uint16_t* HeightMapVolume::get_samples() const {
  return samples ? samples->heights.data() : nullptr;
}

void HeightMapVolume::clear() {
  replace_samples(nullptr, 0, 0, 0.0f);
}

void HeightMapVolume::move(const Vector3D& offset) {
  position.add(offset);
  set_dirty();
}

void HeightMapVolume::move_to(const Vector3D& p) {
  position = p;
  set_dirty();
}

void HeightMapVolume::update_aabb() {
  // Extents count cells, not samples: 5 columns spaced 2 apart are 8 wide.
  aabb.set(position, (width - 1) * cell_size, get_max_height(), (depth - 1) * cell_size);
}

void HeightMapVolume::update_second_aabb() {
  update_aabb();
  second_aabb = aabb;
}

std::unique_ptr<Volume> HeightMapVolume::clone() const {
  auto c = std::make_unique<HeightMapVolume>();
  copy_base_to(*c);
  c->width = width;
  c->depth = depth;
  c->cell_size = cell_size;
  c->samples = samples;
  // The clone's destructor will release the holder too, so it must be counted here.
  if (samples) ++samples->references;
  return c;
}
