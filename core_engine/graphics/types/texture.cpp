/*
 * Holds a texture's frames, each a base level with smaller mip levels, and the header that says
 * how their bytes are read. Pixel memory arrives as plain data through set_frame_data and
 * set_mip_data, or as a DDS image through set_frame, which has plan_dds check the sizes before the
 * texture changes. A frame may own its memory or be a view into another frame's, so replacing one
 * frame also clears the views into what it frees. Copies append frame by frame; crop and resize
 * fill a fresh texture for each frame and append it to the first.
 */
#include "core_engine/graphics/types/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/graphics/types/error_texture_xpm.h"
#include "core_engine/graphics/types/image_pixel_cap.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/filereaders/xpm_reader.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "Texture";
const char* const kSource = "core_engine/graphics/types/texture";

// The standard DDS header: 4-byte magic, then 124 bytes; the image follows.
constexpr uint32_t kDdsHeaderBytes = 128;
// These offsets count from the start of the image, its 4-byte magic included.
constexpr uint32_t kDdsFlagsAt = 8;
constexpr uint32_t kDdsHeightAt = 12;
constexpr uint32_t kDdsWidthAt = 16;
constexpr uint32_t kDdsPitchAt = 20;
constexpr uint32_t kDdsMipCountAt = 28;
constexpr uint32_t kDdsPixelFlagsAt = 80;
constexpr uint32_t kDdsFourCCAt = 84;
constexpr uint32_t kDdsCapsAt = 108;
constexpr uint32_t kDdsCaps2At = 112;
constexpr uint32_t kDdsLinearSize = 0x80000;
constexpr uint32_t kDdsCapsComplex = 0x8;
constexpr uint32_t kDdsCaps2Cubemap = 0x200;
constexpr uint32_t kDdsPixelFourCC = 0x4;
constexpr uint32_t kCubeFaces = 6;
// A 32-bit side halves to 1 within 32 levels; more cannot be meant.
constexpr uint32_t kMaxDdsMipCount = 32;
// The chain ends at the first level smaller than this.
constexpr uint32_t kSmallestStoredLevel = 17;

// Levels of detail left out, by lod_class and vg_texture_lod 0 to 5: terrain
// keeps its detail longest, since it fills most of the screen close up;
// player clothing is seen close in portraits and the character window.
constexpr unsigned kLodTable[3][6] = {
    {0, 1, 2, 3, 4, 5},
    {0, 0, 1, 1, 2, 2},
    {0, 1, 1, 2, 2, 3},
};

