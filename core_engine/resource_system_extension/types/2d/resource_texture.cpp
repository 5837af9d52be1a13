/*
 * Reads textures out of packed resources and packs them again. create_texture picks a reader by
 * storage type and, for raw data, by version: versions 0 and 1 hold PNG frames, version 2 raw
 * levels, versions 3 and 4 DDS images, and a record holds PNG blocks in named variables. The
 * readers answer null or false for data they refuse, and other failures arrive as exceptions.
 * initialize_resource and reload turn both into the error texture, but only the first passes the
 * failure on by throwing. pack_frames writes the version 4 layout that read_dds_frames reads.
 */
#include "core_engine/resource_system_extension/types/2d/resource_texture.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/graphics/types/dds_image.h"
#include "core_engine/graphics/types/dds_utils.h"
#include "core_engine/graphics/types/image_pixel_cap.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/graphics/types/texture_frame.h"
#include "core_engine/graphics/types/texture_header.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char* const kModule = "Resource Texture";
const char* const kSource = "core_engine/resource_system_extension/types/2d/resource_texture";

// The one version pack_frames writes; create_texture reads 0 to 4.
constexpr uint32_t kPackedVersion = 4;
constexpr uint64_t kFirstPage = 4096;
// A DDS image is at least its magic and header.
constexpr uint32_t kDdsHeaderBytes = 128;

