#include "core_engine/gui/resources/font_manager.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<FontManager::DestroyHook> destroy_hook{nullptr};

std::unique_ptr<FontManager>& singleton() {
  static std::unique_ptr<FontManager> instance;
  return instance;
}

// The first font ever stored: slot 0, generation 0.
constexpr uint32_t kFirstFontId = 0;

}  // namespace

void FontManager::set_destroy_hook(DestroyHook hook) {
  destroy_hook = hook;
}

FontManager::~FontManager() {
  // Loaded once into a local, so the pointer tested is the one called.
  if (DestroyHook hook = destroy_hook.load()) hook(this);
}

bool FontManager::create() {
  if (singleton()) return false;
  singleton() = std::make_unique<FontManager>();
  return true;
}

void FontManager::destroy() {
  // reset nulls the pointer before deleting, so the destroy hook already finds no singleton
  // instance.
  singleton().reset();
}

FontManager* FontManager::get_singleton_instance() {
  return singleton().get();
}

uint32_t FontManager::register_font(const CSPFont& font) {
  if (!font) return ConstantIDList<Font>::INVALID_ID;
  const std::string key = font->get_description().key();
  FontIndex::Entry* entry = key.empty() ? nullptr : index_.find(key);
  // An entry whose id has left the table (its font was renamed before it
  // was dropped) is refreshed as if it were new, so no stale id is answered.
  if (entry && fonts_.is_valid(entry->id)) {
    fonts_.set(entry->id, font);
    entry->loaded = true;
    return entry->id;
  }
  const uint32_t id = fonts_.add(font);
  if (id == ConstantIDList<Font>::INVALID_ID) return id;
  if (!key.empty()) {
    FontIndex::Entry& added = index_.insert(font->get_description());
    added.id = id;
    added.loaded = true;
  }
  font->finalize();
  return id;
}

uint32_t FontManager::set_default_font(const CSPFont& font) {
  default_id_ = register_font(font);
  return DEFAULT_FONT_ID;
}

uint32_t FontManager::set_second_font(const CSPFont& font) {
  second_id_ = register_font(font);
  return SECOND_FONT_ID;
}

uint32_t FontManager::get_font_id(const FontDescription& description) {
  const std::string key = description.key();
  if (const FontIndex::Entry* entry = index_.find(key)) return entry->id;
  Font* first = fonts_.find(kFirstFontId);
  if (!first) {
    font_requested.emit(description);
    return DEFAULT_FONT_ID;
  }
  CSPFont copy = first->clone_font();
  // The description must be set before registering, which takes the key from it; otherwise the
  // clone could match the first font's entry and replace that font.
  copy->set_description(description);
  const uint32_t id = register_font(copy);
  if (FontIndex::Entry* entry = index_.find(key)) entry->loaded = false;
  font_requested.emit(description);
  return id;
}

uint32_t FontManager::get_font_by_name(const std::string& name) {
  return get_font_id(FontDescription(name, ""));
}

CSPFont FontManager::get_font(uint32_t id) const {
  if (id == DEFAULT_FONT_ID) {
    if (Font* f = fonts_.find(default_id_)) return f;
  } else if (id == SECOND_FONT_ID) {
    if (Font* f = fonts_.find(second_id_)) return f;
  } else if (Font* f = fonts_.find(id)) {
    return f;
  }
  return fonts_.find(kFirstFontId);
}

bool FontManager::has_font(const FontDescription& description) const {
  return index_.find(description.key()) != nullptr;
}

bool FontManager::is_font_loaded(uint32_t id) const {
  const Font* font = fonts_.find(id);
  if (!font) return false;
  const FontIndex::Entry* entry = index_.find(font->get_description().key());
  return entry && entry->loaded;
}

std::vector<FontDescription> FontManager::get_pending_fonts() const {
  std::vector<FontDescription> pending;
  index_.for_each([&](const FontIndex::Entry& e) {
    if (!e.loaded) pending.push_back(e.description);
  });
  return pending;
}

void FontManager::unregister_font(uint32_t id) {
  const Font* font = fonts_.find(id);
  if (!font) return;
  // The key is read from the font before remove drops the table's reference to it.
  index_.erase(font->get_description().key());
  fonts_.remove(id);
}
