#pragma once

#include <string>

#include "core_engine/gui/widgets/file_selection_pop_up.h"
#include "core_engine/gui/widgets/pop_up_base.h"
#include "core_engine/gui/widgets/skin.h"
#include "core_engine/gui/widgets/widget.h"

// Pop-ups for scripts. A script that waits in a pop-up runs whole frames of
// the application meanwhile; the wait ends when the pop-up is answered,
// cancelled or destroyed, or when the program quits. Main thread only.
void iterate_until_okey(PopUpBase* self);
// A message box on `parent` (none: shown on its own), gone before the call
// returns.
void script_quick_display(Widget* parent, const std::string& text, const Skin* skin);

// `extension` with its leading dot, as scripts give it.
void add_extension_filter(FileSelectionPopUp* self, const std::string& extension,
                          const std::string& description);
// The current filter's extension without its dot; "" for all files.
std::string get_current_extension_filter(const FileSelectionPopUp* self);