void log_line(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

using Var = DynamicDataStruct::Var;

// The header of versions 2 and 3: the 64-byte layout without its depth.
struct HeaderWithoutDepth {
  uint8_t header_flag;
  uint8_t padding0[3];
  uint32_t width;
  uint32_t height;
  uint32_t frame_duration;
  uint32_t compression_mode;
  uint32_t aux_value;
  uint32_t s_wrap_mode;
  uint32_t t_wrap_mode;
  uint8_t scissor;
  uint8_t padding1[3];
  uint32_t format;
  uint32_t data_component_size;
  uint32_t mipmaps_mode;
  uint32_t bit_depth_flag;
  uint32_t priority;
  uint8_t aux_flag;
  uint8_t padding2[3];
};

// Stored bytes are copied straight over this struct, so its layout is the file format. Fifteen
// 4-byte slots, with the single bytes padded to four, give the 60 bytes; a moved or resized field
// would misread every stored header of versions 2 and 3.
static_assert(std::is_trivially_copyable_v<HeaderWithoutDepth>);
static_assert(sizeof(HeaderWithoutDepth) == 60);
static_assert(offsetof(HeaderWithoutDepth, header_flag) == 0);
static_assert(offsetof(HeaderWithoutDepth, width) == 4);
static_assert(offsetof(HeaderWithoutDepth, height) == 8);
static_assert(offsetof(HeaderWithoutDepth, frame_duration) == 12);
static_assert(offsetof(HeaderWithoutDepth, compression_mode) == 16);
static_assert(offsetof(HeaderWithoutDepth, aux_value) == 20);
static_assert(offsetof(HeaderWithoutDepth, s_wrap_mode) == 24);
static_assert(offsetof(HeaderWithoutDepth, t_wrap_mode) == 28);
static_assert(offsetof(HeaderWithoutDepth, scissor) == 32);
static_assert(offsetof(HeaderWithoutDepth, format) == 36);
static_assert(offsetof(HeaderWithoutDepth, data_component_size) == 40);
static_assert(offsetof(HeaderWithoutDepth, mipmaps_mode) == 44);
static_assert(offsetof(HeaderWithoutDepth, bit_depth_flag) == 48);
static_assert(offsetof(HeaderWithoutDepth, priority) == 52);
static_assert(offsetof(HeaderWithoutDepth, aux_flag) == 56);
// The stored version-4 header is the texture's own record (texture_header.h
// checks its offsets).
static_assert(sizeof(TextureHeader) == 64);

// Widens an old header to the current record. Depth 1 makes the texture flat, and the padding
// bytes are left out.
TextureHeader with_depth(const HeaderWithoutDepth& stored) {
  TextureHeader h;
  h.header_flag = stored.header_flag;
  h.width = stored.width;
  h.height = stored.height;
  h.depth = 1;
  h.frame_duration = stored.frame_duration;
  h.compression_mode = stored.compression_mode;
  h.aux_value = stored.aux_value;
  h.s_wrap_mode = stored.s_wrap_mode;
  h.t_wrap_mode = stored.t_wrap_mode;
  h.scissor = stored.scissor;
  h.format = stored.format;
  h.data_component_size = stored.data_component_size;
  h.mipmaps_mode = stored.mipmaps_mode;
  h.bit_depth_flag = stored.bit_depth_flag;
  h.priority = stored.priority;
  h.aux_flag = stored.aux_flag;
  return h;
}

// Puts the buffer's cursor back when the read ends, however it ends.
class CursorKeeper {
 public:
  // Remembers the position at construction, so it has to be made before the first read, and the
  // buffer must outlive it.
  explicit CursorKeeper(DynamicBuffer& buffer) : buffer_(buffer), saved_(buffer.position) {}
  ~CursorKeeper() { buffer_.position = saved_; }
  CursorKeeper(const CursorKeeper&) = delete;
  CursorKeeper& operator=(const CursorKeeper&) = delete;
  uint64_t saved() const { return saved_; }

 private:
  DynamicBuffer& buffer_;
  uint64_t saved_;
};

// Blocks come from malloc, so they have to go back through free, not delete.
struct FreeBlock {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeBlock>;

CSPTexture new_texture() {
  return CSPTexture::adopt(std::make_unique<Texture>().release());
}

// A malloc'd copy of `size` bytes, which the texture will own.
uint8_t* copy_of(const uint8_t* bytes, uint32_t size) {
  // At least one byte is asked for, because malloc(0) may return null and would then look like a
  // failed allocation.
  auto* copy = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
  if (!copy) throw std::bad_alloc();
  if (size) std::memcpy(copy, bytes, size);
  return copy;
}

// Logs and returns false, so a bool reader can refuse in one statement. Readers that return a
// texture ignore the result and return an empty pointer themselves.
bool refuse(const std::string& why, int line) {
  log_line("Texture resource refused: " + why + "\n", Logger::ERROR_MINOR, line);
  return false;
}

// Version 2: raw levels, copied into memory the texture owns, so that the
// texture outlives the resource's buffer.
bool read_raw_frames(DynamicBuffer& buffer, Texture& texture) {
  const uint32_t frames = buffer.read_packed_uint();
  const uint32_t levels = buffer.read_packed_uint();
  if (frames == 0) return refuse("no frames", __LINE__);
  // Every level of every frame has its size, one byte at least.
  if (uint64_t{frames} * (uint64_t{levels} + 1) > buffer.remaining()) {
    // For example, 2 frames of 3 levels need at least 2 * (3 + 1) = 8 bytes. The product is taken
    // in 64 bits so that large counts cannot wrap past the check, which comes before any pixel
    // memory is allocated.
    return refuse(std::to_string(frames) + " frames of " + std::to_string(levels) + " levels in " +
                      std::to_string(buffer.remaining()) + " bytes",
                  __LINE__);
  }
  // Levels that are in the data take precedence over a header that asks for generated ones.
  if (levels != 0 && texture.get_mipmaps_mode() == MIPMAPS_GENERATE) {
    texture.set_mipmaps_mode(MIPMAPS_STORED);
  }
  const uint32_t format = texture.get_format();
  const uint32_t component_size = texture.get_data_component_size();
  // The stream holds each frame's own picture first and then its levels, every one as a size
  // followed by that many bytes, so the reads must stay in this order.
  for (uint32_t frame = 0; frame < frames; ++frame) {
    uint32_t size = buffer.read_packed_uint();
    const uint8_t* bytes = buffer.read_bytes(size);
    texture.set_frame_data(format, component_size, copy_of(bytes, size), size, true, frame);
    for (uint32_t level = 0; level < levels; ++level) {
      size = buffer.read_packed_uint();
      bytes = buffer.read_bytes(size);
      texture.set_mip_data(level, copy_of(bytes, size), size, true, frame);
    }
  }
  return true;
}

// Versions 3 and 4: each frame a whole DDS image left where it lies. The
// frames are views until all of them are in; then frame 0 takes the block.
bool read_dds_frames(DynamicBuffer& buffer, Texture& texture) {
  const uint32_t count = buffer.read_packed_uint();
  if (count == 0) return refuse("no frames", __LINE__);
  if (count > buffer.remaining()) {
    // Each frame takes at least one byte for its size, so a count above the remaining bytes cannot
    // be true.
    return refuse(
        std::to_string(count) + " frames in " + std::to_string(buffer.remaining()) + " bytes",
        __LINE__);
  }
  struct Span {
    uint64_t offset;
    uint32_t size;
  };
  std::vector<Span> spans;
  // The first pass only notes where each image lies, as a position in the whole buffer. No frame
  // is set until every size has been read and checked.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t size = buffer.read_packed_uint();
    const uint64_t offset = buffer.position;
    // Called to move the cursor past the image; the returned pointer is not needed.
    buffer.read_bytes(size);
    // Shorter than a DDS header: refused before the frame list grows.
    if (size < kDdsHeaderBytes) {
      return refuse("frame " + std::to_string(i) + " has " + std::to_string(size) + " bytes",
                    __LINE__);
    }
    spans.push_back({offset, size});
  }

  // A buffer that does not own its bytes cannot hand them over: the texture
  // reads a copy of the frames' span instead.
  const uint64_t first = spans.front().offset;
  // The cursor now stands right behind the last image, so first to end covers all images and the
  // size fields between them.
  const uint64_t end = buffer.position;
  Block copy;
  uint8_t* block = buffer.data;
  uint64_t base = 0;
  // With first at 70 and end at 400, 330 bytes are copied and base becomes 70, so the image at
  // position 70 gets offset 0 in the copy. When the buffer owns its bytes, base stays 0 and the
  // offsets are buffer positions.
  if (!buffer.owns_data) {
    copy.reset(static_cast<uint8_t*>(std::malloc(end - first)));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy.get(), buffer.data + first, end - first);
    block = copy.get();
    base = first;
  }
  // Frame offsets are handed on as 32-bit numbers. Bounding the end of the span bounds every
  // offset in it, so the cast below loses nothing.
  if (end - base > std::numeric_limits<uint32_t>::max()) {
    return refuse("frames past 4 GiB into the buffer", __LINE__);
  }

  texture.set_frame_count(count);
  // Frame 0 last: it alone owns the block, and only once every frame took.
  for (uint32_t n = 1; n <= count; ++n) {
    // For a count of 3 this gives the order 1, 2, 0; for a count of 1 only frame 0.
    const uint32_t i = n % count;
    const auto offset = static_cast<uint32_t>(spans[i].offset - base);
    if (!texture.set_frame(block, spans[i].size, offset, i, i == 0)) {
      return refuse("frame " + std::to_string(i) + " is no usable DDS image", __LINE__);
    }
  }
  // Frame 0 owns the block from here on, so the previous holder must give it up or it would be
  // freed twice. A refusal above returns before this, with the holder unchanged.
  if (copy) {
    (void)copy.release();
  } else {
    // The buffer keeps its pointer but no longer owns the bytes.
    buffer.owns_data = false;
  }
  return true;
}

