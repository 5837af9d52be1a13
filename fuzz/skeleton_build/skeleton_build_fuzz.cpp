#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "fuzz/support/quiet_stdout.h"

namespace {

// Reads the input front to back; past the end every value is 0.
class Bytes {
 public:
  Bytes(const uint8_t* d, size_t n) : data(d), size(n) {}
  uint8_t u8() { return at < size ? data[at++] : 0; }
  float small_float() { return (static_cast<float>(u8()) - 128.0f) / 16.0f; }
  // A bone name: one the engine treats specially, or a few raw bytes.
  std::string name() {
    static const char* const kNames[] = {"bip01",     "BIP01",  "hair",           "grip_right",
                                         "grip_left", "shield", "quiver_espalda", "root",
                                         "spine",     "hand_l"};
    const uint8_t pick = u8();
    if (pick < 2 * std::size(kNames)) return kNames[pick % std::size(kNames)];
    std::string raw;
    for (uint8_t n = u8() % 80; n > 0; --n) raw += static_cast<char>(u8());
    return raw;
  }

 private:
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

void check_skeleton(Skeleton& s) {
  for (uint32_t i = 0; i < s.get_bone_count(); ++i) {
    const Bone* b = s.get_bone(i);
    check(b->index == static_cast<int32_t>(i));
    check(reinterpret_cast<uintptr_t>(b) % 16 == 0);
  }
}

// Bones with names, local and pose matrices and parent links (cycles and
// bones that are their own parent included), update-order entries, level
// lists and the biped scale, all from the input.
void fill(Skeleton& s, Bytes& in, uint32_t bones) {
  for (uint32_t i = 0; i < bones; ++i) {
    auto b = std::make_unique<Bone>();
    b->set_name(in.name());
    Matrix4D local;
    local.load_rotate_y(in.small_float());
    local.set_translation({in.small_float(), in.small_float(), in.small_float()});
    b->set_local_matrix(local);
    Matrix4D pose = IDENTITY;
    pose.set_translation({0, in.small_float(), 0});
    b->set_pose_matrix(pose);
    s.add_bone(std::move(b));
  }
  for (uint32_t i = 0; i < bones; ++i) {
    const uint8_t parent = in.u8();
    if (parent < bones) s.get_bone(i)->set_parent(s.get_bone(parent));
  }
  for (uint8_t n = in.u8() % 8; n > 0; --n) {
    s.set_update_order_entry(in.u8(), static_cast<int32_t>(in.u8()) - 8);
  }
  for (uint8_t level = 0, levels = in.u8() % 4; level < levels; ++level) {
    std::vector<std::string> names;
    for (uint8_t n = in.u8() % 6; n > 0; --n) names.push_back(in.name());
    s.set_lod_bones(level, names);
  }
  s.bip_scale = in.small_float();
}

// A permutation of n indices shuffled by the input; now and then one that
// is not a permutation.
std::vector<int32_t> mapping(Bytes& in, uint32_t n) {
  std::vector<int32_t> m(n);
  for (uint32_t i = 0; i < n; ++i) m[i] = static_cast<int32_t>(i);
  for (uint32_t i = n; i > 1; --i) std::swap(m[i - 1], m[in.u8() % i]);
  if (n && in.u8() == 0xFF) m[0] = static_cast<int32_t>(n);
  return m;
}

}  // namespace

// Input: the bone data a mesh file carries, and the operations run on it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  QuietStdout quiet;
  Bytes in(data, size);
  const uint32_t bones = in.u8() % 65;

  Mesh source;
  Skeleton& s = *source.create_skeleton(in.u8());
  fill(s, in, bones);
  s.update();
  check(s.get_skin_matrix_list().size() == bones);
  s.set_lod_level(static_cast<int32_t>(in.u8() % 6) - 1);
  s.update();
  s.mark_attach_bones();
  BoxVolume box;
  check(s.compute_bounds(box) == (bones > 0));
  (void)s.get_root_bone();
  check_skeleton(s);

  // Skinned vertices that name bones, some past the skeleton, with
  // influence counts past four.
  PolyArray* level = source.add_surface_with_polyarray();
  auto skin = level->skin_weights();
  for (uint8_t n = in.u8() % 16; n > 0; --n) {
    skin->push_back({{in.u8(), in.u8(), in.u8(), in.u8()}, {0.25f, 0.25f, 0.25f}, in.u8() % 8u});
  }

  // A target with bones of its own: copy_from rebinds through the names.
  Mesh target;
  Skeleton& t = *target.create_skeleton(0);
  fill(t, in, in.u8() % 17);
  target.copy_from(source);
  target.get_skeleton()->update();

  // A copy reordered after its update, then updated and grown.
  Mesh copy(&source);
  Skeleton* c = copy.get_skeleton();
  check(c && c->get_bone_count() == bones);
  c->reorder_bones(mapping(in, bones));
  c->update();
  check(c->get_skin_matrix_list().size() == bones);
  c->set_lod_level(static_cast<int32_t>(in.u8() % 4));
  c->add_bone(std::make_unique<Bone>());
  c->update();
  check_skeleton(*c);
  (void)copy.equals(source);
  copy.apply_skeleton_lod(1);
  return 0;
}