// Copies the bytes because an image may start at any offset in its block, so the address need not
// be aligned for a 32-bit read. The value takes the machine's byte order, which suits DDS's
// little-endian fields on a little-endian machine.
uint32_t read_u32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void log_line(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

// Where a DDS image's frames and levels lie, found before anything changes.
struct DdsPlan {
  bool cube = false;
  uint32_t faces = 1;
  // Bytes of level 0 alone. The levels below it are listed separately, and a frame stores the two
  // the same way.
  uint32_t base_size = 0;
  std::vector<uint32_t> levels;  // sizes of the levels kept, level 1 first
  uint32_t face_stride = 0;      // a cube face's whole chain, cut levels included
};

// The first character goes in the lowest byte, as read_u32 gives it on a little-endian machine:
// "DXT1" is 0x31545844.
constexpr uint32_t fourcc(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// Bytes of one 4 × 4 block when the image is block-compressed, else 0. The
// file's own pixel format decides; without one, the texture's format does.
uint32_t dds_block_bytes(const uint8_t* image, uint32_t texture_format) {
  if (read_u32(image + kDdsPixelFlagsAt) & kDdsPixelFourCC) {
    const uint32_t code = read_u32(image + kDdsFourCCAt);
    if (code == fourcc("DXT1")) return 8;
    if (code == fourcc("DXT2") || code == fourcc("DXT3") || code == fourcc("DXT4") ||
        code == fourcc("DXT5")) {
      return 16;
    }
  }
  // Reached also when the file has a FourCC that is none of the five above, so the texture's own
  // format then decides.
  switch (texture_format) {
    case TF_DXT1:
    case TF_DXT1_ALPHA:
      return 8;
    case TF_DXT3:
    case TF_DXT5:
      return 16;
    default:
      return 0;
  }
}

// Bytes a width × height level occupies in the file: whole 4 × 4 blocks for
// compressed images (a 2 × 2 or 1 × 1 level still fills one), else the
// truncated pixel count times bytes per pixel. A double, so that a hostile
// header cannot overflow; the caller compares it with the block.
double level_bytes(uint32_t width, uint32_t height, float bytes_per_pixel, uint32_t block_bytes) {
  // A 5 × 5 level with 8-byte blocks takes 2 × 2 blocks, 32 bytes, although it is barely larger
  // than one block.
  if (block_bytes != 0) {
    return std::ceil(static_cast<double>(width) / 4.0) *
           std::ceil(static_cast<double>(height) / 4.0) * block_bytes;
  }
  return std::floor(static_cast<double>(height) * static_cast<double>(width) *
                    static_cast<double>(bytes_per_pixel));
}

// Empty when the image of `size` bytes at `image` holds every face and level
// its header names; otherwise the reason.
std::string plan_dds(const uint8_t* image, uint32_t size, uint32_t texture_format, DdsPlan& plan) {
  // `size` counts from `image`, not from the start of the block that holds it. This test must come
  // first, since the reads below reach into the header without further checks.
  if (size < kDdsHeaderBytes) {
    return "the image has " + std::to_string(size) + " bytes, less than a DDS header";
  }
  const uint32_t flags = read_u32(image + kDdsFlagsAt);
  const uint32_t height = read_u32(image + kDdsHeightAt);
  const uint32_t width = read_u32(image + kDdsWidthAt);
  const uint32_t pitch = read_u32(image + kDdsPitchAt);
  const uint32_t mip_count = read_u32(image + kDdsMipCountAt);
  // Zero sides are refused here because the width and the height are divisors further down.
  if (width == 0 || height == 0) {
    return "size " + std::to_string(width) + "x" + std::to_string(height);
  }
  if (mip_count > kMaxDdsMipCount) return std::to_string(mip_count) + " mip levels";
  plan.cube = (read_u32(image + kDdsCapsAt) & kDdsCapsComplex) != 0 &&
              (read_u32(image + kDdsCaps2At) & kDdsCaps2Cubemap) != 0;
  plan.faces = plan.cube ? kCubeFaces : 1;

  // With the linear-size flag the pitch field is the size of the whole base level, otherwise of
  // one row. For 64 × 64 pixels, 16384 with the flag and 256 without it both give 4 bytes per
  // pixel.
  const double rows = (flags & kDdsLinearSize) ? static_cast<double>(height) : 1.0;
  const float bytes_per_pixel =
      static_cast<float>(pitch) / static_cast<float>(static_cast<double>(width) * rows);
  const double available = static_cast<double>(size - kDdsHeaderBytes);
  const uint32_t block_bytes = dds_block_bytes(image, texture_format);

  const double base = level_bytes(width, height, bytes_per_pixel, block_bytes);
  // `available` comes from a 32-bit size, so a level that passes this test also fits the uint32_t
  // it is later stored in.
  if (!(base <= available)) return "the base level runs past the block";
  double kept = 0;
  double stride = base;
  bool cut = false;
  uint32_t w = width;
  uint32_t h = height;
  // The header's count includes the base level, so 0 and 1 both mean that no smaller levels
  // follow.
  for (uint32_t level = 1; level < mip_count; ++level) {
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    const double bytes = level_bytes(w, h, bytes_per_pixel, block_bytes);
    if (!(bytes <= available)) return "a mip level runs past the block";
    // Once one level is too small, it and the levels after it are left out. A 64 × 64 DXT1 image
    // has levels of 512, 128, 32 and then 8 bytes, so three are kept.
    if (!cut && bytes < kSmallestStoredLevel) cut = true;
    if (!cut) {
      plan.levels.push_back(static_cast<uint32_t>(bytes));
      kept += bytes;
    }
    // A cube's stride counts the cut levels too, because they still lie in the file between one
    // face and the next. The DXT1 example with 7 levels has a stride of 2048 + 512 + 128 + 32 + 8
    // + 8 + 8 = 2744.
    stride += bytes;
    if (cut && !plan.cube) break;
  }
  // The last face needs only its kept levels. With the example's numbers a cube needs 5 × 2744 +
  // 2048 + 672 = 16440 bytes after the header.
  const double needed = (plan.faces - 1) * stride + base + kept;
  if (!(needed <= available)) {
    // The limit keeps the sum within what a uint64_t holds, since converting a larger double would
    // be undefined.
    return "its levels need " + std::to_string(static_cast<uint64_t>(std::min(needed, 1e19))) +
           " bytes after the header, the block holds " +
           std::to_string(static_cast<uint64_t>(available));
  }
  plan.base_size = static_cast<uint32_t>(base);
  // Five strides fit the available bytes once the test above passes, so the cast cannot overflow.
  // A flat image has one face and needs no stride.
  plan.face_stride = plan.cube ? static_cast<uint32_t>(stride) : 0;
  return {};
}

}  // namespace

// A new texture starts with one empty frame, so frame 0 can be filled without growing the list
// first.
Texture::Texture() : LoadableObject(-1) {
  frames.emplace_back();
}

Texture::~Texture() = default;

void Texture::set_size(uint32_t width, uint32_t height, uint32_t depth) {
  header.width = width;
  header.height = height;
  header.depth = depth;
}

int Texture::get_compression_mode() const {
  // The four block formats settle the mode by themselves; for the others the header's stored value
  // is passed on.
  switch (header.format) {
    case TF_DXT1:
      return 1;
    case TF_DXT1_ALPHA:
      return 2;
    case TF_DXT3:
      return 3;
    case TF_DXT5:
      return 4;
    default:
      return static_cast<int>(header.compression_mode);
  }
}

// Overwrites only the leading part of the header, and `block` must hold at least that many bytes.
// Frames, name and filter mode are left as they were.
void Texture::set_header(const void* block) {
  std::memcpy(static_cast<void*>(&header), block, TEXTURE_HEADER_COPIED_BYTES);
}

unsigned Texture::get_lod_scale() const {
  // The client registers the variable; without it the full detail is used.
  int lod = 0;
  if (!GlobalVars::read_locked_int("vg_texture_lod", lod)) lod = 0;
  // Keeps the setting inside the table's six columns. A setting of 3 leaves out 3, 1 or 2 levels,
  // by row.
  lod = std::clamp(lod, 0, 5);
  // lod_class comes from resources: an unknown class is an ordinary one.
  const uint32_t row = lod_class < 3 ? lod_class : LOD_ORDINARY;
  return kLodTable[row][lod];
}

// ---- frames ----

void Texture::release_all_frames() {
  for (TextureFrame& frame : frames) frame.release_all();
}

// Releases one frame and clears what other frames still point to in the freed memory. `keep` names
// memory that must survive because the caller is about to store it again; the result tells the
// caller whether to go on owning it. The index is not checked here, so callers compare it with the
// list first.
bool Texture::release_frame_data(uint32_t index, const uint8_t* keep, bool with_levels) {
  TextureFrame& f = frames[index];
  // The memory an owning frame frees: its block (image and what lies before
  // it) or its base data.
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;
  // The range is noted before the release, while the pointers are still there. block_size counts
  // from block_offset, so both are added to reach the block's end. When the memory is `keep`,
  // `begin` stays null and the views remain.
  if (f.owns_data && f.block && f.block != keep) {
    begin = f.block;
    end = f.block + f.block_offset + f.block_size;
  } else if (f.owns_data && !f.block && f.data && f.data != keep) {
    begin = f.data;
    end = f.data + f.data_size;
  }
  const bool kept = with_levels ? f.release_all(keep) : f.release_data(keep);
  if (!begin) return kept;
  // Other frames may be views into it (cube faces, frames of one resource
  // buffer): they forget it rather than point into freed memory.
  const auto low = reinterpret_cast<uintptr_t>(begin);
  const auto high = reinterpret_cast<uintptr_t>(end);
  // Compares addresses as integers, since ordering pointers into different allocations is not
  // defined by the language.
  auto inside = [&](const uint8_t* p) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    return p && at >= low && at < high;
  };
  for (TextureFrame& other : frames) {
    if (!other.owns_data && (other.block == begin || inside(other.data))) {
      other.block = nullptr;
      other.block_size = 0;
      other.block_offset = 0;
      other.data = nullptr;
      other.data_size = 0;
    }
    // Levels are checked in owning frames too, because a frame may own its base data and still
    // have a level that is a view.
    std::erase_if(other.mip_levels, [&](const TextureMipLevel& level) {
      return !level.owns_data && inside(level.data);
    });
  }
  return kept;
}

