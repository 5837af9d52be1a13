/*
 * Turns a parsed XML document into live widgets and records them in a Lua table under their ids.
 * load_into resets the state of the previous load, and build_gui then hands each top-level element
 * to create_widget, which makes the widget, places it in its parent, configures it, stores it and
 * recurses into its children. A repeat element runs its children several times through
 * build_repeat, with a stack of indices that fills the '#' marks in ids. Tags come from a built-in
 * table first, then from a process-wide registry that must be filled before loading. One widget
 * limit and its flag stop the whole walk.
 */
#include "core_engine/gui_extension/xml_gui.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include <tinyxml.h>
#include <tolua++.h>

#include "core_engine/gui/widgets/bar_chart.h"
#include "core_engine/gui/widgets/border_box.h"
#include "core_engine/gui/widgets/box.h"
#include "core_engine/gui/widgets/button.h"
#include "core_engine/gui/widgets/check_button.h"
#include "core_engine/gui/widgets/clip_box.h"
#include "core_engine/gui/widgets/color_selector.h"
#include "core_engine/gui/widgets/combo_box.h"
#include "core_engine/gui/widgets/drag_container.h"
#include "core_engine/gui/widgets/fixed_panel.h"
#include "core_engine/gui/widgets/h_box.h"
#include "core_engine/gui/widgets/h_slider.h"
#include "core_engine/gui/widgets/item_list.h"
#include "core_engine/gui/widgets/label.h"
#include "core_engine/gui/widgets/option_menu.h"
#include "core_engine/gui/widgets/panel.h"
#include "core_engine/gui/widgets/pix_map.h"
#include "core_engine/gui/widgets/please_wait.h"
#include "core_engine/gui/widgets/pop_up_base.h"
#include "core_engine/gui/widgets/progress_bar.h"
#include "core_engine/gui/widgets/radio_button.h"
#include "core_engine/gui/widgets/separator.h"
#include "core_engine/gui/widgets/spin_button.h"
#include "core_engine/gui/widgets/splitter.h"
#include "core_engine/gui/widgets/string_list_color.h"
#include "core_engine/gui/widgets/text.h"
#include "core_engine/gui/widgets/text_area.h"
#include "core_engine/gui/widgets/toggle_button.h"
#include "core_engine/gui/widgets/v_box.h"
#include "core_engine/gui/widgets/v_slider.h"
#include "core_engine/gui/widgets/view_port.h"
#include "core_engine/gui/widgets/widget.h"
#include "core_engine/gui/widgets/window.h"
#include "core_engine/gui/widgets/wrap_label.h"
#include "core_engine/gui_extension/remote_pix_map.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "XMLGUI";

// Keeps the Lua class name in a fixed buffer with one extra byte for the terminator; register_tag
// cuts longer names to fit.
struct RegistryEntry {
  char class_name[XMLGUI::kMaxClassNameLength + 1] = {};
  XMLGUI::WidgetFactory factory;
};

// Process-wide; emptied by its destructor at exit.
std::map<std::string, RegistryEntry>& registry() {
  // Created on first use, so a tag can be registered even while other static objects are still
  // being initialised.
  static std::map<std::string, RegistryEntry> entries;
  return entries;
}

const char* attribute(const TiXmlElement* element, const char* name) {
  return element->Attribute(name);
}

// A decimal integer from an optional sign and the digits after it, up to the
// first other character; 0 without digits. Saturates instead of wrapping.
int64_t read_decimal(const char* text, int64_t low, int64_t high) {
  const char* p = text;
  bool negative = false;
  // The sign is consumed whether it is plus or minus; only a minus sets the flag.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    // Digits stop adding up once the value exceeds the upper limit, though they are still skipped.
    // With int32 limits the value stays below about 2.2e10, far inside int64. Letting it reach
    // high + 1 keeps "-2147483648" exact.
    if (value < high + int64_t{1}) value = value * 10 + (*p - '0');
    ++p;
  }
  if (negative) value = -value;
  return value < low ? low : (value > high ? high : value);
}

// A repeat bound: a letter stands for kLetterBase plus its code, any other
// value is a number kept within the repeat limits; absent counts as 1.
int32_t repeat_bound(const char* text) {
  if (text == nullptr) return 1;
  const unsigned char first = static_cast<unsigned char>(text[0]);
  // Only the first character decides, so "abc" counts as "a". The 0x80 test keeps the result from
  // depending on the locale for bytes outside ASCII. expand_id subtracts kLetterBase again to get
  // the letter back.
  if (first < 0x80 && std::isalpha(first)) return XMLGUI::kLetterBase + first;
  return static_cast<int32_t>(read_decimal(text, XMLGUI::kRepeatMin, XMLGUI::kRepeatMax));
}

