// The texture side of RenderizerGL: upload, the texture table, read-back,
// dynamic textures and the last-frame capture.

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/texture_gl.h"
#include "core_engine/graphics/types/texture_format.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/mutex.h"

namespace {

const char kModule[] = "Renderizer GL";

// Internal formats of compression modes 1 to 4.
constexpr GLenum kS3tcFormats[4] = {0x83F0, 0x83F1, 0x83F2, 0x83F3};
constexpr GLenum kS3Formats[4] = {0x83A0, 0x83A1, 0x83A2, 0x83A4};

constexpr GLenum kRectangleTarget = 0x84F5;  // GL_TEXTURE_RECTANGLE_ARB
constexpr GLenum kMaxAnisotropy = 0x84FE;
constexpr GLenum kGenerateMipmapHint = 0x8192;
constexpr GLenum kGenerateMipmap = 0x8191;

// DDS header words, counted from the "DDS " magic.
constexpr uint32_t kDdsDepthOffset = 24;
constexpr uint32_t kDdsCapsOffset = 108;
constexpr uint32_t kDdsCaps2Offset = 112;
constexpr uint32_t kDdsHeaderBytes = 128;
constexpr uint32_t kDdsCapsComplex = 0x8;
constexpr uint32_t kDdsCaps2Cubemap = 0x200;
constexpr uint32_t kCubeFaces = 6;

// True for formats whose pixel data is already compressed in 4x4 blocks. Their sizes count blocks,
// not texels, and they can go to GL unchanged.
bool is_block_format(uint32_t format) {
  return format == TF_DXT1 || format == TF_DXT1_ALPHA || format == TF_DXT3 || format == TF_DXT5;
}

uint64_t texel_bytes(uint32_t format, uint32_t component_size) {
  // A component size of 0 marks pixels packed into one 16-bit word, so the format no longer
  // matters for the size. upload_into_record uses the same mark to choose the 5-5-5-1 pixel type.
  if (component_size == 0) return 2;
  switch (format) {
    case TF_RGB:
    case TF_BGR:
      return 3;
    case TF_RED:
    case TF_GREEN:
    case TF_BLUE:
    case TF_ALPHA:
    case TF_INTENSITY:
    case TF_LUMINANCE:
      return 1;
    case TF_LUMINANCE_ALPHA:
      return 2;
    default:
      return 4;
  }
}

// The bytes GL reads for one level.
uint64_t level_bytes(uint32_t format, uint32_t component_size, uint64_t w, uint64_t h, uint64_t d) {
  if (is_block_format(format)) {
    // Partly filled blocks count as whole ones: a 10x6 DXT1 level has 3 by 2 blocks of 8 bytes, 48
    // in all. The 64-bit arguments keep products of large sides from wrapping at 32 bits.
    const uint64_t block = format == TF_DXT1 || format == TF_DXT1_ALPHA ? 8 : 16;
    return (w + 3) / 4 * ((h + 3) / 4) * d * block;
  }
  return w * h * d * texel_bytes(format, component_size);
}

uint32_t read_word(const uint8_t* at) {
  uint32_t value;
  // Copied with memcpy because the address need not be aligned for a 32-bit read.
  std::memcpy(&value, at, sizeof value);
  return value;
}

CSPTexture new_texture() {
  // release() gives up the unique_ptr's ownership, so the counted pointer is the one owner left.
  return CSPTexture::adopt(std::make_unique<Texture>().release());
}

// Formats that download_texture reads back.
bool can_download(uint32_t format) {
  switch (format) {
    case 0:
    case 1:
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
      return true;
    default:
      return false;
  }
}

// Formats read back as RGB; the rest as RGBA.
bool reads_as_rgb(uint32_t format) {
  // This choice fixes both the GL layout and the 3 or 4 bytes per pixel that read_back_texture
  // allocates; the two must agree or GL writes past the buffer.
  return (format >= 1 && format <= 7) || format == 9 || format == 11 || format == 14;
}

uint32_t floor_log2(uint32_t value) {
  // Rounds down: 10 gives 3. Both 0 and 1 give 0, so the loop ends for either.
  uint32_t result = 0;
  while (value > 1) {
    value >>= 1;
    ++result;
  }
  return result;
}

}  // namespace

// ---- Formats.

