/*
 * Runs pop-ups on behalf of scripts and converts file extensions between the two forms. Both
 * waiting calls hold a guard that turns end-on-quit on and puts the earlier setting back on
 * leaving, even through an exception.
 */
#include "core_engine/gui/scripting/popups_script_api.h"

#include "core_engine/gui/widgets/message_box.h"

namespace {

// While a script waits, a quit request ends the wait: a script must not
// hold the program open.
class EndOnQuit {
 public:
  // Saving the earlier value lets waits nest: an inner guard restores true, and the outer one the
  // original setting.
  EndOnQuit() : before(PopUpBase::get_end_on_quit()) { PopUpBase::set_end_on_quit(true); }
  ~EndOnQuit() { PopUpBase::set_end_on_quit(before); }
  EndOnQuit(const EndOnQuit&) = delete;
  EndOnQuit& operator=(const EndOnQuit&) = delete;

 private:
  bool before;
};

}  // namespace

void iterate_until_okey(PopUpBase* self) {
  EndOnQuit guard;
  self->iterate_until_okey();
}

void script_quick_display(Widget* parent, const std::string& text, const Skin* skin) {
  EndOnQuit guard;
  MessageBox::quick_display(parent, text, skin);
}

void add_extension_filter(FileSelectionPopUp* self, const std::string& extension,
                          const std::string& description) {
  // ".txt" becomes "txt", while "txt" and "" pass unchanged; the empty test must come before the
  // first character is read.
  self->add_extension_filter(
      extension.empty() || extension[0] != '.' ? extension : extension.substr(1), description);
}

std::string get_current_extension_filter(const FileSelectionPopUp* self) {
  const std::string extension = self->get_current_extension_filter();
  return extension.empty() ? extension : extension.substr(1);
}
