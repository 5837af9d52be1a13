#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/gui/input/connection_holder.h"
#include "core_engine/gui/input/key_shortcut_handler.h"
#include "core_engine/gui/widgets/string_list_color.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/misc/basic_types/string_hash_map.h"

// The logger's overlay: a window on the screen holding one list per output
// name, and the Control+L shortcut on the screen. Main thread only.
class GUILoggerWindow {
 public:
  // Key code of the shortcut's letter (KEY_l).
  static constexpr uint16_t kToggleKey = 108;

  explicit GUILoggerWindow(Widget* parent_widget);
  ~GUILoggerWindow();
  GUILoggerWindow(const GUILoggerWindow&) = delete;
  GUILoggerWindow& operator=(const GUILoggerWindow&) = delete;

  StringListColor* find_output(const std::string& name);
  // The name of the first output in iteration order; empty without outputs.
  std::string first_output_name() const;

  Widget* parent;
  Window window{true};
  StringHashMap<std::unique_ptr<StringListColor>> outputs;
  KeyShortcutHandler shortcuts;
  ConnectionHolder toggle_shortcut;
};
