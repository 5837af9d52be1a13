/*
 * Manages the OpenGL side of one texture record: its GL names per frame, the frame an animated
 * texture shows, its optional matrix, and volumes the renderer fills itself. Names are plain
 * numbers here: copying a record copies the numbers and destroying it deletes no GL object, so
 * their lifetime is handled elsewhere. A volume must be created before it is updated, because the
 * update reuses the stored size. Loading a file only decodes it and hands the result to the
 * renderer, whose new id the record then takes.
 */
#include "core_engine/graphics/api/opengl/texture_gl.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/readers/png_read.h"
#include "core_engine/graphics/readers/tga_file.h"
#include "core_engine/graphics/types/dds_data.h"
#include "core_engine/graphics/types/dds_utils.h"

namespace {

CSPTexture empty_texture() {
  return CSPTexture::adopt(std::make_unique<Texture>().release());
}

// Binds a volume for its upload and puts the 3D binding and the
// fixed-function 3D switch of the active unit back afterwards: the volume is
// read by shaders only, and the state cache's shadow of the unit stays true.
class VolumeBinding {
 public:
  // The old binding has to be queried before the new one is made, or the destructor would restore
  // the volume itself. Both act on the active texture unit, so that unit must not change while the
  // object lives.
  explicit VolumeBinding(GLuint name) {
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &previous_name);
    was_enabled = glIsEnabled(GL_TEXTURE_3D);
    glBindTexture(GL_TEXTURE_3D, name);
  }
  ~VolumeBinding() {
    glBindTexture(GL_TEXTURE_3D, static_cast<GLuint>(previous_name));
    if (was_enabled) {
      glEnable(GL_TEXTURE_3D);
    } else {
      glDisable(GL_TEXTURE_3D);
    }
  }
  // A copy would restore the binding a second time, perhaps over one made since.
  VolumeBinding(const VolumeBinding&) = delete;
  VolumeBinding& operator=(const VolumeBinding&) = delete;

 private:
  GLint previous_name = 0;
  GLboolean was_enabled = GL_FALSE;
};

}  // namespace

TextureGL::TextureGL() : description(empty_texture()) {}

TextureGL::TextureGL(const TextureGL& other) : TextureHandle() {
  assign(other);
}

TextureGL::~TextureGL() = default;

void TextureGL::assign(const TextureGL& other) {
  // Without this check the reset below would destroy the matrix before it could be copied.
  if (&other == this) return;
  names = other.names;
  flag = other.flag;
  upload_ok = other.upload_ok;
  target = other.target;
  pixel_format = other.pixel_format;
  pixel_type = other.pixel_type;
  internal_format = other.internal_format;
  texture_matrix.reset();
  // The matrix is duplicated, so each record can change its own, while both go on using the same
  // GL names. Id, kind, size and animation state are not taken over.
  if (other.texture_matrix) texture_matrix = std::make_unique<Matrix>(*other.texture_matrix);
  description = other.description;
}

void TextureGL::resize_names(int32_t n) {
  // Old numbers are forgotten, not deleted in GL.
  names.assign(n > 0 ? static_cast<size_t>(n) : 0, 0);
}

void TextureGL::set_names(const GLuint* source, int32_t n) {
  if (source == nullptr) return;
  // The list never grows here: with 3 names, n = 5 copies 3. A negative n needs a source at least
  // as long as the list.
  const size_t count = n < 0 ? names.size() : std::min(static_cast<size_t>(n), names.size());
  std::copy(source, source + count, names.begin());
}

GLuint TextureGL::get_name(int32_t frame) {
  if (names.empty()) return 0;
  const auto count = static_cast<uint32_t>(names.size());
  if (frame < 0) {
    // At most one frame is advanced per call, however much time has passed. With 4 names, frame 3
    // is followed by (3 + 1) % 4 = 0.
    if (count > 1 && animated && description &&
        frame_timer.get_time() > static_cast<int64_t>(description->get_frame_duration())) {
      frame_timer.reset();
      current_frame = (current_frame + 1) % count;
    }
    // The modulo is repeated because the list may have become shorter since the frame was stored.
    frame = static_cast<int32_t>(current_frame % count);
  }
  // A frame past the end gives the last name: frame 9 of 4 returns names[3].
  return names[std::min(static_cast<uint32_t>(frame), count - 1)];
}

