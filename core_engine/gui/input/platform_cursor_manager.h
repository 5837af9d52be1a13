#pragma once

#include <cstdint>
#include <unordered_map>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/cursor_descriptor.h"
#include "core_engine/gui/widgets/cursor_manager_base.h"

class Widget;

// The desktop cursor: one image (a texture) per cursor mode, handed to the
// renderer when its mode is shown. Trackable: a texture that finishes
// loading after the manager is gone calls nothing. Main thread only.
class PlatformCursorManager : public CursorManagerBase, public sigc::trackable {
 public:
  struct Entry {
    // 0 for none.
    int32_t texture_id = 0;
    CursorDescriptor descriptor;
  };

  // Texture id 0 does nothing. A texture still loading applies when it
  // has loaded.
  void set_graphic_cursor_default(int32_t texture_id, int32_t mode, int32_t x, int32_t y,
                                  const CursorDescriptor& descriptor = {}) override;
  void change_cursor_over_widget(Widget* old_widget, Widget* new_widget) override;
  void hide_cursor() override;
  void show_cursor() override;
  // A mode without an image keeps the image shown; the mode is kept anyway.
  void set_cursor_mode(int32_t mode) override;
  void refresh_cursor_image() override;

  int32_t get_current_mode() const { return current_mode; }
  // Null for a mode never looked up.
  const Entry* find_entry(int32_t mode) const;

 private:
  void texture_loaded(uint32_t texture_id, int32_t resource_id, int32_t mode, int32_t wanted);
  // Shows the current mode again even when it did not change.
  void reapply();

  std::unordered_map<int32_t, Entry> cursors;
  int32_t current_mode = 0;
};
