/*
 * Converts between packed animation resources and engine clips. initialize_resource checks the
 * resource, lets read_animation fill a new clip and releases the packed data on success and on
 * failure. read_animation chooses by storage type and variables: raw data and blobs end in
 * read_blob, plain variables in read_record, and both sort the events by frame. pack_animation
 * writes the fields in the order in which read_blob takes them, so the two have to change
 * together, along with the version.
 */
#include "core_engine/resource_system_extension/types/3d/resource_animation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core_engine/graphics/engine3d/animation/animation_channel.h"
#include "core_engine/graphics/engine3d/animation/animation_event.h"
#include "core_engine/graphics/engine3d/animation/position_key.h"
#include "core_engine/graphics/engine3d/animation/rotation_key.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/codecs/decompressor.h"
#include "core_engine/misc/logging/logger.h"

namespace {

using Var = DynamicDataStruct::Var;

const char* const kModule = "Resource Animation";
const char* const kSource = "core_engine/resource_system_extension/types/3d/resource_animation";
const char* const kWithErrors = "Initializing an animation with errors";
const char* const kNotAnimation = "This resource isn't an animation";

// Smallest encodings, so that a count can be checked against the bytes left
// before anything is sized by it: a channel is an empty name and two zero
// key counts (and a blend flag from version 1); an event a one-byte frame
// and an empty name.
constexpr uint64_t kMinChannelBytes = 3;
constexpr uint64_t kMinEventBytes = 2;

// The key records are stored as the structs lay them out.
static_assert(std::endian::native == std::endian::little);

// The line is passed in by the caller, because __LINE__ used in here would give the same number
// for every message.
void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// Null for an absent key and for another type, so a caller that gets a variable may read that
// alternative of the variant directly.
const Var* typed(const DynamicDataStruct& record, const char* key, int32_t type) {
  const Var* var = record.lookup(key);
  return var && var->type() == type ? var : nullptr;
}

// An absent key counts as 0, so a key record that lacks "pos_y", for example, gets 0 there instead
// of failing the clip.
float float_of(const DynamicDataStruct& record, const char* key) {
  const Var* var = record.lookup(key);
  return var ? var->to_float() : 0.0f;
}

const std::vector<DynamicDataStruct>* records_of(const DynamicDataStruct& record, const char* key) {
  const Var* var = typed(record, key, DynamicDataStruct::T_DDS_ARRAY);
  return var ? &std::get<DynamicDataStruct::T_DDS_ARRAY>(var->value) : nullptr;
}

// Touches only A to Z and does not depend on the locale; bytes of multi-byte characters stay as
// they are.
void to_lower_ascii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The count is checked against the bytes left before the vector grows, so a false count throws
// instead of asking for a huge allocation. The records are copied as raw memory, which ties the
// stored form to the layout of the key structs.
template <typename Key>
void read_keys(DynamicBuffer& blob, std::vector<Key>& keys) {
  const uint32_t count = blob.read_packed_uint();
  blob.require_elements(count, sizeof(Key));
  keys.resize(count);
  if (count > 0)
    std::memcpy(keys.data(), blob.read_bytes(uint64_t{count} * sizeof(Key)), count * sizeof(Key));
}

// Counterpart of read_keys: a packed count, then the structs byte for byte. A new field in a key
// struct changes the stored form.
template <typename Key>
void write_keys(DynamicBuffer& out, const std::vector<Key>& keys) {
  out.write_packed_uint(static_cast<uint32_t>(keys.size()));
  out.append_bytes(keys.data(), keys.size() * sizeof(Key));
}

// Stable, so events on the same frame keep their stored order: frames 5 (a), 2, 5 (b) become 2, 5
// (a), 5 (b).
void sort_events(Animation& target) {
  std::stable_sort(
      target.events.begin(), target.events.end(),
      [](const AnimationEvent& a, const AnimationEvent& b) { return a.frame < b.frame; });
}

}  // namespace

ResourceAnimation::ResourceAnimation() = default;

ResourceAnimation::~ResourceAnimation() = default;

std::unique_ptr<Entity> ResourceAnimation::create() {
  return std::make_unique<ResourceAnimation>();
}

// A missing resource gives false without a throw, while errors, a wrong type and a failed read
// throw. Each path that has a resource releases it before leaving.
bool ResourceAnimation::initialize_resource(bool with_errors) {
  if (with_errors) {
    release_resource();
    log_at(std::string(kWithErrors) + "\n", Logger::ERROR_SEVERE, __LINE__);
    throw std::runtime_error(kWithErrors);
  }
  Resource* packed = get_resource();
  if (!packed) {
    log_at("Initializing an animation without data\n", Logger::ERROR_MINOR, __LINE__);
    return false;
  }
  if (packed->get_name() != "ANIMATION") {
    release_resource();
    log_at(std::string(kNotAnimation) + "\n", Logger::ERROR_MINOR, __LINE__);
    throw std::runtime_error(kNotAnimation);
  }
  animation_ = CountedPtr<Animation>::adopt(new Animation(get_resource_id()));
  try {
    read_animation(*packed, *animation_);
  } catch (const std::exception& e) {
    // A half-read clip is never handed out.
    animation_.reset();
    // From here on "packed" may point to a freed resource, so the message below takes the id from
    // the entity instead.
    release_resource();
    log_at("Can't read animation " + std::to_string(get_resource_id()) + ": " + e.what() + "\n",
           Logger::ERROR_MINOR, __LINE__);
    // Passes on the exception that was caught, with its own type and text.
    throw;
  }
  release_resource();
  return true;
}

