#pragma once

#include <memory>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/window.h"

class DynamicDataStruct;

// The default tooltip widget: a borderless, title-less window with a label
// showing the record's "text". It registers itself as "default".
class ToolTip : public Window {
 public:
  ToolTip();
  ~ToolTip() override;

  // Makes the dispatcher's default tooltip widget, made on first need, a
  // ToolTip; the GUI's start-up calls it, as it registers the platform
  // importer.
  static void install_default_factory();

  void set_border_color(const RGBA_Color& color);
  void set_background_color(const RGBA_Color& color);
  const RGBA_Color& get_border_color() const { return border_color; }
  const RGBA_Color& get_background_color() const { return background_color; }
  Label& get_label() { return label; }

  // A hide request is always taken; a record without "text" is refused.
  bool show_tooltip(DynamicDataStruct* record, bool show);

  // The window's default look, then the tooltip's.
  void create_config() override;

 private:
  void apply_look();

  Label label;
  RGBA_Color border_color{224, 224, 7, 255};
  RGBA_Color background_color{255, 255, 114, 255};
  sigc::connection tooltip_connection;
};