// The fallback serves only for a missing variable; a stored 0 is returned as 0.
int32_t int_or(const DynamicDataStruct& record, const char* key, int32_t fallback) {
  const Var* var = record.lookup(key);
  return var ? var->to_int() : fallback;
}

// The PNG of a frame, or null with a log line.
CSPTexture decode_png(const uint8_t* bytes, uint64_t size, uint32_t frame) {
  CSPTexture decoded = png_read_memory(bytes, size);
  if (!decoded) {
    log_line("Texture frame " + std::to_string(frame) + " is no readable PNG image\n",
             Logger::ERROR_MINOR, __LINE__);
  }
  return decoded;
}

// A frame of versions 0 and 1: a signed size and that many bytes of PNG.
CSPTexture read_png_frame(DynamicBuffer& buffer, uint32_t frame) {
  const int32_t size = buffer.read_int32();
  // Tested before the size is widened to 64 bits unsigned, where -1 would turn into an enormous
  // length.
  if (size < 0) {
    refuse("frame " + std::to_string(frame) + " has size " + std::to_string(size), __LINE__);
    return {};
  }
  const uint8_t* bytes = buffer.read_bytes(static_cast<uint64_t>(size));
  return decode_png(bytes, static_cast<uint64_t>(size), frame);
}

// Versions 0 and 1, from after the version (and version 1's extra word).
CSPTexture read_png_fields(DynamicBuffer& buffer) {
  // The fields carry no tags, so they are read strictly in stored order. They wait in locals
  // because the texture to put them on exists only after frame 0 is decoded, and the frames come
  // last.
  const uint32_t compression_mode = buffer.read_uint32();
  const uint32_t s_wrap = buffer.read_uint32();
  const uint32_t t_wrap = buffer.read_uint32();
  const uint32_t format = buffer.read_uint32();
  const uint32_t scissor = buffer.read_uint32();
  const uint32_t mipmaps_mode = buffer.read_uint32();
  const uint32_t bit_depth_flag = buffer.read_uint32();
  const uint32_t frame_duration = buffer.read_uint32();
  const std::string filename = buffer.read_string();
  const std::string name = buffer.read_string();
  const uint32_t width = buffer.read_uint32();
  const uint32_t height = buffer.read_uint32();
  const uint32_t component_size = buffer.read_uint32();
  const uint32_t priority = buffer.read_uint32();
  buffer.read_uint32();  // reserved
  const uint32_t count = buffer.read_uint32();
  // Each frame, frame 0 too, has its 4-byte size.
  if (uint64_t{std::max(count, 1u)} * 4 > buffer.remaining()) {
    // A count of 0 is treated like 1: frame 0 is read in any case, so 4 bytes are required and the
    // loop for further frames does not run.
    refuse(std::to_string(count) + " frames in " + std::to_string(buffer.remaining()) + " bytes",
           __LINE__);
    return {};
  }

  CSPTexture texture = read_png_frame(buffer, 0);
  if (!texture) return {};
  texture->set_format(format);
  for (uint32_t frame = 1; frame < count; ++frame) {
    CSPTexture next = read_png_frame(buffer, frame);
    // One unreadable frame gives up the whole texture, including the frames already decoded.
    if (!next) return {};
    texture->append_frames(*next);
  }
  // Applied after decoding, so that the stored values replace those the PNG reader set, the size
  // among them.
  texture->set_compression_mode(compression_mode);
  texture->set_wrap_s(s_wrap);
  texture->set_wrap_t(t_wrap);
  texture->set_scissor(scissor != 0);
  texture->set_mipmaps_mode(mipmaps_mode);
  texture->set_bit_depth_flag(bit_depth_flag);
  texture->set_frame_duration(frame_duration);
  // create_texture later overwrites this with the resource's own file name; the stored name
  // remains.
  texture->set_filename(filename);
  texture->set_name(name);
  texture->set_size(width, height, 1);
  texture->get_header()->data_component_size = component_size;
  texture->set_priority(priority);
  return texture;
}