// Each '#' becomes the next repeat index from the outermost; one without an
// index stays. The result is cut to kMaxIdLength.
std::string expand_id(const char* id, const std::vector<int32_t>& indices) {
  std::string out;
  size_t next = 0;
  for (const char* p = id; *p != '\0' && out.size() < XMLGUI::kMaxIdLength; ++p) {
    // With indices 2 and the letter b, "slot_#_#" becomes "slot_2_b"; a third '#' would be copied
    // as it is.
    if (*p != '#' || next >= indices.size()) {
      out.push_back(*p);
      continue;
    }
    const int32_t index = indices[next++];
    if (index < XMLGUI::kLetterBase) {
      out += std::to_string(index);
    } else {
      out.push_back(static_cast<char>(index - XMLGUI::kLetterBase));
    }
  }
  // The loop checks the length only before each step, and a number of several digits can pass the
  // limit in one step.
  if (out.size() > XMLGUI::kMaxIdLength) out.resize(XMLGUI::kMaxIdLength);
  return out;
}

// An exact, case-sensitive match; an absent attribute counts as different, so "True" does not
// match "true".
bool attribute_is(const TiXmlElement* element, const char* name, const char* value) {
  const char* text = element->Attribute(name);
  return text != nullptr && std::strcmp(text, value) == 0;
}

using Context = XMLGUI::ChildContext;

// Ties a tag to its Lua class, its maker and the way its children are placed. With Context::NONE,
// child elements are not built at all. The context must fit the class that make returns, because
// create_widget casts to Box or Splitter on its word alone.
struct BuiltinTag {
  const char* tag;
  const char* lua_class;
  Context context;
  Widget* (*make)(const TiXmlElement* element, WidgetGroup* group);
};

// The toolkit's own tags; their class names are also their Lua class names.
const BuiltinTag kBuiltinTags[] = {
    {"window", "Window", Context::CONTAINER,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new Window(true); }},
    {"panel", "Panel", Context::CONTAINER,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new Panel(); }},
    {"fixedpanel", "FixedPanel", Context::CONTAINER,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new FixedPanel(); }},
    {"borderbox", "BorderBox", Context::CONTAINER,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new BorderBox(); }},
    {"dragcontainer", "DragContainer", Context::CONTAINER,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new DragContainer(); }},
    {"popup", "PopUpBase", Context::CONTAINER,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new PopUpBase(); }},
    {"vbox", "VBox", Context::BOX,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new VBox(); }},
    {"hbox", "HBox", Context::BOX,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new HBox(); }},
    {"viewport", "ViewPort", Context::BOX,
     [](const TiXmlElement* e, WidgetGroup*) -> Widget* {
       return new ViewPort(attribute_is(e, "hscroll", "true"), attribute_is(e, "vscroll", "true"));
     }},
    {"splitter", "Splitter", Context::SPLITTER,
     [](const TiXmlElement* e, WidgetGroup*) -> Widget* {
       // Only "horizontal" gives 0; a missing or different orientation gives 1.
       return new Splitter(attribute_is(e, "orientation", "horizontal") ? 0 : 1);
     }},
    {"clipbox", "ClipBox", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new ClipBox(); }},
    {"separator", "Separator", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new Separator(false, false); }},
    {"label", "Label", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new Label(); }},
    {"pleasewait", "PleaseWait", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new PleaseWait(); }},
    {"text", "Text", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new Text(); }},
    {"textarea", "TextArea", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new TextArea(); }},
    {"wraplabel", "WrapLabel", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new WrapLabel(); }},
    {"pixmap", "PixMap", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new PixMap(); }},
    {"remotepixmap", "RemotePixMap", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new RemotePixMap(); }},
    {"button", "Button", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new Button(); }},
    {"progressbar", "ProgressBar", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new ProgressBar(); }},
    {"hslider", "HSlider", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new HSlider(); }},
    {"vslider", "VSlider", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new VSlider(); }},
    {"colorselector", "ColorSelector", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new ColorSelector(); }},
    {"itemlist", "ItemList", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new ItemList(); }},
    {"combobox", "ComboBox", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new ComboBox(); }},
    {"dropdownlist", "OptionMenu", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new OptionMenu(); }},
    {"barchart", "BarChart", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new BarChart(); }},
    {"stringlistcolor", "StringListColor", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new StringListColor(); }},
    {"spinbutton", "SpinButton", Context::NONE,
     [](const TiXmlElement*, WidgetGroup*) -> Widget* { return new SpinButton(); }},
    {"togglebutton", "ToggleButton", Context::NONE,
     [](const TiXmlElement* e, WidgetGroup* group) -> Widget* {
       // The group is the one shared by the siblings built so far, and null for the first of them;
       // group="none" passes null in any case.
       return new ToggleButton(attribute_is(e, "group", "none") ? nullptr : group);
     }},
    {"checkbox", "CheckButton", Context::NONE,
     [](const TiXmlElement* e, WidgetGroup*) -> Widget* {
       return new CheckButton(attribute_is(e, "box-position", "left"), nullptr);
     }},
    {"radiobutton", "RadioButton", Context::NONE,
     [](const TiXmlElement*, WidgetGroup* group) -> Widget* { return new RadioButton(group); }},
};

