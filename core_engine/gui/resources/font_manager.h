#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/gui/resources/font.h"
#include "core_engine/gui/resources/font_description.h"
#include "core_engine/gui/resources/font_index.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/utilities/constant_id_list.h"

// The process's font registry. Widgets hold font ids, which stay valid while
// the fonts behind them are replaced: an id is handed out at once for a
// description that has no font yet (a copy of the first font stands in and
// font_requested tells the loader), and the real font registered later
// under that description takes the same id. Main thread only; no lock.
class FontManager : public sigc::trackable {
 public:
  // The id that always names the default font, and the one that names the
  // second font (the first font until one is set).
  static constexpr uint32_t DEFAULT_FONT_ID = 0;
  static constexpr uint32_t SECOND_FONT_ID = 0xFFFFFFFEu;

  // Called by every font manager's destructor; the script layer empties
  // the boxes scripts hold of it (the GUI links no Lua).
  using DestroyHook = void (*)(FontManager* manager);
  static void set_destroy_hook(DestroyHook hook);

  FontManager() = default;
  ~FontManager();
  FontManager(const FontManager&) = delete;
  FontManager& operator=(const FontManager&) = delete;

  // Makes the registry when none exists (true); otherwise false.
  static bool create();
  static void destroy();
  // Null before create and after destroy.
  static FontManager* get_singleton_instance();

  // Stores a font under its description: a new id when the description is
  // new (the font is finalized then), else the description's id, whose font
  // it replaces, now loaded.
  uint32_t register_font(const CSPFont& font);
  // Registers the font as the default font; answers DEFAULT_FONT_ID.
  uint32_t set_default_font(const CSPFont& font);
  // Registers the font as the second font; answers SECOND_FONT_ID.
  uint32_t set_second_font(const CSPFont& font);

  // The description's id. An unknown description gets a copy of the first
  // font under a new, not loaded id at once, and font_requested is emitted.
  // Before any font is stored the answer is 0 with no entry made (the
  // signal is still emitted, so the loader can fetch it).
  uint32_t get_font_id(const FontDescription& description);
  uint32_t get_font_by_name(const std::string& name);
  // The font of an id; the special ids as above; an id no longer (or never)
  // in the table gives the first font stored. Null on an empty registry.
  CSPFont get_font(uint32_t id) const;
  bool has_font(const FontDescription& description) const;
  bool is_font_loaded(uint32_t id) const;
  // Descriptions asked for whose font has not been registered yet.
  std::vector<FontDescription> get_pending_fonts() const;
  // Drops the font of a valid id and its description's entry; an invalid id
  // changes nothing.
  void unregister_font(uint32_t id);

  sigc::signal<void(const FontDescription&)> font_requested;

 private:
  uint32_t default_id_ = 0;
  uint32_t second_id_ = 0;
  ConstantIDList<Font> fonts_;
  FontIndex index_;
};
