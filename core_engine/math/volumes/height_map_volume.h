#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/math/volumes/height_map_samples.h"
#include "core_engine/math/volumes/volume.h"

// Height of one sample step, and its inverse.
inline constexpr float HEIGHT_UNIT = 1.0f / 64.0f;
inline constexpr float INV_HEIGHT_UNIT = 64.0f;
// What queries outside the grid answer.
inline constexpr float OUT_OF_GRID_HEIGHT = 0.0f;
inline constexpr Vector3D OUT_OF_GRID_NORMAL{0.0f, 1.0f, 0.0f};
// Largest grid a height map accepts (width * depth samples).
inline constexpr int64_t MAX_HEIGHT_MAP_SAMPLES = int64_t{1} << 26;

// A grid of width x depth 16-bit height samples, cell_size apart, with its
// origin at position. Clones share the samples.
class HeightMapVolume : public Volume {
 public:
  HeightMapVolume();
  ~HeightMapVolume() override;

  // Each set gives the volume a new holder of its own with a copy of
  // width * depth samples. False, changing nothing, for a negative size, a
  // grid above MAX_HEIGHT_MAP_SAMPLES or an array with too few elements.
  bool set(const Vector3D& position, const uint16_t* samples, int32_t width, int32_t depth,
           float cell_size);
  bool set(const Vector3D& position, const std::vector<uint16_t>& samples, int32_t width,
           int32_t depth, float cell_size);
  // Heights in world units, stored as height * INV_HEIGHT_UNIT (truncated,
  // low 16 bits).
  bool set(const Vector3D& position, const std::vector<float>& heights, int32_t width,
           int32_t depth, float cell_size);
  // width * depth zero samples; the position stays.
  bool set_size(int32_t width, int32_t depth, float cell_size);
  // Writes into the shared holder, so every clone sees it. False, writing
  // nothing, outside the grid.
  bool set_height_at(int32_t x, int32_t z, float height);
  // OUT_OF_GRID_HEIGHT when z * width + x is outside the samples.
  float get_height_at(int32_t x, int32_t z) const;
  float get_interpolated_height(float x, float z) const;
  float get_interpolated_height_local(float x, float z) const;
  Vector3D get_normal(float x, float z) const;
  Vector3D get_normal_local(float x, float z) const;
  // Without samples: 0 for all three.
  float get_min_height() const;
  float get_max_height() const;
  float get_average_height() const;
  // Null without a holder.
  const uint16_t* get_samples() const;
  const HeightMapSamples* get_sample_holder() const { return samples; }
  void clear();
  void move(const Vector3D& offset);
  void move_to(const Vector3D& p);
  const Vector3D& get_position() const { return position; }
  int32_t get_width() const { return width; }
  int32_t get_depth() const { return depth; }
  float get_cell_size() const { return cell_size; }

  void update_second_aabb() override;
  void update_aabb() override;
  Vector3D* get_points() override { return &position; }
  const Vector3D* get_points() const override { return &position; }
  uint32_t get_num_points() const override { return 1; }
  std::unique_ptr<Volume> clone() const override;
  int32_t get_type() const override { return HEIGHT_MAP; }

 private:
  // Cell indices and fractions of a local point; false outside the grid.
  bool locate(float x, float z, int32_t& i, int32_t& j, float& fx, float& fz) const;
  float sample(int32_t x, int32_t z) const;
  void replace_samples(HeightMapSamples* fresh, int32_t w, int32_t d, float cell);

  Vector3D position;
  int32_t width = 0;
  int32_t depth = 0;
  float cell_size = 0.0f;
  HeightMapSamples* samples = nullptr;
};