void ResourceAnimation::initialize_dummy() {
  set_header("ANIMATION", 0, "error animation");
  animation_ = CountedPtr<Animation>::adopt(new Animation(get_resource_id()));
  animation_->name = "error animation";
}

// A null target does nothing and leaves the packed data where it is.
void ResourceAnimation::read_animation(Resource& packed, const CountedPtr<Animation>& target) {
  if (target) read_animation(packed, *target);
}

void ResourceAnimation::read_animation(Resource& packed, Animation& target) {
  // Clears first, so that a clip that is filled again keeps no channels or events of its earlier
  // content.
  target.clear();
  target.name = packed.get_description();

  if (packed.get_storage_type() == Resource::STORAGE_RAW) {
    DynamicBuffer raw = std::move(packed.get_raw_buffer());
    const uint32_t version = raw.read_packed_uint();
    read_blob(raw, version, target);
    return;
  }

  // The compressed blob wins when both variables are there; with neither, the clip is read from
  // plain variables.
  const bool compressed = packed.is_var("animation_compressed_blob");
  if (!compressed && !packed.is_var("animation_blob")) {
    read_record(packed, target);
    return;
  }
  // A blob variable of another type holds no bytes: the read fails as for
  // an empty blob.
  const Var* var = typed(packed, compressed ? "animation_compressed_blob" : "animation_blob",
                         DynamicDataStruct::T_DATA);
  const uint8_t* bytes = nullptr;
  uint64_t size = 0;
  if (var) {
    const auto& block = std::get<DynamicDataStruct::T_DATA>(var->value);
    bytes = block.bytes.get();
    // A block without bytes counts as empty whatever size it states, so the reader never follows a
    // null pointer.
    size = block.bytes ? static_cast<uint64_t>(block.size) : 0;
  }
  if (!compressed) {
    DynamicBuffer blob(bytes, size);
    read_blob(blob, 0, target);
    return;
  }
  Decompressor inflate(0);
  if (!bytes || !inflate.decompress(bytes, size, false)) {
    log_at("Compressed animation blob doesn't inflate\n", Logger::ERROR_MINOR, __LINE__);
    // Fails with the same exception as a blob that is too short, so callers see one kind of error
    // for unreadable data.
    DynamicBuffer::throw_out_of_range();
  }
  read_blob(inflate.output, 0, target);
}

// Takes what the variables offer: missing numbers become 0, a missing blend time gets the default,
// and a nested list of another type is treated as absent.
void ResourceAnimation::read_record(const Resource& packed, Animation& target) {
  target.length = float_of(packed, "length");
  const Var* loops = packed.lookup("loops");
  target.loops = loops && loops->to_int() != 0 ? 1 : 0;
  target.height_adjustment = float_of(packed, "height_adjustment");
  if (const Var* blend = packed.lookup("blend_time")) {
    target.blend_time = blend->to_float();
  } else {
    log_at("Animation doesn't have blend time. Using default..(300ms)\n", Logger::WARNING,
           __LINE__);
    target.blend_time = kDefaultBlendTime;
  }

  const std::vector<DynamicDataStruct>* channels = records_of(packed, "channel_list");
  if (!channels) {
    log_at("Invalid animation\n", Logger::ERROR_MINOR, __LINE__);
    // Returns without a throw and before the events are read: the clip then has its header values
    // only.
    return;
  }
  target.channels.resize(channels->size());
  for (size_t i = 0; i < channels->size(); ++i) {
    const DynamicDataStruct& record = (*channels)[i];
    auto channel = CountedPtr<AnimationChannel>::adopt(new AnimationChannel());
    // The list and the name map below share one channel object, so a change made through either is
    // seen in both.
    target.channels[i] = channel;
    const Var* name = typed(record, "name", DynamicDataStruct::T_STRING);
    channel->set_name(name ? std::get<DynamicDataStruct::T_STRING>(name->value) : std::string());
    if (const auto* keys = records_of(record, "rotation_keys")) {
      channel->rotation_keys.reserve(keys->size());
      for (const DynamicDataStruct& key : *keys) {
        channel->rotation_keys.push_back({float_of(key, "offset"), float_of(key, "rot_x"),
                                          float_of(key, "rot_y"), float_of(key, "rot_z"),
                                          float_of(key, "rot_w")});
      }
    }
    if (const auto* keys = records_of(record, "position_keys")) {
      channel->position_keys.reserve(keys->size());
      for (const DynamicDataStruct& key : *keys) {
        channel->position_keys.push_back({float_of(key, "offset"), float_of(key, "pos_x"),
                                          float_of(key, "pos_y"), float_of(key, "pos_z")});
      }
    }
    target.channel_map.insert(channel->get_name()).value = channel;
  }

  const Var* names = typed(packed, "event_strings", DynamicDataStruct::T_STRING_ARRAY);
  const Var* frames = typed(packed, "event_frames", DynamicDataStruct::T_INT_ARRAY);
  if (names && frames) {
    const auto& name_list = std::get<DynamicDataStruct::T_STRING_ARRAY>(names->value);
    const auto& frame_list = std::get<DynamicDataStruct::T_INT_ARRAY>(frames->value);
    // Names and frames are paired by position and the shorter list decides: three names with two
    // frames give two events.
    const size_t count = std::min(name_list.size(), frame_list.size());
    for (size_t i = 0; i < count; ++i) target.add_event(frame_list[i], name_list[i]);
    sort_events(target);
  }
}

