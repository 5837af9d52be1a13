#pragma once

#include <cstdint>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/widgets/event.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/pixmap_switcher.h"
#include "core_engine/gui/widgets/v_box.h"

// One node of a tree view: its own row (an expander and a title) above the
// children row (a connector picture beside the column of child items). The
// children row shows only while the item has children and is expanded.
// Child items belong to the child column as any widget does; the item only
// lists them. Main thread only.
class TreeItem : public VBox {
 public:
  // Pictures of the expander; the connector shows the first and the last.
  static constexpr int32_t kExpanderImages = 9;
  // Connector pictures: a child with siblings after it, the last child.
  static constexpr int32_t kConnectorSibling = 0;
  static constexpr int32_t kConnectorLast = 1;

  TreeItem();
  ~TreeItem() override;

  // Appends the child, packed at its minimum size, and records this item as
  // its parent item.
  void add_tree_item(TreeItem* child);
  // The connector shows the last-child picture when the flag is 1.
  void refresh_connector();
  // The children row shown or hidden, the children's last-child flags and
  // connectors brought up to date.
  void refresh_children();

  void set_last_child(int32_t flag) { last_child = flag; }
  int32_t get_last_child() const { return last_child; }
  bool is_collapsed() const { return collapsed; }
  const std::vector<TreeItem*>& get_tree_children() const { return children_items; }
  TreeItem* get_parent_item() const { return parent_item; }
  PixmapSwitcher& get_expander() { return expander; }
  PixmapSwitcher& get_connector() { return connector; }
  HBox& get_children_row() { return children_row; }
  VBox& get_child_column() { return child_column; }

 private:
  bool expander_pressed(Event::Mouse_Button* button);
  void child_removed_from_column(Widget* child);

  HBox row;
  PixmapSwitcher expander;
  PixmapSwitcher connector;
  HBox children_row;
  VBox child_column;
  bool collapsed = false;
  int32_t last_child = 0;
  sigc::connection child_removal;
  std::vector<TreeItem*> children_items;
  TreeItem* parent_item = nullptr;

 public:
  // The title; scripts reach it as `label`.
  Label label;
};
