/*
 * Exercises a light's type flags, reset, colours, planes and its saved form, a binary blob stored
 * in a record under "light_data". A blob starts with a packed version number: write_light_data
 * produces version 3, while read_light_data also accepts 1 and 2 and leaves the light alone for 0
 * and 4. Helpers turn records into bytes and back, so tests can cut, patch or handcraft a blob
 * before it is read. One light with unusual values serves as source or target, which makes a
 * skipped field show up as a difference.
 */
#include "core_engine/graphics/engine3d/types/light.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/logging/logger.h"
#include "tests/support/recording_logger.h"

namespace {

std::vector<uint8_t> blob_of(const DynamicDataStruct& record) {
  int32_t size = 0;
  // A null result becomes an empty vector. The bytes are copied out because callers pass temporary
  // records that end with the statement.
  const auto* p = static_cast<const uint8_t*>(record.get_data_var("light_data", size));
  return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>{};
}

DynamicDataStruct record_of(const std::vector<uint8_t>& blob) {
  DynamicDataStruct record;
  record.set_data_var("light_data", blob.data(), static_cast<int32_t>(blob.size()));
  return record;
}

bool same(const Vector3D& a, const Vector3D& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
bool same(const Plane& a, const Plane& b) {
  return a.nx == b.nx && a.ny == b.ny && a.nz == b.nz && a.d == b.d;
}

// A light whose saved fields all differ from a new light's.
Light unusual_light() {
  Light l;
  // Also turns on the positional and spot flags, which are both off in a new light.
  l.set_type(Light::SPOT);
  l.range_start = 2.5f;
  l.range_end = 40.0f;
  l.set_second_color(0.1f, 0.2f, 0.3f, 0.4f);
  l.intensity = 3.0f;
  l.flickering_texture = 77;
  l.flickering_speed = 0.75f;
  l.flickering = true;
  l.second_flag = false;
  l.set_spot_angle(30.0f);
  l.set_spot_exponent(2.0f);
  for (int i = 0; i < Light::PLANE_COUNT; ++i) {
    // Enables planes 0, 2 and 4. Writing these arrays directly doesn't recompute the derived
    // planes; set_position does that.
    l.plane_enabled[i] = i % 2 == 0;
    l.plane_normals[i] = {static_cast<float>(i), 1.0f, -1.0f};
    l.plane_offsets[i] = {0.5f, static_cast<float>(i), 2.0f};
  }
  return l;
}

// Leaves out the first and third colours, position, directions and computed planes, so a test that
// depends on those must check them itself. Pass false for with_planes when the blob has no plane
// arrays, as in version 2.
void expect_saved_fields_equal(const Light& a, const Light& b, bool with_planes) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.range_start, b.range_start);
  EXPECT_EQ(a.range_end, b.range_end);
  EXPECT_EQ(a.second_color, b.second_color);
  EXPECT_EQ(a.intensity, b.intensity);
  EXPECT_EQ(a.flickering_texture, b.flickering_texture);
  EXPECT_EQ(a.flickering_speed, b.flickering_speed);
  EXPECT_EQ(a.flickering, b.flickering);
  EXPECT_EQ(a.second_flag, b.second_flag);
  EXPECT_EQ(a.positional, b.positional);
  EXPECT_EQ(a.spot, b.spot);
  EXPECT_EQ(a.spot_angle, b.spot_angle);
  EXPECT_EQ(a.spot_exponent, b.spot_exponent);
  if (!with_planes) return;
  for (int i = 0; i < Light::PLANE_COUNT; ++i) {
    EXPECT_EQ(a.plane_enabled[i], b.plane_enabled[i]) << i;
    EXPECT_TRUE(same(a.plane_normals[i], b.plane_normals[i])) << i;
    EXPECT_TRUE(same(a.plane_offsets[i], b.plane_offsets[i])) << i;
  }
}