// The frame numbers 1 to count - 1 that the record holds as "data_%d", in
// order. Found among the record's variables, so that a huge count costs
// nothing.
std::vector<uint32_t> numbered_frames(const DynamicDataStruct& record, int32_t count) {
  // The set sorts by number, so "data_10" comes after "data_2" whatever the order in the record.
  std::set<uint32_t> found;
  static const std::string prefix = "data_";
  for (const DynamicDataStruct::VarKey& key : record.get_var_list()) {
    if (key.kind != DynamicDataStruct::VarKey::NAMED || !key.name) continue;
    const std::string text = key.name;
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = text.substr(prefix.size());
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The digits must be used up to the end: "data_7x" stops at the x and is passed over, as is a
    // number too large for 32 bits.
    if (error != std::errc() || end != digits.data() + digits.size()) continue;
    // Only the name "data_%d" writes: no sign, no leading zeros.
    if (std::to_string(number) != digits) continue;
    // Frame 0 is the variable "data", so numbering starts at 1. The 64-bit signed comparison keeps
    // a negative count negative, which then admits no frame; a count of 3 admits 1 and 2.
    if (number >= 1 && static_cast<int64_t>(number) < count) found.insert(number);
  }
  return {found.begin(), found.end()};
}

CSPTexture decode_data_var(const Var& var, uint32_t frame) {
  const auto& block = std::get<DynamicDataStruct::T_DATA>(var.value);
  // A zero or negative block size is passed on as 0, so it cannot become a huge unsigned length.
  return decode_png(block.bytes.get(), block.size > 0 ? static_cast<uint64_t>(block.size) : 0,
                    frame);
}

