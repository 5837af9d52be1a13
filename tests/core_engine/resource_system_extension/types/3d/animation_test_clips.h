#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/animation_channel.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/codecs/compressor.h"
#include "core_engine/resource_system/resource.h"
#include "tests/core_engine/graphics/engine3d/animation/clip_builder.h"

// ANIMATION resources as the tools write them, made here with the tests'
// own byte writer so that the reader is checked against the layout rather
// than against the resource type's writer.
namespace animation_test {

// Packed forms, written bytewise.
class BlobWriter {
 public:
  void f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(bits >> (8 * i)));
  }
  // 1 to 4 bytes: the low two bits of the first give the extra bytes.
  void pu(uint32_t value) {
    const int extra = value < (1u << 6) ? 0 : value < (1u << 14) ? 1 : value < (1u << 22) ? 2 : 3;
    bytes.push_back(static_cast<char>((value << 2) | static_cast<uint32_t>(extra)));
    for (int i = 0; i < extra; ++i) bytes.push_back(static_cast<char>(value >> (6 + 8 * i)));
  }
  void str(const std::string& text) {
    pu(static_cast<uint32_t>(text.size()));
    bytes += text;
  }

  std::string bytes;
};

// The blob of `clip` in the layout of `version` (0: no blend flags).
inline std::string blob_of(const Animation& clip, uint32_t version) {
  BlobWriter w;
  w.f32(clip.length);
  w.f32(clip.height_adjustment);
  w.f32(clip.blend_time);
  w.pu(clip.loops);
  w.pu(static_cast<uint32_t>(clip.channels.size()));
  for (const auto& channel : clip.channels) {
    w.str(channel->get_name());
    if (version >= 1) w.pu(channel->enabled);
    w.pu(static_cast<uint32_t>(channel->rotation_keys.size()));
    for (const RotationKey& k : channel->rotation_keys) {
      for (float f : {k.offset, k.rot_x, k.rot_y, k.rot_z, k.rot_w}) w.f32(f);
    }
    w.pu(static_cast<uint32_t>(channel->position_keys.size()));
    for (const PositionKey& k : channel->position_keys) {
      for (float f : {k.offset, k.pos_x, k.pos_y, k.pos_z}) w.f32(f);
    }
  }
  w.pu(static_cast<uint32_t>(clip.events.size()));
  for (const AnimationEvent& e : clip.events) {
    w.pu(static_cast<uint32_t>(e.frame));
    w.str(e.name);
  }
  return w.bytes;
}

// The raw form: the version, then the blob.
inline std::string raw_bytes_of(const Animation& clip, uint32_t version) {
  BlobWriter w;
  w.pu(version);
  return w.bytes + blob_of(clip, version);
}

inline std::string zlib(const std::string& bytes) {
  Compressor deflate(0);
  deflate.compress(bytes.data(), bytes.size(), false);
  return std::string(reinterpret_cast<const char*>(deflate.output.data), deflate.output.size);
}

// Two channels with capitals in their names, the second not blended; three
// events out of frame order, "step" twice (read last at frame 200).
inline CountedPtr<Animation> sample_clip() {
  using clip_builder::Key;
  auto hip = clip_builder::channel(
      "Hip", {{0, {0, 0, 0, 1}, {0, 1, 0}}, {500, {0, 0.5f, 0, 0.75f}, {0.25f, 1.5f, -2}}});
  hip->enabled = 1;
  auto spine = clip_builder::channel("Spine", {{0, {1, 0, 0, 0}, {0, 2, 0}},
                                               {250, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 2, 3}},
                                               {1000, {0, 0, 1, 0}, {-1, -2, -3.5f}}});
  spine->enabled = 0;
  auto a = clip_builder::clip({hip, spine}, 1000, 250, 1);
  a->height_adjustment = -0.125f;
  a->add_event(300, "step");
  a->add_event(100, "start");
  a->add_event(200, "step");
  return a;
}

inline Resource animation_resource(int32_t id, const std::string& type = "ANIMATION") {
  Resource r;
  r.set_id(id);
  r.set_version(1);
  r.set_name(type);
  r.set_description("clip " + std::to_string(id));
  return r;
}

// Storage type 1: the raw data holds the version and the blob.
inline Resource raw_resource(int32_t id, const std::string& raw,
                             const std::string& type = "ANIMATION") {
  Resource r = animation_resource(id, type);
  r.set_storage_type(Resource::STORAGE_RAW);
  r.get_raw_buffer().append_bytes(raw.data(), raw.size());
  return r;
}

// Storage type 0 with the blob variables given (empty: left out).
inline Resource blob_resource(int32_t id, const std::string& plain, const std::string& compressed) {
  Resource r = animation_resource(id);
  if (!plain.empty())
    r.set_data_var("animation_blob", plain.data(), static_cast<int32_t>(plain.size()));
  if (!compressed.empty()) {
    r.set_data_var("animation_compressed_blob", compressed.data(),
                   static_cast<int32_t>(compressed.size()));
  }
  return r;
}

