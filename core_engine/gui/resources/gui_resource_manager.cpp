/*
 * Decodes five small images held as XPM text, registers them with the renderer and answers their
 * texture ids. The constructor does all of this, filling one map of textures and one of renderer
 * ids under the same image id; the destructor queues the ids back to the renderer. A global
 * pointer publishes the object for get_instance. Without a renderer at construction the id map
 * stays empty and lookups give 0.
 */
#include "core_engine/gui/resources/gui_resource_manager.h"

#include <cstddef>
#include <iterator>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "GUIResourceManager";

GUIResourceManager* g_instance = nullptr;

// XPM text: the first string gives width, height, colour count and characters per pixel, then come
// the colour lines and the pixel rows. Here 1 + 3 + 16 makes 20 strings.
const char* const kCheckOffXpm[] = {
    "16 16 3 1",        "# c #404040",      "+ c #A0A0A0",      ". c #FFFFFF",
    "################", "#++++++++++++++#", "#+............+#", "#+............+#",
    "#+............+#", "#+............+#", "#+............+#", "#+............+#",
    "#+............+#", "#+............+#", "#+............+#", "#+............+#",
    "#+............+#", "#+............+#", "#++++++++++++++#", "################",
};
// Four colours here, the fourth for the tick, so 1 + 4 + 16 makes 21 strings.
const char* const kCheckOnXpm[] = {
    "16 16 4 1",        "# c #404040",      "+ c #A0A0A0",      ". c #FFFFFF",
    "o c #000000",      "################", "#++++++++++++++#", "#+............+#",
    "#+............+#", "#+..........o.+#", "#+.........oo.+#", "#+........oo..+#",
    "#+.o.....oo...+#", "#+.oo...oo....+#", "#+..oo.oo.....+#", "#+...ooo......+#",
    "#+....o.......+#", "#+............+#", "#+............+#", "#++++++++++++++#",
    "################",
};
const char* const kCloseXpm[] = {
    "16 16 3 1",        "# c #303030",      ". c #C8C8C8",      "o c #101010",
    "################", "#..............#", "#..............#", "#..o........o..#",
    "#...o......o...#", "#....o....o....#", "#.....o..o.....#", "#......oo......#",
    "#......oo......#", "#.....o..o.....#", "#....o....o....#", "#...o......o...#",
    "#..o........o..#", "#..............#", "#..............#", "################",
};
const char* const kMinimizeXpm[] = {
    "16 16 3 1",        "# c #303030",      ". c #C8C8C8",      "o c #101010",
    "################", "#..............#", "#..............#", "#..............#",
    "#..............#", "#..............#", "#..............#", "#..............#",
    "#..............#", "#..............#", "#..............#", "#..oooooooooo..#",
    "#..oooooooooo..#", "#..............#", "#..............#", "################",
};
const char* const kMaximizeXpm[] = {
    "16 16 3 1",        "# c #303030",      ". c #C8C8C8",      "o c #101010",
    "################", "#..............#", "#..............#", "#..oooooooooo..#",
    "#..oooooooooo..#", "#..o........o..#", "#..o........o..#", "#..o........o..#",
    "#..o........o..#", "#..o........o..#", "#..o........o..#", "#..o........o..#",
    "#..oooooooooo..#", "#..............#", "#..............#", "################",
};

// The count travels with the pointer because an array reached through a pointer no longer tells
// its length.
struct BuiltinXpm {
  uint32_t id;
  const char* const* lines;
  size_t line_count;
};

// The order the images are decoded in.
const BuiltinXpm kBuiltins[] = {
    {GUIResourceManager::CHECK_ON, kCheckOnXpm, std::size(kCheckOnXpm)},
    {GUIResourceManager::CHECK_OFF, kCheckOffXpm, std::size(kCheckOffXpm)},
    {GUIResourceManager::WINDOW_CLOSE, kCloseXpm, std::size(kCloseXpm)},
    {GUIResourceManager::WINDOW_MAXIMIZE, kMaximizeXpm, std::size(kMaximizeXpm)},
    {GUIResourceManager::WINDOW_MINIMIZE, kMinimizeXpm, std::size(kMinimizeXpm)},
};

}  // namespace

// A second object still decodes and registers its own set of images. The pointer is published
// while only the base part exists, so virtual operations must wait until the derived constructor
// has finished.
GUIResourceManager::GUIResourceManager() {
  if (g_instance) {
    log_message("GUI Resource Manager instantiated more than once!\n", kModule, Logger::WARNING,
                __FILE__, __LINE__);
  } else {
    g_instance = this;
  }
  for (const BuiltinXpm& builtin : kBuiltins) {
    CSPTexture texture = CSPTexture::adopt(new Texture());
    texture->load_from_xpm(builtin.lines, builtin.line_count);
    texture->set_scissor(false);
    texture->set_persistent(false);
    builtin_textures_[builtin.id] = texture;
  }
  if (Renderizer* renderer = Renderizer::get_instance()) {
    // std::map runs by ascending id, so registration goes from 0 to 4 whatever order the images
    // were decoded in.
    for (const auto& [id, texture] : builtin_textures_) {
      builtin_texture_ids_[id] = renderer->register_texture(texture);
    }
  }
}

GUIResourceManager::~GUIResourceManager() {
  // Only ids obtained at construction are queued, so an object made without a renderer gives
  // nothing back.
  if (Renderizer* renderer = Renderizer::get_instance()) {
    for (const auto& [id, texture_id] : builtin_texture_ids_)
      renderer->queue_texture_id(texture_id);
  }
  builtin_texture_ids_.clear();
  builtin_textures_.clear();
  // An unpublished extra object must not clear the pointer to the one still in use.
  if (g_instance == this) g_instance = nullptr;
}

GUIResourceManager* GUIResourceManager::get_instance() {
  // Once the published object is gone, a surviving extra one is not promoted; the answer stays
  // null until another is constructed.
  if (!g_instance) {
    log_message("No GUI resource manager instantiated! This will crash surely\n", kModule,
                Logger::ERROR_SEVERE, __FILE__, __LINE__);
  }
  return g_instance;
}

uint32_t GUIResourceManager::get_builtin_image(uint32_t id) const {
  const auto found = builtin_texture_ids_.find(id);
  return found == builtin_texture_ids_.end() ? 0 : found->second;
}

void GUIResourceManager::mark_used(uint32_t texture_id) {
  Renderizer* renderer = Renderizer::get_instance();
  // 0 stands for no texture, as in get_builtin_image, so there is nothing to mark.
  if (!renderer || texture_id == 0) return;
  if (CSPTextureHandle handle = renderer->get_texture_handle(texture_id)) {
    handle->in_use = true;
    handle->idle_clock.reset();
    handle->idle_clock.start();
  }
}
