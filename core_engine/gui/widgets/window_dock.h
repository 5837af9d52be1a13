#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pix_panel.h"
#include "core_engine/gui/widgets/toggle_button.h"

class Screen;
class Window;

// A strip of toggle buttons, one per dockable window of a screen, that
// hides, shows and maximises the windows.
class WindowDock : public Panel {
 public:
  // One docked window. Its connections end with it, so a dock destroyed
  // before its windows leaves nothing behind.
  struct Entry : public sigc::trackable {
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();

    bool maximised = false;
    int32_t saved_x = 0;
    int32_t saved_y = 0;
    int32_t saved_width = 0;
    int32_t saved_height = 0;
    Window* window = nullptr;
    ToggleButton button;
    std::unique_ptr<PixPanel> icon;
    HBox box;
    Label label;
    std::vector<sigc::connection> connections;
  };

  WindowDock();
  ~WindowDock() override;

  // Dockable windows not yet in the dock.
  void add_window(Window* window);
  void remove_window(Window* window);
  Entry* find_entry(Window* window);
  size_t get_entry_count() const { return entries.size(); }
  HBox& get_box() { return box; }
  void set_screen(Screen* value) { screen = value; }
  Screen* get_screen() const { return screen; }

  int32_t get_min_width_internal() override;
  int32_t get_min_height_internal() override;
  void resize_childs_internal() override;

 private:
  void toggle_maximise(Entry& entry);

  HBox box;
  std::vector<std::unique_ptr<Entry>> entries;
  Screen* screen = nullptr;
};
