#pragma once

#include <cstdint>
#include <map>

#include "core_engine/graphics/readers/image.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// Where widgets get their pictures: one process-wide object hands out
// renderer texture ids of textures the texture manager knows and of IMAGE
// resources, and takes them back. The base keeps the toolkit's own built-in
// images; the entity "gui_resource_manager" answers the rest. Main thread
// only.
class GUIResourceManager {
 public:
  // The built-in images' ids.
  enum BuiltinImage : uint32_t {
    CHECK_ON = 0,
    CHECK_OFF = 1,
    WINDOW_CLOSE = 2,
    WINDOW_MINIMIZE = 3,
    WINDOW_MAXIMIZE = 4
  };
  static constexpr uint32_t kBuiltinImageCount = 5;

  // The first object made becomes the instance; a later one warns and stays
  // unpublished.
  GUIResourceManager();
  virtual ~GUIResourceManager();
  GUIResourceManager(const GUIResourceManager&) = delete;
  GUIResourceManager& operator=(const GUIResourceManager&) = delete;

  // ---- Virtual operations, in their slot order.
  // The texture of a resource at that priority, marked used; 0 without a
  // texture manager.
  virtual uint32_t get_texture(int32_t resource_id, int32_t priority) = 0;
  // "#N" and "resourceN" name resource N; other text is a texture file
  // name; null gives 0.
  virtual uint32_t get_image(const char* text, int32_t priority) = 0;
  // Gives the texture back and clears the caller's id.
  virtual void release_texture(uint32_t& texture_id) = 0;
  // One more user of an IMAGE resource, asked for on the first.
  virtual void request_image(int32_t resource_id) = 0;
  virtual void release_image(int32_t resource_id) = 0;
  virtual bool is_image_loaded(int32_t resource_id) = 0;
  // The loaded image, for Renderizer::queue_job; empty before.
  virtual CountedPtr<Image> get_image_texture(int32_t resource_id) = 0;

  // Logs and answers null when there is none.
  static GUIResourceManager* get_instance();
  // 0 for an id without a built-in image.
  uint32_t get_builtin_image(uint32_t id) const;

 protected:
  // What the back end does for a texture it draws: in use, idle clock
  // restarted.
  static void mark_used(uint32_t texture_id);

 private:
  std::map<uint32_t, CSPTexture> builtin_textures_;
  std::map<uint32_t, uint32_t> builtin_texture_ids_;
};