void RenderizerGL::translate_texture_format(uint32_t format, int compression_mode,
                                            GLenum& pixel_format, GLenum& internal_format) const {
  const CapabilitiesGL& c = capabilities;
  // Modes outside 1 to 4 count as uncompressed, which also keeps the table index in range: mode 2
  // reads entry 1. The caller passes 0 when the driver has no texture compression.
  const bool compressed = compression_mode >= 1 && compression_mode <= 4;
  GLenum table_entry = 0;
  if (compressed) {
    if (c.texture_compression_s3tc) {
      table_entry = kS3tcFormats[compression_mode - 1];
    } else if (c.s3_s3tc) {
      table_entry = kS3Formats[compression_mode - 1];
    }
  }
  const bool ext = c.texture_compression_s3tc;
  switch (format) {
    case TF_RGB:
      pixel_format = GL_RGB;
      internal_format = compressed ? table_entry : GL_RGB;
      break;
    case TF_RED:
      pixel_format = internal_format = GL_RED;
      break;
    case TF_GREEN:
      pixel_format = internal_format = GL_GREEN;
      break;
    case TF_BLUE:
      pixel_format = internal_format = GL_BLUE;
      break;
    case TF_ALPHA:
      pixel_format = GL_ALPHA;
      internal_format = compressed ? GL_COMPRESSED_ALPHA_ARB : GL_ALPHA;
      break;
    case TF_INTENSITY:
      // GL_INTENSITY is an internal format only. The pixels are handed over as luminance and GL
      // spreads them to all four channels.
      pixel_format = GL_LUMINANCE;
      internal_format = compressed ? GL_COMPRESSED_INTENSITY_ARB : GL_INTENSITY;
      break;
    case TF_LUMINANCE:
      pixel_format = GL_LUMINANCE;
      internal_format = compressed ? GL_COMPRESSED_LUMINANCE_ARB : GL_LUMINANCE;
      break;
    case TF_LUMINANCE_ALPHA:
      pixel_format = GL_LUMINANCE_ALPHA;
      internal_format = compressed ? GL_COMPRESSED_LUMINANCE_ALPHA_ARB : GL_LUMINANCE_ALPHA;
      break;
    // The four block formats ignore compression_mode: their data is compressed already, so the
    // internal format has to name that same encoding. Which constant does so depends on the
    // extension the driver offers.
    case TF_DXT1:
      pixel_format = ext ? GL_RGB : 0x83A0;
      internal_format = ext ? 0x83F0 : 0x83A0;
      break;
    case TF_DXT1_ALPHA:
      pixel_format = ext ? GL_RGBA : 0x83A1;
      internal_format = ext ? 0x83F1 : 0x83A1;
      break;
    case TF_DXT3:
      pixel_format = ext ? GL_RGBA : 0x83A2;
      internal_format = ext ? 0x83F2 : 0x83A2;
      break;
    case TF_DXT5:
      pixel_format = ext ? GL_RGBA : 0x83A4;
      internal_format = ext ? 0x83F3 : 0x83A4;
      break;
    case TF_BGR:
      // GL reorders the channels during the upload and stores plain RGB. The compression mode
      // plays no part here.
      pixel_format = GL_BGR;
      internal_format = GL_RGB;
      break;
    case TF_BGRA:
      // GL_BGRA is a pixel layout, not an internal format.
      pixel_format = GL_BGRA;
      internal_format = GL_RGBA8;
      break;
    default:
      pixel_format = GL_RGBA;
      internal_format = compressed ? table_entry : GL_RGBA;
      break;
  }
}

bool RenderizerGL::is_s3tc_upload(uint32_t format, GLenum internal_format) const {
  // Decides between the glCompressedTexImage calls and the plain ones. Both must hold: the pixels
  // are blocks, and the internal format chosen by translate_texture_format is the one for that
  // kind of block. RGB pixels that GL is asked to compress itself give false.
  if (!is_block_format(format)) return false;
  const int index = format == TF_DXT1 ? 0 : format == TF_DXT1_ALPHA ? 1 : format == TF_DXT3 ? 2 : 3;
  if (capabilities.texture_compression_s3tc) return internal_format == kS3tcFormats[index];
  if (capabilities.s3_s3tc) return internal_format == kS3Formats[index];
  return false;
}

// ---- Upload.

