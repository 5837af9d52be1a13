#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/border_box_3d.h"
#include "core_engine/gui/widgets/h_box.h"

class MenuOptionIcon;
class PopUpMenu;

// A horizontal bar of entries, each opening its own pop-up menu below
// itself.
class MenuBar : public BorderBox3D {
 public:
  struct Entry {
    // Not owned; forgotten when it is destroyed.
    PopUpMenu* menu = nullptr;
    MenuOptionIcon* option = nullptr;
  };

  MenuBar();
  ~MenuBar() override;

  MenuOptionIcon* add_submenu(const std::string& text, PopUpMenu* menu);
  // `icon` is XPM data counted from its header, or null.
  MenuOptionIcon* add_submenu(const std::string& text, const char* const* icon, PopUpMenu* menu);
  // An image of `line_count` XPM lines; the reader stays inside them.
  MenuOptionIcon* add_submenu(const std::string& text, const char* const* icon, size_t line_count,
                              PopUpMenu* menu);
  void add_separator();
  // Opens entry `index`'s menu under it; out of range does nothing.
  void open_entry(int32_t index);

  const std::vector<Entry>& get_entries() const { return entries; }
  HBox& get_bar() { return bar; }

 private:
  HBox bar;
  std::vector<Entry> entries;
  std::vector<sigc::connection> menu_watches;
};