Widget* new_builtin_widget(const std::string& tag, const TiXmlElement* element, WidgetGroup* group,
                           Context& context, std::string& lua_class) {
  // The out parameters are written only on a match, so after a null result the caller fills them
  // from the registry.
  for (const BuiltinTag& entry : kBuiltinTags) {
    if (tag == entry.tag) {
      context = entry.context;
      lua_class = entry.lua_class;
      return entry.make(element, group);
    }
  }
  return nullptr;
}

}  // namespace

XMLGUI::XMLGUI(const TiXmlDocument& document, const Skin* skin, std::string name)
    : document(document), skin(skin), name(std::move(name)) {}

XMLGUI::XMLGUI(const TiXmlDocument& document, std::string name)
    : XMLGUI(document, nullptr, std::move(name)) {}

void XMLGUI::register_tag(const std::string& tag, const std::string& class_name,
                          WidgetFactory factory) {
  RegistryEntry entry;
  const size_t length = std::min(class_name.size(), kMaxClassNameLength);
  std::memcpy(entry.class_name, class_name.data(), length);
  entry.class_name[length] = '\0';
  entry.factory = std::move(factory);
  // Registering a tag again replaces its entry. A name that is also a built-in tag has no effect,
  // since the built-in table is searched first.
  registry()[tag] = std::move(entry);
}

void XMLGUI::unregister_tag(const std::string& tag) {
  registry().erase(tag);
}

LuaTableRef& XMLGUI::load_into(LuaTableRef& table) {
  // The widget count starts from zero on each load, so the limit applies to one load and not to
  // the object's lifetime.
  built.clear();
  limit_logged = false;
  build_gui(table, document);
  return table;
}

void XMLGUI::build_gui(LuaTableRef& table, const TiXmlDocument& doc) {
  std::unique_ptr<Autoscaling> autoscaling;
  Widget* last = nullptr;
  for (const TiXmlElement* element = doc.FirstChildElement(); element != nullptr;
       element = element->NextSiblingElement()) {
    if (std::strcmp(element->Value(), "autoscaling") == 0) {
      // Only the first autoscaling element is read; later ones are skipped.
      if (!autoscaling) autoscaling = parse_autoscaling(element);
      continue;
    }
    // A fresh group and index stack for each top-level element, so toggle buttons in separate
    // trees are not joined through this pointer.
    WidgetGroup* group = nullptr;
    std::vector<int32_t> indices;
    last = create_widget(table, element, &group, Place{}, indices);
  }
  // The record goes to the widget of the last top-level element, wherever the autoscaling element
  // stood. Applying it after the loop also means that widget's children are already in place.
  if (last != nullptr && autoscaling) last->set_autoscaling(std::move(autoscaling));
}

std::unique_ptr<Autoscaling> XMLGUI::parse_autoscaling(const TiXmlElement* element) const {
  auto record = std::make_unique<Autoscaling>();
  // Scaling starts disabled; the mere presence of a reference attribute, whatever its value, turns
  // it on below.
  record->disabled = 1;
  if (const char* resolution = attribute(element, "resolution")) {
    constexpr int64_t kLow = std::numeric_limits<int32_t>::min();
    constexpr int64_t kHigh = std::numeric_limits<int32_t>::max();
    // Reading stops at the first character that is not a digit, so "1024x768" gives a width of
    // 1024 here and a height of 768 from the text after the x. Without an x the height keeps its
    // default.
    record->ref_width = static_cast<int32_t>(read_decimal(resolution, kLow, kHigh));
    if (const char* x = std::strpbrk(resolution, "xX")) {
      record->ref_height = static_cast<int32_t>(read_decimal(x + 1, kLow, kHigh));
    }
  }
  if (attribute(element, "reference") != nullptr) record->disabled = 0;
  for (const TiXmlElement* child = element->FirstChildElement("widget"); child != nullptr;
       child = child->NextSiblingElement("widget")) {
    if (const char* type = attribute(child, "type")) record->class_names.emplace_back(type);
  }
  return record;
}