bool RenderizerGL::upload_into_record(const CSPTexture& texture, TextureGL& record) {
  const CapabilitiesGL& c = capabilities;
  const Texture& t = *texture;
  // Rows in a Texture are packed without padding, as level_bytes assumes. With GL's default
  // alignment of 4, a 5-pixel RGB row of 15 bytes would be read as 16 and each later row would
  // slip.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
  // Takes out an error left by earlier calls, so that it isn't blamed on this upload.
  glGetError();

  GLenum target = GL_TEXTURE_2D;
  const uint8_t* dds = t.get_frame_pixels(0);
  // The size test comes first because the header words lie at offsets up to 112; a smaller block
  // is not looked at as a header, and the frame flag and the depth decide instead.
  if (dds != nullptr && t.get_frame_block_size(0) >= kDdsHeaderBytes) {
    if ((read_word(dds + kDdsCapsOffset) & kDdsCapsComplex) != 0 &&
        (read_word(dds + kDdsCaps2Offset) & kDdsCaps2Cubemap) != 0) {
      target = GL_TEXTURE_CUBE_MAP;
    } else if (read_word(dds + kDdsDepthOffset) >= 2) {
      target = GL_TEXTURE_3D;
    }
  } else if (!t.get_frames().empty() && t.get_frames()[0].face_flag != 0) {
    target = GL_TEXTURE_CUBE_MAP;
  } else if (t.get_depth() > 1) {
    target = GL_TEXTURE_3D;
  }
  // Kept in the record because later binds, size queries and read-back must use the target the
  // name was first bound to; GL refuses another one.
  record.target = target;

  const uint32_t format = t.get_format();
  // Without driver support a requested compression is dropped and the texture is stored
  // uncompressed.
  const int mode = c.texture_compression ? t.get_compression_mode() : 0;
  translate_texture_format(format, mode, record.pixel_format, record.internal_format);
  const uint32_t component_size = t.get_data_component_size();
  record.pixel_type = component_size == 0 ? GL_UNSIGNED_SHORT_5_5_5_1 : GL_UNSIGNED_BYTE;
  // 16-bit pixels are always four channels in one word.
  if (component_size == 0) record.pixel_format = GL_RGBA;

  CSPTexture kept = new_texture();
  // The record keeps its own description. For a persistent texture it has no pixels, and
  // download_texture must ask GL for them; otherwise it holds a full copy that can be returned
  // without GL.
  if (t.is_persistent()) {
    kept->copy_description(t);
  } else {
    kept->copy_with_pixels(t);
  }
  record.description = kept;

  const bool s3tc = is_s3tc_upload(format, record.internal_format);
  const bool linear = t.get_filter_mode() != 0;
  const uint32_t mip_mode = t.get_mipmaps_mode();
  // GL_CLAMP mixes the border colour into the edge under linear filtering, so edge clamping is
  // preferred where the driver has it.
  const GLint clamp = c.texture_edge_clamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  const GLint wrap_s = t.get_wrap_s() == 1 ? clamp : GL_REPEAT;
  const GLint wrap_t = t.get_wrap_t() == 1 ? clamp : GL_REPEAT;
  const uint64_t width = t.get_width();
  const uint64_t height = t.get_height();
  // Flat textures may report depth 0; as 1 they can go through the same size calculation as
  // volumes.
  const uint64_t depth = std::max<uint32_t>(t.get_depth(), 1);

  GLenum error = GL_NO_ERROR;
  bool short_data = false;
  const std::vector<GLuint>& names = record.get_names();
  // Each frame needs a GL name, so the shorter of the two counts limits the loop and keeps the
  // name index in range.
  const uint32_t frames =
      std::min<uint32_t>(t.get_frame_count(), static_cast<uint32_t>(names.size()));
  const bool cube = target == GL_TEXTURE_CUBE_MAP;
  for (uint32_t i = 0; i < frames; ++i) {
    // A cube map's six frames are the faces of its first name.
    if (cube && i >= kCubeFaces) break;
    // The six face targets have consecutive values, so frame 0 is positive X and frame 5 negative
    // Z. Parameters and binds still use the cube target itself.
    const GLenum image_target = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + i : target;
    state_cache->bind_texture(names[cube ? 0 : i], target);
    if (c.texture_lod_levels && mip_mode != MIPMAPS_NONE) {
      // A mipmap filter is chosen from two settings: the texture's own filter mode and, when that
      // is linear, the trilinear setting, which also blends between neighbouring levels. It may be
      // taken back below if just one level is uploaded.
      GLint min_filter = GL_NEAREST_MIPMAP_NEAREST;
      if (linear)
        min_filter = settings.trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
      state_cache->set_min_filter(min_filter);
      state_cache->set_mag_filter(linear ? GL_LINEAR : GL_NEAREST);
    } else {
      state_cache->set_min_filter(linear ? GL_LINEAR : GL_NEAREST);
      state_cache->set_mag_filter(linear ? GL_LINEAR : GL_NEAREST);
    }
    if (c.texture_filter_anisotropic) {
      glTexParameterf(target, kMaxAnisotropy, static_cast<GLfloat>(settings.anisotropy));
    }
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap_s);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap_t);
    // The texture has no wrap mode of its own for the third axis, so it follows S.
    glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap_s);

    const uint32_t mip_count = t.get_mip_count(i);
    uint32_t first = 0;
    if (mip_mode != MIPMAPS_NONE) {
      // first is the source level that becomes GL level 0. It starts at the texture's LOD scale,
      // held to the levels that exist, and grows while the image is too large: a 4096 side with a
      // limit of 2048 gives 1. Without mipmaps it stays 0, as there is nothing smaller to fall
      // back on.
      first = std::min<uint32_t>(t.get_lod_scale(), mip_count);
      // The larger side decides, so that tall textures fit as well as wide ones.
      const uint64_t side = std::max(width, height);
      while (c.max_texture_size > 0 && first < mip_count &&
             (side >> first) > static_cast<uint64_t>(c.max_texture_size)) {
        ++first;
      }
      first = std::min(first, mip_count);
    }
    uint32_t levels = 1;
    // The mip count leaves out the base image, hence the extra one: 4 mips with first at 1 give
    // levels 1 to 4, four in all. In the other modes a single level is uploaded.
    if (c.texture_lod_levels && mip_mode == MIPMAPS_STORED) levels = mip_count - first + 1;

    uint32_t uploaded = 0;
    for (uint32_t j = 0; j < levels; ++j) {
      const uint32_t level = first + j;
      const uint64_t w = std::max<uint64_t>(width >> level, 1);
      const uint64_t h = std::max<uint64_t>(height >> level, 1);
      const uint64_t d = std::max<uint64_t>(depth >> level, 1);
      // Mip data is indexed from 0 for the first reduced level, and -1 stands for the base image.
      // Level 3 is therefore read from index 2.
      const int source = level == 0 ? -1 : static_cast<int>(level) - 1;
      const uint8_t* data = t.get_mip_data(source, i);
      const uint64_t size = t.get_mip_size(source, i);
      // Block-compressed levels with a side below 4 are left out. A 16x16 chain uploads 16, 8 and
      // 4, then skips 2 and 1; the level limit set after the loop accounts for the missing tail.
      if (s3tc && (w < 4 || h < 4 || (target == GL_TEXTURE_3D && d < 4))) continue;
      const uint64_t needed = level_bytes(format, component_size, w, h, d);
      // Levels may point into resource blocks: nothing is read past them.
      // Level 0 without pixels only allocates the texture.
      if ((data == nullptr && (level != 0 || s3tc)) || (data != nullptr && size < needed)) {
        log_message("Texture level " + std::to_string(level) + " of frame " + std::to_string(i) +
                        " has " + std::to_string(data ? size : 0) + " bytes, needs " +
                        std::to_string(needed),
                    kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
        // The remaining levels are still tried, but this makes the whole upload count as failed,
        // even when GL itself reports no error.
        short_data = true;
        continue;
      }
      const auto gw = static_cast<GLsizei>(w);
      const auto gh = static_cast<GLsizei>(h);
      const auto gd = static_cast<GLsizei>(d);
      // GL levels are numbered from 0 whatever was skipped at the top: with first at 2, source
      // level 2 becomes GL level 0.
      const auto gj = static_cast<GLint>(j);
      if (s3tc) {
        if (target == GL_TEXTURE_3D) {
          gl::glCompressedTexImage3DARB(target, gj, record.internal_format, gw, gh, gd, 0,
                                        static_cast<GLsizei>(needed), data);
        } else {
          gl::glCompressedTexImage2DARB(image_target, gj, record.internal_format, gw, gh, 0,
                                        static_cast<GLsizei>(needed), data);
        }
      } else if (target == GL_TEXTURE_3D) {
        gl::glTexImage3D(target, gj, static_cast<GLint>(record.internal_format), gw, gh, gd, 0,
                         record.pixel_format, record.pixel_type, data);
      } else {
        glTexImage2D(image_target, gj, static_cast<GLint>(record.internal_format), gw, gh, 0,
                     record.pixel_format, record.pixel_type, data);
      }
      ++uploaded;
      // The first error is the one kept. Once it is set, later ones stay pending in GL for
      // check_gl_error after the loop.
      if (error == GL_NO_ERROR) error = glGetError();
    }

    if (levels == 1) {
      if (c.generate_mipmap && (mip_mode == MIPMAPS_STORED || mip_mode == MIPMAPS_GENERATE)) {
        glHint(kGenerateMipmapHint, GL_NICEST);
        glTexParameteri(target, kGenerateMipmap, GL_TRUE);
        if (error == GL_NO_ERROR) error = glGetError();
      } else {
        // With one level and no generated chain, a mipmap filter would leave the texture
        // incomplete, and GL would draw as if it had none.
        state_cache->set_min_filter(linear ? GL_LINEAR : GL_NEAREST);
        state_cache->set_mag_filter(linear ? GL_LINEAR : GL_NEAREST);
      }
    }
    if (c.texture_lod_levels) {
      // GL expects the chain to run up to this level. Three uploaded levels give 2; the lower
      // bound of 1 keeps the subtraction from wrapping when nothing was uploaded.
      glTexParameteri(target, GL_TEXTURE_MAX_LEVEL,
                      static_cast<GLint>(std::max<uint32_t>(uploaded, 1) - 1));
    }
  }

  if (error != GL_NO_ERROR) {
    // The recorded error was read already: report one still pending, else
    // the framebuffer state, else the recorded one.
    if (check_gl_error(__FILE__, __LINE__) == GL_NO_ERROR &&
        check_framebuffer_status(__FILE__, __LINE__) == 0) {
      log_message("Texture upload failed with OpenGL error " + std::to_string(error), kModule,
                  Logger::ERROR_SEVERE, __FILE__, __LINE__);
    }
  }
  record.upload_ok = error == GL_NO_ERROR && !short_data;

  // A persistent texture lives on in GL only.
  if (t.is_persistent()) {
    // This empties the caller's texture, not just the record's copy, and it happens after a failed
    // upload too. Callers must not count on the pixels afterwards.
    texture->free_data();
    texture->free_mip_data();
  }
  return record.upload_ok;
}