// Points a frame at plain pixel memory and sets the format for the whole texture. Writing frame 0
// starts the texture over: the other frames and all mip levels are released too. Writing another
// frame replaces that frame's data alone and keeps its mip levels. An index past the end grows the
// list.
void Texture::set_frame_data(uint32_t format, uint32_t data_component_size, uint8_t* data,
                             uint32_t size, bool owns, uint32_t frame) {
  // Memory this texture already owns at `data` is not freed under the caller:
  // it stays owned by the frame that now holds it.
  bool kept = false;
  if (frame == 0) {
    // The release stands before `||` so that it runs for each frame; the other way round, it would
    // be skipped once `kept` is true.
    for (TextureFrame& f : frames) kept = f.release_all(data) || kept;
  } else if (frame < frames.size()) {
    kept = release_frame_data(frame, data, false);
  }
  header.format = format;
  header.data_component_size = data_component_size;
  if (frames.size() <= frame) frames.resize(static_cast<size_t>(frame) + 1);
  // Taken after the resize, which may move the frames and leave an earlier reference dangling.
  TextureFrame& f = frames[frame];
  f.data = data;
  f.data_size = size;
  f.owns_data = owns || kept;
}

// Level 0 here is the first level below the base, which lives in the frame's own data. Setting
// level 2 of a frame without levels makes three entries, the first two empty.
void Texture::set_mip_data(uint32_t level, uint8_t* data, uint32_t size, bool owns,
                           uint32_t frame) {
  if (frames.size() <= frame) frames.resize(static_cast<size_t>(frame) + 1);
  std::vector<TextureMipLevel>& levels = frames[frame].mip_levels;
  if (levels.size() <= level) levels.resize(static_cast<size_t>(level) + 1);
  levels[level].assign(data, size, owns);
}

// Splits a DDS image into frames and levels that point into `block`, without copying pixels.
// `block_size` counts from `offset`. On false the texture is unchanged and the block still belongs
// to the caller; on true an owned block is the texture's to free, and one that is not owned must
// outlive the frames.
bool Texture::set_frame(uint8_t* block, uint32_t block_size, uint32_t offset, uint32_t frame,
                        bool owns) {
  if (frame >= frames.size()) return false;
  if (!block) {
    log_line("DDS image for frame " + std::to_string(frame) + " refused: no block\n",
             Logger::ERROR_MINOR, __LINE__);
    return false;
  }
  uint8_t* image = block + offset;
  DdsPlan plan;
  // The whole layout is worked out first, so that a refused image costs the texture nothing it
  // already holds.
  const std::string fault = plan_dds(image, block_size, header.format, plan);
  if (!fault.empty()) {
    log_line("DDS image for frame " + std::to_string(frame) + " refused: " + fault + "\n",
             Logger::ERROR_MINOR, __LINE__);
    return false;
  }

  // DDS stores three-channel pixels blue first.
  if (header.format == TF_RGB) header.format = TF_BGR;

  // The block may already be this texture's (a frame made again from its own
  // block): it is kept, and stays owned if it was.
  bool kept = false;
  uint32_t first = frame;
  if (plan.cube) {
    // All six faces live in the one block, which frame 0 holds and owns; the
    // other faces are views into it, so it is freed once.
    for (TextureFrame& f : frames) kept = f.release_all(block) || kept;
    // A cube image replaces the whole list, whichever frame was asked for.
    frames.resize(kCubeFaces);
    first = 0;
  } else {
    kept = release_frame_data(frame, block, true);
  }

  TextureFrame& holder = frames[first];
  holder.block = block;
  holder.block_size = block_size;
  holder.block_offset = offset;
  // Ownership is never lost on the way: a block the texture already owned stays owned even when
  // the caller passes `owns` as false.
  holder.owns_data = owns || kept;
  // Marks the frame whose block holds six faces. copy_frames_of reads this mark to copy the block
  // once.
  holder.face_flag = plan.cube ? 1 : 0;

  uint8_t* position = image + kDdsHeaderBytes;
  for (uint32_t face = 0; face < plan.faces; ++face) {
    TextureFrame& f = frames[first + face];
    // Faces 1 to 5 must not own anything, or the shared block would be freed more than once.
    if (face > 0) {
      f.owns_data = false;
      f.face_flag = 0;
    }
    // With the stride of 2744 from the example in plan_dds, face 2 starts 128 + 2 × 2744 = 5616
    // bytes into the image.
    uint8_t* at = position + static_cast<size_t>(face) * plan.face_stride;
    f.data = at;
    f.data_size = plan.base_size;
    at += plan.base_size;
    f.mip_levels.resize(plan.levels.size());
    for (size_t i = 0; i < plan.levels.size(); ++i) {
      // Kept levels lie directly behind the base, so each starts where the one before ended. They
      // are views and are not freed on their own.
      f.mip_levels[i].assign(at, plan.levels[i], false);
      at += plan.levels[i];
    }
  }
  return true;
}

void Texture::set_frame_count(uint32_t count, bool allocate) {
  if (allocate && count > frames.size()) {
    log_line("TODO: set_frame_count allocation\n", Logger::WARNING, __LINE__);
  }
  frames.resize(count);
}

bool Texture::allocate_frame_block(uint32_t size, uint32_t frame) {
  if (frame >= frames.size()) return false;
  // Allocated before the old data is released, so a failure leaves the frame as it was. At least
  // one byte is asked for, because malloc(0) may return null and would look like a failure.
  auto* block = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
  if (!block) return false;
  release_frame_data(frame, nullptr, false);
  TextureFrame& f = frames[frame];
  // The new bytes are uninitialised and only the block is set, not the base data pointer. Mip
  // levels stay, since the release above was told to leave them.
  f.block = block;
  f.block_size = size;
  f.block_offset = 0;
  f.owns_data = true;
  return true;
}

uint32_t Texture::get_mip_count(uint32_t frame) const {
  if (frame >= frames.size()) return 0;
  return static_cast<uint32_t>(frames[frame].mip_levels.size());
}