bool XMLGUI::at_limit() {
  // Asked before a widget is made, so exactly kMaxWidgets can be built and the error appears only
  // when one more is wanted.
  if (static_cast<int32_t>(built.size()) < kMaxWidgets) return false;
  if (!limit_logged) {
    // Besides keeping the message to one per load, the flag ends the child and repeat loops.
    limit_logged = true;
    log_error("More than " + std::to_string(kMaxWidgets) +
                  " widgets asked for; the rest of the document is not built",
              0);
  }
  return true;
}

void XMLGUI::log_error(const std::string& text, int line) const {
  std::string message = " ";
  if (!name.empty()) message += name + ":";
  if (line > 0) message += std::to_string(line) + ":";
  message += " " + text;
  if (Logger::instance != nullptr) {
    Logger::instance->log(message.c_str(), "", kModule, Logger::ERROR_SEVERE, "", line);
  }
}

Widget* XMLGUI::create_widget(LuaTableRef& table, const TiXmlNode* node, WidgetGroup** group,
                              const Place& place, std::vector<int32_t>& indices) {
  const TiXmlElement* element = node->ToElement();
  // Comments and text nodes also arrive here from the child loops and yield no widget.
  if (element == nullptr) return nullptr;
  std::string tag = element->Value();
  if (tag == "repeat") {
    // The repeated children get the same place and group as the repeat element itself, so they
    // become direct children of its parent.
    build_repeat(table, element, group, place, indices);
    return nullptr;
  }
  if (at_limit()) return nullptr;
  // Both names are aliases; from here on they behave as pixmap, including its Lua class.
  if (tag == "img" || tag == "icon") tag = "pixmap";
  ChildContext context = ChildContext::NONE;
  std::string lua_class;
  Widget* widget = new_widget_for_tag(tag, element, *group, context, lua_class);
  if (widget == nullptr) {
    log_error("Undefined tag <" + tag + ">", element->Row());
    return nullptr;
  }
  built.push_back(widget);
  // The group the button ended up in goes back to the caller, so the next sibling joins it. The
  // tag test leaves out other tags whose widget also casts to ToggleButton.
  if (auto* toggle = dynamic_cast<ToggleButton*>(widget);
      toggle != nullptr && (tag == "togglebutton" || tag == "radiobutton")) {
    *group = toggle->get_group();
  }

  if (place.splitter != nullptr) {
    // The first child fills the first pane; once that pane has a child, each later one goes to the
    // second.
    if (place.splitter->get_first()->get_child_count() == 0) {
      place.splitter->add_child_to_first(widget);
    } else {
      place.splitter->add_child_to_second(widget);
    }
  } else if (place.container != nullptr) {
    place.container->add_child(widget);
  } else if (place.box != nullptr) {
    // The size attribute steers packing only inside a box; a missing or unknown value takes the
    // default packing.
    const char* size = attribute(element, "size");
    if (size != nullptr && std::strcmp(size, "shrink") == 0) {
      place.box->pack_shrink(widget);
    } else if (size != nullptr && std::strcmp(size, "expand") == 0) {
      place.box->pack_expand(widget);
    } else {
      place.box->pack_default(widget);
    }
  }

  if (const char* skin_item = attribute(element, "class")) widget->set_skin_item(skin_item);
  if (skin != nullptr) widget->set_skin(*skin, false);
  // Text counts only as the very first child node. It is set before the attributes, so a text
  // attribute is applied after it.
  if (const TiXmlNode* first = element->FirstChild(); first != nullptr && first->ToText()) {
    widget->configure("text", first->Value());
  }
  // Every attribute is passed on in document order, including those read elsewhere in this class,
  // such as id, class and size.
  for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
    widget->configure(a->Name(), a->Value());
  }
  // Stored before the children are built, so an unnamed parent takes its number ahead of its
  // unnamed descendants.
  store(table, widget, element, lua_class, indices);

  if (context != ChildContext::NONE) {
    Place inner;
    if (context == ChildContext::CONTAINER) inner.container = widget;
    // The casts hold because only built-in entries carry these contexts; new_widget_for_tag gives
    // each registered tag NONE.
    if (context == ChildContext::BOX) inner.box = static_cast<Box*>(widget);
    if (context == ChildContext::SPLITTER) inner.splitter = static_cast<Splitter*>(widget);
    // Each container starts its own group, so radio buttons in two sibling boxes do not share one
    // through this pointer.
    WidgetGroup* child_group = nullptr;
    // The children's layout waits until all of them are in: laid out at
    // every pack, a box of n children costs n^2 (a description repeating a
    // few thousand labels took seconds). Each child still lays itself out.
    const bool hold_layout = !widget->is_resize_locked();
    // Building the children may destroy this widget; the token is tested before the unlock so that
    // a dead widget is not touched.
    const Widget::AliveToken alive = widget->alive_token();
    if (hold_layout) widget->lock_resize();
    for (const TiXmlNode* child = element->FirstChild(); child != nullptr && !limit_logged;
         child = child->NextSibling()) {
      create_widget(table, child, &child_group, inner, indices);
    }
    if (hold_layout && alive) widget->unlock_resize();
  }
  return widget;
}