// Storage type 0: the record's variables, in the order the format lists them.
CSPTexture read_record(const DynamicDataStruct& record) {
  const Var* data = record.lookup("data");
  // Frame 0 is required. A "data" variable of another type counts as missing, because std::get
  // would throw on it.
  if (!data || data->type() != DynamicDataStruct::T_DATA) {
    const Var* name = record.lookup("name");
    if (name) {
      log_line(std::string("Texture resource with no data: ") + name->c_str(), Logger::ERROR_MINOR,
               __LINE__);
    } else {
      log_line("Texture resource with no data", Logger::ERROR_MINOR, __LINE__);
    }
    return {};
  }
  CSPTexture texture = decode_data_var(*data, 0);
  if (!texture) return {};

  // Width and height fall back separately to the decoded picture: a record with only width 64 over
  // a 32x32 PNG gives 64x32.
  texture->set_size(static_cast<uint32_t>(int_or(record, "width", texture->get_width())),
                    static_cast<uint32_t>(int_or(record, "height", texture->get_height())), 1);
  if (const Var* v = record.lookup("format")) texture->set_format(v->to_int());
  if (const Var* v = record.lookup("frame_duration")) texture->set_frame_duration(v->to_int());
  if (const Var* v = record.lookup("num_frames")) {
    // Gaps are closed up. With "data_1" and "data_3" under a count of 4, the second is appended
    // directly after the first, with no blank frame between.
    for (uint32_t frame : numbered_frames(record, v->to_int())) {
      const Var* image = record.lookup("data_" + std::to_string(frame));
      // A variable of another type is skipped, while a data block that does not decode refuses the
      // whole texture.
      if (!image || image->type() != DynamicDataStruct::T_DATA) continue;
      CSPTexture next = decode_data_var(*image, frame);
      if (!next) return {};
      texture->append_frames(*next);
    }
  }
  if (const Var* v = record.lookup("name")) texture->set_name(v->c_str());
  if (const Var* v = record.lookup("data_component_size")) {
    texture->get_header()->data_component_size = static_cast<uint32_t>(v->to_int());
  }
  // A variable absent from the record leaves the decoded texture's value as it is, here and for
  // the settings around it.
  if (const Var* v = record.lookup("mipmaps_mode")) texture->set_mipmaps_mode(v->to_int());
  if (const Var* v = record.lookup("scissor")) texture->set_scissor(v->to_int() != 0);
  if (const Var* v = record.lookup("s_wrap_mode")) texture->set_wrap_s(v->to_int());
  if (const Var* v = record.lookup("t_wrap_mode")) texture->set_wrap_t(v->to_int());
  if (const Var* v = record.lookup("priority")) texture->set_priority(v->to_int());
  if (const Var* v = record.lookup("bit_depth_flag")) texture->set_bit_depth_flag(v->to_int());
  // Its presence alone matters: the stored value is not used.
  if (record.is_var("compression_mode")) texture->set_compression_mode(0);
  return texture;
}

// Asked twice on the packed path: read_packed_texture checks the header's size before it reads any
// frame, and create_texture checks the finished texture, whichever reader made it.
bool within_cap(const Texture& texture) {
  if (within_pixel_cap(texture.get_width(), texture.get_height())) return true;
  return refuse(std::to_string(texture.get_width()) + "x" + std::to_string(texture.get_height()) +
                    " is more pixels than the cap",
                __LINE__);
}

}  // namespace

ResourceTexture::ResourceTexture() = default;

ResourceTexture::~ResourceTexture() = default;

std::unique_ptr<Entity> ResourceTexture::create() {
  return std::make_unique<ResourceTexture>();
}