// Level -1 is the base data and level 0 the first mip level; get_mip_size numbers them the same
// way. Null is returned for a level or frame that does not exist, and also for an entry that was
// never filled.
uint8_t* Texture::get_mip_data(int level, uint32_t frame) const {
  if (frame >= frames.size() || level < -1) return nullptr;
  const TextureFrame& f = frames[frame];
  if (level == -1) return f.data;
  if (static_cast<size_t>(level) >= f.mip_levels.size()) return nullptr;
  return f.mip_levels[level].data;
}

uint32_t Texture::get_mip_size(int level, uint32_t frame) const {
  if (frame >= frames.size() || level < -1) return 0;
  const TextureFrame& f = frames[frame];
  if (level == -1) return f.data_size;
  if (static_cast<size_t>(level) >= f.mip_levels.size()) return 0;
  return f.mip_levels[level].size;
}

// Returns where the image starts, past the offset, which is also where get_frame_block_size starts
// counting.
uint8_t* Texture::get_frame_block(uint32_t frame) const {
  if (frame >= frames.size() || !frames[frame].block) return nullptr;
  return frames[frame].block + frames[frame].block_offset;
}

uint32_t Texture::get_frame_block_size(uint32_t frame) const {
  if (frame >= frames.size()) return 0;
  return frames[frame].block_size;
}

bool Texture::free_data() {
  for (TextureFrame& frame : frames) frame.release_data();
  return true;
}

bool Texture::free_mip_data() {
  for (TextureFrame& frame : frames) frame.release_mip_levels();
  return true;
}

// Clears the base pointers without freeing anything; blocks and mip levels stay. Memory known only
// by such a pointer has to be freed by whoever else holds it.
bool Texture::forget_frame_data() {
  for (TextureFrame& frame : frames) {
    frame.data = nullptr;
    frame.data_size = 0;
  }
  return true;
}

// The frames are emptied but the list keeps its length. Name, filename, filter mode, persistence
// and lod_class are not touched.
void Texture::reset() {
  release_all_frames();
  header.width = 0;
  header.height = 0;
  header.depth = 1;
  header.format = TF_RGBA;
  header.data_component_size = 1;
  header.mipmaps_mode = MIPMAPS_NONE;
  header.scissor = 0;
  header.s_wrap_mode = 0;
  header.t_wrap_mode = 0;
  header.priority = 3;
  header.aux_flag = 0;
}

// ---- copying and comparing ----

void Texture::append_frame_copy(const TextureFrame& source) {
  // Three cases follow. A frame with a block gets its own copy of the image, owned data is copied
  // byte by byte, and a view is shared, so the memory behind a view must outlive the new frame as
  // well.
  if (source.block) {
    const uint32_t size = source.block_size;
    auto* copy = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
    if (!copy) {
      log_line("No memory to copy a frame of " + std::to_string(size) + " bytes\n",
               Logger::ERROR_MINOR, __LINE__);
      return;
    }
    // The copy starts at the image, so what lay before it in the old block is dropped and the new
    // offset is 0.
    std::memcpy(copy, source.block + source.block_offset, size);
    // `source` may live in this texture's own list, which grows here.
    frames.emplace_back();
    const uint32_t index = static_cast<uint32_t>(frames.size() - 1);
    // Rebuilds the data and level pointers inside the copy, since the source's pointers lead into
    // the old block.
    if (!set_frame(copy, size, 0, index, true)) {
      // A block that is no DDS image (filled by hand) is kept as bytes.
      TextureFrame& f = frames[index];
      f.block = copy;
      f.block_size = size;
      f.block_offset = 0;
      f.owns_data = true;
    }
    return;
  }
  TextureFrame f;
  if (source.data && source.owns_data) {
    f.data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(source.data_size, 1)));
    if (f.data) std::memcpy(f.data, source.data, source.data_size);
    f.owns_data = true;
  } else {
    f.data = source.data;
    f.owns_data = source.data == nullptr;
  }
  // A failed allocation gives size 0, so that the size never promises bytes that are not there. A
  // source with a size but no data, as copy_description can leave, keeps its size.
  f.data_size = f.data || !source.data ? source.data_size : 0;
  f.face_flag = source.face_flag;
  f.mip_levels.resize(source.mip_levels.size());
  for (size_t i = 0; i < source.mip_levels.size(); ++i) {
    const TextureMipLevel& from = source.mip_levels[i];
    TextureMipLevel& to = f.mip_levels[i];
    if (from.data && from.owns_data) {
      auto* bytes = static_cast<uint8_t*>(std::malloc(std::max<size_t>(from.size, 1)));
      // Without memory the level stays an empty entry, so the levels after it keep their numbers.
      if (bytes) {
        std::memcpy(bytes, from.data, from.size);
        to.assign(bytes, from.size, true);
      }
    } else {
      to.assign(from.data, from.size, from.data == nullptr);
    }
  }
  frames.push_back(std::move(f));
}

void Texture::copy_frames_of(const Texture& other) {
  if (other.frames.empty()) return;
  // Counted before anything is appended: `other` may be this very texture, and a loop over its
  // growing list would not end.
  const size_t count = other.frames.size();
  // A cube map's six faces all live in frame 0's block: copying that block
  // makes the six faces again.
  const bool cube_block = other.frames[0].block && other.frames[0].face_flag != 0;
  const size_t copied = cube_block ? 1 : count;
  for (size_t i = 0; i < copied && i < other.frames.size(); ++i) {
    append_frame_copy(other.frames[i]);
  }
}

void Texture::copy_from(const Texture& other) {
  // Copying a texture onto itself would clear the frames it is about to read.
  if (&other == this) return;
  persistent = other.persistent;
  name = other.name;
  filename = other.filename;
  filter_mode = other.filter_mode;
  header.scissor = other.header.scissor;
  header.s_wrap_mode = other.header.s_wrap_mode;
  header.t_wrap_mode = other.header.t_wrap_mode;
  header.priority = other.header.priority;
  // The format has to be in place before the frames are copied, because set_frame uses it when a
  // DDS image does not name its own.
  header.format = other.header.format;
  header.data_component_size = other.header.data_component_size;
  header.width = other.header.width;
  header.height = other.header.height;
  header.depth = other.header.depth;
  header.frame_duration = other.header.frame_duration;
  header.header_flag = other.header.header_flag;
  header.bit_depth_flag = other.header.bit_depth_flag;
  // The list is emptied so that the first copied frame becomes frame 0. Mipmaps mode, compression
  // mode, aux_flag and lod_class are left alone here; copy_with_pixels adds them.
  frames.clear();
  copy_frames_of(other);
}