// ---- The table.

void RenderizerGL::delete_record_names(TextureGL& record) {
  const std::vector<GLuint>& names = record.get_names();
  // Borrowed names belong to the error texture's record. Deleting them here would take the image
  // away from that record and from the others that share it.
  if (!record.borrowed_names && !names.empty()) {
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
  }
  // Clearing the flag along with the list means that names set later are again the record's own,
  // to be deleted with it.
  record.borrowed_names = false;
  record.resize_names(0);
}

void RenderizerGL::become_error_texture(TextureGL& record) {
  TextureGL* error_record = textures.find(error_texture_id);
  // Without an error texture there is nothing to borrow, and when the error texture itself failed
  // it can't stand in for itself. The record is then just marked as failed.
  if (error_record == nullptr || error_record == &record) {
    record.upload_ok = false;
    return;
  }
  record.assign(*error_record);
  // The names stay the error texture's: this record never deletes them.
  record.borrowed_names = true;
}

uint32_t RenderizerGL::add_texture(const CSPTexture& texture) {
  // Returns 0 on failure. The record enters the table before the upload, so a failure after that
  // point has to undo both the GL names and the table entry.
  if (!texture || texture->get_frame_count() == 0) return 0;
  uint32_t id = 0;
  bool s3tc = false;
  {
    // job_mutex guards the table. It is held across the upload because the record can already be
    // found by its id while it is still being filled.
    MutexLock hold(job_mutex);
    const uint32_t count = texture->get_frame_count();
    std::vector<GLuint> names(count, 0);
    glGenTextures(static_cast<GLsizei>(count), names.data());
    // glGenTextures writes nothing when it fails, so the zero the vector started with is still
    // there.
    if (names[0] == 0) return 0;
    CSPTextureGL record = CSPTextureGL::adopt(new TextureGL());
    record->animated = settings.animated_textures;
    record->resize_names(static_cast<int32_t>(count));
    record->set_names(names.data(), -1);
    id = textures.add(record);
    if (id == ConstantIDList<TextureGL>::INVALID_ID) {
      glDeleteTextures(static_cast<GLsizei>(count), names.data());
      return 0;
    }
    record->id = id;
    if (!upload_into_record(texture, *record)) {
      delete_record_names(*record);
      textures.remove(id);
      return 0;
    }
    s3tc = is_s3tc_upload(texture->get_format(), record->internal_format);
  }
  // Done after the block above has let go of job_mutex, since uncompress_texture takes it for
  // itself.
  if (s3tc && settings.uncompress_textures) uncompress_texture(id);
  return id;
}