// Either returns true with a new texture in place or throws with the error texture in place; it
// does not return false. The packed resource is not released here.
bool ResourceTexture::initialize_resource(bool with_errors) {
  if (with_errors) log_line("Initializing a texture with errors\n", Logger::ERROR_SEVERE, __LINE__);
  CSPTexture built;
  try {
    if (Resource* packed = get_resource()) built = create_texture(*packed);
  } catch (const std::exception& e) {
    log_line(
        "Texture resource " + std::to_string(get_resource_id()) + " not read: " + e.what() + "\n",
        Logger::ERROR_MINOR, __LINE__);
    // Set before the exception goes on, so that a caller who catches it finds a texture here. The
    // bare throw keeps the original exception.
    initialize_dummy();
    throw;
  }
  // Reached for refused data and also when there is no packed resource at all. Neither raised an
  // exception so far, so one is thrown here.
  if (!built) {
    initialize_dummy();
    throw std::runtime_error("Error");
  }
  texture = std::move(built);
  return true;
}

// The header keeps the version this entity already has.
void ResourceTexture::initialize_dummy() {
  texture = Texture::create_error_texture();
  set_header("TEXTURE", get_version(), "error texture");
}

// The result can be dropped, because a failed reload has already put the error texture in place.
void ResourceTexture::on_resource_reloaded() {
  reload();
}

// Builds like initialize_resource, but reports failure by returning false instead of throwing. The
// texture held so far is replaced only once the outcome is known.
bool ResourceTexture::reload() {
  CSPTexture built;
  try {
    if (Resource* packed = get_resource()) built = create_texture(*packed);
  } catch (const std::exception& e) {
    log_line("Texture resource " + std::to_string(get_resource_id()) +
                 " not read again: " + e.what() + "\n",
             Logger::ERROR_MINOR, __LINE__);
  }
  // The parents hear "resource_loaded" in any case: they get the error
  // texture rather than one without pixels.
  if (!built) {
    initialize_dummy();
    return false;
  }
  texture = std::move(built);
  return true;
}

// Frame 0 alone decides; later frames are not looked at.
bool ResourceTexture::is_empty() const {
  return !texture || texture->get_frame_count() == 0 || !texture->get_mip_data(-1, 0) ||
         texture->get_mip_size(-1, 0) == 0;
}

// With the "debug" option set, names each texture whose mode says stored mipmaps while frame 0 has
// none. The line goes to the error stream.
void ResourceTexture::dump(std::ostream& out, const DynamicDataStruct& options) const {
  if (options.is_var("debug") && texture && texture->get_mipmaps_mode() == MIPMAPS_STORED &&
      texture->get_mip_count(0) == 0) {
    std::cerr << get_resource_id() << ": " << texture->get_filename() << "\n";
  }
  // The resource entity itself lists nothing further on `out`.
  (void)out;
}

// ---- building and packing ----

CSPTexture ResourceTexture::create_texture(Resource& resource) {
  CSPTexture texture;
  const int32_t storage = resource.get_storage_type();
  if (storage == Resource::STORAGE_RAW) {
    DynamicBuffer& buffer = resource.get_raw_buffer();
    CursorKeeper keep(buffer);
    const uint32_t version = buffer.read_packed_uint();
    if (version >= 2 && version <= 4) {
      // unpack reads the version again for itself, so the cursor must return to it. The reader for
      // versions 0 and 1 instead carries on behind the version.
      buffer.position = keep.saved();
      texture = unpack(resource);
    } else if (version == 0 || version == 1) {
      if (version == 1) buffer.read_uint32();
      texture = read_png_fields(buffer);
    } else {
      // The texture stays null after a refusal, and the common check below turns that into an
      // empty result.
      refuse("version " + std::to_string(version), __LINE__);
    }
  } else if (storage == Resource::STORAGE_RECORD) {
    texture = read_record(resource);
  } else {
    refuse("storage type " + std::to_string(storage), __LINE__);
  }
  if (!texture || !within_cap(*texture)) return {};
  // Set last, so that the resource's file name wins over one read from the data. The
  // level-of-detail class follows from that same name.
  texture->set_filename(resource.get_filename());
  texture->set_lod_class(lod_class_of(resource.get_filename()));
  return texture;
}