TEST(Light, TypeAndSpotFlags) {
  struct Case {
    const char* name;
    bool start_as_spot;
    std::function<void(Light&)> change;
    int32_t type;
    bool positional, spot;
  };
  // Type and flags can disagree. set_type(0) turns positional on but leaves spot as it was, type 1
  // clears both, type 2 sets both, and 9 is stored without touching either. set_spot and set_flag
  // never change the type, so a new light stays at type 1 even after set_spot(true).
  const Case cases[] = {
      {"set_type 0 on a spot keeps spot", true, [](Light& l) { l.set_type(0); }, 0, true, true},
      {"set_type 1 clears both", true, [](Light& l) { l.set_type(1); }, 1, false, false},
      {"set_type 2 sets both", false, [](Light& l) { l.set_type(2); }, 2, true, true},
      {"set_type 0 on a new light", false, [](Light& l) { l.set_type(0); }, 0, true, false},
      {"other types change no flag", true, [](Light& l) { l.set_type(9); }, 9, true, true},
      {"set_spot false keeps positional", true, [](Light& l) { l.set_spot(false); }, 2, true,
       false},
      {"set_spot true sets both", false, [](Light& l) { l.set_spot(true); }, 1, true, true},
      {"set_flag sets positional", false, [](Light& l) { l.set_flag(true); }, 1, true, false},
      {"reset", true, [](Light& l) { l.reset(); }, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Light l;
    EXPECT_EQ(l.type, Light::DIRECTIONAL);
    if (c.start_as_spot) l.set_type(Light::SPOT);
    c.change(l);
    EXPECT_EQ(l.type, c.type);
    EXPECT_EQ(l.is_positional(), c.positional);
    EXPECT_EQ(l.is_spot(), c.spot);
  }
}

TEST(Light, ResetKeepsTheRange) {
  Light l = unusual_light();
  l.set_spot_direction(1.0f, 0.0f, 0.0f);
  l.reset();
  // Only the spot settings return to their defaults here; the range end and intensity keep the
  // values given by unusual_light.
  EXPECT_EQ(l.spot_angle, 45.0f);
  EXPECT_EQ(l.get_spot_exponent(), 0.0f);
  EXPECT_TRUE(same(l.get_spot_direction(), {0.0f, -1.0f, 0.0f}));
  EXPECT_EQ(l.range_end, 40.0f);
  EXPECT_EQ(l.intensity, 3.0f);
}

TEST(Light, RadiusWarnsUntilPositional) {
  RecordingLogger logger;
  Light l;
  // The warning doesn't block the result: the radius is 10 both before and after the light becomes
  // positional.
  EXPECT_EQ(l.get_positional_influence_radius(), 10.0f);
  auto calls = logger.take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].message,
            "get_positional_influence_radius called but light isn't positional\n");
  EXPECT_EQ(calls[0].module, "Light");
  EXPECT_EQ(calls[0].level, Logger::WARNING);
  l.set_type(Light::POINT);
  EXPECT_EQ(l.get_positional_influence_radius(), 10.0f);
  EXPECT_TRUE(logger.take().empty());
}

TEST(Light, ColoursFromPackedColours) {
  Light l;
  l.set_first_color_rgba(RGBA_Color(255, 0, 51, 255));
  EXPECT_FLOAT_EQ(l.get_first_color().r, 1.0f);
  // 51 / 255 is 0.2. Packing puts red in the lowest byte and alpha in the highest, so blue 51
  // shows up as the 33 in 0xFF3300FF.
  EXPECT_FLOAT_EQ(l.get_first_color().b, 0.2f);
  EXPECT_EQ(l.get_first_color().to_rgba_color().get_color_as_int_gl_fixed(), 0xFF3300FFu);
  l.set_third_color(0.0f, 1.0f, 0.0f, 0.5f);
  EXPECT_EQ(l.get_third_color(), (Float4{0.0f, 1.0f, 0.0f, 0.5f}));
}

TEST(Light, NewLightBlobIsVersion3Of203Bytes) {
  const Light fresh;
  const std::vector<uint8_t> blob = blob_of(fresh.write_light_data());
  ASSERT_EQ(blob.size(), 203u);
  // The packed version is shifted left by two bits, so 3 is stored as 0x0C, just as 2 is 0x08 and
  // 4 is 0x10.
  EXPECT_EQ(blob[0], 0x0C);
  // Starting from different values makes the comparison fail for a saved field that the read
  // doesn't overwrite.
  Light back = unusual_light();
  back.read_light_data(record_of(blob));
  expect_saved_fields_equal(back, fresh, true);
}

TEST(Light, BlobRoundTrip) {
  const Light source = unusual_light();
  Light back;
  back.read_light_data(source.write_light_data());
  expect_saved_fields_equal(back, source, true);
}