// The version only decides whether a channel carries its enabled flag. The cursor must stand on
// the length, with the version already read.
void ResourceAnimation::read_blob(DynamicBuffer& blob, uint32_t version, Animation& target) {
  target.length = blob.read_float();
  target.height_adjustment = blob.read_float();
  target.blend_time = blob.read_float();
  target.loops = blob.read_packed_uint() != 0 ? 1 : 0;

  const uint32_t channel_count = blob.read_packed_uint();
  // A channel takes at least 3 bytes in version 0 and 4 from version 1. With 40 bytes left, at
  // most 13 or 10 channels are accepted.
  blob.require_elements(channel_count, kMinChannelBytes + (version >= 1 ? 1 : 0));
  target.channels.resize(channel_count);
  for (uint32_t i = 0; i < channel_count; ++i) {
    auto channel = CountedPtr<AnimationChannel>::adopt(new AnimationChannel());
    target.channels[i] = channel;
    std::string name = blob.read_string();
    to_lower_ascii(name);
    channel->set_name(name);
    // In version 0 blobs the flag is not stored, and the channel keeps the value its constructor
    // gave it.
    if (version >= 1) channel->enabled = blob.read_packed_uint() != 0 ? 1 : 0;
    read_keys(blob, channel->rotation_keys);
    read_keys(blob, channel->position_keys);
    target.channel_map.insert(channel->get_name()).value = channel;
  }

  const uint32_t event_count = blob.read_packed_uint();
  blob.require_elements(event_count, kMinEventBytes);
  target.events.reserve(event_count);
  for (uint32_t i = 0; i < event_count; ++i) {
    const auto frame = static_cast<int32_t>(blob.read_packed_uint());
    target.add_event(frame, blob.read_string());
  }
  // Blob events come in whatever order they were stored, so they are put in frame order here, as
  // read_record does.
  sort_events(target);
}

// Writes the version and then the fields exactly as read_blob expects them. The result gets its
// data and storage type here but no name, and initialize_resource accepts only a resource named
// "ANIMATION".
std::unique_ptr<Resource> ResourceAnimation::pack_animation(
    const CountedPtr<Animation>& animation) {
  if (!animation) return nullptr;
  const Animation& clip = *animation;
  DynamicBuffer out;
  out.write_packed_uint(kVersion);
  out.write_float(clip.length);
  out.write_float(clip.height_adjustment);
  out.write_float(clip.blend_time);
  out.write_packed_uint(clip.loops ? 1 : 0);
  out.write_packed_uint(static_cast<uint32_t>(clip.channels.size()));
  for (const auto& channel : clip.channels) {
    if (!channel) {
      // Keeps the count: an empty, enabled channel without keys.
      out.write_string("");
      out.write_packed_uint(1);
      out.write_packed_uint(0);
      out.write_packed_uint(0);
      continue;
    }
    out.write_string(channel->get_name());
    out.write_packed_uint(channel->enabled ? 1 : 0);
    write_keys(out, channel->rotation_keys);
    write_keys(out, channel->position_keys);
  }
  out.write_packed_uint(static_cast<uint32_t>(clip.events.size()));
  for (const AnimationEvent& event : clip.events) {
    // The packed form holds no negative frame and none above its range.
    const int64_t frame =
        std::clamp<int64_t>(event.frame, 0, static_cast<int64_t>(DynamicBuffer::MAX_PACKED_UINT));
    // An event on frame -4 is therefore stored on frame 0 and comes back there after a round trip.
    out.write_packed_uint(static_cast<uint32_t>(frame));
    out.write_string(event.name);
  }
  auto resource = std::make_unique<Resource>();
  resource->set_raw_data(std::move(out));
  resource->set_storage_type(Resource::STORAGE_RAW);
  return resource;
}
