#include "core_engine/graphics/types/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "Texture";
const char* const kSource = "core_engine/graphics/types/texture";

// The standard DDS header: 4-byte magic, then 124 bytes; the image follows.
constexpr uint32_t kDdsHeaderBytes = 128;
constexpr uint32_t kDdsFlagsAt = 8;
constexpr uint32_t kDdsHeightAt = 12;
constexpr uint32_t kDdsWidthAt = 16;
constexpr uint32_t kDdsPitchAt = 20;
constexpr uint32_t kDdsMipCountAt = 28;
constexpr uint32_t kDdsCapsAt = 108;
constexpr uint32_t kDdsCaps2At = 112;
constexpr uint32_t kDdsLinearSize = 0x80000;
constexpr uint32_t kDdsCapsComplex = 0x8;
constexpr uint32_t kDdsCaps2Cubemap = 0x200;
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
  uint32_t base_size = 0;
  std::vector<uint32_t> levels;  // sizes of the levels kept, level 1 first
  uint32_t face_stride = 0;      // a cube face's whole chain, cut levels included
};

// Bytes of a width × height level, truncated, as a double so that a hostile
// header cannot overflow; the caller compares it with the block.
double level_bytes(uint32_t width, uint32_t height, float bytes_per_pixel) {
  return static_cast<double>(height) * static_cast<double>(width) *
         static_cast<double>(bytes_per_pixel);
}

// Empty when the image of `size` bytes at `image` holds every face and level
// its header names; otherwise the reason.
std::string plan_dds(const uint8_t* image, uint32_t size, DdsPlan& plan) {
  if (size < kDdsHeaderBytes) {
    return "the image has " + std::to_string(size) + " bytes, less than a DDS header";
  }
  const uint32_t flags = read_u32(image + kDdsFlagsAt);
  const uint32_t height = read_u32(image + kDdsHeightAt);
  const uint32_t width = read_u32(image + kDdsWidthAt);
  const uint32_t pitch = read_u32(image + kDdsPitchAt);
  const uint32_t mip_count = read_u32(image + kDdsMipCountAt);
  if (width == 0 || height == 0) {
    return "size " + std::to_string(width) + "x" + std::to_string(height);
  }
  if (mip_count > kMaxDdsMipCount) return std::to_string(mip_count) + " mip levels";
  plan.cube = (read_u32(image + kDdsCapsAt) & kDdsCapsComplex) != 0 &&
              (read_u32(image + kDdsCaps2At) & kDdsCaps2Cubemap) != 0;
  plan.faces = plan.cube ? kCubeFaces : 1;

  const double rows = (flags & kDdsLinearSize) ? static_cast<double>(height) : 1.0;
  const float bytes_per_pixel =
      static_cast<float>(pitch) / static_cast<float>(static_cast<double>(width) * rows);
  const double available = static_cast<double>(size - kDdsHeaderBytes);

  const double base = std::floor(level_bytes(width, height, bytes_per_pixel));
  if (!(base <= available)) return "the base level runs past the block";
  double kept = 0;
  double stride = base;
  bool cut = false;
  uint32_t w = width;
  uint32_t h = height;
  for (uint32_t level = 1; level < mip_count; ++level) {
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    const double bytes = std::floor(level_bytes(w, h, bytes_per_pixel));
    if (!(bytes <= available)) return "a mip level runs past the block";
    if (!cut && bytes < kSmallestStoredLevel) cut = true;
    if (!cut) {
      plan.levels.push_back(static_cast<uint32_t>(bytes));
      kept += bytes;
    }
    stride += bytes;
    if (cut && !plan.cube) break;
  }
  const double needed = (plan.faces - 1) * stride + base + kept;
  if (!(needed <= available)) {
    return "its levels need " + std::to_string(static_cast<uint64_t>(std::min(needed, 1e19))) +
           " bytes after the header, the block holds " +
           std::to_string(static_cast<uint64_t>(available));
  }
  plan.base_size = static_cast<uint32_t>(base);
  plan.face_stride = plan.cube ? static_cast<uint32_t>(stride) : 0;
  return {};
}

}  // namespace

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

void Texture::set_header(const void* block) {
  std::memcpy(static_cast<void*>(&header), block, TEXTURE_HEADER_COPIED_BYTES);
}

unsigned Texture::get_lod_scale() const {
  // The client registers the variable; without it the full detail is used.
  int lod = 0;
  if (!GlobalVars::read_locked_int("vg_texture_lod", lod)) lod = 0;
  lod = std::clamp(lod, 0, 5);
  // lod_class comes from resources: an unknown class is an ordinary one.
  const uint32_t row = lod_class < 3 ? lod_class : LOD_ORDINARY;
  return kLodTable[row][lod];
}

// ---- frames ----

void Texture::release_all_frames() {
  for (TextureFrame& frame : frames) frame.release_all();
}