TEST(Light, Version2BlobLeavesThePlanes) {
  const Light source = unusual_light();
  std::vector<uint8_t> blob = blob_of(source.write_light_data());
  // Drops the last 150 of 203 bytes, which matches the plane arrays: 6 one-byte flags plus 12
  // vectors of 12 bytes. The version byte has to change as well, since a version 3 blob of this
  // length would throw.
  blob.resize(53);
  blob[0] = 0x08;  // packed 2
  Light back;
  // Recomputes the planes for a position other than the origin before the copy is taken, so an
  // unwanted recalculation from other inputs could show.
  back.set_position({1.0f, 2.0f, 3.0f});
  const Light before = back;
  back.read_light_data(record_of(blob));
  expect_saved_fields_equal(back, source, false);
  for (int i = 0; i < Light::PLANE_COUNT; ++i) {
    EXPECT_EQ(back.plane_enabled[i], before.plane_enabled[i]);
    EXPECT_TRUE(same(back.plane_normals[i], before.plane_normals[i]));
    EXPECT_TRUE(same(back.plane_offsets[i], before.plane_offsets[i]));
    EXPECT_TRUE(same(back.planes[i], before.planes[i]));
  }
}

// Version 1: every field of the light in order, without the unsaved integer
// and the computed planes; numbers 4 bytes little-endian, flags one byte.
std::vector<uint8_t> version_1_blob(int cut = -1) {
  DynamicBuffer b;
  b.write_packed_uint(1);
  // Four floats each for the first, second and third colour, in that order.
  const float colours[12] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f,
                             0.7f, 0.8f, 0.9f, 1.0f, 0.0f, 0.25f};
  for (float f : colours) b.write_float(f);
  b.write_float(2.0f);                                  // intensity
  b.write_int32(0);                                     // type
  for (float f : {1.0f, 0.0f, 0.0f}) b.write_float(f);  // direction
  for (float f : {4.0f, 5.0f, 6.0f}) b.write_float(f);  // position
  const uint8_t flags_pos_spot[2] = {1, 0};
  b.append_bytes(flags_pos_spot, 2);
  b.write_float(20.0f);                                  // spot angle
  b.write_float(3.0f);                                   // spot exponent
  for (float f : {0.0f, 0.0f, -1.0f}) b.write_float(f);  // spot direction
  b.write_float(1.5f);                                   // range start
  b.write_float(25.0f);                                  // range end
  b.write_float(0.5f);                                   // flickering speed
  b.write_float(0.125f);                                 // flickering offset
  b.write_int32(99);                                     // flickering texture
  const uint8_t flags_flicker[2] = {7, 0};               // any non-zero byte is true
  b.append_bytes(flags_flicker, 2);
  // All six normals come before all six offsets rather than in pairs. Normal 4 is (0, 0, 5) and
  // offset 3 is (3, 0, 0), so a wrong order or index gives a different vector.
  for (int i = 0; i < 6; ++i) {
    for (float f : {0.0f, 0.0f, static_cast<float>(i + 1)}) b.write_float(f);
  }
  for (int i = 0; i < 6; ++i) {
    for (float f : {static_cast<float>(i), 0.0f, 0.0f}) b.write_float(f);
  }
  const uint8_t enabled[6] = {1, 0, 0, 0, 0, 2};
  b.append_bytes(enabled, 6);
  std::vector<uint8_t> blob(b.data, b.data + b.size);
  if (cut >= 0) blob.resize(static_cast<size_t>(cut));
  return blob;
}

