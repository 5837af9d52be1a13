/*
 * Builds two clips from the fuzz input, then copies, mixes, crops and time-scales them before
 * storing them in a CAnimationSet and changing it as the input directs. Bytes supplies each choice
 * in sequence, so adding or moving one read changes what saved inputs mean. The clips stay held by
 * base and overlay throughout, which lets a lookup in the set be compared with those two pointers.
 * A failed check aborts, which the fuzzer reports as a crash.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/c_animation_set.h"

namespace {

// Reads the input front to back; past the end every value is 0.
class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : data(d), size(n) {}
  uint8_t u8() { return at < size ? data[at++] : 0; }
  int32_t i32() {
    uint32_t v = 0;
    // Low byte first: 01 02 00 00 gives 0x201, or 513. The cast to unsigned before shifting keeps
    // a top byte of 0x80 or more from overflowing a signed int.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(u8()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  // Any bit pattern: infinities and NaNs too.
  float raw_float() {
    const int32_t bits = i32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  std::string text() {
    std::string s;
    for (uint8_t n = u8() % 24; n > 0; --n) s += static_cast<char>(u8());
    return s;
  }

 private:
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

// A clip as the ANIMATION reader fills one: key arrays of their own
// lengths, length, blend time, events.
CountedPtr<Animation> read_clip(Bytes& in) {
  auto clip = CountedPtr<Animation>::adopt(new Animation(in.i32()));
  clip->name = in.text();
  clip->length = in.raw_float();
  clip->blend_time = in.raw_float();
  clip->height_adjustment = in.raw_float();
  clip->loops = in.u8() & 1;
  for (uint8_t n = in.u8() % 6; n > 0; --n) {
    auto channel = CountedPtr<AnimationChannel>::adopt(new AnimationChannel());
    // An even byte picks one of the names a to d, so channels of one clip can easily share a name
    // and the map has duplicates to deal with.
    channel->set_name(in.u8() & 1 ? in.text()
                                  : std::string(1, static_cast<char>('a' + in.u8() % 4)));
    for (uint8_t k = in.u8() % 40; k > 0; --k) {
      channel->position_keys.push_back({in.raw_float(), 0, 1, 2});
    }
    for (uint8_t k = in.u8() % 40; k > 0; --k) {
      channel->rotation_keys.push_back({in.raw_float(), 0, 0, 0, 1});
    }
    channel->enabled = in.u8() & 1;
    clip->channels.push_back(channel);
  }
  clip->rebuild_channel_map();
  for (uint8_t n = in.u8() % 6; n > 0; --n) clip->add_event(in.i32(), in.text());
  if (in.u8() & 1) clip->on_resource_loaded(clip.get());
  return clip;
}

}  // namespace

// Input: clips as resources describe them, then the operations that game
// objects and scripts run on them and on a set of clips.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  Bytes in(data, size);
  CountedPtr<Animation> base = read_clip(in);
  CountedPtr<Animation> overlay = read_clip(in);

  Animation copy(*base);
  check(copy.channels.size() == base->channels.size());
  Animation mix(*base, *overlay);
  // Must hold even when on_resource_loaded ran on neither source clip.
  check(mix.is_loaded() && mix.channels.size() == base->channels.size());
  for (size_t i = 1; i < mix.events.size(); ++i)
    check(mix.events[i - 1].frame <= mix.events[i].frame);

  const size_t keys_before = base->get_frame_count();
  const int32_t first = in.u8() & 1 ? 0 : in.i32();
  const int32_t count = in.u8() & 1 ? copy.get_frame_count() - 1 : in.i32();
  copy.crop_frames(first, count);
  check(copy.events.empty());
  // Cropping the copy must leave base alone, which would fail if the two shared key arrays.
  check(static_cast<size_t>(base->get_frame_count()) == keys_before);
  mix.scale_time(in.raw_float());
  (void)mix.get_frame_count();

  CAnimationSet set;
  for (uint8_t n = in.u8() % 8; n > 0; --n) {
    const std::string name = in.text();
    (void)set.get_base_name(name);
    // A first byte divisible by 4 stores a null clip under the name, one reason why a lookup below
    // may give null.
    set.add_animation(name, in.u8() % 4 ? (in.u8() & 1 ? base : overlay) : CountedPtr<Animation>());
  }
  for (uint8_t n = in.u8() % 8; n > 0; --n) {
    const std::string name = in.text();
    switch (in.u8() % 6) {
      case 0:
        set.set_variant_index(name, in.i32());
        break;
      case 1:
        (void)set.randomize_animation(name);
        break;
      case 2:
        set.remove_animation(name);
        break;
      case 3:
        (void)set.has_animation(name);
        break;
      case 4:
        (void)set.get_variant_index(name);
        break;
      default:
        // Any value, negative or past the end, so the lookup after the switch has to cope with it.
        set.current_index = in.i32();
        break;
    }
    CountedPtr<Animation> picked = set.get_animation(name);
    check(!picked || picked.get() == base.get() || picked.get() == overlay.get());
  }
  set.clear();
  return 0;
}