bool RenderizerGL::set_texture(uint32_t texture_id, const CSPTexture& texture) {
  return set_texture_once(texture_id, texture, true);
}

bool RenderizerGL::set_texture_once(uint32_t texture_id, const CSPTexture& texture,
                                    bool uncompress) {
  // Replaces the image behind an existing id, so holders of the id see the new one. A texture with
  // no frames is refused before the record is touched. The last argument is false when the call
  // comes from uncompress_texture, which keeps the two from calling each other again.
  if (!texture || texture->get_frame_count() == 0) return false;
  bool ok = false;
  bool s3tc = false;
  {
    MutexLock hold(job_mutex);
    TextureGL* record = textures.find(texture_id);
    if (record == nullptr) return false;
    const uint32_t count = texture->get_frame_count();
    // An equal description lets the existing names be filled again. Placeholders are excluded
    // because they hold no image yet, and borrowed names because an upload into them would
    // overwrite the error texture for all its users.
    const bool same = !record->placeholder && !record->borrowed_names && record->description &&
                      record->description->compare(*texture);
    if (same) {
      ok = upload_into_record(texture, *record);
    } else {
      // New names first: a record that gets none keeps what it has.
      std::vector<GLuint> names(count, 0);
      glGenTextures(static_cast<GLsizei>(count), names.data());
      if (names[0] == 0) return false;
      if (!record->placeholder) {
        // Unit 0 is freed through the state cache before the names go, so that it isn't left on a
        // texture about to be deleted.
        state_cache->bind_texture(0, 0, GL_TEXTURE_2D);
        delete_record_names(*record);
      }
      record->resize_names(static_cast<int32_t>(count));
      record->set_names(names.data(), -1);
      ok = upload_into_record(texture, *record);
      // A failed first upload leaves a placeholder as it was: it goes on showing the default
      // texture and can be set again later. A record that had an image becomes the error texture
      // further down.
      if (record->placeholder) {
        if (!ok) {
          delete_record_names(*record);
          record->upload_ok = false;
          return false;
        }
        record->placeholder = false;
      }
    }
    if (!ok) {
      // The names are this record's own at this point and must be deleted before the error
      // texture's names replace them in the list, or nothing would refer to them any more.
      delete_record_names(*record);
      become_error_texture(*record);
      return false;
    }
    s3tc = is_s3tc_upload(texture->get_format(), record->internal_format);
  }
  if (uncompress && s3tc && settings.uncompress_textures) uncompress_texture(texture_id);
  return ok;
}

void RenderizerGL::uncompress_texture(uint32_t texture_id) {
  // Reads the image back uncompressed under the lock, then installs it through set_texture_once
  // after the lock has ended. If the read-back fails, plain stays empty and the compressed image
  // remains in use.
  CSPTexture plain;
  {
    MutexLock hold(job_mutex);
    TextureGL* record = textures.find(texture_id);
    if (record == nullptr || record->placeholder) return;
    // Read through GL even when the description keeps its pixels: those are
    // still compressed, and installing them would ask for this step again.
    plain = read_back_texture(*record);
  }
  if (plain) set_texture_once(texture_id, plain, false);
}

uint32_t RenderizerGL::new_texture_id() {
  CSPTextureGL record = CSPTextureGL::adopt(new TextureGL());
  // Reserves an id before there is an image. Until set_texture succeeds for it, bind_texture_by_id
  // shows the default texture in its place.
  record->placeholder = true;
  MutexLock hold(job_mutex);
  record->animated = settings.animated_textures;
  const uint32_t id = textures.add(record);
  record->id = id;
  return id;
}

CSPTextureHandle RenderizerGL::new_texture_record() {
  CSPTextureGL record = CSPTextureGL::adopt(new TextureGL());
  record->placeholder = true;
  MutexLock hold(job_mutex);
  record->animated = settings.animated_textures;
  record->id = textures.add(record);
  return CSPTextureHandle(record.get());
}

void RenderizerGL::unload_texture(uint32_t texture_id) {
  MutexLock hold(job_mutex);
  TextureGL* record = textures.find(texture_id);
  if (record == nullptr || record->placeholder) return;
  // Frees the image but keeps the id valid: the record goes back to being a placeholder that
  // set_texture can fill again. delete_texture, by contrast, also removes the table entry.
  delete_record_names(*record);
  // A fresh description lets go of the old pixels, which get_texture would otherwise still hand
  // out.
  record->description = new_texture();
  record->placeholder = true;
  record->upload_ok = false;
}

void RenderizerGL::delete_texture(uint32_t texture_id) {
  MutexLock hold(job_mutex);
  TextureGL* record = textures.find(texture_id);
  if (record == nullptr) return;
  if (!record->placeholder) delete_record_names(*record);
  textures.remove(texture_id);
}

void RenderizerGL::release_all_textures() {
  MutexLock hold(job_mutex);
  textures.for_each([this](uint32_t, const CSPTextureGL& record) {
    // The names are deleted while the records can still be walked. Records that borrowed the error
    // texture's names skip the GL call, so those names are deleted once, by their owner.
    if (record) delete_record_names(*record);
  });
  textures.clear();
  // This map holds references of its own to records in the table, so clearing the table alone
  // would keep them alive.
  render_textures.clear();
}