// Takes the name from the resource's description, since the packed readers set none themselves.
CSPTexture ResourceTexture::unpack(Resource& resource) {
  CSPTexture texture = read_packed_texture(resource.get_raw_buffer());
  if (texture) texture->set_name(resource.get_description());
  return texture;
}

// Null means the data was refused. A version outside 2 to 4 gives a texture without frames
// instead, a case create_texture does not meet because it tests the version first.
CSPTexture ResourceTexture::read_packed_texture(DynamicBuffer& buffer) {
  CursorKeeper keep(buffer);
  CSPTexture texture = new_texture();
  const uint32_t version = buffer.read_packed_uint();
  if (version == 2 || version == 3) {
    HeaderWithoutDepth stored;
    // Copied rather than cast, because the header follows a packed number and may lie at an
    // unaligned address.
    std::memcpy(&stored, buffer.read_bytes(sizeof stored), sizeof stored);
    const TextureHeader header = with_depth(stored);
    texture->set_header(&header);
  } else if (version == 4) {
    texture->set_header(buffer.read_bytes(sizeof(TextureHeader)));
  } else {
    return texture;
  }
  // The header alone settles this, before any frame is read or copied.
  if (!within_cap(*texture)) return {};
  const bool read =
      version == 2 ? read_raw_frames(buffer, *texture) : read_dds_frames(buffer, *texture);
  return read ? texture : CSPTexture();
}

// Writes the version, the 64-byte header, the frame count, and then a size and a DDS image per
// frame. Returns null when any part cannot be written, never a partial buffer.
std::unique_ptr<DynamicBuffer> ResourceTexture::pack_frames(const Texture& texture) {
  const auto& frames = texture.get_frames();
  if (frames.empty()) {
    log_line("Texture \"" + texture.get_name() + "\" not packed: it has no frames\n",
             Logger::ERROR_MINOR, __LINE__);
    return nullptr;
  }
  auto buffer = std::make_unique<DynamicBuffer>();
  buffer->reserve(kFirstPage);
  buffer->write_packed_uint(kPackedVersion);
  buffer->append_bytes(texture.get_header(), sizeof(TextureHeader));
  // A cube map's six faces go as one image.
  const bool cube = frames[0].face_flag != 0;
  const uint32_t count = cube ? 1 : texture.get_frame_count();
  // Tested before the write, because a packed number holds no more than this; image sizes are held
  // to the same limit below.
  if (count > DynamicBuffer::MAX_PACKED_UINT) return nullptr;
  buffer->write_packed_uint(count);
  for (uint32_t frame = 0; frame < count; ++frame) {
    std::unique_ptr<DDSImage> image = DDSUtils::write_dds(texture, frame);
    if (!image || image->get_size() > DynamicBuffer::MAX_PACKED_UINT) {
      log_line("Texture \"" + texture.get_name() + "\" not packed: frame " + std::to_string(frame) +
                   " cannot be written as DDS\n",
               Logger::ERROR_MINOR, __LINE__);
      return nullptr;
    }
    buffer->write_packed_uint(image->get_size());
    buffer->append_bytes(image->get_data(), image->get_size());
  }
  return buffer;
}

std::unique_ptr<Resource> ResourceTexture::pack(const Texture& texture) {
  std::unique_ptr<DynamicBuffer> packed = pack_frames(texture);
  if (!packed) return nullptr;
  auto resource = std::make_unique<Resource>();
  resource->set_str_var("filename", texture.get_filename().c_str());
  // Raw storage is what sends create_texture to its version check when this resource is read back.
  resource->set_storage_type(Resource::STORAGE_RAW);
  resource->set_raw_data(std::move(*packed));
  return resource;
}

// The parts are matched anywhere in the name and with exact case. Clothing is tested first, so a
// name with both "pc_armor_" and "terrain_" counts as clothing.
uint32_t ResourceTexture::lod_class_of(const std::string& filename) {
  if (filename.find("pc_tunic_") != std::string::npos ||
      filename.find("pc_armor_") != std::string::npos) {
    return Texture::LOD_PLAYER_CLOTHING;
  }
  if (filename.find("terrain_") != std::string::npos) return Texture::LOD_TERRAIN;
  return Texture::LOD_ORDINARY;
}