bool Texture::release_frame_data(uint32_t index, const uint8_t* keep, bool with_levels) {
  TextureFrame& f = frames[index];
  // The memory an owning frame frees: its block (image and what lies before
  // it) or its base data.
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;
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
    std::erase_if(other.mip_levels, [&](const TextureMipLevel& level) {
      return !level.owns_data && inside(level.data);
    });
  }
  return kept;
}

void Texture::set_frame_data(uint32_t format, uint32_t data_component_size, uint8_t* data,
                             uint32_t size, bool owns, uint32_t frame) {
  // Memory this texture already owns at `data` is not freed under the caller:
  // it stays owned by the frame that now holds it.
  bool kept = false;
  if (frame == 0) {
    for (TextureFrame& f : frames) kept = f.release_all(data) || kept;
  } else if (frame < frames.size()) {
    kept = release_frame_data(frame, data, false);
  }
  header.format = format;
  header.data_component_size = data_component_size;
  if (frames.size() <= frame) frames.resize(static_cast<size_t>(frame) + 1);
  TextureFrame& f = frames[frame];
  f.data = data;
  f.data_size = size;
  f.owns_data = owns || kept;
}

void Texture::set_mip_data(uint32_t level, uint8_t* data, uint32_t size, bool owns,
                           uint32_t frame) {
  if (frames.size() <= frame) frames.resize(static_cast<size_t>(frame) + 1);
  std::vector<TextureMipLevel>& levels = frames[frame].mip_levels;
  if (levels.size() <= level) levels.resize(static_cast<size_t>(level) + 1);
  levels[level].assign(data, size, owns);
}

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
  const std::string fault = plan_dds(image, block_size, plan);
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
    frames.resize(kCubeFaces);
    first = 0;
  } else {
    kept = release_frame_data(frame, block, true);
  }

  TextureFrame& holder = frames[first];
  holder.block = block;
  holder.block_size = block_size;
  holder.block_offset = offset;
  holder.owns_data = owns || kept;
  holder.face_flag = plan.cube ? 1 : 0;

  uint8_t* position = image + kDdsHeaderBytes;
  for (uint32_t face = 0; face < plan.faces; ++face) {
    TextureFrame& f = frames[first + face];
    if (face > 0) {
      f.owns_data = false;
      f.face_flag = 0;
    }
    uint8_t* at = position + static_cast<size_t>(face) * plan.face_stride;
    f.data = at;
    f.data_size = plan.base_size;
    at += plan.base_size;
    f.mip_levels.resize(plan.levels.size());
    for (size_t i = 0; i < plan.levels.size(); ++i) {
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
  auto* block = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
  if (!block) return false;
  release_frame_data(frame, nullptr, false);
  TextureFrame& f = frames[frame];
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

bool Texture::forget_frame_data() {
  for (TextureFrame& frame : frames) {
    frame.data = nullptr;
    frame.data_size = 0;
  }
  return true;
}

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
  if (source.block) {
    const uint32_t size = source.block_size;
    auto* copy = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
    if (!copy) {
      log_line("No memory to copy a frame of " + std::to_string(size) + " bytes\n",
               Logger::ERROR_MINOR, __LINE__);
      return;
    }
    std::memcpy(copy, source.block + source.block_offset, size);
    // `source` may live in this texture's own list, which grows here.
    frames.emplace_back();
    const uint32_t index = static_cast<uint32_t>(frames.size() - 1);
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
  f.data_size = f.data || !source.data ? source.data_size : 0;
  f.face_flag = source.face_flag;
  f.mip_levels.resize(source.mip_levels.size());
  for (size_t i = 0; i < source.mip_levels.size(); ++i) {
    const TextureMipLevel& from = source.mip_levels[i];
    TextureMipLevel& to = f.mip_levels[i];
    if (from.data && from.owns_data) {
      auto* bytes = static_cast<uint8_t*>(std::malloc(std::max<size_t>(from.size, 1)));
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
  if (&other == this) return;
  persistent = other.persistent;
  name = other.name;
  filename = other.filename;
  filter_mode = other.filter_mode;
  header.scissor = other.header.scissor;
  header.s_wrap_mode = other.header.s_wrap_mode;
  header.t_wrap_mode = other.header.t_wrap_mode;
  header.priority = other.header.priority;
  header.format = other.header.format;
  header.data_component_size = other.header.data_component_size;
  header.width = other.header.width;
  header.height = other.header.height;
  header.depth = other.header.depth;
  header.frame_duration = other.header.frame_duration;
  header.header_flag = other.header.header_flag;
  header.bit_depth_flag = other.header.bit_depth_flag;
  frames.clear();
  copy_frames_of(other);
}

void Texture::append_frames(const Texture& other) {
  if (other.frames.empty() || other.header.width != header.width ||
      other.header.height != header.height || other.header.depth != header.depth ||
      other.header.format != header.format ||
      other.header.data_component_size != header.data_component_size) {
    return;
  }
  copy_frames_of(other);
}

void Texture::copy_description(const Texture& other) {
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
