#include "core_engine/gui/widgets/fold_box.h"

namespace {

// Released: the section is open (a mark pointing down); pushed: folded (a
// mark pointing right).
const char* const kOpenMark[] = {
    "9 9 2 1",   "  c None",  "# c #303030", "         ", "         ", "#########",
    " ####### ", "  #####  ", "   ###   ",   "    #    ", "         ", "         ",
};
const char* const kFoldedMark[] = {
    "9 9 2 1",   "  c None",  "# c #303030", "  #      ", "  ##     ", "  ###    ",
    "  ####   ", "  #####  ", "  ####   ",   "  ###    ", "  ##     ", "  #      ",
};

}  // namespace

FoldBox::FoldBox() : toggle(kOpenMark, kFoldedMark) {
  header.pack_shrink(&toggle);
  header.pack_expand(&title);
  pack_shrink(&header);
  pack_expand(&content);
  pack_shrink(&action);
  building = false;
  toggle.toggled.connect([this] { content.show(!toggle.is_pushed()); });
  config_widget("FoldBox");
}

FoldBox::~FoldBox() {
  for (Widget* part : {static_cast<Widget*>(&header), static_cast<Widget*>(&content),
                       static_cast<Widget*>(&action), static_cast<Widget*>(&toggle),
                       static_cast<Widget*>(&title)}) {
    if (part->get_parent() != nullptr) part->unparent();
  }
}

bool FoldBox::add_child(Widget* child) {
  if (building) return VBox::add_child(child);
  return content.add_child(child);
}