// The record form of `clip`'s channels and events, names as held.
inline void set_record(DynamicDataStruct& r, const Animation& clip, bool with_blend_time = true,
                       bool with_channels = true) {
  r.set_float_var("length", clip.length);
  r.set_int_var("loops", clip.loops);
  r.set_float_var("height_adjustment", clip.height_adjustment);
  if (with_blend_time) r.set_float_var("blend_time", clip.blend_time);
  if (with_channels) {
    std::vector<DynamicDataStruct> channels;
    for (const auto& channel : clip.channels) {
      DynamicDataStruct c;
      c.set_str_var("name", channel->get_name());
      std::vector<DynamicDataStruct> rotations, positions;
      for (const RotationKey& k : channel->rotation_keys) {
        DynamicDataStruct key;
        key.set_float_var("offset", k.offset);
        key.set_float_var("rot_x", k.rot_x);
        key.set_float_var("rot_y", k.rot_y);
        key.set_float_var("rot_z", k.rot_z);
        key.set_float_var("rot_w", k.rot_w);
        rotations.push_back(key);
      }
      for (const PositionKey& k : channel->position_keys) {
        DynamicDataStruct key;
        key.set_float_var("offset", k.offset);
        key.set_float_var("pos_x", k.pos_x);
        key.set_float_var("pos_y", k.pos_y);
        key.set_float_var("pos_z", k.pos_z);
        positions.push_back(key);
      }
      c.set_dynamic_data_struct_array_var("rotation_keys", &rotations);
      c.set_dynamic_data_struct_array_var("position_keys", &positions);
      channels.push_back(c);
    }
    r.set_dynamic_data_struct_array_var("channel_list", &channels);
  }
  std::vector<std::string> names;
  std::vector<int32_t> frames;
  for (const AnimationEvent& e : clip.events) {
    names.push_back(e.name);
    frames.push_back(e.frame);
  }
  if (!names.empty()) {
    r.set_string_array_var("event_strings", &names);
    r.set_int_array_var("event_frames", &frames);
  }
}

// The sample's channels with three rotation and two position keys each.
inline CountedPtr<Animation> uneven_clip() {
  CountedPtr<Animation> a = sample_clip();
  for (const auto& channel : a->channels) {
    channel->rotation_keys.push_back({1200, 0, 0, 0, 1});
    channel->rotation_keys.resize(3);
    channel->position_keys.resize(2);
  }
  return a;
}

// Fuzz inputs of the animation reader: a form byte, then the payload.
enum FuzzForm : char {
  FUZZ_RAW = 0,              // raw data: version, blob
  FUZZ_BLOB = 1,             // "animation_blob"
  FUZZ_COMPRESSED_BLOB = 2,  // "animation_compressed_blob" of the payload deflated
  FUZZ_INFLATE = 3,          // "animation_compressed_blob" holding the payload as it is
  FUZZ_RECORD = 4,           // the record's packed variables
};

inline std::string fuzz_input(FuzzForm form, const std::string& payload) {
  return std::string(1, form) + payload;
}

inline std::string packed_record(const DynamicDataStruct& record) {
  std::vector<uint8_t> out;
  record.pack(out);
  return std::string(out.begin(), out.end());
}

// Timing fields, key values and events equal; channel names as `names`,
// blend flags as `enabled`.
inline void expect_clip(const Animation& got, const Animation& want,
                        const std::vector<std::string>& names,
                        const std::vector<uint8_t>& enabled) {
  EXPECT_EQ(got.length, want.length);
  EXPECT_EQ(got.height_adjustment, want.height_adjustment);
  EXPECT_EQ(got.blend_time, want.blend_time);
  EXPECT_EQ(got.loops, want.loops);
  ASSERT_EQ(got.channels.size(), want.channels.size());
  ASSERT_EQ(names.size(), want.channels.size());
  for (size_t i = 0; i < got.channels.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const AnimationChannel& g = *got.channels[i];
    const AnimationChannel& w = *want.channels[i];
    EXPECT_STREQ(g.get_name(), names[i].c_str());
    EXPECT_EQ(got.get_channel(names[i]), &g);
    EXPECT_EQ(g.enabled, enabled[i]);
    ASSERT_EQ(g.rotation_keys.size(), w.rotation_keys.size());
    ASSERT_EQ(g.position_keys.size(), w.position_keys.size());
    EXPECT_EQ(std::memcmp(g.rotation_keys.data(), w.rotation_keys.data(),
                          w.rotation_keys.size() * sizeof(RotationKey)),
              0);
    EXPECT_EQ(std::memcmp(g.position_keys.data(), w.position_keys.data(),
                          w.position_keys.size() * sizeof(PositionKey)),
              0);
  }
}

// The sample's events, sorted, with "step" at the frame read last.
inline void expect_sample_events(const Animation& got) {
  ASSERT_EQ(got.events.size(), 3u);
  EXPECT_EQ(got.events[0].frame, 100);
  EXPECT_EQ(got.events[0].name, "start");
  EXPECT_EQ(got.events[1].frame, 200);
  EXPECT_EQ(got.events[1].name, "step");
  EXPECT_EQ(got.events[2].frame, 300);
  EXPECT_EQ(got.events[2].name, "step");
  ASSERT_NE(got.event_map.find("step"), nullptr);
  EXPECT_EQ(got.event_map.find("step")->value, 200);
  ASSERT_NE(got.event_map.find("start"), nullptr);
  EXPECT_EQ(got.event_map.find("start")->value, 100);
}

}  // namespace animation_test
