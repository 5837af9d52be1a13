/*
 * Translates between key codes and key names in both directions. One table object is built on the
 * first lookup and is read-only afterwards: an array indexed by code serves get_key_name, and a
 * hash map keyed by name serves get_key_code. Each entry, fixed or generated, passes through
 * KeyTables::add, which keeps the two directions in step.
 */
#include "core_engine/gui/widgets/key_names.h"

#include <array>
#include <string>

#include "core_engine/misc/basic_types/string_hash_map.h"

namespace {

// Highest code with a name, so the arrays need one slot more: 324 slots for codes 0 to 323.
constexpr int32_t kLastNamedCode = 323;

// Must stay where it was built: names points into the strings in made, and a copied object would
// still point into the source's strings.
struct KeyTables {
  std::array<const char*, kLastNamedCode + 1> names{};
  StringHashMap<int32_t> codes{StringHashMap<int32_t>::DEFAULT_INITIAL_BUCKETS};
  // Storage of the generated names ("KEY_a", "KEY_WORLD_7", ...).
  std::array<std::string, kLastNamedCode + 1> made;

  // Does not check the code, which must lie between 0 and kLastNamedCode. If a code were added
  // twice, the later name would replace the earlier one in names.
  void add(int32_t code, const char* name) {
    names[static_cast<size_t>(code)] = name;
    codes.insert(name).value = code;
  }
  // The string is stored before its c_str() is taken, because the pointer must refer to the
  // lasting copy; made[code] must not change afterwards.
  void add_made(int32_t code, std::string name) {
    made[static_cast<size_t>(code)] = std::move(name);
    add(code, made[static_cast<size_t>(code)].c_str());
  }

  KeyTables() {
    struct Named {
      int32_t code;
      const char* name;
    };
    // These 76 entries and the 157 generated below make up the 233 of KEY_NAME_COUNT, so adding or
    // dropping one means changing that constant too.
    static constexpr Named kFixed[] = {
        {0, "KEY_FIRST"},       {8, "KEY_BACKSPACE"},     {9, "KEY_TAB"},
        {12, "KEY_CLEAR"},      {13, "KEY_RETURN"},       {19, "KEY_PAUSE"},
        {27, "KEY_ESCAPE"},     {32, "KEY_SPACE"},        {33, "KEY_EXCLAIM"},
        {34, "KEY_QUOTEDBL"},   {35, "KEY_HASH"},         {36, "KEY_DOLLAR"},
        {38, "KEY_AMPERSAND"},  {39, "KEY_QUOTE"},        {40, "KEY_LEFTPAREN"},
        {41, "KEY_RIGHTPAREN"}, {42, "KEY_ASTERISK"},     {43, "KEY_PLUS"},
        {44, "KEY_COMMA"},      {45, "KEY_MINUS"},        {46, "KEY_PERIOD"},
        {47, "KEY_SLASH"},      {58, "KEY_COLON"},        {59, "KEY_SEMICOLON"},
        {60, "KEY_LESS"},       {61, "KEY_EQUALS"},       {62, "KEY_GREATER"},
        {63, "KEY_QUESTION"},   {64, "KEY_AT"},           {91, "KEY_LEFTBRACKET"},
        {92, "KEY_BACKSLASH"},  {93, "KEY_RIGHTBRACKET"}, {94, "KEY_CARET"},
        {95, "KEY_UNDERSCORE"}, {96, "KEY_BACKQUOTE"},    {127, "KEY_DELETE"},
        {266, "KEY_KP_PERIOD"}, {267, "KEY_KP_DIVIDE"},   {268, "KEY_KP_MULTIPLY"},
        {269, "KEY_KP_MINUS"},  {270, "KEY_KP_PLUS"},     {271, "KEY_KP_ENTER"},
        {272, "KEY_KP_EQUALS"}, {273, "KEY_UP"},          {274, "KEY_DOWN"},
        {275, "KEY_RIGHT"},     {276, "KEY_LEFT"},        {277, "KEY_INSERT"},
        {278, "KEY_HOME"},      {279, "KEY_END"},         {280, "KEY_PAGEUP"},
        {281, "KEY_PAGEDOWN"},  {300, "KEY_NUMLOCK"},     {301, "KEY_CAPSLOCK"},
        {302, "KEY_SCROLLOCK"}, {303, "KEY_RSHIFT"},      {304, "KEY_LSHIFT"},
        {305, "KEY_RCTRL"},     {306, "KEY_LCTRL"},       {307, "KEY_RALT"},
        {308, "KEY_LALT"},      {309, "KEY_RMETA"},       {310, "KEY_LMETA"},
        {311, "KEY_LSUPER"},    {312, "KEY_RSUPER"},      {313, "KEY_MODE"},
        {314, "KEY_COMPOSE"},   {315, "KEY_HELP"},        {316, "KEY_PRINT"},
        {317, "KEY_SYSREQ"},    {318, "KEY_BREAK"},       {319, "KEY_MENU"},
        {320, "KEY_POWER"},     {321, "KEY_EURO"},        {322, "KEY_11"},
        {323, "KEY_12"},
    };
    for (const Named& n : kFixed) add(n.code, n.name);
    for (int32_t d = 0; d <= 9; ++d) {
      add_made(48 + d, "KEY_" + std::to_string(d));
      add_made(256 + d, "KEY_KP" + std::to_string(d));
    }
    for (int32_t c = 'a'; c <= 'z'; ++c) add_made(c, std::string("KEY_") + static_cast<char>(c));
    // Fills 160 to 255, ending right below the keypad digits, which start at 256.
    for (int32_t w = 0; w <= 95; ++w) add_made(160 + w, "KEY_WORLD_" + std::to_string(w));
    // The base is 281 because f starts at 1: KEY_F1 is 282 and KEY_F15 is 296.
    for (int32_t f = 1; f <= 15; ++f) add_made(281 + f, "KEY_F" + std::to_string(f));
  }
};

const KeyTables& tables() {
  // A function-local static is initialised once, on first use, even if several threads arrive
  // together.
  static const KeyTables built;
  return built;
}

}  // namespace

const char* get_key_name(int32_t code) {
  // The range test must precede the array access. Codes inside the range but without a name, such
  // as 10, give null from the zero-initialised array.
  if (code < 0 || code > kLastNamedCode) return nullptr;
  return tables().names[static_cast<size_t>(code)];
}

// A result of 0 is ambiguous: "KEY_FIRST" has code 0 too, the same answer as for an unknown name.
int32_t get_key_code(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  const auto* entry = tables().codes.find(name);
  return entry != nullptr ? entry->value : 0;
}