void Texture::copy_with_pixels(const Texture& other) {
  if (&other == this) return;
  copy_from(other);
  header.mipmaps_mode = other.header.mipmaps_mode;
  header.compression_mode = other.header.compression_mode;
  header.aux_flag = other.header.aux_flag;
  lod_class = other.lod_class;
}

void Texture::append_frames(const Texture& other) {
  // Frames share one header, so a texture of another size, format or component size cannot join.
  // It is skipped without a message, and the caller sees only that the frame count did not grow.
  if (other.frames.empty() || other.header.width != header.width ||
      other.header.height != header.height || other.header.depth != header.depth ||
      other.header.format != header.format ||
      other.header.data_component_size != header.data_component_size) {
    return;
  }
  copy_frames_of(other);
}

void Texture::copy_description(const Texture& other) {
  // Takes the other texture's header values, names and sizes, but no pixels and no pointers.
  if (&other == this) return;
  header.width = other.header.width;
  header.height = other.header.height;
  header.depth = other.header.depth;
  filter_mode = other.filter_mode;
  header.scissor = other.header.scissor;
  header.s_wrap_mode = other.header.s_wrap_mode;
  header.t_wrap_mode = other.header.t_wrap_mode;
  header.priority = other.header.priority;
  header.format = other.header.format;
  header.data_component_size = other.header.data_component_size;
  header.mipmaps_mode = other.header.mipmaps_mode;
  header.bit_depth_flag = other.header.bit_depth_flag;
  name = other.name;
  filename = other.filename;
  header.aux_flag = other.header.aux_flag;
  persistent = other.persistent;
  header.frame_duration = other.header.frame_duration;
  header.compression_mode = other.header.compression_mode;
  lod_class = other.lod_class;
  // Frames are neither added nor removed; only those both lists have receive sizes.
  const size_t shared = std::min(frames.size(), other.frames.size());
  for (size_t i = 0; i < shared; ++i) {
    TextureFrame& to = frames[i];
    const TextureFrame& from = other.frames[i];
    to.data_size = from.data_size;
    to.mip_levels.resize(from.mip_levels.size());
    for (size_t l = 0; l < from.mip_levels.size(); ++l)
      to.mip_levels[l].size = from.mip_levels[l].size;
  }
}

// Stops at the first difference, which is the one named in the log. Pixels are not compared, only
// sizes, so true means the same description and not the same picture.
bool Texture::compare(const Texture& other, bool report) const {
  const TextureHeader& a = header;
  const TextureHeader& b = other.header;
  const char* differs = nullptr;
  if (a.width != b.width) {
    differs = "width";
  } else if (a.height != b.height) {
    differs = "height";
  } else if (a.depth != b.depth) {
    differs = "depth";
  } else if (a.format != b.format) {
    differs = "format";
  } else if (filter_mode != other.filter_mode) {
    differs = "filter_mode";
  } else if (frames.size() != other.frames.size()) {
    differs = "frame count";
  } else if (a.data_component_size != b.data_component_size) {
    differs = "data_component_size";
  } else if (a.mipmaps_mode != b.mipmaps_mode) {
    differs = "mipmaps_mode";
  } else if (a.scissor != b.scissor) {
    differs = "scissor";
  } else if (a.s_wrap_mode != b.s_wrap_mode || a.t_wrap_mode != b.t_wrap_mode) {
    differs = "wrap mode";
  } else if (a.priority != b.priority) {
    differs = "priority";
  } else if (a.bit_depth_flag != b.bit_depth_flag) {
    differs = "bit_depth_flag";
  } else if (name != other.name) {
    differs = "name";
  } else if (filename != other.filename) {
    differs = "filename";
  } else if (a.frame_duration != b.frame_duration) {
    differs = "frame_duration";
  } else if (a.aux_flag != b.aux_flag) {
    differs = "aux_flag";
  } else if (a.compression_mode != b.compression_mode) {
    differs = "compression_mode";
  } else if (persistent != other.persistent) {
    differs = "persistent";
  } else if (lod_class != other.lod_class) {
    differs = "lod_class";
  } else {
    // The frame counts were found equal above, so the index is valid in both lists; the level
    // counts are likewise compared before the levels are read.
    for (size_t i = 0; i < frames.size() && !differs; ++i) {
      const TextureFrame& x = frames[i];
      const TextureFrame& y = other.frames[i];
      if (x.data_size != y.data_size) {
        differs = "frame data size";
      } else if (x.mip_levels.size() != y.mip_levels.size()) {
        differs = "mip level count";
      } else {
        for (size_t l = 0; l < x.mip_levels.size(); ++l) {
          if (x.mip_levels[l].size != y.mip_levels[l].size) {
            differs = "mip level size";
            break;
          }
        }
      }
    }
  }
  if (differs && report) {
    log_line(std::string("Textures differ in ") + differs + "\n", Logger::INFO, __LINE__);
  }
  return differs == nullptr;
}

// ---- pixel operations ----

namespace {

// Bytes of one 8-bit pixel of the formats the pixel operations handle; 0
// for the others.
uint32_t pixel_bytes(uint32_t format) {
  switch (format) {
    case TF_RGBA:
    case TF_BGRA:
      return 4;
    case TF_RGB:
    case TF_BGR:
      return 3;
    default:
      return 0;
  }
}

// 16-bit pixels keep red in bits 15-11, green 10-6, blue 5-1 and alpha (or a
// clear bit for RGB) in bit 0. Channels expand by repeating their top bits,
// so that 31 gives 255.
uint8_t expand5(unsigned v) {
  // 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132; a plain shift would leave white at 248.
  return static_cast<uint8_t>(v << 3 | v >> 2);
}

Texture::Pixel unpack_word(uint16_t w, uint32_t format) {
  Texture::Pixel p;
  p[0] = expand5(w >> 11 & 31);
  p[1] = expand5(w >> 6 & 31);
  p[2] = expand5(w >> 1 & 31);
  p[3] = format == TF_RGBA ? ((w & 1) ? 255 : 0) : 255;
  return p;
}

uint16_t pack_word(const Texture::Pixel& p, uint32_t format) {
  // Alpha has one bit, so 128 and above count as opaque. Colour channels lose their low three
  // bits: 200 is stored as 25 and reads back as 206.
  const unsigned alpha = format == TF_RGBA ? (p[3] >= 128 ? 1 : 0) : 0;
  return static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 3) << 6 | (p[2] >> 3) << 1 | alpha);
}

