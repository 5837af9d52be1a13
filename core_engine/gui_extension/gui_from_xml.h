#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

class Skin;
class Widget;

// The C++ side of the script functions that build a GUI from XML. Each
// pushes one new table (empty when the document is refused or cannot be
// read) mapping the ids of the built widgets to them; `name` prefixes error
// lines. `built`, when given, receives every widget built, parents before
// their children. Main thread only.
void gui_from_xml_text(lua_State* L, std::string_view text, const std::string& name,
                       const Skin* skin, std::vector<Widget*>* built = nullptr);
// Reads the file into memory first; its path is the name.
void gui_from_xml(lua_State* L, const std::string& path, const Skin* skin,
                  std::vector<Widget*>* built = nullptr);
