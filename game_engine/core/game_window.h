#pragma once

#include "core_engine/gui/input/connection_holder.h"
#include "core_engine/gui/input/key_shortcut_handler.h"
#include "core_engine/gui/widgets/window.h"

// The game application's window object: two shortcut records, a shortcut
// handler not yet attached to a widget and the full-screen window the game
// is shown in. Members go in reverse: the window first, the holders last.
struct GameWindow {
  ConnectionHolder first_shortcut;
  ConnectionHolder second_shortcut;
  KeyShortcutHandler shortcuts{nullptr};
  Window window{true};
};