// Frame-0 converters by [from][to] format; each returns the new pixels of
// width × height 4-byte pixels, or null when frame 0 is too short.
using Converter = uint8_t* (*)(const uint8_t* from, uint32_t from_size, uint64_t pixels);

uint8_t* intensity_to_rgba(const uint8_t* from, uint32_t from_size, uint64_t pixels) {
  // One source byte per pixel is expected. It becomes the alpha of a white pixel, so the picture
  // survives as a mask.
  if (!from || from_size < pixels) return nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(pixels * 4, 1)));
  if (!out) return nullptr;
  for (uint64_t i = 0; i < pixels; ++i) {
    out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = 255;
    out[i * 4 + 3] = from[i];
  }
  return out;
}

uint8_t* rgba_to_bgra(const uint8_t* from, uint32_t from_size, uint64_t pixels) {
  // Dividing the size avoids a product that could overflow. Extra bytes at the end are allowed and
  // ignored.
  if (!from || from_size / 4 < pixels) return nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(pixels * 4, 1)));
  if (!out) return nullptr;
  for (uint64_t i = 0; i < pixels; ++i) {
    out[i * 4] = from[i * 4 + 2];
    out[i * 4 + 1] = from[i * 4 + 1];
    out[i * 4 + 2] = from[i * 4];
    out[i * 4 + 3] = from[i * 4 + 3];
  }
  return out;
}

Converter converter_for(uint32_t from, uint32_t to) {
  // The table is built on the first call and kept. Null means that the pair has no converter, and
  // set_format then only changes the label.
  static const auto table = [] {
    std::array<std::array<Converter, 16>, 16> t{};
    t[TF_INTENSITY][TF_RGBA] = intensity_to_rgba;
    t[TF_RGBA][TF_BGRA] = rgba_to_bgra;
    return t;
  }();
  // Formats are plain numbers that may lie outside the table, so both are checked before they
  // index it.
  if (from >= 16 || to >= 16) return nullptr;
  return table[from][to];
}

struct BitmapMapping {
  uint32_t format;
  uint32_t component_size;
  // Tells copy_from_bitmap whether to write bit_depth_flag; for 8-bit grey and alpha bitmaps the
  // texture keeps its old value.
  bool sets_bit_depth;
  uint32_t bit_depth;
};

// Texture format per bitmap format; false for the bitmap formats without a
// texture counterpart.
bool map_bitmap_format(uint32_t bitmap_format, BitmapMapping& out) {
  switch (bitmap_format) {
    case BITMAP_GRAY8:
      out = {TF_LUMINANCE, 1, false, 0};
      return true;
    case BITMAP_ALPHA8:
      out = {TF_LUMINANCE_ALPHA, 1, false, 0};
      return true;
    case BITMAP_RGB5:
      out = {TF_RGB, 0, true, 0};
      return true;
    case BITMAP_RGB5_A1:
      out = {TF_RGBA, 0, true, 0};
      return true;
    case BITMAP_RGB8:
      out = {TF_RGB, 1, true, 1};
      return true;
    case BITMAP_RGBA8:
      out = {TF_RGBA, 1, true, 1};
      return true;
    default:
      return false;
  }
}

CSPTexture new_texture() {
  return CSPTexture::adopt(std::make_unique<Texture>().release());
}

}  // namespace

// Copies the bitmap's pixels and leaves the bitmap as it was, unlike copy_from_bitmap, which takes
// them away.
Texture::Texture(const BitMap& bitmap) : Texture() {
  persistent = false;
  header.header_flag = 0;
  const uint32_t width = static_cast<uint32_t>(std::max(bitmap.get_width(), 0));
  const uint32_t height = static_cast<uint32_t>(std::max(bitmap.get_height(), 0));
  set_size(width, height, 1);
  // Bitmap format 3 has no texture counterpart and no pixel layout: it
  // gives an RGBA texture without pixels, as the other unmapped formats do.
  BitmapMapping mapping{TF_RGBA, 1, true, 1};
  // The result is not needed: when no format matches, `mapping` keeps the RGBA values set above.
  map_bitmap_format(bitmap.get_format(), mapping);
  const uint64_t bytes =
      uint64_t{width} * height * static_cast<uint64_t>(bitmap_bytes_per_pixel(bitmap.get_format()));
  uint8_t* data = nullptr;
  if (bytes > 0 && bitmap.get_pixels()) {
    data = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (data) std::memcpy(data, bitmap.get_pixels(), bytes);
  }
  set_frame_data(mapping.format, mapping.component_size, data,
                 data ? static_cast<uint32_t>(bytes) : 0, true, 0);
  header.bit_depth_flag = mapping.component_size;
  header.mipmaps_mode = MIPMAPS_NONE;
  header.scissor = 0;
  header.s_wrap_mode = 1;
  header.t_wrap_mode = 1;
  lod_class = LOD_ORDINARY;
}

// The one bounds check behind get_pixel and set_pixel, giving -1 when the pixel is not wholly
// inside the frame's data. At width 10 with 4 bytes, pixel (3, 2) lies at (20 + 3) × 4 = 92 and
// needs at least 96 bytes.
int64_t Texture::pixel_offset(uint32_t x, uint32_t y, uint32_t frame, uint32_t bytes) const {
  if (frame >= frames.size() || x >= header.width || y >= header.height) return -1;
  const TextureFrame& f = frames[frame];
  const uint64_t at = (uint64_t{y} * header.width + x) * bytes;
  if (!f.data || at + bytes > f.data_size) return -1;
  return static_cast<int64_t>(at);
}

