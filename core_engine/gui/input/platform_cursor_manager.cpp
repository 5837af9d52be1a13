/*
 * Stores a texture id and a descriptor per cursor mode and passes those of the current mode to the
 * renderer. A new image is used at once when its texture is ready; otherwise texture_loaded
 * completes the entry when the texture manager signals. Both paths end in reapply, which shows the
 * current mode again, whichever mode the image was for.
 */
#include "core_engine/gui/input/platform_cursor_manager.h"

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/gui/widgets/event_import_base.h"
#include "core_engine/gui/widgets/gui_constants.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"

void PlatformCursorManager::set_graphic_cursor_default(int32_t texture_id, int32_t mode, int32_t x,
                                                       int32_t y,
                                                       const CursorDescriptor& descriptor) {
  if (texture_id == 0) return;
  Entry& entry = cursors[mode];
  // Only the flag comes from the given descriptor; its x and y give way to the separate arguments.
  entry.descriptor = CursorDescriptor{descriptor.flag, x, y};
  const auto id = static_cast<uint32_t>(texture_id);
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->get_texture_handle(id);
  TextureManager* textures = TextureManager::get_singleton_instance();
  // A texture the manager does not know came from elsewhere and is ready.
  const bool loading =
      textures != nullptr && textures->has_texture(id) && !textures->is_really_loaded(id);
  if (!loading) {
    entry.texture_id = texture_id;
    reapply();
    return;
  }
  if (TextureManager::LoadedSignal* loaded = textures->get_loaded_signal(id)) {
    // bind appends mode and texture_id to the signal's own two arguments, so texture_loaded gets
    // them as mode and wanted. Until it runs, the entry keeps its former texture id.
    loaded->connect(
        sigc::bind(sigc::mem_fun(*this, &PlatformCursorManager::texture_loaded), mode, texture_id));
  }
}

void PlatformCursorManager::texture_loaded(uint32_t texture_id, int32_t, int32_t mode,
                                           int32_t wanted) {
  if (static_cast<int32_t>(texture_id) != wanted) return;
  cursors[mode].texture_id = wanted;
  reapply();
}

void PlatformCursorManager::reapply() {
  const int32_t shown = current_mode;
  // This value is in place only during the call: set_cursor_mode stores the saved mode again at
  // its end.
  current_mode = CURSOR_MAX;
  set_cursor_mode(shown);
}

void PlatformCursorManager::change_cursor_over_widget(Widget* old_widget, Widget* new_widget) {
  EventImportBase::notify_enter_leave(old_widget, new_widget);
}

void PlatformCursorManager::hide_cursor() {
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->set_cursor_visible(false);
}

void PlatformCursorManager::show_cursor() {
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->set_cursor_visible(true);
}

void PlatformCursorManager::set_cursor_mode(int32_t mode) {
  // Looking a mode up creates its entry, with texture id 0, when there is none yet.
  const Entry& entry = cursors[mode];
  Renderizer* renderer = Renderizer::get_instance();
  if (entry.texture_id != 0 && renderer != nullptr) {
    // The renderer reads the flag from the low byte and x from the high
    // half of the pair.
    const uint64_t pair = (entry.descriptor.flag ? 1u : 0u) |
                          (uint64_t{static_cast<uint32_t>(entry.descriptor.x)} << 32);
    // With the flag set and x = 5 the pair is 0x500000001; y goes in an argument of its own.
    renderer->set_cursor(static_cast<uint32_t>(entry.texture_id), pair,
                         static_cast<uint32_t>(entry.descriptor.y));
  }
  current_mode = mode;
}

void PlatformCursorManager::refresh_cursor_image() {
  set_cursor_mode(current_mode);
}

const PlatformCursorManager::Entry* PlatformCursorManager::find_entry(int32_t mode) const {
  auto found = cursors.find(mode);
  return found != cursors.end() ? &found->second : nullptr;
}
