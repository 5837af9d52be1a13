#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/timers/chronometer.h"

// One texture id of the OpenGL renderer: the GL names of its frames, the
// engine texture that describes what was uploaded, and what animation and
// texture-coordinate scaling need. The renderer's texture table holds one
// reference per id.
//
// Threads: the fields are changed under the renderer's job_mutex on the main
// thread, which owns the GL context; other threads read the description
// through RenderizerGL::get_texture only.
class TextureGL : public TextureHandle {
 public:
  static constexpr GLenum kUnsetEnum = 0xFFFFFFFFu;

  TextureGL();
  explicit TextureGL(const TextureGL& other);
  ~TextureGL() override;
  TextureGL& operator=(const TextureGL&) = delete;

  // ---- TextureHandle.
  int32_t get_state() const override { return kind; }
  void set_state(int32_t state) override { kind = state; }
  // A live record whose last upload worked.
  bool is_ready() const override { return !placeholder && upload_ok; }
  int32_t get_texture_resource_id() const override { return get_resource_id(); }
  void set_texture_resource_id(int32_t value) override { set_resource_id(value); }
  uint32_t get_texture_id() const override { return id; }
  void set_texture_id(uint32_t value) override { id = value; }
  // False without 3D textures. Otherwise an empty RGBA volume of that size
  // on one new name, made by the renderer for itself (state 3).
  bool create_volume(uint32_t width, uint32_t height, uint32_t depth) override;
  // Redefines the volume's level 0 from width × height × depth BGRA pixels.
  bool update_volume(const void* data) override;

  // Takes the other's names, flags, GL enums, matrix and description.
  void assign(const TextureGL& other);
  // n zeroed names; none for n <= 0.
  void resize_names(int32_t n);
  // Copies n names from `source`; -1 copies name_count.
  void set_names(const GLuint* source, int32_t n);
  int32_t get_name_count() const { return static_cast<int32_t>(names.size()); }
  const std::vector<GLuint>& get_names() const { return names; }
  // The name of a frame; -1 is the current frame, which moves on after the
  // description's frame duration when the record is animated.
  GLuint get_name(int32_t frame = -1);
  void enable_texture_matrix(bool on);
  bool has_texture_matrix() const { return texture_matrix != nullptr; }
  float* get_texture_matrix() { return texture_matrix ? texture_matrix->data() : nullptr; }
  // Applied to the bound texture when below its GL_TEXTURE_MAX_LEVEL.
  void set_base_level(int32_t level);
  void set_kind(int32_t value) { kind = value; }
  // Reads a "dds", "png" or "tga" file into a new texture id of the
  // renderer, which becomes this record's id.
  bool load_from_file(const std::string& path, bool no_mipmaps);

  // ---- Fields the renderer's texture code reads and writes.
  uint32_t id = 0;
  bool placeholder = false;
  bool upload_ok = false;
  GLenum target = GL_TEXTURE_2D;
  GLenum pixel_format = kUnsetEnum;
  GLenum pixel_type = kUnsetEnum;
  GLenum internal_format = kUnsetEnum;
  CSPTexture description;
  int32_t kind = 0;
  uint8_t flag = 0;
  int32_t base_level = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  bool animated = false;
  uint32_t current_frame = 0;
  bool modulate = false;
  // The names are record 0's, lent after a failed upload: never deleted
  // through this record.
  bool borrowed_names = false;
  // A rectangle texture's filters follow its image's setting once bound.
  bool rectangle_filters_set = false;
  Chronometer frame_timer{true};

 private:
  std::vector<GLuint> names;
  struct alignas(16) Matrix : std::array<float, 16> {};
  std::unique_ptr<Matrix> texture_matrix;
};

using CSPTextureGL = CountedPtr<TextureGL>;