// Component size 1 means whole bytes per channel and 0 means 16-bit words; other sizes read the
// default pixel, as do coordinates outside the frame.
Texture::Pixel Texture::get_pixel(uint32_t x, uint32_t y, uint32_t frame) const {
  Pixel result = DEFAULT_PIXEL;
  if (header.data_component_size == 1) {
    const uint32_t format = header.format;
    const uint32_t bytes = pixel_bytes(format);
    if (bytes == 0) {
      // Block-compressed pixels are not decoded: they read the default.
      if (format != TF_DXT1 && format != TF_DXT1_ALPHA && format != TF_DXT3 && format != TF_DXT5) {
        log_line("Wrong texture being read\n", Logger::ERROR_MINOR, __LINE__);
      }
      return result;
    }
    const int64_t at = pixel_offset(x, y, frame, bytes);
    if (at < 0) return result;
    // Three-byte formats overwrite only the first three entries, so alpha keeps its default.
    std::memcpy(result.data(), frames[frame].data + at, bytes);
    if (format == TF_BGR || format == TF_BGRA) std::swap(result[0], result[2]);
  } else if (header.data_component_size == 0) {
    const int64_t at = pixel_offset(x, y, frame, 2);
    if (at < 0) return result;
    uint16_t word;
    std::memcpy(&word, frames[frame].data + at, sizeof word);
    result = unpack_word(word, header.format);
  }
  return result;
}

// Writes outside the frame are dropped without a message, so callers need not clip.
void Texture::set_pixel(const Pixel& pixel, uint32_t x, uint32_t y, uint32_t frame) {
  if (header.data_component_size == 1) {
    const uint32_t format = header.format;
    const uint32_t bytes = pixel_bytes(format);
    if (bytes == 0) {
      log_line("Wrong texture being written to\n", Logger::ERROR_MINOR, __LINE__);
      return;
    }
    const int64_t at = pixel_offset(x, y, frame, bytes);
    if (at < 0) return;
    Pixel stored = pixel;
    // Pixels are red first for callers; formats that store blue first are swapped on the way in,
    // as get_pixel swaps them on the way out.
    if (format == TF_BGR || format == TF_BGRA) std::swap(stored[0], stored[2]);
    std::memcpy(frames[frame].data + at, stored.data(), bytes);
  } else if (header.data_component_size == 0) {
    const int64_t at = pixel_offset(x, y, frame, 2);
    if (at < 0) return;
    const uint16_t word = pack_word(pixel, header.format);
    std::memcpy(frames[frame].data + at, &word, sizeof word);
  }
}

CSPTexture Texture::make_resized_shell(uint32_t width, uint32_t height) const {
  if (!within_pixel_cap(width, height)) {
    log_line("Texture of " + std::to_string(width) + "x" + std::to_string(height) +
                 " refused: more pixels than the cap\n",
             Logger::ERROR_MINOR, __LINE__);
    return {};
  }
  // 8-bit RGB and BGR pixels take three bytes; the rest four (two at 16 bits).
  uint64_t bytes_per_pixel = 4;
  if (header.data_component_size == 0) {
    bytes_per_pixel = 2;
  } else if (header.format == TF_RGB || header.format == TF_BGR) {
    bytes_per_pixel = 3;
  }
  // With the default cap of 67108864 pixels, four bytes each make 268435456, which fits the 32-bit
  // size stored below.
  const uint64_t bytes = uint64_t{width} * height * bytes_per_pixel;
  // Zeroed memory matters: resize can leave pixels unwritten, and those then read as zero bytes.
  auto* data = static_cast<uint8_t*>(std::calloc(std::max<uint64_t>(bytes, 1), 1));
  if (!data) return {};
  CSPTexture out = new_texture();
  out->set_frame_data(header.format, header.data_component_size, data, static_cast<uint32_t>(bytes),
                      true, 0);
  out->set_size(width, height, 1);
  out->header.mipmaps_mode = header.mipmaps_mode;
  out->name = name;
  out->header.s_wrap_mode = header.s_wrap_mode;
  out->header.t_wrap_mode = header.t_wrap_mode;
  out->header.scissor = header.scissor;
  out->header.header_flag = header.header_flag;
  out->header.bit_depth_flag = header.bit_depth_flag;
  out->filter_mode = filter_mode;
  // Stores the resolved mode, so a block format's number is written even when the source's own
  // field says otherwise.
  out->header.compression_mode = static_cast<uint32_t>(get_compression_mode());
  return out;
}

// Cuts the same rectangle out of each frame's base level; mip levels are not carried over. Parts
// of the rectangle outside the source get the default pixel, and a texture without frames gives
// null.
CSPTexture Texture::crop(uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) const {
  CSPTexture result;
  for (uint32_t f = 0; f < frames.size(); ++f) {
    CSPTexture target = make_resized_shell(width, height);
    if (!target) return {};
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        target->set_pixel(get_pixel(x0 + x, y0 + y, f), x, y);
      }
    }
    if (f == 0) {
      result = target;
    } else {
      // append_frames accepts the target because both come from the same shell settings. The
      // pixels are copied, so the target may go away afterwards.
      result->append_frames(*target);
    }
  }
  return result;
}

CSPTexture Texture::resize(uint32_t width, uint32_t height, int mode) const {
  // An unchanged size gives a plain copy, which keeps the mip levels that the scaling below does
  // not produce.
  if (width == header.width && height == header.height) {
    CSPTexture copy = new_texture();
    copy->copy_from(*this);
    return copy;
  }
  // The zero test avoids a division by zero; the loops then have nothing to visit.
  const double sx = width ? static_cast<double>(header.width) / width : 0.0;
  const double sy = height ? static_cast<double>(header.height) / height : 0.0;
  // The averaging box is rounded up so that no source column is missed. From 100 to 40 pixels the
  // step is 2.5 and the box 3, so output pixel 1 averages columns 2, 3 and 4. When enlarging, the
  // box is a single pixel.
  const uint32_t kx = static_cast<uint32_t>(std::ceil(sx));
  const uint32_t ky = static_cast<uint32_t>(std::ceil(sy));
  CSPTexture result;
  for (uint32_t f = 0; f < frames.size(); ++f) {
    CSPTexture target = make_resized_shell(width, height);
    if (!target) return {};
    // Mode 0 takes the nearest earlier pixel, and modes 1 and 2 share the average. Another mode
    // still returns a texture of the new size, with its pixels left at zero.
    const bool known_mode = mode == 0 || mode == 1 || mode == 2;
    for (uint32_t y = 0; known_mode && y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        if (mode == 0) {
          target->set_pixel(
              get_pixel(static_cast<uint32_t>(sx * x), static_cast<uint32_t>(sy * y), f), x, y);
          continue;
        }
        // Samples past the source's edge are left out; an empty source has
        // none, and then nothing is written.
        uint64_t sum[4] = {};
        uint64_t count = 0;
        for (uint32_t j = 0; j < ky; ++j) {
          const auto sy_at = static_cast<uint32_t>(sy * y + j);
          if (sy_at >= header.height) break;
          for (uint32_t i = 0; i < kx; ++i) {
            const auto sx_at = static_cast<uint32_t>(sx * x + i);
            if (sx_at >= header.width) break;
            const Pixel p = get_pixel(sx_at, sy_at, f);
            for (int c = 0; c < 4; ++c) sum[c] += p[c];
            ++count;
          }
        }
        if (count == 0) continue;
        Pixel mean;
        for (int c = 0; c < 4; ++c) mean[c] = static_cast<uint8_t>(sum[c] / count);
        target->set_pixel(mean, x, y);
      }
    }
    if (f == 0) {
      result = target;
    } else {
      result->append_frames(*target);
    }
  }
  return result;
}