TEST(Light, Version1BlobIsReadFieldByField) {
  Light l;
  // This integer isn't part of the blob, so the read must skip it without consuming bytes and
  // leave 31 in place.
  l.user_value = 31;
  l.read_light_data(record_of(version_1_blob()));
  EXPECT_EQ(l.get_first_color(), (Float4{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(l.get_second_color(), (Float4{0.5f, 0.6f, 0.7f, 0.8f}));
  EXPECT_EQ(l.get_third_color(), (Float4{0.9f, 1.0f, 0.0f, 0.25f}));
  EXPECT_EQ(l.intensity, 2.0f);
  EXPECT_EQ(l.type, 0);
  EXPECT_TRUE(same(l.direction, {1.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(same(l.position, {4.0f, 5.0f, 6.0f}));
  EXPECT_TRUE(l.positional);
  EXPECT_FALSE(l.spot);
  EXPECT_EQ(l.spot_angle, 20.0f);
  EXPECT_EQ(l.spot_exponent, 3.0f);
  EXPECT_TRUE(same(l.spot_direction, {0.0f, 0.0f, -1.0f}));
  EXPECT_EQ(l.range_start, 1.5f);
  EXPECT_EQ(l.range_end, 25.0f);
  EXPECT_EQ(l.flickering_speed, 0.5f);
  EXPECT_EQ(l.flickering_offset, 0.125f);
  EXPECT_EQ(l.user_value, 31);
  EXPECT_EQ(l.flickering_texture, 99);
  EXPECT_TRUE(l.flickering);
  EXPECT_FALSE(l.second_flag);
  EXPECT_TRUE(same(l.plane_normals[4], {0.0f, 0.0f, 5.0f}));
  EXPECT_TRUE(same(l.plane_offsets[3], {3.0f, 0.0f, 0.0f}));
  const std::array<bool, 6> enabled = {true, false, false, false, false, true};
  EXPECT_EQ(l.plane_enabled, enabled);
}

TEST(Light, CutBlobsThrowOutOfRange) {
  const std::vector<uint8_t> blobs[] = {blob_of(unusual_light().write_light_data()),
                                        version_1_blob()};
  for (const auto& whole : blobs) {
    // Tries each proper prefix, so the read is cut at each field boundary and inside each
    // multi-byte field. A version 3 blob of 203 bytes gives 202 cuts. Length 0 is left out, and
    // the full length is covered by the round-trip tests.
    for (size_t n = 1; n < whole.size(); ++n) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
      Light l;
      try {
        l.read_light_data(record_of(cut));
        ADD_FAILURE() << "no error at " << n << " of " << whole.size();
      } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "dynamic buffer out of range");
      }
    }
  }
}

TEST(Light, UnknownVersionsAndMissingBlobsLeaveTheLight) {
  const Light source = unusual_light();
  std::vector<uint8_t> blob = blob_of(Light().write_light_data());
  // These bytes decode to versions 0 and 4. The rest of the blob holds a new light's values, so
  // reading it by mistake would alter the unusual light.
  for (uint8_t version_byte : {uint8_t{0x00}, uint8_t{0x10}}) {
    blob[0] = version_byte;
    Light l = source;
    l.read_light_data(record_of(blob));
    expect_saved_fields_equal(l, source, true);
  }
  Light l = source;
  DynamicDataStruct other;
  // The name exists but holds an integer instead of data; the empty record after it has no such
  // name at all. Both must leave the light unchanged.
  other.set_int_var("light_data", 5);
  l.read_light_data(other);
  l.read_light_data(DynamicDataStruct());
  expect_saved_fields_equal(l, source, true);
}

TEST(Light, PlanesFromPositionAndTransform) {
  Light l;
  for (int i = 0; i < Light::PLANE_COUNT; ++i) l.plane_offsets[i] = {0.0f, 0.0f, 0.0f};
  l.plane_offsets[0] = {2.0f, 0.0f, 0.0f};  // normal +x
  // Recomputes all the planes: plane 0 now passes through 1 + 2 = 3 on the x axis, the others
  // through the position itself because their offsets are zero.
  l.set_position({1.0f, 0.0f, 0.0f});
  // Every plane passes through position + offset.
  EXPECT_NEAR(l.planes[0].get_distance({3.0f, 5.0f, 5.0f}), 0.0f, 1e-5f);
  for (int i = 1; i < Light::PLANE_COUNT; ++i) {
    EXPECT_NEAR(l.planes[i].get_distance({1.0f, 0.0f, 0.0f}), 0.0f, 1e-5f) << i;
  }

  const std::array<Plane, 6> before = l.planes;
  // set_transform recomputes enabled planes only, so planes 1 to 5 must stay equal to the copy.
  // The matrix replaces the position instead of adding to it, giving x = 10, and moves plane 0 to
  // 10 + 2 = 12.
  l.plane_enabled[0] = true;
  Matrix4D m;
  m.load_identity();
  m.translate(10.0f, 0.0f, 0.0f);
  l.set_transform(m);
  EXPECT_TRUE(same(l.position, {10.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(same(l.direction, {0.0f, 0.0f, 1.0f}));
  // The enabled plane: the offset (2, 0, 0) moved by the transform.
  EXPECT_NEAR(l.planes[0].get_distance({12.0f, 1.0f, 1.0f}), 0.0f, 1e-5f);
  for (int i = 1; i < Light::PLANE_COUNT; ++i) EXPECT_TRUE(same(l.planes[i], before[i])) << i;

  // Unlike set_transform, this also recomputes the disabled planes. Plane 0 lands on x = 2, which
  // shows that the transform left the stored offset alone.
  l.set_position({0.0f, 0.0f, 0.0f});
  EXPECT_NEAR(l.planes[5].get_distance({7.0f, 7.0f, 0.0f}), 0.0f, 1e-5f);
  EXPECT_NEAR(l.planes[0].get_distance({2.0f, 0.0f, 0.0f}), 0.0f, 1e-5f);
}

}  // namespace
