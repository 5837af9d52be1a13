#include "core_engine/gui/widgets/tree_item.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>

#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/logging/logger.h"

namespace {

// Sixteen-pixel tree lines and a box mark, centred on column and row 7.
// clang-format off
// A branch with siblings after it.
const char* const kImage0[] = {
    "16 16 4 1", "  c None", "# c #808080", "o c #404040", ". c #FFFFFF",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #########",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
};
// A line passing by.
const char* const kImage1[] = {
    "16 16 4 1", "  c None", "# c #808080", "o c #404040", ". c #FFFFFF",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
};
// Nothing.
const char* const kImage2[] = {
    "16 16 4 1", "  c None", "# c #808080", "o c #404040", ". c #FFFFFF",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
};
// A closed mark alone.
const char* const kImage3[] = {
    "16 16 4 1", "  c None", "# c #808080", "o c #404040", ". c #FFFFFF",
    "                ",
    "                ",
    "                ",
    "   ooooooooo    ",
    "   o.......o    ",
    "   o...o...o    ",
    "   o...o...o    ",
    "   o.ooooo.o    ",
    "   o...o...o    ",
    "   o...o...o    ",
    "   o.......o    ",
    "   ooooooooo    ",
    "                ",
    "                ",
    "                ",
    "                ",
};
// An open mark alone.
const char* const kImage4[] = {
    "16 16 4 1", "  c None", "# c #808080", "o c #404040", ". c #FFFFFF",
    "                ",
    "                ",
    "                ",
    "   ooooooooo    ",
    "   o.......o    ",
    "   o.......o    ",
    "   o.......o    ",
    "   o.ooooo.o    ",
    "   o.......o    ",
    "   o.......o    ",
    "   o.......o    ",
    "   ooooooooo    ",
    "                ",
    "                ",
    "                ",
    "                ",
};
// A closed mark on a branch with siblings after it.
const char* const kImage5[] = {
    "16 16 4 1", "  c None", "# c #808080", "o c #404040", ". c #FFFFFF",
    "       #        ",
    "       #        ",
    "       #        ",
    "   ooooooooo    ",
    "   o.......o    ",
    "   o...o...o    ",
    "   o...o...o    ",
    "   o.ooooo.o####",
    "   o...o...o    ",
    "   o...o...o    ",
    "   o.......o    ",
    "   ooooooooo    ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
};
// An open mark on a branch with siblings after it.
const char* const kImage6[] = {
    "16 16 4 1", "  c None", "# c #808080", "o c #404040", ". c #FFFFFF",
    "       #        ",
    "       #        ",
    "       #        ",
    "   ooooooooo    ",
    "   o.......o    ",
    "   o.......o    ",
    "   o.......o    ",
    "   o.ooooo.o####",
    "   o.......o    ",
    "   o.......o    ",
    "   o.......o    ",
    "   ooooooooo    ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
};
// A closed mark on the last branch.
const char* const kImage7[] = {
    "16 16 4 1", "  c None", "# c #808080", "o c #404040", ". c #FFFFFF",
    "       #        ",
    "       #        ",
    "       #        ",
    "   ooooooooo    ",
    "   o.......o    ",
    "   o...o...o    ",
    "   o...o...o    ",
    "   o.ooooo.o####",
    "   o...o...o    ",
    "   o...o...o    ",
    "   o.......o    ",
    "   ooooooooo    ",
    "                ",
    "                ",
    "                ",
    "                ",
};
// The last branch.
const char* const kImage8[] = {
    "16 16 4 1", "  c None", "# c #808080", "o c #404040", ". c #FFFFFF",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #        ",
    "       #########",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
    "                ",
};

// clang-format on

const char* const* const kImages[TreeItem::kExpanderImages] = {
    kImage0, kImage1, kImage2, kImage3, kImage4, kImage5, kImage6, kImage7, kImage8,
};

// The pictures decoded once, in the form a panel shows, and shared by the
// panels of every item: reading their text again for each item was most of
// the cost of a tree, and a copy of the pixels per panel the next largest.
const std::array<CSPTexture, TreeItem::kExpanderImages>& decoded_images() {
  static const std::array<CSPTexture, TreeItem::kExpanderImages> images = [] {
    std::array<CSPTexture, TreeItem::kExpanderImages> out;
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = CSPTexture::adopt(new Texture());
      out[i]->load_from_xpm(kImages[i], std::size(kImage0));
      out[i]->set_scissor(false);
      out[i]->set_persistent(false);
    }
    return out;
  }();
  return images;
}

}  // namespace

TreeItem::TreeItem() {
  const auto& images = decoded_images();
  for (const CSPTexture& image : images) expander.add_pix(image);
  connector.add_pix(images[0]);
  connector.add_pix(images[kExpanderImages - 1]);
  label.set_text("");
  row.pack_shrink(&expander);
  row.pack_shrink(&label);
  children_row.pack_shrink(&connector);
  children_row.pack_shrink(&child_column);
  pack_shrink(&row);
  pack_shrink(&children_row);
  children_row.hide();
  expander.mouse_button.connect(sigc::mem_fun(*this, &TreeItem::expander_pressed));
  child_removal = child_column.child_removed.connect(
      sigc::mem_fun(*this, &TreeItem::child_removed_from_column));
  config_widget("TreeItem");
  mark_children_as_parts();
}

TreeItem::~TreeItem() {
  // The parts go in isolation: no layout runs up through a half-gone item,
  // and child items leaving the column are not looked up.
  lock_resize();
  child_removal.disconnect();
  for (TreeItem* child : children_items) {
    if (child->parent_item == this) child->parent_item = nullptr;
  }
  for (Widget* part : {static_cast<Widget*>(&label), static_cast<Widget*>(&child_column),
                       static_cast<Widget*>(&children_row), static_cast<Widget*>(&connector),
                       static_cast<Widget*>(&expander), static_cast<Widget*>(&row)}) {
    if (part->get_parent() != nullptr) part->unparent();
  }
}

void TreeItem::add_tree_item(TreeItem* child) {
  if (child == nullptr) return;
  // A refused child (it has a parent already, or it would make a cycle) is
  // not listed: it would stay listed after it is gone.
  if (child_column.pack_shrink(child)) return;
  children_items.push_back(child);
  refresh_children();
  refresh_connector();
  child->parent_item = this;
}

void TreeItem::refresh_connector() {
  connector.switch_to(last_child == 1 ? kConnectorLast : kConnectorSibling);
}

void TreeItem::refresh_children() {
  children_row.show(!children_items.empty() && !collapsed);
  if (children_items.empty()) return;
  for (size_t i = 0; i + 1 < children_items.size(); ++i) {
    children_items[i]->last_child = 0;
    children_items[i]->refresh_connector();
  }
  children_items.back()->last_child = 1;
  children_items.back()->refresh_connector();
}

bool TreeItem::expander_pressed(Event::Mouse_Button* button) {
  if (button == nullptr || !button->pressed) return false;
  collapsed = !collapsed;
  refresh_connector();
  refresh_children();
  return true;
}

void TreeItem::child_removed_from_column(Widget* child) {
  const auto found = std::find(children_items.begin(), children_items.end(), child);
  if (found == children_items.end()) {
    log_message("TREE ITEM CHILD DEAD THAT I DONT HAVE\n", "Tree", Logger::ERROR_MINOR, __FILE__,
                __LINE__);
    return;
  }
  children_items.erase(found);
  refresh_children();
}