void Texture::set_format(uint32_t format) {
  if (format != header.format && !frames.empty()) {
    // A pair with a converter rewrites frame 0; without one, the bytes stay and are merely read as
    // the new format.
    if (Converter convert = converter_for(header.format, format)) {
      const TextureFrame& f = frames[0];
      const uint64_t pixels = uint64_t{header.width} * header.height;
      // The limit keeps pixels × 4 within the 32-bit size passed on below.
      uint8_t* converted =
          pixels <= UINT32_MAX / 4 ? convert(f.data, f.data_size, pixels) : nullptr;
      if (converted) {
        // Storing to frame 0 releases the old pixels, which the converter has finished reading by
        // now, and with them the mip levels and the data of other frames.
        set_frame_data(format, 1, converted, static_cast<uint32_t>(pixels * 4), true, 0);
      } else {
        log_line("Texture format " + std::to_string(header.format) + " to " +
                     std::to_string(format) + " not converted: frame 0 lacks pixels\n",
                 Logger::ERROR_MINOR, __LINE__);
      }
    }
  }
  header.format = format;
}

// Moves the bitmap's pixels into the texture without copying them. On true the caller's pointer is
// empty afterwards; on false neither the bitmap nor the texture has changed.
bool Texture::copy_from_bitmap(CountedPtr<BitMap>& bitmap, uint32_t frame) {
  if (!bitmap) return false;
  const uint32_t format = bitmap->get_format();
  if (format == BITMAP_NONE || format == BITMAP_FORMAT_3 || format == BITMAP_FORMAT_8) {
    return false;
  }
  const uint32_t width = static_cast<uint32_t>(std::max(bitmap->get_width(), 0));
  const uint32_t height = static_cast<uint32_t>(std::max(bitmap->get_height(), 0));
  BitmapMapping mapping{};
  if (map_bitmap_format(format, mapping)) {
    const auto size = static_cast<uint32_t>(std::max(bitmap->get_data_size(), 0));
    uint8_t* pixels = bitmap->release_pixels();
    set_frame_data(mapping.format, mapping.component_size, pixels, pixels ? size : 0, true, frame);
    if (mapping.sets_bit_depth) header.bit_depth_flag = mapping.bit_depth;
  }
  set_size(width, height, 1);
  header.mipmaps_mode = MIPMAPS_NONE;
  header.scissor = 0;
  header.s_wrap_mode = 1;
  header.t_wrap_mode = 1;
  bitmap->clear();
  // Resets the caller's own pointer, which is why it is taken by reference.
  bitmap.reset();
  return true;
}

// The reader is used twice: first to parse the lines and learn the size, then to write the pixels
// into memory of that size. False leaves an empty 0 × 0 texture, with what it held before
// released.
bool Texture::load_from_xpm(const char* const* lines, size_t line_count) {
  XPMReader reader;
  uint8_t* data = nullptr;
  size_t bytes = 0;
  if (reader.load(lines, line_count)) {
    bytes = reader.get_data_size(0);
    data = static_cast<uint8_t*>(std::calloc(std::max<size_t>(bytes, 1), 1));
    // A failed second pass frees the buffer here, because no frame owns it yet.
    if (data && !reader.load(data, 0)) {
      std::free(data);
      data = nullptr;
    }
  }
  if (!data) {
    set_frame_data(TF_RGBA, 1, nullptr, 0, true, 0);
    set_size(0, 0, 1);
    return false;
  }
  set_size(static_cast<uint32_t>(reader.get_width()), static_cast<uint32_t>(reader.get_height()),
           1);
  set_frame_data(TF_RGBA, 1, data, static_cast<uint32_t>(bytes), true, 0);
  header.mipmaps_mode = MIPMAPS_NONE;
  header.scissor = 1;
  header.s_wrap_mode = 0;
  header.t_wrap_mode = 0;
  return true;
}

CSPTexture Texture::create_error_texture() {
  CSPTexture texture = new_texture();
  texture->load_from_xpm(kErrorTextureXpm, std::size(kErrorTextureXpm));
  texture->set_priority(6);
  return texture;
}

// Makes a 4 × 4 texture of unit vectors in random directions, packed into red, green and blue. It
// draws from std::rand, so the result depends on the program's seed. Without memory, the texture
// comes back with no pixels.
CSPTexture Texture::create_random_normals_texture() {
  constexpr uint32_t kSide = 4;
  constexpr uint32_t kBytes = kSide * kSide * 4;
  auto* data = static_cast<uint8_t*>(std::calloc(kBytes, 1));
  CSPTexture texture = new_texture();
  if (!data) return texture;
  for (uint32_t i = 0; i < kSide * kSide; ++i) {
    double v[3];
    double length = 0;
    // A vector of length zero has no direction and would divide by zero below, so it is drawn
    // again.
    do {
      for (double& c : v) c = static_cast<double>(std::rand()) / RAND_MAX * 2.0 - 1.0;
      length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    } while (length == 0.0);
    for (int c = 0; c < 3; ++c) {
      // Maps -1..1 to 0..255: -1 gives 0, 0 gives 127 and 1 gives 255. The fourth byte is not
      // written and stays 0 from calloc.
      data[i * 4 + c] = static_cast<uint8_t>((v[c] / length * 0.5 + 0.5) * 255.0);
    }
  }
  texture->set_size(kSide, kSide, 1);
  texture->set_frame_data(TF_RGBA, 1, data, kBytes, true, 0);
  texture->set_bit_depth_flag(1);
  return texture;
}
