#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/gui/widgets/autoscaling.h"
#include "core_engine/gui_extension/lua_table_ref.h"

class Box;
class Skin;
class Splitter;
class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;
class Widget;
class WidgetGroup;

// Builds the widget tree an XML description names and stores every widget
// in a Lua table under its id. Tags come from a built-in table, then from a
// process-wide registry other subsystems fill; every attribute goes to the
// widget's own `configure`. Main thread only.
class XMLGUI {
 public:
  // A document builds at most this many widgets: nested repeats would
  // otherwise ask for billions.
  static constexpr int32_t kMaxWidgets = 100000;
  // And visits at most this many nodes: repeats of nodes that build nothing
  // (unknown tags, text) would otherwise cost as much without a widget.
  static constexpr int64_t kMaxNodes = 4 * static_cast<int64_t>(kMaxWidgets);
  // Longest expanded id and registered class name.
  static constexpr size_t kMaxIdLength = 95;
  static constexpr size_t kMaxClassNameLength = 127;
  // Repeat bounds given as numbers are kept within these.
  static constexpr int32_t kRepeatMin = 0;
  static constexpr int32_t kRepeatMax = 250;
  // A repeat bound given as a letter is this plus the letter's code.
  static constexpr int32_t kLetterBase = 1000;

  using WidgetFactory = std::function<Widget*()>;

  // Where the children of a widget go.
  enum class ChildContext { NONE, CONTAINER, BOX, SPLITTER };

  // The document and the skin are not owned; the skin may be null. The
  // name prefixes error lines.
  XMLGUI(const TiXmlDocument& document, const Skin* skin, std::string name);
  XMLGUI(const TiXmlDocument& document, std::string name);

  // Builds the whole document into the table.
  LuaTableRef& load_into(LuaTableRef& table);
  void build_gui(LuaTableRef& table, const TiXmlDocument& document);

  // Adds or replaces the tag's entry; the class name is cut to 127
  // characters. Built-in tags are looked up first and never reach it.
  static void register_tag(const std::string& tag, const std::string& class_name,
                           WidgetFactory factory);
  // Removes the entry, for start-up code that undoes its registration.
  static void unregister_tag(const std::string& tag);

  // Every widget the last load_into built, in creation order (parents
  // before their children), for callers that free what they asked for.
  const std::vector<Widget*>& get_built() const { return built; }

 private:
  struct Place {
    Widget* container = nullptr;
    Box* box = nullptr;
    Splitter* splitter = nullptr;
  };

  Widget* create_widget(LuaTableRef& table, const TiXmlNode* node, WidgetGroup** group,
                        const Place& place, std::vector<int32_t>& indices);
  void build_repeat(LuaTableRef& table, const TiXmlElement* element, WidgetGroup** group,
                    const Place& place, std::vector<int32_t>& indices);
  Widget* new_widget_for_tag(const std::string& tag, const TiXmlElement* element,
                             WidgetGroup* group, ChildContext& context,
                             std::string& lua_class) const;
  std::unique_ptr<Autoscaling> parse_autoscaling(const TiXmlElement* element) const;
  void store(LuaTableRef& table, Widget* widget, const TiXmlElement* element,
             const std::string& lua_class, const std::vector<int32_t>& indices);
  bool at_limit();
  void log_error(const std::string& text, int line) const;

  const TiXmlDocument& document;
  const Skin* skin;
  std::string name;
  std::vector<Widget*> built;
  bool limit_logged = false;
  int64_t nodes_visited = 0;
};