void RenderizerGL::set_animated_textures(bool on) {
  MutexLock hold(job_mutex);
  textures.for_each([on](uint32_t, const CSPTextureGL& record) {
    // Existing records are updated here; the setting below reaches those created later, which copy
    // it when they are made.
    if (record) record->animated = on;
  });
  settings.animated_textures = on;
}

CSPTexture RenderizerGL::get_texture(uint32_t texture_id) {
  MutexLock hold(job_mutex);
  TextureGL* record = textures.find(texture_id);
  return record ? record->description : CSPTexture();
}

TextureGL* RenderizerGL::get_texture_gl(uint32_t texture_id) {
  MutexLock hold(job_mutex);
  // The pointer carries no reference and the lock ends on return, so it lasts just as long as
  // something else holds the record.
  return textures.find(texture_id);
}

CSPTextureHandle RenderizerGL::get_texture_handle(uint32_t texture_id) {
  if (texture_id == 0xFFFFFFFFu) return {};
  CSPTextureGL record;
  {
    MutexLock hold(job_mutex);
    // A counted reference is taken under the lock, so the record outlives a removal by another
    // thread while the loader is called without the lock.
    record = textures.get(texture_id);
  }
  if (!record) return {};
  // A texture whose resource has not arrived is asked for again.
  if (record->kind == TextureHandle::NOT_LOADED && record->get_resource_id() != -1 &&
      texture_loader != nullptr) {
    texture_loader->get_texture(record->get_resource_id(), -10);
  }
  return CSPTextureHandle(record.get());
}

uint32_t RenderizerGL::get_texture_count() {
  MutexLock hold(job_mutex);
  return static_cast<uint32_t>(textures.count());
}

bool RenderizerGL::supports_video() {
  return capabilities.texture_non_power_of_two || capabilities.texture_rectangle;
}

void RenderizerGL::bind_texture_by_id(uint32_t texture_id, int unit) {
  CSPTextureGL record;
  {
    MutexLock hold(job_mutex);
    TextureGL* found = textures.find(texture_id);
    // A texture that is still loading shows the default texture.
    if (found != nullptr && found->placeholder) found = textures.find(default_texture_id);
    record = found;
  }
  // With an unknown id, or no default texture to show, the unit keeps whatever was bound before.
  if (!record) return;
  // The use is noted on the record actually bound. For a texture still loading that is the default
  // one, so the requested record's idle clock doesn't move.
  record->in_use = true;
  record->idle_clock.reset();
  record->idle_clock.start();
  state_cache->bind_texture(unit, record->get_name(-1), GL_TEXTURE_2D);
}

void RenderizerGL::create_builtin_textures() {
  // Comes first because become_error_texture can borrow from it when a later upload fails, and
  // because it is expected to take id 0.
  CSPTexture error_texture = Texture::create_error_texture();
  if (error_texture) error_texture->set_priority(6);
  error_texture_id = add_texture(error_texture);
  // add_texture also returns 0 when it fails, so the id alone can't tell success from failure; an
  // empty table can.
  if (error_texture_id != 0 || textures.count() == 0) {
    log_message("The error texture hasn't id = 0 !!\n", kModule, Logger::INFO, __FILE__, __LINE__);
  }
  default_texture_id = add_texture(Texture::create_embedded_texture());
  random_texture_id = add_texture(Texture::create_random_normals_texture());
  // The uploads left texturing on: start drawing from the known state.
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  // The two GL calls above go around the state cache, which would otherwise go on believing in the
  // old binding.
  state_cache->reset();
}

// ---- Read-back.

