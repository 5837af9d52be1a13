/*
 * Keeps one text for the whole process, from create until destroy, and cuts it to the maximum
 * length when it is stored.
 */
#include "core_engine/gui/widgets/clipboard.h"

#include <memory>

namespace {

std::unique_ptr<Clipboard>& instance() {
  static std::unique_ptr<Clipboard> clipboard;
  return clipboard;
}

}  // namespace

bool Clipboard::create() {
  if (instance()) return false;
  // The constructor is private, so std::make_unique could not call it.
  instance().reset(new Clipboard());
  return true;
}

void Clipboard::destroy() {
  instance().reset();
}

Clipboard* Clipboard::get_instance() {
  return instance().get();
}

void Clipboard::set_text(const std::string& new_text) {
  // Counts bytes, so a multi-byte character at the limit may be split.
  text = new_text.substr(0, max_length);
}
