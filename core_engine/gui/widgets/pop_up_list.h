#pragma once

#include <cstdint>
#include <string>

#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/string_list.h"

// A simple floating list of texts, placed in a parent on demand.
class PopUpList : public BorderBox {
 public:
  PopUpList();
  ~PopUpList() override;

  void add_option(const std::string& text);
  // Places the list at (px, py) in `parent`, raised.
  void pop_up(Widget* parent, int32_t px, int32_t py);

  StringList& get_list() { return list; }

 private:
  StringList list;
};