CSPTexture RenderizerGL::read_back_texture(TextureGL& record) {
  // Builds a new texture from what GL holds, one frame per name, as 8-bit RGB or RGBA. An error in
  // one frame gives up the whole result, so callers get either all frames or an empty pointer.
  const CSPTexture description = record.description;
  if (!description) return {};
  const uint32_t format = description->get_format();
  const bool rgb = reads_as_rgb(format);
  const GLenum layout = rgb ? GL_RGB : GL_RGBA;
  const uint64_t bytes_per_pixel = rgb ? 3 : 4;
  const GLenum target = record.target;
  CSPTexture result;
  // Keeps rows unpadded, to match the buffer sizes below: five RGB pixels take 15 bytes, where
  // GL's default would step 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const std::vector<GLuint>& names = record.get_names();
  for (size_t i = 0; i < names.size(); ++i) {
    state_cache->bind_texture(names[i], target);
    // This is GL's own default for the level limit. It stands when the limit can't be queried, and
    // the image size then decides the level count.
    GLint max_level = 1000;
    if (capabilities.texture_lod_levels)
      glGetTexParameteriv(target, GL_TEXTURE_MAX_LEVEL, &max_level);
    // The GL level's own size: upload may have left out the largest levels.
    GLint w = 0;
    GLint h = 0;
    GLint d = 1;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
    if (target == GL_TEXTURE_3D) glGetTexLevelParameteriv(target, 0, GL_TEXTURE_DEPTH, &d);
    if (w <= 0 || h <= 0 || d <= 0) return {};
    CSPTexture frame = new_texture();
    // Settings such as wrapping come from the description. The size, compression and mipmap modes
    // are then replaced, because GL returns plain pixels in the size it really stored.
    frame->copy_description(*description);
    frame->set_frame_count(0);
    frame->set_size(static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(d));
    frame->set_compression_mode(0);
    frame->set_mipmaps_mode(MIPMAPS_NONE);
    const uint64_t size = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) *
                          static_cast<uint64_t>(d) * bytes_per_pixel;
    auto* pixels = static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(size, 1)));
    if (pixels == nullptr) return {};
    // Clears an older error, which the check after the read would otherwise take for a failed
    // read.
    glGetError();
    glGetTexImage(target, 0, layout, GL_UNSIGNED_BYTE, pixels);
    if (glGetError() != GL_NO_ERROR) {
      // The frame doesn't have the buffer yet, so it is freed here. After set_frame_data this
      // method no longer frees it.
      std::free(pixels);
      return {};
    }
    const uint32_t out_format = rgb ? TF_RGB : TF_RGBA;
    frame->set_frame_data(out_format, 1, pixels, static_cast<uint32_t>(size), true, 0);
    // The smaller side sets the bound: 256x64 allows 6 levels, or fewer if GL's limit is lower.
    // The loop then stops at level 5, where the height would be 2, so levels 1 to 4 are read.
    const uint32_t level_count =
        std::min<uint32_t>(static_cast<uint32_t>(std::max(max_level, 0)),
                           floor_log2(static_cast<uint32_t>(std::min(w, h))));
    if (level_count != 0 && description->get_mipmaps_mode() != MIPMAPS_NONE) {
      frame->set_mipmaps_mode(MIPMAPS_STORED);
      for (uint32_t level = 1; level <= level_count; ++level) {
        const uint64_t lw = std::max<uint64_t>(static_cast<uint64_t>(w) >> level, 1);
        const uint64_t lh = std::max<uint64_t>(static_cast<uint64_t>(h) >> level, 1);
        const uint64_t ld = std::max<uint64_t>(static_cast<uint64_t>(d) >> level, 1);
        if (lw < 4 || lh < 4) break;
        const uint64_t level_size = std::max<uint64_t>(lw * lh * ld * bytes_per_pixel, 16);
        auto* level_pixels = static_cast<uint8_t*>(std::malloc(level_size));
        if (level_pixels == nullptr) return {};
        glGetTexImage(target, static_cast<GLint>(level), layout, GL_UNSIGNED_BYTE, level_pixels);
        if (glGetError() != GL_NO_ERROR) {
          std::free(level_pixels);
          return {};
        }
        // Mip storage starts at index 0 for GL level 1, since the base image is kept as frame
        // data.
        frame->set_mip_level(level - 1, level_pixels, static_cast<uint32_t>(level_size), true, 0);
      }
    }
    if (i == 0) {
      result = frame;
    } else {
      result->copy(*frame);
    }
  }
  return result;
}

CSPTexture RenderizerGL::download_texture(uint32_t texture_id) {
  CSPTextureGL record;
  {
    MutexLock hold(job_mutex);
    // The reference keeps the record alive after the lock ends, so the copying or reading below
    // doesn't hold up other threads.
    record = textures.find(texture_id);
  }
  if (!record || record->placeholder || !record->description) return {};
  const CSPTexture& description = record->description;
  if (!can_download(description->get_format())) return {};
  if (!description->is_persistent()) {
    // The kept pixels are those that were uploaded, in their own format.
    CSPTexture copy = new_texture();
    copy->copy_with_pixels(*description);
    if (copy->get_mipmaps_mode() != MIPMAPS_NONE) copy->set_mipmaps_mode(MIPMAPS_STORED);
    return copy;
  }
  // A persistent texture gave up its pixels after the upload, so GL has the only image left to
  // return.
  return read_back_texture(*record);
}

// ---- Dynamic textures.