void TextureGL::enable_texture_matrix(bool on) {
  // Switching on again also discards a stored matrix. The bytes set below make each float a NaN,
  // which compares unequal to every number.
  texture_matrix.reset();
  if (!on) return;
  texture_matrix = std::make_unique<Matrix>();
  // Every bit set: no matrix has been stored yet.
  std::memset(texture_matrix->data(), 0xFF, sizeof(float) * 16);
}

void TextureGL::set_base_level(int32_t level) {
  if (level == base_level) return;
  base_level = level;
  GLint max_level = 0;
  // Queries and sets the texture bound to the target, so this record's texture must be bound
  // first. With a maximum level of 3, level 2 is sent and level 3 is not.
  glGetTexParameteriv(target, GL_TEXTURE_MAX_LEVEL, &max_level);
  if (level < max_level) glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, level);
}

bool TextureGL::create_volume(uint32_t volume_width, uint32_t volume_height,
                              uint32_t volume_depth) {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  if (renderer == nullptr || !renderer->get_capabilities().texture_3d) return false;
  target = kUnsetEnum;
  pixel_format = pixel_type = internal_format = kUnsetEnum;
  base_level = 0;
  width = volume_width;
  height = volume_height;
  depth = volume_depth;
  GLuint name = 0;
  glGenTextures(1, &name);
  VolumeBinding bound(name);
  gl::glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, static_cast<GLsizei>(width),
                   static_cast<GLsizei>(height), static_cast<GLsizei>(depth), 0, GL_BGRA,
                   GL_UNSIGNED_BYTE, nullptr);
  // Only level 0 exists. With GL's default maximum level and mipmapped minification filter the
  // texture would count as incomplete.
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  // The renderer made it for itself: the texture manager never sees it.
  resize_names(1);
  names[0] = name;
  target = GL_TEXTURE_3D;
  placeholder = false;
  upload_ok = true;
  kind = RENDERER_OWNED;
  set_resource_id(-1);
  return true;
}

bool TextureGL::update_volume(const void* data) {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  if (renderer == nullptr || !renderer->get_capabilities().texture_3d) return false;
  VolumeBinding bound(names.empty() ? 0 : names[0]);
  // Reads width × height × depth × 4 bytes, so 16 × 16 × 16 needs 16384. Rows of 4-byte pixels get
  // no padding under GL's default unpack alignment.
  gl::glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, static_cast<GLsizei>(width),
                   static_cast<GLsizei>(height), static_cast<GLsizei>(depth), 0, GL_BGRA,
                   GL_UNSIGNED_BYTE, data);
  return true;
}

bool TextureGL::load_from_file(const std::string& path, bool no_mipmaps) {
  RenderizerGL* renderer = RenderizerGL::get_instance();
  if (renderer == nullptr) return false;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  // The comparison is case-sensitive, so "DDS" matches no reader. A last dot inside a directory
  // name gives an extension with a slash, which matches none either.
  const std::string extension = path.substr(dot + 1);
  CSPTexture texture;
  if (extension == "dds") {
    std::unique_ptr<DDSData> image = DDSUtils::read_dds_file(path);
    if (image) texture = DDSUtils::create_texture(*image);
  } else if (extension == "png") {
    texture = png_read_file(path);
  } else if (extension == "tga") {
    texture = tga_read_file(path);
  }
  if (!texture) return false;
  // Set before the texture is handed over, so the renderer receives it with the mode in place. The
  // id changes only when everything before has succeeded.
  if (no_mipmaps) texture->set_mipmaps_mode(MIPMAPS_NONE);
  id = renderer->add_texture(texture);
  return true;
}