void XMLGUI::build_repeat(LuaTableRef& table, const TiXmlElement* element, WidgetGroup** group,
                          const Place& place, std::vector<int32_t>& indices) {
  const int64_t start = repeat_bound(attribute(element, "start"));
  const int64_t end = repeat_bound(attribute(element, "end"));
  const char* step_text = attribute(element, "step");
  const int64_t step = step_text == nullptr
                           ? 1
                           : read_decimal(step_text, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max());
  // A zero step would never end; text without digits also reads as 0. A step pointing away from
  // the end builds nothing. Leaving before the push keeps the index stack balanced.
  if (step == 0 || (step > 0 && start > end) || (step < 0 && start < end)) return;
  indices.push_back(0);
  // Both bounds are included: start 1, end 7 and step 3 give 1, 4 and 7, and "a" to "c" gives
  // three passes. The 64-bit counter cannot overflow when a large step is added to the last value.
  for (int64_t value = start; step > 0 ? value <= end : value >= end; value += step) {
    // Each nested repeat owns the last slot of the stack, so expand_id sees the outermost index
    // first.
    indices.back() = static_cast<int32_t>(value);
    for (const TiXmlNode* child = element->FirstChild(); child != nullptr && !limit_logged;
         child = child->NextSibling()) {
      create_widget(table, child, group, place, indices);
    }
    // Without this the loop would run through its remaining values building nothing; the break
    // still reaches the pop below.
    if (limit_logged) break;
  }
  indices.pop_back();
}

void XMLGUI::store(LuaTableRef& table, Widget* widget, const TiXmlElement* element,
                   const std::string& lua_class, const std::vector<int32_t>& indices) {
  lua_State* L = table.get_state();
  std::string key;
  if (const char* id = attribute(element, "id")) {
    key = expand_id(id, indices);
  } else {
    // The number comes from the table and not from this object, giving keys such as "__wx5".
    key = "__wx" + std::to_string(table.take_next_number());
  }
  // tolua++ pushes nothing for a type it does not know, which would leave
  // the table store reading the wrong slots.
  luaL_getmetatable(L, lua_class.c_str());
  const bool known = !lua_isnil(L, -1);
  // Popped in either case, so the stack is back at its former height before the early return or
  // the store.
  lua_pop(L, 1);
  if (!known) {
    log_error("Lua class <" + lua_class + "> of tag <" + element->Value() +
                  "> is not bound; widget \"" + key + "\" left out of the table",
              element->Row());
    // Only the table entry is skipped; the widget stays in its parent and its children are still
    // built.
    return;
  }
  lua_pushlstring(L, key.data(), key.size());
  // Pushes a plain reference, so Lua's collector does not become the owner of the widget.
  tolua_pushusertype(L, widget, lua_class.c_str());
  // Two values lie above the table by now, so the index must not be one relative to the earlier
  // stack top. A repeated id makes the later widget replace the earlier one under that key.
  lua_settable(L, table.get_index());
}

Widget* XMLGUI::new_widget_for_tag(const std::string& tag, const TiXmlElement* element,
                                   WidgetGroup* group, ChildContext& context,
                                   std::string& lua_class) const {
  if (Widget* widget = new_builtin_widget(tag, element, group, context, lua_class)) {
    return widget;
  }
  const auto found = registry().find(tag);
  // An entry with an empty factory is treated like an unknown tag, and create_widget reports the
  // null result as undefined; a factory that returns null ends the same way.
  if (found == registry().end() || !found->second.factory) return nullptr;
  lua_class = found->second.class_name;
  // Registered widgets are leaves: their attributes and leading text are applied, but child
  // elements are not built.
  context = ChildContext::NONE;
  return found->second.factory();
}