uint32_t RenderizerGL::create_dynamic_texture(uint32_t width, uint32_t height, bool) {
  // A limit of 0 means that the size isn't known, and the check against it is left out.
  const auto limit = static_cast<uint32_t>(std::max(capabilities.max_texture_size, 0));
  if (width == 0 || height == 0 || (limit != 0 && (width > limit || height > limit))) return 0;
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return 0;
  CSPTextureGL record = CSPTextureGL::adopt(new TextureGL());
  // Video and similar sources seldom have power-of-two sides; rectangle textures take such sizes
  // where plain 2D ones can't.
  const GLenum target = capabilities.texture_non_power_of_two ? GL_TEXTURE_2D : kRectangleTarget;
  record->resize_names(1);
  record->set_names(&name, 1);
  record->target = target;
  record->width = width;
  record->height = height;
  record->description->set_size(width, height, 1);
  state_cache->bind_texture(name, target);
  const GLfloat wrap_s = capabilities.texture_edge_clamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  glTexParameterf(target, GL_TEXTURE_WRAP_S, wrap_s);
  glTexParameterf(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameterf(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameterf(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // The null pointer allocates storage without filling it. Later updates replace the contents in
  // place and never change the size.
  glTexImage2D(target, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
               GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  if (target == kRectangleTarget) {
    // Rectangle textures address texels: coordinates in 0..1 are scaled.
    record->enable_texture_matrix(true);
    float* m = record->get_texture_matrix();
    std::fill(m, m + 16, 0.0f);
    // For a 640x480 texture, the coordinate (0.5, 0.5) becomes texel (320, 240). Elements 0 and 5
    // are the X and Y scales of the matrix.
    m[0] = static_cast<float>(width);
    m[5] = static_cast<float>(height);
    m[10] = 1.0f;
    m[15] = 1.0f;
  }
  record->upload_ok = true;
  uint32_t id = 0;
  {
    MutexLock hold(job_mutex);
    record->animated = settings.animated_textures;
    id = textures.add(record);
    record->id = id;
  }
  // GL leaves storage allocated without data undefined, so it is cleared to transparent black.
  // This comes after the table entry is made because the update looks the record up by id.
  const std::vector<uint8_t> zeros(static_cast<size_t>(width) * height * 4, 0);
  update_dynamic_texture(id, zeros.data());
  return id;
}

void RenderizerGL::update_dynamic_texture(uint32_t texture_id, const void* pixels) {
  CSPTextureGL record;
  {
    MutexLock hold(job_mutex);
    record = textures.find(texture_id);
  }
  if (!record || pixels == nullptr || record->get_names().empty()) return;
  state_cache->bind_texture(record->get_names()[0], record->target);
  GLint w = 0;
  GLint h = 0;
  // The size comes from GL, not from the caller: pixels must hold width times height times 4
  // bytes, in BGRA order and without row padding.
  glGetTexLevelParameteriv(record->target, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(record->target, 0, GL_TEXTURE_HEIGHT, &h);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(record->target, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}

bool RenderizerGL::update_render_texture(uint32_t texture_id, const CSPTexture& texture) {
  CSPTextureGL record;
  {
    MutexLock hold(job_mutex);
    record = textures.find(texture_id);
  }
  if (!record || !texture || record->get_names().empty()) return false;
  const uint8_t* pixels = texture->get_mip_data(-1, 0);
  state_cache->bind_texture(record->get_names()[0], record->target);
  GLint w = 0;
  GLint h = 0;
  glGetTexLevelParameteriv(record->target, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(record->target, 0, GL_TEXTURE_HEIGHT, &h);
  // Four bytes per pixel at the size GL stores: a 256x128 texture needs 131072. The incoming
  // texture's own width and height aren't compared, just its byte count.
  const uint64_t needed = static_cast<uint64_t>(std::max(w, 0)) * std::max(h, 0) * 4;
  if (pixels == nullptr || texture->get_mip_size(-1, 0) < needed) {
    log_message("Render texture " + std::to_string(texture_id) + " needs " +
                    std::to_string(needed) + " bytes of pixels",
                kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
    return false;
  }
  // Each format other than TF_RGBA is read as BGRA, so the caller has to supply four-byte pixels
  // in that order.
  const GLenum layout = texture->get_format() == TF_RGBA ? GL_RGBA : GL_BGRA;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(record->target, 0, 0, 0, w, h, layout, GL_UNSIGNED_BYTE, pixels);
  return true;
}

void RenderizerGL::delete_dynamic_texture(uint32_t texture_id) {
  MutexLock hold(job_mutex);
  TextureGL* record = textures.find(texture_id);
  if (record == nullptr) return;
  state_cache->bind_texture(0, GL_TEXTURE_2D);
  delete_record_names(*record);
  textures.remove(texture_id);
}

uint32_t RenderizerGL::wrap_texture(GLuint name, GLenum target) {
  CSPTextureGL record = CSPTextureGL::adopt(new TextureGL());
  // The record takes over a name made elsewhere. borrowed_names isn't set, so delete_record_names
  // deletes the name along with the record, and the caller must not delete it too.
  record->resize_names(1);
  record->set_names(&name, 1);
  record->target = target;
  record->set_kind(2);
  state_cache->bind_texture(name, target);
  GLint w = 0;
  GLint h = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
  // The caller passes no size, so it is asked from GL. The name must therefore have its storage
  // before it is wrapped.
  record->description->set_size(static_cast<uint32_t>(std::max(w, 0)),
                                static_cast<uint32_t>(std::max(h, 0)), 1);
  record->upload_ok = true;
  MutexLock hold(job_mutex);
  record->animated = settings.animated_textures;
  const uint32_t id = textures.add(record);
  record->id = id;
  return id;
}

uint32_t RenderizerGL::add_render_texture(const std::string& name, const CSPTextureGL& record) {
  if (!record) return 0;
  MutexLock hold(job_mutex);
  const uint32_t id = textures.add(record);
  record->id = id;
  // The record is now held by both the table and this map. A second record under the same name
  // replaces the first in the map, while the first keeps its id and its place in the table.
  render_textures[name] = record;
  return id;
}

// ---- The last frame as a texture.

void RenderizerGL::capture_last_frame_texture() {
  const GLenum target = capabilities.texture_non_power_of_two ? GL_TEXTURE_2D : kRectangleTarget;
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return;
  state_cache->set_enabled_texture_units(1);
  state_cache->bind_texture(0, name, target);
  const auto w = static_cast<GLsizei>(display_mode.width);
  const auto h = static_cast<GLsizei>(display_mode.height);
  // Storage has to exist first, because glCopyTexSubImage2D can only fill an image that is already
  // allocated.
  glTexImage2D(target, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // Copies from the framebuffer inside GL, without a trip through main memory. It has to run while
  // the finished frame is still there, before it is cleared or drawn over.
  glCopyTexSubImage2D(target, 0, 0, 0, 0, 0, w, h);
  const uint32_t id = wrap_texture(name, target);
  // Held here before the member is overwritten, so that its id can still be queued once the new
  // capture is in place.
  CSPTextureGL previous = last_frame_texture;
  {
    MutexLock hold(job_mutex);
    last_frame_texture = textures.find(id);
  }
  // The previous capture would otherwise stay in the table until shutdown.
  if (previous) queue_texture_id(previous->id);
}

void RenderizerGL::release_last_frame_texture() {
  if (!last_frame_texture) return;
  // The id is read before the reset, which empties the pointer it is read through.
  queue_texture_id(last_frame_texture->id);
  last_frame_texture.reset();
}

CSPTextureHandle RenderizerGL::get_last_frame_texture() {
  return CSPTextureHandle(last_frame_texture.get());
}
